#pragma once

#include <QString>

namespace audio {

// What goes into the mumble:// address, as the Mumble clients since 1.2 read it.
namespace mumble {

// The "version" the address claims, from the installed client's own version ("1.3.4-4", an
// epoch allowed): a client refuses an address made for a newer one, so 1.4.0 only for 1.4 and
// later, otherwise (an older or an unknown client) 1.2.0, which every client since 1.2 reads.
QString addressVersion(const QString &clientVersion);

// A user name or password as URL user information: every byte but the unreserved ones encoded,
// so "@", ":", "/" and "#" stay inside the field.
QString userInfo(const QString &text);

// The channel path ("Shack/Sub" names a sub-channel): "%" with two hex digits after it stays as
// typed, so a stored "%20" is not encoded twice; what would end or break the path is encoded.
QString channelPath(const QString &channel);

struct Address {
    QString user, password, server, port, channel, version;
};
QString address(const Address &a);

// Whether Mumble has been run here once and its wizards finished, judged by its settings in
// configFolder ($XDG_CONFIG_HOME or ~/.config): without them Mumble starts at its wizards and
// connects nowhere until someone answers them at this screen.
bool isSetUp(const QString &configFolder);

// Said at an end asked to start a Mumble that isSetUp() finds not set up.
extern const char *const kNotSetUp;
// Said in the Mumble window and the guide: a URL is the only way to hand Mumble the password.
extern const char *const kPasswordVisible;

} // namespace mumble
} // namespace audio
