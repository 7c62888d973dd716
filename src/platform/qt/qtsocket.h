#pragma once

#include "platform/qt/securelink/handshakes.h"
#include "platform/qt/securelink/securechannel.h"
#include "platform/socket.h"

#include <QAbstractSocket>
#include <QByteArray>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QObject>
#include <QTcpServer>
#include <QTimer>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>

class QTcpSocket;

namespace platform {

// The link socket on Qt's TCP classes: a client, or a listening server that serves one peer on
// the same object. Every event is raised later from the event loop, never from inside a call.
class QtSocket : public Socket {
public:
    // The name both ends give the pre-shared key in the handshake (the link's, securelink::kLinkPskIdentity).
    static constexpr char kPskIdentity[] = "ostrel-link-v1";
    // Bytes read ahead of the program: as much again may wait in Qt's buffer, the rest waits in
    // the kernel, and TCP's flow control holds the sender back.
    static constexpr qsizetype kReadAhead = 64 * 1024;
    static constexpr int kHandshakeMs = 5000;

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
    QString PeerAddress() const override;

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

    // A non-empty key makes the next Connect or Listen secure. Every copy the socket held is
    // overwritten once no session uses it.
    void setPresharedKey(const QByteArray &psk) override;
    bool Secure() const override { return m_channel != nullptr; }
    void setDeadRouteMs(int32_t ms) override { m_deadRouteMs = ms; }
    void setSilentGivesWayMs(int32_t ms) override { m_silentGivesWayMs = ms; }
    // Bytes of the present connection this process holds: read ahead, in TLS and unread.
    qsizetype bytesHeld() const;

private:
    struct Request {
        QTcpSocket *socket = nullptr;
        std::unique_ptr<securelink::SecureChannel> channel; // secure mode: the handshake is done
    };

    // The key of the next Connect or Listen becomes the present one's.
    void takeKey();
    void adopt(QTcpSocket *socket);
    void connectResolved(uint64_t generation, bool found);
    void startHandshake(QTcpSocket *socket);
    void pull(qsizetype cap = kReadAhead);
    void postDataArrival();
    void raiseDataArrivalNow();
    void failSecure(int32_t cause, const QString &description);
    void addRequest(QTcpSocket *socket, std::unique_ptr<securelink::SecureChannel> channel);
    void onNewConnection();
    void onSocketError(QAbstractSocket::SocketError error);
    void onPeerClosed();
    void heardFromPeer();
    void peerSilent();
    void dropPending();
    void release(QTcpSocket *socket);
    void post(std::function<void()> raise);

    QHostAddress m_listenAddress;
    int32_t m_localPort = 0;
    int16_t m_state = Closed;
    QString m_remoteHost;
    int32_t m_remotePort = 0;
    int32_t m_deadRouteMs = 0;
    int32_t m_silentGivesWayMs = 0;
    QTimer m_silence;                   // a plain server's peer, since it was last heard from
    bool m_listeningForSilence = false; // and the server listens for its successor
    // Posted events of an earlier connection are dropped once this has moved on.
    uint64_t m_generation = 0;
    QElapsedTimer m_handshakeClock; // since the client's handshake began
    bool m_dataPosted = false;
    bool m_failed = false;
    bool m_ended = false; // the Close or Error event of this connection is posted
    int32_t m_lastRequestID = 0;
    QByteArray m_inbox;
    QByteArray m_psk;       // for the next Connect or Listen
    QByteArray m_activePsk; // of the present Connect or Listen: empty, plain

    // Receiver of posted events and parent of every socket: its end cancels what is still queued.
    QObject m_context;
    QTcpServer m_server;
    QTcpSocket *m_socket = nullptr;
    std::unique_ptr<securelink::SecureChannel> m_channel; // of m_socket, in secure mode
    std::map<int32_t, Request> m_pending;
    // Declared after m_context, so it ends first while the sockets still live.
    securelink::Handshakes m_handshakes;
    // A host name's lookup reports back only while this lives.
    std::shared_ptr<QtSocket *> m_alive = std::make_shared<QtSocket *>(this);
};

} // namespace platform
