#pragma once

#include <QLatin1String>

// The link's message texts. A station acts on a message that contains one of them, so a new
// message must contain none of these. An operator shows any other text through its CAT display,
// which reads "IF" and "FB": a new message for the operator contains neither.
namespace link::messages {

inline constexpr QLatin1String kPttOn("PTTON");
inline constexpr QLatin1String kPttOff("PTTOFF");
inline constexpr QLatin1String kMumbleConnect("MCONNECT");
inline constexpr QLatin1String kMumbleDisconnect("MDISCONNECT");
inline constexpr QLatin1String kSonobusConnect("SBCONNECT");
inline constexpr QLatin1String kSonobusDisconnect("SBDISCONNECT");
// The operator's poll: the radio's state answer and VFO B.
inline constexpr QLatin1String kPoll("IF;FB;");
// The operator's "PTT still held", sent while PTT is held; a station without a dead-man acts on
// it as nothing.
inline constexpr QLatin1String kPttKeepAlive("PTTHELD");
// The station's notice that its dead-man released the radio: the keep-alives stopped coming.
inline constexpr QLatin1String kDeadManRelease("PTTDEADMAN");
// The station's word on its PTT line: this, a space and what its status line says, after a
// line change the device refused and after a refused release that took at last. The system's
// words quoted in it go in lower case and without ";": they must not read as anything above or
// as a CAT answer.
inline constexpr QLatin1String kPttLineReport("PTTLINE");
// The operator's word on what pressed the "PTTON" just sent: this, a space and the source's name
// as the station's transmission log writes it ("footswitch", "rig control client"). Sent after
// the "PTTON", so that the press loses no time; a station that does not know it acts on nothing.
inline constexpr QLatin1String kPttSource("PTTBY");
// The operator asks the station to switch its radio on (a pulse on the power-on line), off (the
// radio's off command), or to say whether it is on. An older station acts on none of them.
inline constexpr QLatin1String kPowerOn("PWRON");
inline constexpr QLatin1String kPowerOff("PWROFF");
inline constexpr QLatin1String kPowerAsk("PWRASK");
// The station's word on its radio's power, sent only to an operator that asked on this
// connection: this, a space and "on", "off" or "unknown" (no VFO port to ask the radio on).
inline constexpr QLatin1String kPowerState("PWRSTATE");
// The station did not do what the operator asked: this, a space and why, in lower case and
// without ";", as kPttLineReport.
inline constexpr QLatin1String kPowerRefused("PWRREFUSED");
// Text with this is CAT text for the radio's port.
inline constexpr QChar kCatEnd(';');

} // namespace link::messages
