#include "platform/qt/qtsocket.h"

#include "platform/qt/socketerrors.h"
#include "platform/qt/socketrelease.h"
#include "platform/runtimeerror.h"
#include "platform/securelink/secret.h"

#include <QCoreApplication>
#include <QHostInfo>
#include <QNetworkAddressEntry>
#include <QNetworkInterface>
#include <QTcpSocket>
#include <QThreadPool>
#include <QTimer>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <algorithm>
#include <utility>

namespace platform {

using securelink::Handshakes;
using securelink::peerHost;
using securelink::SecureChannel;
using securelink::TlsSession;

namespace {

constexpr long kInvalidOperation = 40020;
constexpr long kOutOfRange = 40021;
// A closed link still gets what was written before Close, unless the peer stops reading.
constexpr int kLingerMs = 10000;

[[noreturn]] void throwInvalidOperation()
{
    throw RuntimeError(kInvalidOperation, QStringLiteral("Invalid operation at current state"));
}

void checkPort(int32_t port)
{
    if (port < 0 || port > 65535)
        throw RuntimeError(kOutOfRange, QStringLiteral("The argument is out of range"));
}

// A connection whose data goes unacknowledged, or whose other end stops answering keep-alive
// probes, ends within ms by itself instead of after the system's minutes.
void endOnDeadRoute(QTcpSocket &socket, int32_t ms)
{
    const auto fd = static_cast<int>(socket.socketDescriptor());
    if (fd < 0 || ms <= 0)
        return;
    const auto timeout = static_cast<unsigned int>(ms);
    // Probes from half the bound on, three in the other half.
    const int idle = std::max(1, ms / 2000), interval = std::max(1, ms / 6000), count = 3;
    const int on = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_USER_TIMEOUT, &timeout, sizeof timeout);
    ::setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on);
    ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &idle, sizeof idle);
    ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPINTVL, &interval, sizeof interval);
    ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPCNT, &count, sizeof count);
}

// A newcomer held for its address's turn hears "busy" before its client gives up, and its turn
// comes within that even behind one more guess from the same address.
static_assert(securelink::NewcomerLimits{}.heldMs < QtSocket::kHandshakeMs);
static_assert(2 * securelink::AddressWaits::kMaxMs < securelink::NewcomerLimits{}.heldMs);

} // namespace

QtSocket::QtSocket(const QHostAddress &listenAddress)
    : m_listenAddress(listenAddress),
      m_handshakes(
          Handshakes::Handlers{[this](std::unique_ptr<SecureChannel> channel) {
                                   QTcpSocket *socket = channel->socket();
                                   addRequest(socket, std::move(channel));
                               },
                               [this](int32_t cause, const QString &description, const QString &peer) {
                                   post([this, cause, description, peer] {
                                       if (auto handler = events().refused)
                                           handler(cause, description, peer);
                                   });
                               }},
          kLingerMs)
{
    QObject::connect(&m_server, &QTcpServer::newConnection, &m_context, [this] { onNewConnection(); });
    m_silence.setSingleShot(true);
    QObject::connect(&m_silence, &QTimer::timeout, &m_context, [this] { peerSilent(); });
}

QtSocket::~QtSocket()
{
    // Sockets emit while they are torn down; none of that may reach a half-destroyed object.
    QObject::disconnect(&m_server, nullptr, &m_context, nullptr);
    for (QObject *child : m_context.children())
        QObject::disconnect(child, nullptr, &m_context, nullptr);
    securelink::releaseSecret(m_psk);
    securelink::releaseSecret(m_activePsk);
}

void QtSocket::setPresharedKey(const QByteArray &psk)
{
    securelink::releaseSecret(m_psk);
    m_psk = psk;
}

void QtSocket::takeKey()
{
    securelink::releaseSecret(m_activePsk);
    m_activePsk = m_psk;
}

QString QtSocket::LocalHostName() const
{
    return QHostInfo::localHostName();
}

QString QtSocket::LocalIP() const
{
    const auto interfaces = QNetworkInterface::allInterfaces();
    for (const QNetworkInterface &interface : interfaces) {
        const auto flags = interface.flags();
        if (!flags.testFlag(QNetworkInterface::IsUp) || !flags.testFlag(QNetworkInterface::IsRunning) ||
            flags.testFlag(QNetworkInterface::IsLoopBack))
            continue;
        const auto entries = interface.addressEntries();
        for (const QNetworkAddressEntry &entry : entries) {
            const QHostAddress ip = entry.ip();
            if (ip.protocol() == QAbstractSocket::IPv4Protocol && !ip.isLoopback())
                return ip.toString();
        }
    }
    return QStringLiteral("127.0.0.1");
}

