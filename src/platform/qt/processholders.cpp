#include "platform/qt/processholders.h"

#include <QDir>
#include <QFile>

#include <climits>
#include <unistd.h>

namespace platform {

QString processNamed(qint64 pid, const QString &mine)
{
    QFile comm(QStringLiteral("/proc/%1/comm").arg(pid));
    const QString name =
        comm.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(comm.readAll()).trimmed() : QString();
    const QString own = pid == ::getpid() ? mine : QString();
    return name.isEmpty() ? QStringLiteral("process %1%2").arg(pid).arg(own)
                          : QStringLiteral("%1 (pid %2%3)").arg(name).arg(pid).arg(own);
}

QStringList processesHolding(const std::function<bool(const QByteArray &link)> &matches, const QString &mine)
{
    QStringList holders;
    const QStringList pids = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &entry : pids) {
        bool isPid = false;
        const qint64 pid = entry.toLongLong(&isPid);
        if (!isPid)
            continue;
        const QDir fds(QStringLiteral("/proc/%1/fd").arg(pid));
        for (const QString &fd : fds.entryList(QDir::System | QDir::NoDotAndDotDot)) {
            char target[PATH_MAX];
            const ssize_t n =
                ::readlink(QFile::encodeName(fds.filePath(fd)).constData(), target, sizeof target);
            if (n > 0 && matches(QByteArray(target, static_cast<qsizetype>(n)))) {
                holders << processNamed(pid, mine);
                break;
            }
        }
    }
    return holders;
}

} // namespace platform
