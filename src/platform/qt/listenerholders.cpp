#include "platform/qt/listenerholders.h"

#include <QDir>
#include <QFile>
#include <QSet>
#include <QStringList>

#include <unistd.h>

namespace platform {

namespace {

constexpr int kListenState = 0x0A;

// The socket inodes listening on port, from the kernel's tables (/proc/net/tcp and tcp6: local
// address "ADDR:PORT" in hex, state, ..., inode).
QSet<QString> listeningInodes(int port)
{
    QSet<QString> inodes;
    for (const char *table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
        QFile file{QString::fromLatin1(table)};
        if (!file.open(QIODevice::ReadOnly))
            continue;
        file.readLine(); // the heading
        while (!file.atEnd()) {
            const QStringList fields =
                QString::fromLatin1(file.readLine()).split(QLatin1Char(' '), Qt::SkipEmptyParts);
            if (fields.size() < 10)
                continue;
            bool ok = false;
            const int localPort = fields[1].section(QLatin1Char(':'), -1).toInt(&ok, 16);
            const int state = fields[3].toInt(nullptr, 16);
            if (ok && localPort == port && state == kListenState && fields[9] != QLatin1String("0"))
                inodes.insert(fields[9]);
        }
    }
    return inodes;
}

QString named(qint64 pid)
{
    QFile comm(QStringLiteral("/proc/%1/comm").arg(pid));
    const QString name =
        comm.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(comm.readAll()).trimmed() : QString();
    const QString mine = pid == ::getpid() ? QStringLiteral(", this program") : QString();
    return name.isEmpty() ? QStringLiteral("process %1%2").arg(pid).arg(mine)
                          : QStringLiteral("%1 (pid %2%3)").arg(name).arg(pid).arg(mine);
}

} // namespace

QString tcpListenerHolders(int port)
{
    const QSet<QString> inodes = listeningInodes(port);
    if (inodes.isEmpty())
        return QString();
    QStringList holders;
    const QStringList pids = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &entry : pids) {
        bool isPid = false;
        const qint64 pid = entry.toLongLong(&isPid);
        if (!isPid)
            continue;
        const QDir fds(QStringLiteral("/proc/%1/fd").arg(pid));
        for (const QString &fd : fds.entryList(QDir::System | QDir::NoDotAndDotDot)) {
            char target[64];
            const ssize_t n =
                ::readlink(QFile::encodeName(fds.filePath(fd)).constData(), target, sizeof target);
            const QLatin1String link(target, n > 0 ? n : 0);
            // A socket's descriptor links to "socket:[INODE]".
            if (link.startsWith(QLatin1String("socket:[")) && link.endsWith(QLatin1Char(']')) &&
                inodes.contains(QString(link.mid(8, link.size() - 9)))) {
                holders << named(pid);
                break;
            }
        }
    }
    return holders.join(QStringLiteral(", "));
}

} // namespace platform
