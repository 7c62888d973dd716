#pragma once

#include "platform/socket.h"

#include <QAbstractSocket>
#include <QByteArray>
#include <QHostAddress>
#include <QObject>
#include <QTcpServer>

#include <cstdint>
#include <functional>
#include <map>

class QTcpSocket;

namespace platform {

// The link socket on Qt's TCP classes: a client, or a listening server that serves one peer on
// the same object. Every event is raised later from the event loop, never from inside a call.
class QtSocket : public Socket {
public:
    // The program listens on every address; tests pass the loopback address.
    explicit QtSocket(const QHostAddress &listenAddress = QHostAddress::Any);
    ~QtSocket() override;

    QtSocket(const QtSocket &) = delete;
    QtSocket &operator=(const QtSocket &) = delete;

    int32_t LocalPort() const override { return m_localPort; }
    void setLocalPort(int32_t port) override { m_localPort = port; }
    QString LocalHostName() const override;
    QString LocalIP() const override;
    int16_t State() const override { return m_state; }
    QString RemoteHost() const override { return m_remoteHost; }
    int32_t RemotePort() const override { return m_remotePort; }

    // Throws 40020 unless closed.
    void Connect(const QString &remoteHost, int32_t remotePort) override;
    // Throws 40020 unless closed, 10048 when the port is taken; port 0 picks a free one.
    void Listen() override;
    // Throws 40020 unless closed or when requestID is not waiting.
    void Accept(int32_t requestID) override;
    void SendData(const QString &data) override;
    QString GetData() override;
    // Stops listening but keeps waiting requests, so that Accept may follow; any other Close
    // drops them.
    void Close() override;

private:
    void adopt(QTcpSocket *socket);
    void pull();
    void onNewConnection();
    void onSocketError(QAbstractSocket::SocketError error);
    void onPeerClosed();
    void dropPending();
    void release(QTcpSocket *socket);
    void post(std::function<void()> raise);

    QHostAddress m_listenAddress;
    int32_t m_localPort = 0;
    int16_t m_state = Closed;
    QString m_remoteHost;
    int32_t m_remotePort = 0;
    // Posted events of an earlier connection are dropped once this has moved on.
    uint64_t m_generation = 0;
    bool m_dataPosted = false;
    bool m_failed = false;
    int32_t m_lastRequestID = 0;
    QByteArray m_inbox;

    // Receiver of posted events and parent of every socket: its end cancels what is still queued.
    QObject m_context;
    QTcpServer m_server;
    QTcpSocket *m_socket = nullptr;
    std::map<int32_t, QTcpSocket *> m_pending;
};

} // namespace platform
