#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>

typedef struct ssl_st SSL;

namespace securelink {

// One end of a TLS 1.3 connection keyed by an external pre-shared key, with no certificates and
// no socket: the caller carries the bytes. Key exchange is psk_dhe_ke (forward secrecy), the
// suite TLS_AES_128_GCM_SHA256; no tickets, no early data. A failure is told as one of
// linkcause (platform/socket.h) with a short English description.
class TlsSession {
public:
    enum class Role { Client, Server };
    enum class State { Handshaking, Established, Failed, Closed };

    // Bytes a peer may send before the handshake has finished: a real flight is a few hundred.
    static constexpr qsizetype kHandshakeInputCap = 16 * 1024;
    // Plaintext held for the caller; past it the session decrypts no more until it is taken.
    static constexpr qsizetype kPlaintextCap = 64 * 1024;
    // What a secure end writes to a peer that speaks plain text: a fatal protocol_version alert.
    static const QByteArray &plainPeerAlert();
    // What a secure server writes to a newcomer it turns away because it is busy, before it has
    // answered anything: a fatal user_canceled alert, which a client reads as "station busy".
    static const QByteArray &busyAlert();

    // psk: the key's bytes (never logged); identity: the name both ends give it.
    TlsSession(Role role, const QByteArray &psk, const QByteArray &identity);
    ~TlsSession();
    TlsSession(const TlsSession &) = delete;
    TlsSession &operator=(const TlsSession &) = delete;

    // Takes ciphertext from the peer (empty: just go on, e.g. to start a client's handshake or
    // to decrypt what waited for room) and returns the bytes to write to the peer: handshake
    // messages, or on a failure the alert that tells the peer why.
    QByteArray feed(const QByteArray &fromPeer);
    // The peer's end of the stream: during the handshake that is a failure.
    void peerClosed();
    // Ciphertext for plaintext; written before the handshake ends, it is held until then.
    QByteArray write(const QByteArray &plaintext);
    // The close_notify to send; the session is closed after it.
    QByteArray close();

    // Up to max bytes of the plaintext held.
    QByteArray takePlaintext(qsizetype max = kPlaintextCap);
    qsizetype plaintextHeld() const { return m_plaintext.size(); }
    // Ciphertext taken but not yet decrypted (it waits for room).
    qsizetype inputHeld() const;

    State state() const { return m_state; }
    Role role() const { return m_role; }
    // One of linkcause once Failed, else 0.
    int32_t cause() const { return m_cause; }
    // Whether anything came from the other end.
    bool sawInput() const { return m_sawInput; }
    QString description() const { return m_description; }

private:
    friend struct TlsSessionCallbacks;

    void run();
    void readPlaintext();
    void flushHeldWrites();
    void encrypt(const QByteArray &plaintext);
    void fail(int32_t cause, const QString &description);
    void failFromOpenSsl(int sslError);
    QByteArray drainOutput();
    void tellDecryptError();
    void writeIn(const QByteArray &bytes);

    Role m_role;
    QByteArray m_psk;
    QByteArray m_identity;
    SSL *m_ssl = nullptr;
    State m_state = State::Handshaking;
    int32_t m_cause = 0;
    QString m_description;
    qsizetype m_handshakeInput = 0;
    bool m_sawInput = false;
    QByteArray m_plaintext;
    QByteArray m_heldWrites;
    QByteArray m_extraOutput;
};

} // namespace securelink
