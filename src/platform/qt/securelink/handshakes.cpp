#include "platform/qt/securelink/handshakes.h"

#include "platform/hostport.h"
#include "platform/qt/socketrelease.h"
#include "platform/socket.h"

#include <QTcpSocket>
#include <QTimer>

#include <sys/socket.h>

#include <algorithm>
#include <utility>
#include <vector>

namespace securelink {

namespace linkcause = platform::linkcause;

namespace {

// A parting alert goes straight to the kernel: the socket is closed at once after it, which
// drops whatever Qt still holds to write.
void tellAtOnce(QTcpSocket &socket, const QByteArray &alert)
{
    const auto fd = static_cast<int>(socket.socketDescriptor());
    if (fd >= 0)
        ::send(fd, alert.constData(), static_cast<size_t>(alert.size()), MSG_DONTWAIT | MSG_NOSIGNAL);
}

} // namespace

Handshakes::Handshakes(Handlers handlers, int lingerMs)
    : m_handlers(std::move(handlers)), m_lingerMs(lingerMs)
{
    m_clock.start();
}

Handshakes::~Handshakes()
{
    for (auto &[id, newcomer] : m_newcomers)
        QObject::disconnect(newcomer.channel->socket(), nullptr, &m_context, nullptr);
}

void Handshakes::start(QTcpSocket *socket, const QByteArray &psk, const QByteArray &identity)
{
    const QString host = peerHost(*socket);
    // A newcomer reset before it was taken has no address left to tell.
    const QString peer = host.isEmpty() ? QStringLiteral("an address gone at once")
                                        : platform::hostPort(host, socket->peerPort());
    makeRoom(host);
    const uint64_t id = ++m_lastID;
    m_newcomers[id] = Newcomer{
        std::make_unique<SecureChannel>(socket, TlsSession::Role::Server, psk, identity), peer, host};
    QObject::connect(socket, &QIODevice::readyRead, &m_context, [this, id] { pump(id, false); });
    QObject::connect(socket, &QAbstractSocket::disconnected, &m_context, [this, id] { pump(id, true); });
    QObject::connect(socket, &QAbstractSocket::errorOccurred, &m_context, [this, id] { pump(id, true); });
    serveWaiting(host);
}

void Handshakes::serveWaiting(const QString &host)
{
    const int64_t now = nowMs();
    const int64_t wait = m_waits.waitMs(host, now);
    const auto fromHost = [&](const auto &entry) { return entry.second.host == host; };
    if (wait > 0) {
        if (!m_turnsDue.contains(host) && std::any_of(m_newcomers.begin(), m_newcomers.end(), fromHost)) {
            m_turnsDue.insert(host);
            QTimer::singleShot(static_cast<int>(wait), &m_context, [this, host] {
                m_turnsDue.remove(host);
                serveWaiting(host);
            });
        }
        return;
    }
    // One that failed before gets one handshake at a time: its next failure sets its next wait.
    const bool oneAtATime = m_waits.watched(host, now);
    if (oneAtATime && std::any_of(m_newcomers.begin(), m_newcomers.end(),
                                  [&](const auto &entry) { return fromHost(entry) && entry.second.served; }))
        return;
    std::vector<uint64_t> due;
    for (const auto &[id, newcomer] : m_newcomers)
        if (newcomer.host == host && !newcomer.served)
            due.push_back(id);
    for (const uint64_t id : due) {
        if (!m_newcomers.count(id))
            continue; // ended while an earlier one was served
        serve(id);
        if (oneAtATime)
            break;
    }
}

void Handshakes::serve(uint64_t id)
{
    Newcomer &newcomer = m_newcomers.at(id);
    newcomer.served = true;
    QTimer::singleShot(kDeadlineMs, &m_context, [this, id] {
        if (!m_newcomers.count(id))
            return;
        // A TLS client speaks first; one still unanswered is most likely a plain end waiting for its
        // first heartbeat: told in the one form it recognises, it can say why to its user.
        const SecureChannel &channel = *m_newcomers.at(id).channel;
        if (!channel.answered())
            tellAtOnce(*channel.socket(), TlsSession::plainPeerAlert());
        refuse(id, linkcause::kHandshakeTimeout, linkcause::description(linkcause::kHandshakeTimeout), true);
    });
    // Bytes may be there already.
    QTcpSocket *socket = newcomer.channel->socket();
    pump(id, socket->state() != QAbstractSocket::ConnectedState);
}

void Handshakes::makeRoom(const QString &host)
{
    // Ids grow with arrival: the map's order is oldest first.
    const auto fromHost = [&](const auto &entry) { return entry.second.host == host; };
    const QString gaveWay = QStringLiteral("station busy: gave way to a newer connection");
    auto giveWay = [&](uint64_t id) {
        const Newcomer &newcomer = m_newcomers.at(id);
        // Told only while nothing was answered: after the server's first flight the alert would
        // be a record out of place.
        if (!newcomer.channel->answered())
            tellAtOnce(*newcomer.channel->socket(), TlsSession::busyAlert());
        refuse(id, linkcause::kStationBusy, gaveWay, true);
    };
    if (std::count_if(m_newcomers.begin(), m_newcomers.end(), fromHost) >= kMaxPerAddress)
        giveWay(std::find_if(m_newcomers.begin(), m_newcomers.end(), fromHost)->first);
    if (size() >= kMaxAtOnce)
        giveWay(m_newcomers.begin()->first);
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
    if (!it->second.served) {
        // What it sends waits in the socket (its read buffer is capped) until its turn.
        if (peerGone)
            refuse(id, linkcause::kProtocol,
                   QStringLiteral("authenticated link: the other end closed the connection while it waited "
                                  "its turn"),
                   true);
        return;
    }
    SecureChannel &channel = *it->second.channel;
    channel.pump(nullptr, peerGone ? SecureChannel::kNoCap : TlsSession::kPlaintextCap);
    const TlsSession &session = channel.session();
    if (session.state() != TlsSession::State::Established) {
        if (peerGone)
            channel.peerClosed();
        if (session.state() == TlsSession::State::Handshaking)
            return;
        if (session.cause() == linkcause::kKeyDiffers)
            m_waits.failed(it->second.host, nowMs());
        refuse(id, session.cause() ? session.cause() : linkcause::kProtocol,
               session.description().isEmpty() ? QStringLiteral("authenticated link: the connection closed")
                                               : session.description());
        return;
    }
    // Handed on with whatever followed the handshake (the socket holds it until an Accept), and
    // even if the peer has gone since: the Accept tells of that.
    const QString host = it->second.host;
    m_waits.proved(host);
    std::unique_ptr<SecureChannel> done = std::move(it->second.channel);
    m_newcomers.erase(it);
    QObject::disconnect(done->socket(), nullptr, &m_context, nullptr);
    if (m_handlers.authenticated)
        m_handlers.authenticated(std::move(done));
    serveWaiting(host);
}

void Handshakes::refuse(uint64_t id, int32_t cause, const QString &description, bool atOnce)
{
    const auto it = m_newcomers.find(id);
    const QString peer = it->second.peer;
    const QString host = it->second.host;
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
    // The next of its address, if any, may be served now, or after the wait this one set.
    serveWaiting(host);
}

} // namespace securelink
