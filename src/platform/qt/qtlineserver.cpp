#include "platform/qt/qtlineserver.h"

#include "platform/qt/listenerholders.h"
#include "platform/qt/socketrelease.h"

#include <QHostAddress>
#include <QTcpSocket>
#include <QTimer>

#include <limits>

namespace platform {

namespace {
// What Qt reads ahead of the handler per connection; beyond it TCP holds the client back.
constexpr qint64 kReadAhead = 4 * LineServer::kMaxRead;
// A closed connection whose client never reads what is left is cut after this long.
constexpr int kLingerMs = 5000;
} // namespace

QtLineServer::QtLineServer(HolderLookup lookup)
    : m_lookup(lookup ? std::move(lookup) : [](int port, const std::atomic<bool> &cancelled) {
          return tcpListenerHolders(port, &cancelled);
      })
{
    QObject::connect(&m_server, &QTcpServer::newConnection, &m_context, [this] { onNewConnection(); });
}

QtLineServer::~QtLineServer()
{
    QObject::disconnect(&m_server, nullptr, &m_context, nullptr);
    stop();
}

bool QtLineServer::listen(const QString &address, int port)
{
    stop();
    m_error.clear();
    m_inUse = false;
    m_triedPort = port;
    QHostAddress host;
    if (!host.setAddress(address)) {
        m_error = QStringLiteral("\"%1\" is not an IP address").arg(address);
        return false;
    }
    if (port < 0 || port > 65535) {
        m_error = QStringLiteral("%1 is not a TCP port").arg(port);
        return false;
    }
    if (!m_server.listen(host, static_cast<quint16>(port))) {
        m_error = m_server.errorString();
        m_inUse = m_server.serverError() == QAbstractSocket::AddressInUseError;
        return false;
    }
    return true;
}

void QtLineServer::findAddressHolder()
{
    const int port = m_triedPort;
    m_holderLookup.start(
        [lookup = m_lookup, port](const std::atomic<bool> &cancelled) { return lookup(port, cancelled); },
        [this, port](const QString &holder) {
            if (auto handler = events().holderFound)
                handler(port, holder);
        });
}

void QtLineServer::stop()
{
    if (m_server.isListening())
        m_server.close();
    std::map<int32_t, QTcpSocket *> connections;
    connections.swap(m_connections);
    for (auto &[id, socket] : connections)
        release(socket);
}

void QtLineServer::send(int32_t id, const QByteArray &bytes)
{
    QTcpSocket *socket = find(id);
    if (!socket || socket->state() != QAbstractSocket::ConnectedState)
        return;
    if (socket->bytesToWrite() + bytes.size() > kMaxHeld) {
        // A client that never reads is not worth the memory: it goes at once, unsent and all,
        // told from the loop.
        m_connections.erase(id);
        QObject::disconnect(socket, nullptr, &m_context, nullptr);
        socket->abort();
        socket->deleteLater();
        QTimer::singleShot(0, &m_context, [this, id] {
            if (auto handler = events().closed)
                handler(id);
        });
        return;
    }
    socket->write(bytes);
}

void QtLineServer::close(int32_t id)
{
    const auto it = m_connections.find(id);
    if (it == m_connections.end())
        return;
    QTcpSocket *socket = it->second;
    m_connections.erase(it);
    release(socket);
}

void QtLineServer::onNewConnection()
{
    while (QTcpSocket *socket = m_server.nextPendingConnection()) {
        socket->setParent(&m_context);
        m_lastId = m_lastId == std::numeric_limits<int32_t>::max() ? 1 : m_lastId + 1;
        const int32_t id = m_lastId;
        m_connections[id] = socket;
        // An answer, and above all a PTT command's, must not wait behind Nagle's delay.
        socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        socket->setReadBufferSize(kReadAhead);
        QObject::connect(socket, &QIODevice::readyRead, &m_context, [this, id] { pump(id); });
        QObject::connect(socket, &QIODevice::bytesWritten, &m_context, [this, id] { written(id); });
        QObject::connect(socket, &QAbstractSocket::disconnected, &m_context, [this, id] { onGone(id); });
        QObject::connect(socket, &QAbstractSocket::errorOccurred, &m_context,
                         [this, id](QAbstractSocket::SocketError error) {
                             if (error != QAbstractSocket::RemoteHostClosedError)
                                 onGone(id); // an orderly end is told by disconnected
                         });
        if (auto handler = events().connected)
            handler(id);
        // A client may have sent its first line before it was seen.
        pump(id);
    }
}

void QtLineServer::pump(int32_t id)
{
    for (;;) {
        QTcpSocket *socket = find(id);
        if (!socket || socket->bytesAvailable() <= 0 || socket->bytesToWrite() >= kMaxUnsent)
            return;
        const QByteArray bytes = socket->read(kMaxRead);
        if (bytes.isEmpty())
            return;
        if (auto handler = events().received)
            handler(id, bytes);
    }
}

void QtLineServer::written(int32_t id)
{
    // What the client was kept waiting for comes before more of its input is read.
    QTcpSocket *socket = find(id);
    if (socket && socket->bytesToWrite() < kMaxUnsent)
        if (auto handler = events().writable)
            handler(id);
    pump(id);
}

void QtLineServer::onGone(int32_t id)
{
    // The client's last lines come before the news of its end.
    pump(id);
    if (m_connections.count(id) == 0)
        return;
    close(id);
    if (auto handler = events().closed)
        handler(id);
}

QTcpSocket *QtLineServer::find(int32_t id) const
{
    const auto it = m_connections.find(id);
    return it == m_connections.end() ? nullptr : it->second;
}

void QtLineServer::release(QTcpSocket *socket)
{
    releaseSocket(socket, m_context, kLingerMs);
}

} // namespace platform
