#include "platform/qt/securelink/securechannel.h"

#include <QHostAddress>
#include <QTcpSocket>

#include <algorithm>

namespace securelink {

QString peerHost(const QTcpSocket &socket)
{
    QHostAddress peer = socket.peerAddress();
    bool isV4 = false;
    const quint32 v4 = peer.toIPv4Address(&isV4);
    if (isV4)
        peer = QHostAddress(v4);
    return peer.toString();
}

SecureChannel::SecureChannel(QTcpSocket *socket, TlsSession::Role role, const QByteArray &psk,
                             const QByteArray &identity)
    : m_socket(socket), m_session(role, psk, identity)
{
}

void SecureChannel::pump(QByteArray *inbox, qsizetype cap)
{
    constexpr qsizetype kChunk = 64 * 1024;
    for (;;) {
        const auto state = m_session.state();
        const bool running =
            state == TlsSession::State::Handshaking || state == TlsSession::State::Established;
        const qsizetype held = this->held() + (inbox ? inbox->size() : 0);
        QByteArray chunk;
        if (running && held < cap && m_socket->bytesAvailable() > 0)
            chunk = m_socket->read(std::min(cap - held, kChunk));
        // Even with nothing read the session goes on: a client's hello, or what waited for room.
        if (running)
            write(m_session.feed(chunk));
        // What was decrypted before a failure or close_notify passed its check: it is handed out.
        if (inbox && m_session.plaintextHeld() > 0)
            inbox->append(m_session.takePlaintext(std::max<qsizetype>(cap - inbox->size(), 0)));
        if (chunk.isEmpty())
            return;
    }
}

void SecureChannel::send(const QByteArray &plaintext)
{
    write(m_session.write(plaintext));
}

void SecureChannel::close()
{
    write(m_session.close());
}

void SecureChannel::write(const QByteArray &bytes)
{
    if (!bytes.isEmpty() && m_socket->state() == QAbstractSocket::ConnectedState) {
        m_socket->write(bytes);
        m_answered = true;
    }
}

} // namespace securelink
