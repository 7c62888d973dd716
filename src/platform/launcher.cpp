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

// Whether a live process runs the program named baseName: its executable's base name (a client
// built as a binary) or its command name (a client that is a script names the script there;
// the kernel cuts it to 15 characters). An ended process not yet reaped runs nothing.
bool runs(const QString &procDir, const QString &baseName)
{
    QFile stat(procDir + QStringLiteral("/stat"));
    if (!stat.open(QIODevice::ReadOnly))
        return false;
    // "pid (comm) S ...": the state follows the last ")", as the name itself may hold one.
    const QByteArray fields = stat.readAll();
    const int close = fields.lastIndexOf(')');
    if (close < 0 || close + 2 >= fields.size() || fields.at(close + 2) == 'Z' || fields.at(close + 2) == 'X')
        return false;
    const QString exe = QFileInfo(procDir + QStringLiteral("/exe")).symLinkTarget();
    if (!exe.isEmpty() && QFileInfo(exe).fileName() == baseName)
        return true;
    QFile comm(procDir + QStringLiteral("/comm"));
    if (!comm.open(QIODevice::ReadOnly))
        return false;
    QByteArray name = comm.readAll();
    if (name.endsWith('\n'))
        name.chop(1);
    return name == baseName.toLocal8Bit().left(15);
}

} // namespace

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

} // namespace platform
