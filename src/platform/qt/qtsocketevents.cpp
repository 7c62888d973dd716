#include "platform/qt/qtsocket.h"

#include "platform/qt/socketerrors.h"

#include <QTcpSocket>

#include <algorithm>
#include <limits>
#include <utility>

namespace platform {

using securelink::SecureChannel;
using securelink::TlsSession;

// What the socket tells its handlers: arrivals, connection requests, errors and ends, each raised
// from the event loop.

// Moves what has arrived into the inbox, up to the cap, and raises one DataArrival for all of it.
void QtSocket::pull(qsizetype cap)
{
    if (m_channel && m_socket) {
        const bool handshaking = m_channel->session().state() == TlsSession::State::Handshaking;
        m_channel->pump(&m_inbox, cap);
        const TlsSession &session = m_channel->session();
        if (handshaking && session.state() == TlsSession::State::Established) {
            post([this] {
                m_state = Connected;
                if (auto handler = events().connect)
                    handler();
            });
        }
    } else if (m_socket && m_inbox.size() < cap && m_socket->bytesAvailable() > 0) {
        m_inbox.append(m_socket->read(std::min(cap - m_inbox.size(), m_socket->bytesAvailable())));
    }
    postDataArrival();
    if (m_channel && m_channel->session().state() == TlsSession::State::Failed)
        failSecure(m_channel->session().cause(), m_channel->session().description());
    else if (m_channel && m_channel->session().state() == TlsSession::State::Closed && m_socket)
        m_socket->disconnectFromHost(); // the peer's close_notify: Close follows as the socket ends
}

// Bytes that reach a connected socket are told at once: readyRead comes from the event loop
// itself, and a posted event would first wait its turn behind whatever else is queued.
void QtSocket::raiseDataArrivalNow()
{
    if (m_state != Connected || !m_dataPosted || m_inbox.isEmpty())
        return;
    m_dataPosted = false; // the posted one then finds nothing left, or tells of the rest
    const auto total =
        static_cast<int32_t>(std::min<qsizetype>(m_inbox.size(), std::numeric_limits<int32_t>::max()));
    if (auto handler = events().dataArrival)
        handler(total);
}

void QtSocket::postDataArrival()
{
    if (m_inbox.isEmpty() || m_dataPosted)
        return;
    m_dataPosted = true;
    post([this] {
        m_dataPosted = false;
        if (m_inbox.isEmpty())
            return; // already read by a handler that ran meanwhile
        const auto total =
            static_cast<int32_t>(std::min<qsizetype>(m_inbox.size(), std::numeric_limits<int32_t>::max()));
        if (auto handler = events().dataArrival)
            handler(total);
    });
}

void QtSocket::onNewConnection()
{
    while (QTcpSocket *socket = m_server.nextPendingConnection()) {
        socket->setParent(&m_context);
        socket->setReadBufferSize(kReadAhead);
        if (m_activePsk.isEmpty())
            addRequest(socket, nullptr);
        else
            m_handshakes.start(socket, m_activePsk, QByteArray(kPskIdentity));
    }
}

void QtSocket::addRequest(QTcpSocket *socket, std::unique_ptr<SecureChannel> channel)
{
    m_lastRequestID = m_lastRequestID == std::numeric_limits<int32_t>::max() ? 1 : m_lastRequestID + 1;
    const int32_t id = m_lastRequestID;
    m_pending[id] = Request{socket, std::move(channel)};
    post([this, id] {
        if (auto handler = events().connectionRequest)
            handler(id);
    });
}

void QtSocket::onSocketError(QAbstractSocket::SocketError error)
{
    if (error == QAbstractSocket::RemoteHostClosedError)
        return; // an orderly end or a reset: disconnected follows and raises Close
    if (m_channel && m_ended)
        return; // the authenticated link has told of its end already
    pull();
    m_failed = true;
    auto [number, description] = describeSocketError(error, m_socket ? m_socket->errorString() : QString());
    post([this, number = number, description = std::move(description)] {
        m_state = Error;
        if (auto handler = events().error)
            handler(static_cast<int32_t>(number), description);
    });
}

// The peer's last bytes are queued before the Close event, so handlers see them first; no more
// can come, so the cap no longer matters.
void QtSocket::onPeerClosed()
{
    pull(SecureChannel::kNoCap);
    if (m_channel && m_channel->session().state() == TlsSession::State::Handshaking) {
        m_channel->peerClosed();
        const TlsSession &session = m_channel->session();
        // A plain end answers at once; a secure server hangs up without a word only when its
        // own handshake deadline has passed: a slow path, not a plain end.
        if (session.cause() == linkcause::kPeerNotSecure && !session.sawInput() &&
            m_handshakeClock.isValid() &&
            m_handshakeClock.elapsed() >= securelink::NewcomerLimits{}.handshakeMs)
            failSecure(linkcause::kHandshakeTimeout, linkcause::description(linkcause::kHandshakeTimeout));
        else
            failSecure(session.cause(), session.description());
    }
    if (m_failed || m_ended)
        return; // the Error event already tells of this end
    m_ended = true;
    post([this] {
        m_state = Closing;
        if (auto handler = events().close)
            handler();
    });
}

// The authenticated link failed: the alert the session wrote goes out, then the connection ends.
void QtSocket::failSecure(int32_t cause, const QString &description)
{
    if (m_failed || m_ended)
        return;
    m_failed = true;
    m_ended = true;
    post([this, cause, description] {
        m_state = Error;
        if (auto handler = events().error)
            handler(cause, description);
    });
    if (m_socket)
        m_socket->disconnectFromHost();
}

// Raises an event from the event loop, unless Close or Connect has moved on since.
void QtSocket::post(std::function<void()> raise)
{
    QMetaObject::invokeMethod(
        &m_context,
        [this, generation = m_generation, raise = std::move(raise)] {
            if (generation == m_generation)
                raise();
        },
        Qt::QueuedConnection);
}

} // namespace platform
