#include "platform/qt/listenerholders.h"

#include "platform/qt/processholders.h"

#include <QFile>
#include <QSet>
#include <QStringList>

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

} // namespace

QString tcpListenerHolders(int port, const std::atomic<bool> *cancelled)
{
    const QSet<QString> inodes = listeningInodes(port);
    if (inodes.isEmpty())
        return QString();
    // A socket's descriptor links to "socket:[INODE]".
    const auto listens = [&](const QByteArray &link) {
        return link.startsWith("socket:[") && link.endsWith(']') &&
               inodes.contains(QString::fromLatin1(link.mid(8, link.size() - 9)));
    };
    return processesHolding(listens, QStringLiteral(", this program"), cancelled).join(QStringLiteral(", "));
}

} // namespace platform
