#include "platform/securelink/tlssession.h"

#include "platform/securelink/secret.h"
#include "platform/socket.h"

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/ssl.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <utility>

namespace securelink {

namespace linkcause = platform::linkcause;

namespace {

constexpr unsigned char kRecordHandshake = 0x16;
constexpr unsigned char kRecordAlert = 0x15;
// One SSL_read or SSL_write at most this much: a record's worth.
constexpr int kChunk = 16 * 1024;

QString keyDiffers()
{
    return linkcause::description(linkcause::kKeyDiffers);
}

QString peerNotSecure()
{
    return linkcause::description(linkcause::kPeerNotSecure);
}

// The session the pre-shared key stands for: TLS 1.3 with TLS_AES_128_GCM_SHA256, so its hash
// is SHA-256 as the key's is.
SSL_SESSION *pskSession(SSL *ssl, const QByteArray &psk)
{
    static const unsigned char kAes128GcmSha256[] = {0x13, 0x01};
    const SSL_CIPHER *cipher = SSL_CIPHER_find(ssl, kAes128GcmSha256);
    SSL_SESSION *session = cipher ? SSL_SESSION_new() : nullptr;
    if (!session)
        return nullptr;
    if (!SSL_SESSION_set1_master_key(session, reinterpret_cast<const unsigned char *>(psk.constData()),
                                     static_cast<size_t>(psk.size())) ||
        !SSL_SESSION_set_cipher(session, cipher) ||
        !SSL_SESSION_set_protocol_version(session, TLS1_3_VERSION)) {
        SSL_SESSION_free(session);
        return nullptr;
    }
    return session;
}

} // namespace

// OpenSSL's callbacks, with access to the session they serve.
struct TlsSessionCallbacks {
    static TlsSession *of(SSL *ssl) { return static_cast<TlsSession *>(SSL_get_app_data(ssl)); }

    static int useSession(SSL *ssl, const EVP_MD *md, const unsigned char **id, size_t *idlen,
                          SSL_SESSION **sess)
    {
        const TlsSession *self = of(ssl);
        SSL_SESSION *session = pskSession(ssl, self->m_psk);
        if (!session)
            return 0;
        if (md && md != SSL_CIPHER_get_handshake_digest(SSL_SESSION_get0_cipher(session))) {
            // A retried hello for another hash: this key cannot serve it.
            SSL_SESSION_free(session);
            *id = nullptr;
            *idlen = 0;
            *sess = nullptr;
            return 1;
        }
        *id = reinterpret_cast<const unsigned char *>(self->m_identity.constData());
        *idlen = static_cast<size_t>(self->m_identity.size());
        *sess = session; // OpenSSL owns it now
        return 1;
    }

    static int findSession(SSL *ssl, const unsigned char *identity, size_t identityLen, SSL_SESSION **sess)
    {
        const TlsSession *self = of(ssl);
        *sess = nullptr;
        if (identityLen != static_cast<size_t>(self->m_identity.size()) ||
            std::memcmp(identity, self->m_identity.constData(), identityLen) != 0)
            return 1; // not our key's name: the handshake goes on without it and fails
        *sess = pskSession(ssl, self->m_psk);
        return *sess ? 1 : 0;
    }

    // The client trusts no certificate: a server that offers one instead of using the key fails.
    static int refuseCertificate(int, X509_STORE_CTX *) { return 0; }