void QtSocket::Connect(const QString &remoteHost, int32_t remotePort)
{
    if (m_state != Closed)
        throwInvalidOperation();
    checkPort(remotePort);
    dropPending();
    m_handshakes.clear();
    takeKey();
    m_state = Connecting;
    m_remoteHost = remoteHost;
    m_remotePort = remotePort;
    adopt(new QTcpSocket(&m_context));
    if (!QHostAddress(remoteHost).isNull()) {
        connectResolved(m_generation, true);
        return;
    }
    // A name is looked up afresh at every connect, away from the event loop (Qt's own lookup may
    // answer from its cache for a minute, and a dynamic DNS name moves): the fresh answer then
    // stands in that cache for the connect.
    m_state = ResolvingHost;
    QThreadPool::globalInstance()->start(
        [alive = std::weak_ptr<QtSocket *>(m_alive), generation = m_generation, name = remoteHost] {
            const bool found = QHostInfo::fromName(name).error() == QHostInfo::NoError;
            // Back on the event loop's thread, where the socket lives and may have gone meanwhile.
            QMetaObject::invokeMethod(
                QCoreApplication::instance(),
                [alive, generation, found] {
                    if (const std::shared_ptr<QtSocket *> socket = alive.lock())
                        (*socket)->connectResolved(generation, found);
                },
                Qt::QueuedConnection);
        });
}

void QtSocket::connectResolved(uint64_t generation, bool found)
{
    if (generation != m_generation || !m_socket)
        return; // closed or connecting elsewhere since
    m_state = Connecting;
    if (!found) {
        onSocketError(QAbstractSocket::HostNotFoundError);
        return;
    }
    // Qt may report success or failure from inside this call; both are posted, not raised here.
    m_socket->connectToHost(m_remoteHost, static_cast<quint16>(m_remotePort));
}

void QtSocket::Listen()
{
    if (m_state != Closed)
        throwInvalidOperation();
    checkPort(m_localPort);
    dropPending();
    m_handshakes.clear();
    takeKey();
    if (!m_server.listen(m_listenAddress, static_cast<quint16>(m_localPort))) {
        const auto [number, description] = describeSocketError(m_server.serverError());
        throw RuntimeError(number, description);
    }
    m_localPort = m_server.serverPort();
    m_state = Listening;
}

void QtSocket::Accept(int32_t requestID)
{
    const auto it = m_pending.find(requestID);
    if (m_state != Closed || it == m_pending.end())
        throwInvalidOperation();
    QTcpSocket *socket = it->second.socket;
    std::unique_ptr<SecureChannel> channel = std::move(it->second.channel);
    m_pending.erase(it);
    m_remoteHost = peerHost(*socket);
    m_remotePort = socket->peerPort();
    // One peer at a time: whoever else knocked meanwhile is turned away now.
    dropPending();
    m_state = Connected;
    adopt(socket);
    endOnDeadRoute(*socket, m_deadRouteMs);
    m_channel = std::move(channel);
    // A secure server keeps listening, so that the rightful peer gets in even while a stale
    // connection holds this one; Close then Accept takes the newcomer.
    if (m_channel && !m_server.isListening())
        m_server.listen(m_listenAddress, static_cast<quint16>(m_localPort));
    if (!m_channel && m_silentGivesWayMs > 0)
        m_silence.start(m_silentGivesWayMs);
    pull();
    if (socket->state() == QAbstractSocket::UnconnectedState)
        onPeerClosed();
}

QString QtSocket::PeerAddress() const
{
    if (!m_socket || m_socket->peerAddress().isNull())
        return m_remoteHost;
    // An IPv4 peer on a dual-stack socket is written as IPv4, as a datagram socket sends to it.
    bool v4 = false;
    const quint32 ip4 = m_socket->peerAddress().toIPv4Address(&v4);
    return v4 ? QHostAddress(ip4).toString() : m_socket->peerAddress().toString();
}

void QtSocket::SendData(const QString &data)
{
    if (m_state != Connected || !m_socket)
        throw RuntimeError(err::kWrongProtocolOrState,
                           QStringLiteral("Wrong protocol or connection state for the requested "
                                          "transaction or request"));
    // A peer that has just gone is reported by the Close event already queued; what is sent
    // meanwhile has nowhere to go.
    if (m_socket->state() != QAbstractSocket::ConnectedState)
        return;
    if (m_channel)
        m_channel->send(data.toLatin1());
    else
        m_socket->write(data.toLatin1());
    // Out now, not when the event loop next gets round to the socket: a repaint queued by the
    // same handler would otherwise go first.
    m_socket->flush();
}

