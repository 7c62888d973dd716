#pragma once

#include "platform/securelink/tlssession.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <limits>

class QTcpSocket;

namespace securelink {

// A peer's address as the program tells it: an IPv4 peer of a server on every address is
// a.b.c.d, not ::ffff:a.b.c.d.
QString peerHost(const QTcpSocket &socket);

// One TCP connection inside the authenticated link: carries bytes between the socket and its
// TLS session. It owns neither the socket nor any signal connection; its owner calls pump()
// when the socket has news.
class SecureChannel {
public:
    static constexpr qsizetype kNoCap = std::numeric_limits<qsizetype>::max();

    SecureChannel(QTcpSocket *socket, TlsSession::Role role, const QByteArray &psk,
                  const QByteArray &identity);

    // Reads what the socket holds while the plaintext in inbox (none when null: it stays in the
    // session) and what waits in the session stay within cap, runs the session on and writes
    // its answers to the socket.
    void pump(QByteArray *inbox, qsizetype cap);
    void send(const QByteArray &plaintext);
    // Writes close_notify.
    void close();
    // The peer's end of the stream (call pump(..., kNoCap) before it).
    void peerClosed() { m_session.peerClosed(); }

    // Bytes taken from the socket and not yet handed out.
    qsizetype held() const { return m_session.inputHeld() + m_session.plaintextHeld(); }
    const TlsSession &session() const { return m_session; }
    QTcpSocket *socket() const { return m_socket; }
    // Whether anything of the session has been written to the peer yet.
    bool answered() const { return m_answered; }

private:
    void write(const QByteArray &bytes);

    QTcpSocket *m_socket;
    TlsSession m_session;
    bool m_answered = false;
};

} // namespace securelink
