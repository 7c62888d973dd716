#include "audio/mumbleaddress.h"

#include <QByteArray>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSettings>
#include <QUrl>

namespace audio::mumble {

const char *const kNotSetUp = "Mumble has not been set up for this user: run it once here, finish its "
                              "wizards, accept the server's certificate";

const char *const kPasswordVisible =
    "Mumble takes the password in its command line: other users of this computer can read it while "
    "Mumble runs. Better: a registered user (Mumble's certificate) on a server without a password, "
    "and this field left empty.";

QString addressVersion(const QString &clientVersion)
{
    // The optional "N:" epoch is skipped: "1:1.4.2" reads as 1.4, "1.3.4-4" as 1.3, and "2.0"
    // counts as 1.4 or later.
    static const QRegularExpression version(QStringLiteral("^\\s*(?:\\d+:)?(\\d+)\\.(\\d+)"));
    const auto m = version.match(clientVersion);
    if (!m.hasMatch())
        return QStringLiteral("1.2.0");
    const int major = m.captured(1).toInt();
    const int minor = m.captured(2).toInt();
    const bool atLeast14 = major > 1 || (major == 1 && minor >= 4);
    return atLeast14 ? QStringLiteral("1.4.0") : QStringLiteral("1.2.0");
}

QString userInfo(const QString &text)
{
    // With no exclusions given, only letters, digits and "-._~" stay as typed, so "a@b:c" becomes
    // "a%40b%3Ac".
    return QString::fromLatin1(QUrl::toPercentEncoding(text));
}

namespace {

bool isHex(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// RFC 3986 path characters ("/" separates channels); "%" is handled apart.
bool keptInPath(char c)
{
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))
        return true;
    return QByteArray("-._~!$&'()*+,;=:@/").contains(c);
}

} // namespace

QString channelPath(const QString &channel)
{
    const QByteArray bytes = channel.toUtf8();
    QByteArray path;
    for (int i = 0; i < bytes.size(); ++i) {
        const char c = bytes.at(i);
        // i + 2 < size makes sure both hex digits are inside the text; a "%" near the end or
        // without hex digits after it is itself encoded as "%25".
        const bool encodedByte =
            c == '%' && i + 2 < bytes.size() && isHex(bytes.at(i + 1)) && isHex(bytes.at(i + 2));
        if (encodedByte || keptInPath(c)) {
            path += c;
        } else {
            path += '%';
            // Non-ASCII characters are encoded byte by byte from their UTF-8 form: "é" becomes
            // "%C3%A9", and a space becomes "%20".
            path += QByteArray(1, c).toHex().toUpper();
        }
    }
    return QString::fromLatin1(path);
}

QString address(const Address &a)
{
    return QStringLiteral("mumble://") + userInfo(a.user) + QLatin1Char(':') + userInfo(a.password) +
           QLatin1Char('@') + a.server + QLatin1Char(':') + a.port + QLatin1Char('/') +
           channelPath(a.channel) + QStringLiteral("/?version=") + a.version;
}

bool isSetUp(const QString &configFolder)
{
    const QDir mumble(QDir(configFolder).filePath(QStringLiteral("Mumble")));
    // Mumble 1.5 and later keep their settings as JSON: that they exist is all that can be told.
    if (QFileInfo::exists(mumble.filePath(QStringLiteral("Mumble/mumble_settings.json"))))
        return true;
    const QString conf = mumble.filePath(QStringLiteral("Mumble.conf"));
    if (!QFileInfo::exists(conf))
        return false;
    // Up to 1.4: the audio wizard, once finished or skipped, leaves "lastupdate" at 2, and the
    // certificate wizard leaves the user's certificate.
    const QSettings settings(conf, QSettings::IniFormat);
    // Both marks are needed: a finished audio wizard alone, or a certificate alone, counts as not
    // set up.
    return settings.value(QStringLiteral("lastupdate")).toInt() >= 2 &&
           !settings.value(QStringLiteral("net/certificate")).toByteArray().isEmpty();
}

} // namespace audio::mumble
