#include "platform/qt/securelink/handshakes.h"

#include "platform/hostport.h"
#include "platform/qt/socketrelease.h"
#include "platform/socket.h"

#include <QHostAddress>
#include <QTcpSocket>
#include <QTimer>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

#include <algorithm>
#include <iterator>
#include <optional>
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

QString addressGroup(const QString &host)
{
    const QHostAddress address(host);
    bool isV4 = false;
    const quint32 v4 = address.toIPv4Address(&isV4);
    if (isV4)
        return QHostAddress(v4 & 0xffffff00u).toString() + QStringLiteral("/24");
    if (address.protocol() != QAbstractSocket::IPv6Protocol)
        return host;
    Q_IPV6ADDR bytes = address.toIPv6Address();
    std::fill(std::begin(bytes.c) + 8, std::end(bytes.c), quint8{0});
    return QHostAddress(bytes).toString() + QStringLiteral("/64");
}

Handshakes::Handshakes(Handlers handlers, int lingerMs, NewcomerLimits limits)
    : m_handlers(std::move(handlers)), m_lingerMs(lingerMs), m_limits(limits)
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
    const uint64_t id = ++m_lastID;
    m_newcomers[id] =
        Newcomer{std::make_unique<SecureChannel>(socket, TlsSession::Role::Server, psk, identity), peer, host,
                 addressGroup(host)};
    QObject::connect(socket, &QIODevice::readyRead, &m_context, [this, id] { pump(id, false); });
    QObject::connect(socket, &QAbstractSocket::disconnected, &m_context, [this, id] { pump(id, true); });
    QObject::connect(socket, &QAbstractSocket::errorOccurred, &m_context, [this, id] { pump(id, true); });
    if (!admit(id))
        return;
    QTimer::singleShot(m_limits.firstBytesMs, &m_context, [this, id] {
        const auto it = m_newcomers.find(id);
        if (it == m_newcomers.end() || hasSpoken(it->second))
            return;
        // Most likely a plain end waiting for its first heartbeat: told in the one form it
        // recognises, it can say why to its user.
        tellAtOnce(*it->second.channel->socket(), TlsSession::plainPeerAlert());
        refuse(id, linkcause::kHandshakeTimeout, linkcause::description(linkcause::kHandshakeTimeout), true);
    });
    serveWaiting(host);
    const auto it = m_newcomers.find(id);
    if (it == m_newcomers.end() || it->second.served)
        return;
    QTimer::singleShot(m_limits.heldMs, &m_context, [this, id] {
        const auto held = m_newcomers.find(id);
        if (held != m_newcomers.end() && !held->second.served)
            giveWay(id, QStringLiteral("station busy: its address's turn did not come in time"));
    });
}

bool Handshakes::admit(uint64_t id)
{
    const QString host = m_newcomers.at(id).host, group = m_newcomers.at(id).group;
    const std::pair<Member, int> limits[] = {
        {[&](const Newcomer &n) { return n.host == host; }, m_limits.perAddress},
        {[&](const Newcomer &n) { return n.group == group; }, m_limits.perGroup},
        {[](const Newcomer &) { return true; }, m_limits.atOnce},
    };
    const QString gaveWay = QStringLiteral("station busy: gave way to a newer connection");
    for (const auto &[member, limit] : limits) {
        const auto count = [&] {
            return std::count_if(m_newcomers.begin(), m_newcomers.end(),
                                 [&](const auto &entry) { return member(entry.second); });
        };
        while (count() > limit) {
            const uint64_t gone = victim(member, id);
            giveWay(gone, gone == id ? QStringLiteral("station busy: every slot was taken by a handshake "
                                                      "under way")
                                     : gaveWay);
            // Serving what the slot freed may have ended the newcomer too.
            if (!m_newcomers.count(id))
                return false;
        }
    }
    return true;
}

uint64_t Handshakes::victim(const Member &member, uint64_t id)
{
    // Ids grow with arrival: the map's order is oldest first.
    std::optional<uint64_t> unanswered;
    for (auto &[other, newcomer] : m_newcomers) {
        if (other == id || !member(newcomer) || newcomer.channel->answered())
            continue;
        if (!hasSpoken(newcomer))
            return other;
        if (!unanswered)
            unanswered = other;
    }
    return unanswered.value_or(id);
}

bool Handshakes::hasSpoken(Newcomer &newcomer)
{
    if (newcomer.spoke)
        return true;
    // Bytes the event loop has not read yet count: a busy loop must not take a client that
    // spoke in time for a silent one.
    const QTcpSocket &socket = *newcomer.channel->socket();
    const auto fd = static_cast<int>(socket.socketDescriptor());
    int pending = 0;
    newcomer.spoke =
        socket.bytesAvailable() > 0 || (fd >= 0 && ::ioctl(fd, FIONREAD, &pending) == 0 && pending > 0);
    return newcomer.spoke;
}

void Handshakes::giveWay(uint64_t id, const QString &description)
{
    const Newcomer &newcomer = m_newcomers.at(id);
    // Told only while nothing was answered: after the server's first flight the alert would be
    // a record out of place.
    if (!newcomer.channel->answered())
        tellAtOnce(*newcomer.channel->socket(), TlsSession::busyAlert());
    refuse(id, linkcause::kStationBusy, description, true);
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

int measuredRoundTripMs(const QTcpSocket &socket)
{
    const auto fd = static_cast<int>(socket.socketDescriptor());
    tcp_info info{};
    socklen_t length = sizeof info;
    if (fd < 0 || ::getsockopt(fd, IPPROTO_TCP, TCP_INFO, &info, &length) != 0)
        return 0;
    return static_cast<int>(info.tcpi_rtt / 1000);
}

int handshakeDeadlineMs(int floorMs, int roundTripMs, int factor, int capMs)
{
    const int64_t scaled = int64_t(floorMs) + int64_t(std::max(roundTripMs, 0)) * std::max(factor, 0);
    return static_cast<int>(std::max<int64_t>(floorMs, std::min<int64_t>(scaled, std::max(capMs, floorMs))));
}

void Handshakes::serve(uint64_t id)
{
    Newcomer &newcomer = m_newcomers.at(id);
    newcomer.served = true;
    const int deadline =
        handshakeDeadlineMs(m_limits.handshakeMs, measuredRoundTripMs(*newcomer.channel->socket()),
                            m_limits.handshakeRttFactor, m_limits.handshakeCapMs);
    QTimer::singleShot(deadline, &m_context, [this, id] {
        if (!m_newcomers.count(id))
            return;
        // It spoke, and a plain end's text fails at once: this is a client of the authenticated
        // link whose flight is late. No plain end's alert, which it would read as the wrong cause.
        refuse(id, linkcause::kHandshakeTimeout, linkcause::description(linkcause::kHandshakeTimeout), true);
    });
    // Bytes may be there already.
    QTcpSocket *socket = newcomer.channel->socket();
    pump(id, socket->state() != QAbstractSocket::ConnectedState);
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
    if (it->second.channel->socket()->bytesAvailable() > 0)
        it->second.spoke = true;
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
