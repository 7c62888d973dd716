#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <functional>

namespace platform {

// Causes the authenticated link reports, as the number of an Error event (the client, or a
// connected peer) or of a Refused event (a newcomer a listening server turned away).
namespace linkcause {
constexpr int32_t kKeyDiffers = 20001;       // the other end's link key differs
constexpr int32_t kPeerNotSecure = 20002;    // the other end does not use the authenticated link
constexpr int32_t kHandshakeTimeout = 20003; // the handshake did not finish in time
constexpr int32_t kRecordFailed = 20004;     // a record failed its check: damaged or forged
constexpr int32_t kProtocol = 20005;         // anything else the TLS layer refused
constexpr int32_t kStationBusy = 20006;      // the server turned this newcomer away: it is busy

// The description both ends give a cause that has one; empty for kProtocol, whose description
// names what was refused.
inline QString description(int32_t cause)
{
    switch (cause) {
    case kKeyDiffers:
        return QStringLiteral("link key mismatch: the other end's link key differs");
    case kPeerNotSecure:
        return QStringLiteral("the other end does not use the authenticated link");
    case kHandshakeTimeout:
        return QStringLiteral("authenticated link: handshake timed out");
    case kRecordFailed:
        return QStringLiteral("authenticated link: a damaged or forged record ended the connection");
    case kStationBusy:
        return QStringLiteral("station busy");
    default:
        return QString();
    }
}
} // namespace linkcause

// The numbers of the socket's Error event and of what its calls throw, as the program's socket
// errors have always carried them.
namespace socketerror {
constexpr int32_t kPermissionDenied = 10013;
constexpr int32_t kAddressInUse = 10048;
constexpr int32_t kAddressNotAvailable = 10049;
constexpr int32_t kNetworkUnreachable = 10051;
constexpr int32_t kConnectionAborted = 10053;
constexpr int32_t kNoBufferSpace = 10055;
constexpr int32_t kTimedOut = 10060;
constexpr int32_t kConnectionRefused = 10061;
constexpr int32_t kHostUnreachable = 10065;
constexpr int32_t kHostNotFound = 11001;
} // namespace socketerror

// The link's stream socket: a client, or a listening server that serves one peer on the same
// socket. Characters map one to one onto bytes (Latin-1).
class Socket {
public:
    enum State : int16_t {
        Closed = 0,
        Open = 1,
        Listening = 2,
        ConnectionPending = 3,
        ResolvingHost = 4,
        HostResolved = 5,
        Connecting = 6,
        Connected = 7,
        Closing = 8,
        Error = 9,
    };

    virtual ~Socket() = default;

    virtual int32_t LocalPort() const = 0;
    virtual void setLocalPort(int32_t port) = 0;
    virtual QString LocalHostName() const = 0;
    virtual QString LocalIP() const = 0;
    virtual int16_t State() const = 0;
    // The other end: the host and port given to Connect, or the peer a server accepted; empty
    // and 0 before either.
    virtual QString RemoteHost() const { return QString(); }
    virtual int32_t RemotePort() const { return 0; }
    // The other end's address as a connected socket sees it (a name given to Connect resolved).
    virtual QString PeerAddress() const { return RemoteHost(); }

    // Success arrives as the Connect event, failure as Error.
    virtual void Connect(const QString &remoteHost, int32_t remotePort) = 0;
    // Waits on LocalPort; a peer arrives as ConnectionRequest.
    virtual void Listen() = 0;
    // Takes the request on this same socket.
    virtual void Accept(int32_t requestID) = 0;
    // 40006 when not connected.
    virtual void SendData(const QString &data) = 0;
    // Every byte received and not yet read.
    virtual QString GetData() = 0;
    // Ends a connection or listening; harmless when closed.
    virtual void Close() = 0;

    // The authenticated link: a non-empty pre-shared key puts every connection made by the next
    // Connect or Listen inside TLS 1.3 keyed by it; empty, the plain stream as always.
    virtual void setPresharedKey(const QByteArray &psk) { (void)psk; }
    // Whether the present connection runs inside the authenticated link.
    virtual bool Secure() const { return false; }
    // How long a connection may go without its data being acknowledged, or without any sign of
    // the other end, before it ends by itself: connections made from now on.
    virtual void setDeadRouteMs(int32_t ms) { (void)ms; }
    // A server on the plain link whose peer has sent nothing for ms listens again, and a
    // newcomer then raises ConnectionRequest while connected: an end gone without a word (its
    // reset lost) does not hold the one slot until the heartbeat gives up. 0: never.
    virtual void setSilentGivesWayMs(int32_t ms) { (void)ms; }

    struct Events {
        std::function<void()> connect;
        std::function<void(int32_t requestID)> connectionRequest;
        std::function<void(int32_t bytesTotal)> dataArrival;
        std::function<void()> close;
        std::function<void(int32_t number, const QString &description)> error;
        // A listening server turned a newcomer away (one of linkcause); the connected peer, if
        // any, is not disturbed. peer is "host:port".
        std::function<void(int32_t number, const QString &description, const QString &peer)> refused;
    };
    void setEvents(Events events) { m_events = std::move(events); }

protected:
    const Events &events() const { return m_events; }

private:
    Events m_events;
};

} // namespace platform
