#include "platform/launcher.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <csignal>
#include <sys/types.h>
#include <unistd.h>

namespace platform {

int64_t ProcessLauncher::startDetached(const QString &program, const QStringList &arguments)
{
    qint64 pid = 0;
    if (!QProcess::startDetached(program, arguments, QString(), &pid))
        return 0;
    return pid;
}

namespace {

// The executable's base name of a process, from its exe link or, where that cannot be read,
// its command name (which the kernel cuts to 15 characters).
bool runs(const QString &procDir, const QString &baseName)
{
    const QString exe = QFileInfo(procDir + QStringLiteral("/exe")).symLinkTarget();
    if (!exe.isEmpty())
        return QFileInfo(exe).fileName() == baseName;
    QFile comm(procDir + QStringLiteral("/comm"));
    if (!comm.open(QIODevice::ReadOnly))
        return false;
    return QString::fromLocal8Bit(comm.readAll()).trimmed() == baseName.left(15);
}

}  // namespace

int ProcessLauncher::terminateByName(const QString &baseName)
{
    if (baseName.isEmpty())
        return 0;
    const uid_t me = getuid();
    const QString self = QString::number(getpid());
    const QDir proc(QStringLiteral("/proc"));
    for (const QString &entry : proc.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name)) {
        bool isPid = false;
        const pid_t pid = static_cast<pid_t>(entry.toLong(&isPid));
        if (!isPid || entry == self)
            continue;
        const QString dir = proc.filePath(entry);
        if (QFileInfo(dir).ownerId() != me || !runs(dir, baseName))
            continue;
        if (::kill(pid, SIGTERM) == 0)
            return 1;
    }
    return 0;
}

}  // namespace platform
