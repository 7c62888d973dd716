/*
 * Runs the UDP keep-alive path beside a TCP link. connectionStarted binds the socket, draws a
 * nonzero nonce and lets a client send first. Each arrival goes through take, which opens it with
 * the derived key, checks kind, nonce and replay guard, and answers. schedule picks the timer
 * interval from role, hold and proof, and tick sends and reschedules. connectionEnded clears every
 * per-connection field and also runs first in connectionStarted.
 */
#include "link/datagrampath.h"

#include "crypto/datagramkey.h"
#include "form/linkview.h"
#include "platform/datagramsocket.h"
#include "platform/timer.h"

#include <QLoggingCategory>
#include <QRandomGenerator>

namespace link {

namespace {
Q_LOGGING_CATEGORY(lcDatagrams, "ostrel.datagrams", QtInfoMsg)
}

using Kind = KeepAliveDatagram::Kind;

DatagramPath::DatagramPath(const form::LinkView &form, platform::DatagramSocket *socket, Derive derive)
    : m_form(form), m_socket(socket), m_derive(std::move(derive)), m_tick(form.createTimer())
{
    if (!m_derive)
        m_derive = [](const QString &linkKey) { return crypto::datagramKey(linkKey); };
    m_tick->setOnTick([this] { tick(); });
    // Without a socket no callback is set and enabled() stays false, so the path stays off.
    if (m_socket)
        m_socket->setOnArrival([this] { arrived(); });
}

DatagramPath::~DatagramPath()
{
    if (m_socket) {
        // The callback is cleared before closing, so the socket keeps nothing that calls into this
        // object.
        m_socket->setOnArrival({});
        m_socket->close();
    }
}

bool DatagramPath::enabled() const
{
    // On needs a socket, a nonzero pttdatagram interval, and operator or station mode.
    return m_socket && m_form.pttdatagram.count() > 0 && (m_form.isOperator() || m_form.isStation());
}

bool DatagramPath::ensureKey()
{
    // A slow derivation: once per link key, not once per connection.
    if (!m_keyFrom || *m_keyFrom != m_form.Password) {
        m_key = m_derive(m_form.Password);
        m_keyFrom = m_form.Password;
    }
    // An empty key keeps the path off for this connection.
    return !m_key.isEmpty();
}

void DatagramPath::connectionStarted()
{
    // Anything left from the previous connection is cleared first.
    connectionEnded();
    if (!enabled() || !ensureKey())
        return;
    const platform::Socket &tcp = m_form.wskServer1;
    // A server answers on the link's own port number; a client sends there from any port.
    const bool bound = m_form.isServer() ? m_socket->bind(m_form.port.toInt()) : m_socket->bind(0);
    if (!bound)
        return; // told as "TCP only" once the opening time has passed
    m_connected = true;
    m_since = m_form.nowMs();
    // Zero is excluded because m_peerNonce is 0 until the peer's nonce is known; a datagram naming
    // 0 must never match this end's nonce.
    do
        m_nonce = QRandomGenerator::system()->generate64();
    while (m_nonce == 0);
    if (m_form.isClient()) {
        m_peerHost = tcp.PeerAddress();
        m_peerPort = tcp.RemotePort();
        // The first opening datagram goes out at once and counts as a try.
        tick();
    }
    schedule();
}

void DatagramPath::connectionEnded()
{
    m_tick->setEnabled(false);
    if (m_socket)
        m_socket->close();
    m_connected = m_proven = m_peerHears = false;
    m_tries = 0;
    m_lastAnswer = -1;
    m_nonce = m_peerNonce = m_sequence = 0;
    m_peerHost.clear();
    m_peerPort = 0;
    m_guard.reset();
}

void DatagramPath::holdChanged(bool held)
{
    m_held = held;
    if (!m_connected)
        return;
    if (held)
        send(m_peerNonce); // the first one now, not an interval later
    schedule();
}

DatagramPath::State DatagramPath::state() const
{
    if (!enabled() || m_form.wskServer1.State() != platform::Socket::Connected)
        return State::Off;
    if (m_proven)
        return State::Both;
    // Example: with 10 tries 500 ms apart, Opening lasts 5000 ms, then TcpOnly.
    if (m_connected && m_form.nowMs() - m_since < kShowAfterMs)
        return State::Opening;
    return State::TcpOnly;
}

int32_t DatagramPath::port() const
{
    if (!m_connected)
        return 0;
    return m_form.isServer() ? m_form.port.toInt() : m_peerPort;
}

void DatagramPath::arrived()
{
    if (!m_socket)
        return;
    for (const platform::DatagramSocket::Datagram &d : m_socket->take()) {
        // Datagrams outside a connection are still taken from the socket, then dropped.
        if (m_connected && enabled())
            take(d.data, d.host, d.port);
    }
}

void DatagramPath::take(const QByteArray &data, const QString &host, int32_t port)
{
    const std::optional<KeepAliveDatagram> d = KeepAliveDatagram::open(data, m_key);
    if (!d)
        return; // not sealed with this link key: a forgery or noise
    // Only the opposite role's datagrams count, so one sent by this end and returned is ignored.
    const Kind other = m_form.isOperator() ? Kind::Station : Kind::Operator;
    if (d->kind != other)
        return;
    if (d->peerNonce == m_nonce) {
        // Of this connection: only a number above all taken before counts.
        if (!m_guard.take(d->nonce, d->sequence))
            return;
        m_peerNonce = d->nonce;
        // The server answers to the datagram's source, the address and port the client's datagrams
        // arrive from.
        if (m_form.isServer()) {
            m_peerHost = host;
            m_peerPort = port;
        }
        const bool first = !m_proven;
        m_proven = true;
        m_peerHears = m_peerHears || d->heard();
        // The dead-man is fed only by a station, and only when the held flag is set.
        if (m_form.isStation() && d->held() && m_onKeepAlive)
            m_onKeepAlive();
        if (first)
            qCInfo(lcDatagrams).noquote()
                << QStringLiteral("keep-alive datagrams pass both ways with %1 port %2").arg(host).arg(port);
        // Answered until the other end says that both ends know both ways work: at once the
        // first time, seldom after, and never in a loop once both say so.
        if (first || (!(d->heard() && d->confirmed()) && answerDue())) {
            send(m_peerNonce);
            schedule();
        }
        return;
    }
    // The other end does not know this connection's nonce yet (or it is a replay): answered
    // with it, seldom, and never counted.
    if (m_proven || !answerDue())
        return;
    // Remembered so that later sends name the peer's nonce; the server also learns where to
    // answer.
    m_peerNonce = d->nonce;
    if (m_form.isServer()) {
        m_peerHost = host;
        m_peerPort = port;
    }
    send(d->nonce);
    schedule();
}

bool DatagramPath::answerDue()
{
    const int64_t now = m_form.nowMs();
    // Example: after an answer at 1000 ms, one at 1200 is refused and one at 1250 allowed. A true
    // result records the time, so each call claims the slot.
    if (m_lastAnswer >= 0 && now - m_lastAnswer < kAnswerGapMs)
        return false;
    m_lastAnswer = now;
    return true;
}

void DatagramPath::send(uint64_t peerNonce)
{
    // Nothing goes out before the peer's address is known, as at a server before its first
    // datagram.
    if (!m_connected || m_peerHost.isEmpty() || m_peerPort <= 0)
        return;
    KeepAliveDatagram d;
    d.kind = m_form.isOperator() ? Kind::Operator : Kind::Station;
    d.flags = uint8_t((m_form.isOperator() && m_held ? KeepAliveDatagram::kHeld : 0) |
                      (m_proven ? KeepAliveDatagram::kHeard : 0) |
                      (m_peerHears ? KeepAliveDatagram::kConfirmed : 0));
    d.nonce = m_nonce;
    d.peerNonce = peerNonce;
    // Sequence numbers start at 1 and rise by one with each datagram of the connection.
    d.sequence = ++m_sequence;
    const QByteArray sealed = d.seal(m_key);
    if (!sealed.isEmpty())
        m_socket->sendTo(sealed, m_peerHost, m_peerPort);
}

bool DatagramPath::opening() const
{
    // A client keeps opening until both ways are proven or kOpeningTries datagrams have gone.
    return !(m_proven && m_peerHears) && m_tries < kOpeningTries;
}

void DatagramPath::schedule()
{
    // The order is: a held operator with a known peer sends every pttdatagram ms, an opening
    // client every 500 ms, and a station client every 15000 ms. Anything else stops the timer.
    int interval = 0;
    if (m_connected) {
        if (m_form.isOperator() && m_held && !m_peerHost.isEmpty())
            interval = int(m_form.pttdatagram.count());
        else if (m_form.isClient() && opening())
            interval = kOpeningGapMs;
        else if (m_form.isClient() && m_form.isStation())
            interval = kRefreshMs;
    }
    if (interval == 0) {
        m_tick->setEnabled(false);
    } else if (m_tick->interval() != interval || !m_tick->enabled()) {
        m_tick->setInterval(interval);
        m_tick->setEnabled(true);
    }
}

void DatagramPath::tick()
{
    if (m_form.isOperator() && m_held) {
        send(m_peerNonce);
    } else if (m_form.isClient() && opening()) {
        ++m_tries;
        send(m_peerNonce);
    } else if (m_form.isClient() && m_form.isStation()) {
        send(m_peerNonce);
    }
    schedule();
}

} // namespace link