    static SSL_CTX *context(TlsSession::Role role);
    static SSL_CTX *makeContext(TlsSession::Role role);
};

const QByteArray &TlsSession::plainPeerAlert()
{
    static const QByteArray alert("\x15\x03\x03\x00\x02\x02\x46", 7);
    return alert;
}

const QByteArray &TlsSession::busyAlert()
{
    // A TLS peer of any kind ends its handshake on it ("user canceled": not a protocol failure).
    static const QByteArray alert("\x15\x03\x03\x00\x02\x02\x5a", 7);
    return alert;
}

// The settings of every session of a role, made once: a context costs far more to make than a
// session (half a millisecond), which a flood of newcomers would pay each. It holds no key: the
// callbacks find that through the session.
SSL_CTX *TlsSessionCallbacks::context(TlsSession::Role role)
{
    static SSL_CTX *const contexts[] = {makeContext(TlsSession::Role::Client),
                                        makeContext(TlsSession::Role::Server)};
    return contexts[role == TlsSession::Role::Client ? 0 : 1];
}

SSL_CTX *TlsSessionCallbacks::makeContext(TlsSession::Role role)
{
    SSL_CTX *ctx = SSL_CTX_new(role == TlsSession::Role::Client ? TLS_client_method() : TLS_server_method());
    if (!ctx)
        return nullptr;
    SSL_CTX_set_min_proto_version(ctx, TLS1_3_VERSION);
    SSL_CTX_set_max_proto_version(ctx, TLS1_3_VERSION);
    SSL_CTX_set_ciphersuites(ctx, "TLS_AES_128_GCM_SHA256");
    // psk_dhe_ke only: a key exchange without Diffie-Hellman would give up forward secrecy.
    SSL_CTX_clear_options(ctx, SSL_OP_ALLOW_NO_DHE_KEX);
    SSL_CTX_set_options(ctx, SSL_OP_NO_TICKET);
    SSL_CTX_set_num_tickets(ctx, 0);
    SSL_CTX_set_max_early_data(ctx, 0);
    SSL_CTX_set_recv_max_early_data(ctx, 0);
    SSL_CTX_set_session_cache_mode(ctx, SSL_SESS_CACHE_OFF);
    if (role == TlsSession::Role::Client) {
        SSL_CTX_set_psk_use_session_callback(ctx, &TlsSessionCallbacks::useSession);
        SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER, &TlsSessionCallbacks::refuseCertificate);
    } else {
        SSL_CTX_set_psk_find_session_callback(ctx, &TlsSessionCallbacks::findSession);
    }
    return ctx;
}

TlsSession::TlsSession(Role role, const QByteArray &psk, const QByteArray &identity)
    : m_role(role), m_psk(psk), m_identity(identity)
{
    if (SSL_CTX *ctx = TlsSessionCallbacks::context(role))
        m_ssl = SSL_new(ctx);
    BIO *in = m_ssl ? BIO_new(BIO_s_mem()) : nullptr;
    BIO *out = in ? BIO_new(BIO_s_mem()) : nullptr;
    if (!out) {
        BIO_free(in);
        fail(linkcause::kProtocol, QStringLiteral("authenticated link: TLS could not be set up"));
        return;
    }
    SSL_set_bio(m_ssl, in, out);
    SSL_set_app_data(m_ssl, this);
    if (role == Role::Client)
        SSL_set_connect_state(m_ssl);
    else
        SSL_set_accept_state(m_ssl);
    if (psk.isEmpty())
        fail(linkcause::kProtocol, QStringLiteral("authenticated link: no pre-shared key"));
}

TlsSession::~TlsSession()
{
    // OpenSSL cleanses its own copies of the key and the secrets of the handshake as it frees them.
    SSL_free(m_ssl);
    releaseSecret(m_psk);
}

QByteArray TlsSession::feed(const QByteArray &fromPeer)
{
    if (m_state == State::Failed || m_state == State::Closed)
        return drainOutput();
    if (!fromPeer.isEmpty() && !m_sawInput) {
        m_sawInput = true;
        const auto first = static_cast<unsigned char>(fromPeer.front());
        // A plain end's text: told in the one form it can recognise, a plaintext alert.
        if (first != kRecordHandshake && (m_role == Role::Server || first != kRecordAlert)) {
            m_extraOutput += plainPeerAlert();
            fail(linkcause::kPeerNotSecure, peerNotSecure());
            return drainOutput();
        }
    }
    if (m_state == State::Handshaking) {
        // A flight is small: whoever sends more before the handshake ends is not a peer.
        const qsizetype room = kHandshakeInputCap - m_handshakeInput;
        const QByteArray now = fromPeer.left(room);
        m_handshakeInput += now.size();
        writeIn(now);
        run();
        if (fromPeer.size() > room) {
            if (m_state == State::Handshaking)
                fail(linkcause::kProtocol,
                     QStringLiteral("authenticated link: too much data before the handshake finished"));
            else if (m_state == State::Established)
                writeIn(fromPeer.mid(room));
            run();
        }
    } else {
        writeIn(fromPeer);
        run();
    }
    return drainOutput();
}

