/*
 * Maps a port number to its device path: the user's entry in the settings' "ports" section, else a
 * serial device numbered from zero.
 */
#include "platform/portmap.h"

#include "platform/settingsstore.h"

namespace platform {

QString defaultDevicePath(int16_t n)
{
    // Port 1 gives /dev/ttyS0.
    return QStringLiteral("/dev/ttyS%1").arg(n - 1);
}

QString namedDevicePath(const SettingsStore &settings, int16_t n)
{
    return settings.GetSetting(QStringLiteral("ports"), QStringLiteral("COM%1").arg(n));
}

QString devicePath(const SettingsStore &settings, int16_t n)
{
    const QString named = namedDevicePath(settings, n);
    return named.isEmpty() ? defaultDevicePath(n) : named;
}

} // namespace platform
