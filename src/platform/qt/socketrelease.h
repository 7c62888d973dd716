#pragma once

#include <QObject>
#include <QTcpSocket>
#include <QTimer>

namespace platform {

// Detaches a socket from its owner (every connection to `context`) and lets it end by itself:
// what was written still goes out, and it is cut after lingerMs if the peer stops reading.
inline void releaseSocket(QTcpSocket *socket, const QObject &context, int lingerMs)
{
    QObject::disconnect(socket, nullptr, &context, nullptr);
    socket->disconnectFromHost();
    if (socket->state() == QAbstractSocket::UnconnectedState) {
        socket->deleteLater();
        return;
    }
    QObject::connect(socket, &QAbstractSocket::disconnected, socket, &QObject::deleteLater);
    QTimer::singleShot(lingerMs, socket, [socket] {
        socket->abort();
        socket->deleteLater();
    });
}

} // namespace platform