void TlsSession::peerClosed()
{
    if (m_state == State::Handshaking) {
        if (m_role == Role::Client && !m_sawInput)
            fail(linkcause::kPeerNotSecure, peerNotSecure());
        else
            fail(linkcause::kProtocol,
                 QStringLiteral(
                     "authenticated link: the other end closed the connection during the handshake"));
    } else if (m_state == State::Established) {
        m_state = State::Closed;
    }
}

QByteArray TlsSession::write(const QByteArray &plaintext)
{
    if (m_state == State::Handshaking) {
        m_heldWrites += plaintext;
        return QByteArray();
    }
    if (m_state != State::Established)
        return QByteArray();
    encrypt(plaintext);
    return drainOutput();
}

void TlsSession::encrypt(const QByteArray &plaintext)
{
    for (qsizetype at = 0; at < plaintext.size() && m_state == State::Established;) {
        const int n = static_cast<int>(std::min<qsizetype>(kChunk, plaintext.size() - at));
        ERR_clear_error();
        const int written = SSL_write(m_ssl, plaintext.constData() + at, n);
        if (written <= 0) {
            failFromOpenSsl(SSL_get_error(m_ssl, written));
            break;
        }
        at += written;
    }
}

QByteArray TlsSession::close()
{
    if (m_state == State::Established) {
        ERR_clear_error();
        SSL_shutdown(m_ssl);
    }
    if (m_state != State::Failed)
        m_state = State::Closed;
    return drainOutput();
}

QByteArray TlsSession::takePlaintext(qsizetype max)
{
    const QByteArray taken = m_plaintext.left(std::max<qsizetype>(max, 0));
    m_plaintext.remove(0, taken.size());
    return taken;
}

qsizetype TlsSession::inputHeld() const
{
    if (!m_ssl)
        return 0;
    return static_cast<qsizetype>(BIO_ctrl_pending(SSL_get_rbio(m_ssl))) + SSL_pending(m_ssl);
}

void TlsSession::run()
{
    if (m_state == State::Handshaking) {
        ERR_clear_error();
        const int result = SSL_do_handshake(m_ssl);
        if (result != 1) {
            const int error = SSL_get_error(m_ssl, result);
            if (error != SSL_ERROR_WANT_READ && error != SSL_ERROR_WANT_WRITE)
                failFromOpenSsl(error);
            return;
        }
        // Only the key may authenticate the peer; no handshake without it is accepted.
        if (!SSL_session_reused(m_ssl)) {
            fail(linkcause::kProtocol, QStringLiteral("authenticated link: the pre-shared key was not used"));
            return;
        }
        m_state = State::Established;
        flushHeldWrites();
    }
    if (m_state == State::Established)
        readPlaintext();
}

void TlsSession::readPlaintext()
{
    char buffer[kChunk];
    while (m_state == State::Established && m_plaintext.size() < kPlaintextCap) {
        const int want = static_cast<int>(std::min<qsizetype>(kChunk, kPlaintextCap - m_plaintext.size()));
        ERR_clear_error();
        const int n = SSL_read(m_ssl, buffer, want);
        if (n > 0) {
            m_plaintext.append(buffer, n);
            continue;
        }
        const int error = SSL_get_error(m_ssl, n);
        if (error == SSL_ERROR_ZERO_RETURN)
            m_state = State::Closed; // the peer's close_notify
        else if (error != SSL_ERROR_WANT_READ && error != SSL_ERROR_WANT_WRITE)
            failFromOpenSsl(error);
        return;
    }
}

