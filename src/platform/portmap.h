#pragma once

#include <QString>

#include <cstdint>

namespace platform {

class SettingsStore;

// "/dev/ttyS(n-1)": the device of port number n when the user has named none.
QString defaultDevicePath(int16_t n);

// Key "COMn" of section "ports": the device the user named for port number n; empty when none.
QString namedDevicePath(const SettingsStore &settings, int16_t n);

// The device of port number n: key "COMn" of section "ports" when set and not empty, else the
// default device.
QString devicePath(const SettingsStore &settings, int16_t n);

} // namespace platform
