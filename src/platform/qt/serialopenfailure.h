#pragma once

#include <QSerialPort>
#include <QString>

#include <atomic>
#include <functional>

namespace platform {

// What keeps a serial device from opening, found out after the open failed, with what to do.
enum class OpenFailure { NotFound, PermissionDenied, Busy, Other };

struct OpenFailureReport {
    OpenFailure cause;
    QString description; // the error's text: cause, device and advice
};

// Who holds `device` (the real file `path` names), as "rigctld (pid 1234)": this user's processes
// with it open, else the one its lock file names; empty when none can be named. It walks /proc,
// which may take long: not for the event loop.
// Gives up early, naming none, once `cancelled` is set.
QString deviceHolders(const QString &path, const QString &device,
                      const std::atomic<bool> *cancelled = nullptr);

using DeviceHolders =
    std::function<QString(const QString &path, const QString &device, const std::atomic<bool> *cancelled)>;

// Looks at the device at path after the serial library refused it with `error`: missing, not
// allowed to this user, or held by another program. `holder` names that program when known
// ("another program" when empty). `qtText` is what the library said, for a cause none of these.
OpenFailureReport explainOpenFailure(const QString &path, QSerialPort::SerialPortError error,
                                     const QString &qtText, const QString &holder = QString());

// The text of a busy device, the holder named or not.
QString busyDescription(const QString &path, const QString &holder);

} // namespace platform
