#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>

namespace platform {

// A process as a person reads it: "NAME (pid N)", or "process N" when its name cannot be read;
// `mine` follows the number when it is this program.
QString processNamed(qint64 pid, const QString &mine);

// Each process with a descriptor whose link in /proc/PID/fd matches ("/dev/ttyUSB0",
// "socket:[INODE]"), named as processNamed does: every process as root, one's own otherwise.
QStringList processesHolding(const std::function<bool(const QByteArray &link)> &matches, const QString &mine);

} // namespace platform
