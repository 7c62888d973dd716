#pragma once

#include <QString>

namespace form::settings {

// A value one of two choices stand for.
struct Choice {
    const char *value;
    const char *meaning;
};

// One stored setting: where it lives, what start-up reads when it is missing, and what
// "config set" accepts (the menus' own choices and ranges). Without choices, range or seal a
// key takes any text.
struct Key {
    const char *section;
    const char *name;
    const char *fallback = nullptr; // none: read as empty, start-up asks or leaves it so
    Choice choices[2] = {};
    double low = 0, high = 0; // a number within, whole unless `decimal`; both 0: no range
    bool decimal = false;
    bool sealed = false;  // sealed text only
    bool zeroOff = false; // 0 switches it off, outside the range

    QString key() const { return QString::fromLatin1(name); }
    QString fallbackValue() const { return fallback ? QString::fromLatin1(fallback) : QString(); }
    bool hasChoices() const { return choices[0].value != nullptr; }
    bool hasRange() const { return low != 0 || high != 0; }
};

inline constexpr char kSection[] = "settings";
inline constexpr Choice kOffOn[2] = {{"0", "off"}, {"1", "on"}};

// The ranges are the option menus' prompts; the heartbeat values are read as 16-bit numbers.
inline constexpr Key kMode{kSection, "mode", nullptr, {{"0", "Remote Operator"}, {"1", "Remote Station"}}};
inline constexpr Key kNetMode{
    kSection, "netmode", nullptr, {{"0", "Network Client"}, {"1", "Network Server"}}};
inline constexpr Key kNetPort{kSection, "netport", "1", {{"1", "TCP Port"}, {"2", "TCP Port 2"}}};
inline constexpr Key kDtrPtt{kSection, "DTRPTT", "0", {{"0", "DTR"}, {"1", "RTS"}}};
inline constexpr Key kAudioSource{kSection, "audiosource", "0", {{"0", "Mumble"}, {"1", "SonoBus"}}};
inline constexpr Key kWindowState{kSection, "WindowState", "0", {{"0", "normal"}, {"1", "minimized"}}};
inline constexpr Key kAutoconnect{kSection, "autoconnect", "0", {kOffOn[0], kOffOn[1]}};
inline constexpr Key kFsEnabled{kSection, "FSEnabled", "0", {kOffOn[0], kOffOn[1]}};
inline constexpr Key kVfoEnabled{kSection, "VFOEnabled", "0", {kOffOn[0], kOffOn[1]}};
inline constexpr Key kPoll{kSection, "poll", "0", {kOffOn[0], kOffOn[1]}};
inline constexpr Key kRttyOffset{kSection, "rttyoffset", "0", {kOffOn[0], kOffOn[1]}};
inline constexpr Key kRigctl{kSection, "rigctl", "1", {kOffOn[0], kOffOn[1]}};
inline constexpr Key kSecureLink{kSection, "securelink", "0", {kOffOn[0], kOffOn[1]}};
// A Network Client connects again after every end it did not ask for, backing off to the most.
inline constexpr Key kReconnect{kSection, "reconnect", "1", {kOffOn[0], kOffOn[1]}};
inline constexpr Key kReconnectMax{kSection, "reconnectmax", "5000", {}, 500, 600000};
inline constexpr Key kTcpPort{kSection, "TCP Port", "9877", {}, 1025, 65535};
inline constexpr Key kTcpPort2{kSection, "TCP Port 2", "9878", {}, 1025, 65535};
inline constexpr Key kComPort{kSection, "com port", nullptr, {}, 1, 16};
inline constexpr Key kVfoPort{kSection, "vfoport", nullptr, {}, 1, 16};
inline constexpr Key kTimeout{kSection, "timeout", "30000", {}, 0, 120000};
inline constexpr Key kDebounceTime{kSection, "debouncetime", "10", {}, 0, 100};
inline constexpr Key kPollTime{kSection, "polltime", "1000", {}, 500, 10000};
inline constexpr Key kRttyOffsetValue{kSection, "rttyoffsetvalue", "-2.1", {}, -3.0, 3.0, true};
inline constexpr Key kHbTxInt{kSection, "hbtxint", "5000", {}, 1, 32767};
inline constexpr Key kHbRxInt{kSection, "hbrxint", "6000", {}, 1, 32767};
inline constexpr Key kHbMaximum{kSection, "hbmaximum", "5", {}, 0, 32767};
inline constexpr Key kRigctlPort{kSection, "rigctlport", "4532", {}, 1, 65535};
// Its fallback is the default link key sealed under the store's pass phrase, made at start-up.
inline constexpr Key kPassword{kSection, "Password", nullptr, {}, 0, 0, false, true};
inline constexpr Key kHbMsg{kSection, "hbmsg", "<:HB:>"};
inline constexpr Key kRigctlAddress{kSection, "rigctladdress", "127.0.0.1"};
inline constexpr Key kHost{kSection, "host"};
// The window's place in twips, as it was saved at the end.
inline constexpr Key kFormTop{kSection, "FormTop", "0", {}, 0, 0, true};
inline constexpr Key kFormLeft{kSection, "FormLeft", "0", {}, 0, 0, true};
// Below the floor a keep-alive would flood the link with key derivations; above the ceiling the
// dead-man would be none at all.
inline constexpr Key kPttKeepAlive{kSection, "pttkeepalive", "250", {}, 50, 10000, false, false, true};
inline constexpr Key kPttDeadman{kSection, "pttdeadman", "1000", {}, 100, 60000, false, false, true};
// Keep-alive datagrams beside TCP, several to a dead-man interval: cheap (48 bytes, no key
// derivation), and a lost one holds back nothing behind it.
inline constexpr Key kPttDatagram{kSection, "pttdatagram", "100", {}, 20, 5000, false, false, true};
// The station's radio power: the port of the line pulsed to switch the radio on (none: no
// power-on line), which of its lines, the pulse, whether the line is active high or low, and the
// radio's off command.
inline constexpr Key kPowerPort{kSection, "powerport", nullptr, {}, 1, 16};
inline constexpr Key kPowerLine{kSection, "powerline", "1", {{"0", "DTR"}, {"1", "RTS"}}};
inline constexpr Key kPowerPulse{kSection, "powerpulse", "500", {}, 50, 5000};
inline constexpr Key kPowerActive{kSection, "poweractive", "1", {{"0", "low"}, {"1", "high"}}};
inline constexpr Key kPowerOffCommand{kSection, "poweroff", "PS0;"};
// The station's transmission log: its size in KiB before it is rotated, and how many rotated
// files stay.
inline constexpr Key kTxLogSize{kSection, "txlogsize", "1024", {}, 4, 999999};
inline constexpr Key kTxLogKeep{kSection, "txlogkeep", "5", {}, 0, 99};

// The audio windows' own sections; their defaults are the windows'.
inline constexpr Key kMumbleServer{"Mumble", "Server"};
inline constexpr Key kMumblePort{"Mumble", "Port"};
inline constexpr Key kMumbleUser{"Mumble", "User"};
inline constexpr Key kMumbleChannel{"Mumble", "Channel"};
inline constexpr Key kMumblePassword{"Mumble", "Password"};
inline constexpr Key kMumbleLocation{"Mumble", "Location"};
inline constexpr Key kSonobusLocation{"Sonobus", "Location"};

// Read by pattern: [ports] COM1 to COM16 name the devices the COM numbers stand for.
inline constexpr char kPortsSection[] = "ports";
inline constexpr char kPortKeyPrefix[] = "COM";
inline constexpr int kPortCount = 16;

// Every key of the settings table, in the order "config set" looks them up.
inline constexpr const Key *kAll[] = {
    &kMode,
    &kNetMode,
    &kNetPort,
    &kDtrPtt,
    &kAudioSource,
    &kWindowState,
    &kAutoconnect,
    &kFsEnabled,
    &kVfoEnabled,
    &kPoll,
    &kRttyOffset,
    &kRigctl,
    &kSecureLink,
    &kTcpPort,
    &kTcpPort2,
    &kComPort,
    &kVfoPort,
    &kTimeout,
    &kDebounceTime,
    &kPollTime,
    &kRttyOffsetValue,
    &kHbTxInt,
    &kHbRxInt,
    &kHbMaximum,
    &kRigctlPort,
    &kPassword,
    &kHbMsg,
    &kRigctlAddress,
    &kHost,
    &kFormTop,
    &kFormLeft,
    &kPttKeepAlive,
    &kPttDeadman,
    &kReconnect,
    &kReconnectMax,
    &kPttDatagram,
    &kPowerPort,
    &kPowerLine,
    &kPowerPulse,
    &kPowerActive,
    &kPowerOffCommand,
    &kTxLogSize,
    &kTxLogKeep,
};

// Every other key some part of the program reads by its name.
inline constexpr const Key *kOthers[] = {
    &kMumbleServer,   &kMumblePort,     &kMumbleUser,      &kMumbleChannel,
    &kMumblePassword, &kMumbleLocation, &kSonobusLocation,
};

} // namespace form::settings
