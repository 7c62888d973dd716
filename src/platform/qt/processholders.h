#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <atomic>
#include <cstdint>
#include <functional>

namespace platform {

// A process as a person reads it: "NAME (pid N)", or "process N" when its name cannot be read;
// `mine` follows the number when it is this program.
QString processNamed(qint64 pid, const QString &mine);

// Each process of this user (its /proc/PID owned by our effective uid) with a descriptor whose
// link in /proc/PID/fd matches ("/dev/ttyUSB0", "socket:[INODE]"), named as processNamed does.
// Other users' processes are passed over unopened: a stranger's thousands of descriptors cost
// nothing. The walk gives up, naming none, once `cancelled` is set.
QStringList processesHolding(const std::function<bool(const QByteArray &link)> &matches, const QString &mine,
                             const std::atomic<bool> *cancelled = nullptr);

} // namespace platform