// Everything held; reading then goes on, and a DataArrival tells of what it brings.
QString QtSocket::GetData()
{
    if (m_socket && !m_channel && m_socket->bytesAvailable() > 0)
        m_inbox.append(m_socket->readAll());
    const QString data = QString::fromLatin1(m_inbox);
    m_inbox.clear();
    pull();
    return data;
}

qsizetype QtSocket::bytesHeld() const
{
    return m_inbox.size() + (m_socket ? m_socket->bytesAvailable() : 0) + (m_channel ? m_channel->held() : 0);
}

void QtSocket::heardFromPeer()
{
    if (!m_silence.isActive() && !m_listeningForSilence)
        return;
    m_silence.start(m_silentGivesWayMs);
    // Alive after all: busy again to newcomers, unless one already waits for its answer.
    if (m_listeningForSilence && m_pending.empty()) {
        m_server.close();
        m_listeningForSilence = false;
    }
}

void QtSocket::peerSilent()
{
    if (m_state != Connected || m_channel || m_server.isListening())
        return;
    m_listeningForSilence = m_server.listen(m_listenAddress, static_cast<quint16>(m_localPort));
}

void QtSocket::Close()
{
    ++m_generation;
    m_silence.stop();
    m_listeningForSilence = false;
    m_dataPosted = false;
    m_failed = false;
    m_ended = false;
    m_inbox.clear();
    // The request being answered must outlive the Close that precedes its Accept, and so must
    // the handshakes under way: the Accept goes on listening for them.
    if (m_server.isListening()) {
        m_server.close();
    } else {
        dropPending();
        m_handshakes.clear();
    }
    if (m_socket) {
        if (m_channel)
            m_channel->close();
        release(m_socket);
        m_socket = nullptr;
    }
    m_channel.reset();
    m_handshakeClock.invalidate();
    m_state = Closed;
}

void QtSocket::adopt(QTcpSocket *socket)
{
    m_socket = socket;
    socket->setReadBufferSize(kReadAhead);
    // A PTT release must not wait behind Nagle's delay for an earlier message's ack.
    socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    QObject::connect(socket, &QIODevice::readyRead, &m_context, [this] {
        heardFromPeer();
        pull();
        raiseDataArrivalNow();
    });
    QObject::connect(socket, &QAbstractSocket::connected, &m_context, [this, socket] {
        socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        endOnDeadRoute(*socket, m_deadRouteMs);
        if (!m_activePsk.isEmpty()) {
            startHandshake(socket);
            return;
        }
        post([this] {
            m_state = Connected;
            if (auto handler = events().connect)
                handler();
        });
    });
    QObject::connect(socket, &QAbstractSocket::disconnected, &m_context, [this] { onPeerClosed(); });
    QObject::connect(socket, &QAbstractSocket::errorOccurred, &m_context,
                     [this](QAbstractSocket::SocketError error) { onSocketError(error); });
}

// A secure client's connection is up only once the handshake has finished, in time.
void QtSocket::startHandshake(QTcpSocket *socket)
{
    m_channel = std::make_unique<SecureChannel>(socket, TlsSession::Role::Client, m_activePsk,
                                                QByteArray(kPskIdentity));
    m_handshakeClock.start();
    // Longer on a slow path, as the server's own deadline is, and always past it.
    const securelink::NewcomerLimits server;
    const int deadline =
        securelink::handshakeDeadlineMs(kHandshakeMs, securelink::measuredRoundTripMs(*socket),
                                        server.handshakeRttFactor, server.handshakeCapMs + 2000);
    QTimer::singleShot(deadline, &m_context, [this, generation = m_generation] {
        if (generation == m_generation && m_channel &&
            m_channel->session().state() == TlsSession::State::Handshaking)
            failSecure(linkcause::kHandshakeTimeout, linkcause::description(linkcause::kHandshakeTimeout));
    });
    pull();
}

void QtSocket::dropPending()
{
    for (auto &[id, request] : m_pending)
        release(request.socket);
    m_pending.clear();
}

void QtSocket::release(QTcpSocket *socket)
{
    releaseSocket(socket, m_context, kLingerMs);
}

} // namespace platform