void TlsSession::flushHeldWrites()
{
    if (m_heldWrites.isEmpty())
        return;
    encrypt(std::exchange(m_heldWrites, QByteArray()));
}

void TlsSession::fail(int32_t cause, const QString &description)
{
    m_state = State::Failed;
    m_cause = cause;
    m_description = description;
    // What was decrypted before stays for the caller: it passed its check.
    m_heldWrites.clear();
}

void TlsSession::failFromOpenSsl(int sslError)
{
    const bool handshaking = m_state == State::Handshaking;
    // The first error queued is the cause; later ones tell how it unwound.
    unsigned long error = 0;
    for (unsigned long e = ERR_get_error(); e != 0; e = ERR_get_error()) {
        if (error == 0)
            error = e;
    }
    const int reason = error ? ERR_GET_REASON(error) : 0;
    switch (reason) {
    case SSL_R_BINDER_DOES_NOT_VERIFY:
        tellDecryptError();
        fail(linkcause::kKeyDiffers, keyDiffers());
        return;
    case SSL_R_TLSV1_ALERT_DECRYPT_ERROR:
        fail(linkcause::kKeyDiffers, keyDiffers());
        return;
    case SSL_R_TLSV1_ALERT_PROTOCOL_VERSION:
        fail(linkcause::kPeerNotSecure, peerNotSecure());
        return;
    case SSL_R_TLSV1_ALERT_USER_CANCELLED:
        if (handshaking && m_role == Role::Client) {
            fail(linkcause::kStationBusy, linkcause::description(linkcause::kStationBusy));
            return;
        }
        break;
    case SSL_R_WRONG_VERSION_NUMBER:
        if (handshaking && m_role == Role::Client) {
            fail(linkcause::kPeerNotSecure, peerNotSecure());
            return;
        }
        break;
    case SSL_R_DECRYPTION_FAILED_OR_BAD_RECORD_MAC:
    case SSL_R_DECRYPTION_FAILED:
    case SSL_R_SSLV3_ALERT_BAD_RECORD_MAC:
        if (!handshaking) {
            fail(linkcause::kRecordFailed, linkcause::description(linkcause::kRecordFailed));
            return;
        }
        break;
    default:
        break;
    }
    const char *text = error ? ERR_reason_error_string(error) : nullptr;
    QString why = text ? QString::fromLatin1(text) : QStringLiteral("TLS error %1").arg(sslError);
    fail(linkcause::kProtocol, QStringLiteral("authenticated link: ") + why);
}

// OpenSSL answers a binder that does not verify with illegal_parameter, which other faults of a
// hello share; decrypt_error tells the client plainly that the keys differ. The alert is still
// a plaintext record then, so it is replaced whole.
void TlsSession::tellDecryptError()
{
    const QByteArray out = drainOutput();
    if (out.size() == 7 && out.startsWith(QByteArray("\x15\x03\x03\x00\x02\x02", 6)))
        m_extraOutput = QByteArray("\x15\x03\x03\x00\x02\x02\x33", 7);
    else
        m_extraOutput = out;
}

QByteArray TlsSession::drainOutput()
{
    QByteArray out = std::exchange(m_extraOutput, QByteArray());
    if (!m_ssl)
        return out;
    BIO *bio = SSL_get_wbio(m_ssl);
    char buffer[kChunk];
    for (int n; (n = BIO_read(bio, buffer, sizeof buffer)) > 0;)
        out.append(buffer, n);
    return out;
}

void TlsSession::writeIn(const QByteArray &bytes)
{
    BIO *bio = SSL_get_rbio(m_ssl);
    for (qsizetype at = 0; at < bytes.size();) {
        const int n = static_cast<int>(std::min<qsizetype>(INT_MAX, bytes.size() - at));
        const int written = BIO_write(bio, bytes.constData() + at, n);
        if (written <= 0) {
            fail(linkcause::kProtocol, QStringLiteral("authenticated link: out of memory"));
            return;
        }
        at += written;
    }
}

} // namespace securelink
