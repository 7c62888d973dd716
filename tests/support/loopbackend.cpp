/*
 * Builds one end of a link inside a temporary folder. It writes empty icon files and a settings
 * file, then saves the caller's values. When a device is given, it points the VFO at a real serial
 * port on that device. Only then does it construct and load the program.
 */
#include "support/loopbackend.h"

#include "platform/portmap.h"

#include <QFile>

namespace fakes {

LoopbackEnd::LoopbackEnd(Settings values, const QString &vfoDevice)
    : settings(dir.filePath(QStringLiteral("Ostrel.conf")))
{
    for (const char *name : {"Ostrel.ico", "Ostrel1.ico"}) {
        QFile f(dir.filePath(QString::fromLatin1(name)));
        f.open(QIODevice::WriteOnly);
    }
    // "rigctl" is saved as "0" before the caller's values, so those values can switch the rig
    // control server on.
    settings.SaveSetting(QStringLiteral("settings"), QStringLiteral("rigctl"), QStringLiteral("0"));
    for (const auto &[key, value] : values)
        settings.SaveSetting(QStringLiteral("settings"), QString::fromLatin1(key),
                             QString::fromLatin1(value));
    platform::SerialPort *vfoPort = &vfo;
    // With a device, port 2 is mapped to it under "ports" and enabled. The real port looks up port
    // numbers through these settings.
    if (!vfoDevice.isEmpty()) {
        const QString number = QString::number(kVfoPortNumber);
        settings.SaveSetting(QStringLiteral("ports"), QStringLiteral("COM") + number, vfoDevice);
        settings.SaveSetting(QStringLiteral("settings"), QStringLiteral("vfoport"), number);
        settings.SaveSetting(QStringLiteral("settings"), QStringLiteral("VFOEnabled"), QStringLiteral("1"));
        realVfo = std::make_unique<platform::QtSerialPort>(
            [this](int16_t n) { return platform::devicePath(settings, n); });
        vfoPort = realVfo.get();
    }
    form::Environment env{clock,    fs,       *vfoPort, socket,     dialogs,
                          settings, launcher, keys,     dir.path(), QStringLiteral("store key"),
                          [] {}};
    env.rigctlServer = &rigctlServer;
    program = std::make_unique<app::Program>(std::move(env));
    program->load();
}

} // namespace fakes
