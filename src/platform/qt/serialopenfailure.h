#pragma once

#include <QSerialPort>
#include <QString>

namespace platform {

// What keeps a serial device from opening, found out after the open failed, with what to do.
enum class OpenFailure { NotFound, PermissionDenied, Busy, Other };

struct OpenFailureReport {
    OpenFailure cause;
    QString description; // the error's text: cause, device and advice
};

// Looks at the device at path after the serial library refused it with `error`: missing, not
// allowed to this user, or held by another program (named where /proc or a lock file tells
// it). `qtText` is what the library said, for a cause none of these.
OpenFailureReport explainOpenFailure(const QString &path, QSerialPort::SerialPortError error,
                                     const QString &qtText);

} // namespace platform
