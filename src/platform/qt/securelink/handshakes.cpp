#include "platform/qt/securelink/handshakes.h"

#include "platform/hostport.h"
#include "platform/qt/socketrelease.h"
#include "platform/socket.h"

#include <QTcpSocket>
#include <QTimer>

#include <algorithm>
#include <utility>

namespace securelink {

namespace linkcause = platform::linkcause;

Handshakes::Handshakes(Handlers handlers, int lingerMs)
    : m_handlers(std::move(handlers)), m_lingerMs(lingerMs)
{
}

Handshakes::~Handshakes()
{
    for (auto &[id, newcomer] : m_newcomers)
        QObject::disconnect(newcomer.channel->socket(), nullptr, &m_context, nullptr);
}

void Handshakes::start(QTcpSocket *socket, const QByteArray &psk, const QByteArray &identity)
{
    const QString host = peerHost(*socket);
    const QString peer = platform::hostPort(host, socket->peerPort());
    makeRoom(host);
    const uint64_t id = ++m_lastID;
    m_newcomers[id] = Newcomer{
        std::make_unique<SecureChannel>(socket, TlsSession::Role::Server, psk, identity), peer, host};
    QObject::connect(socket, &QIODevice::readyRead, &m_context, [this, id] { pump(id, false); });
    QObject::connect(socket, &QAbstractSocket::disconnected, &m_context, [this, id] { pump(id, true); });
    QObject::connect(socket, &QAbstractSocket::errorOccurred, &m_context, [this, id] { pump(id, true); });
    QTimer::singleShot(kDeadlineMs, &m_context, [this, id] {
        if (m_newcomers.count(id))
            refuse(id, linkcause::kHandshakeTimeout, linkcause::description(linkcause::kHandshakeTimeout),
                   true);
    });
    // Bytes may be there already.
    pump(id, socket->state() != QAbstractSocket::ConnectedState);
}

void Handshakes::makeRoom(const QString &host)
{
    // Ids grow with arrival: the map's order is oldest first.
    const auto fromHost = [&](const auto &entry) { return entry.second.host == host; };
    const QString gaveWay = QStringLiteral("authenticated link: gave way to a newer connection");
    if (std::count_if(m_newcomers.begin(), m_newcomers.end(), fromHost) >= kMaxPerAddress)
        refuse(std::find_if(m_newcomers.begin(), m_newcomers.end(), fromHost)->first,
               linkcause::kHandshakeTimeout, gaveWay, true);
    if (size() >= kMaxAtOnce)
        refuse(m_newcomers.begin()->first, linkcause::kHandshakeTimeout, gaveWay, true);
}

void Handshakes::clear()
{
    for (auto &[id, newcomer] : m_newcomers)
        platform::releaseSocket(newcomer.channel->socket(), m_context, m_lingerMs);
    m_newcomers.clear();
}

void Handshakes::pump(uint64_t id, bool peerGone)
{
    const auto it = m_newcomers.find(id);
    if (it == m_newcomers.end())
        return;
    SecureChannel &channel = *it->second.channel;
    channel.pump(nullptr, peerGone ? SecureChannel::kNoCap : TlsSession::kPlaintextCap);
    const TlsSession &session = channel.session();
    if (session.state() != TlsSession::State::Established) {
        if (peerGone)
            channel.peerClosed();
        if (session.state() == TlsSession::State::Handshaking)
            return;
        refuse(id, session.cause() ? session.cause() : linkcause::kProtocol,
               session.description().isEmpty() ? QStringLiteral("authenticated link: the connection closed")
                                               : session.description());
        return;
    }
    // Handed on with whatever followed the handshake (the socket holds it until an Accept), and
    // even if the peer has gone since: the Accept tells of that.
    std::unique_ptr<SecureChannel> done = std::move(it->second.channel);
    m_newcomers.erase(it);
    QObject::disconnect(done->socket(), nullptr, &m_context, nullptr);
    if (m_handlers.authenticated)
        m_handlers.authenticated(std::move(done));
}

void Handshakes::refuse(uint64_t id, int32_t cause, const QString &description, bool atOnce)
{
    const auto it = m_newcomers.find(id);
    const QString peer = it->second.peer;
    QTcpSocket *socket = it->second.channel->socket();
    if (atOnce) {
        QObject::disconnect(socket, nullptr, &m_context, nullptr);
        socket->abort();
        socket->deleteLater();
    } else {
        // The alert the session wrote still goes out before the socket closes.
        platform::releaseSocket(socket, m_context, m_lingerMs);
    }
    m_newcomers.erase(it);
    if (m_handlers.refused)
        m_handlers.refused(cause, description, peer);
}

} // namespace securelink
