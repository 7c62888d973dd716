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
// Text with this is CAT text for the radio's port.
inline constexpr QChar kCatEnd(';');

} // namespace link::messages
