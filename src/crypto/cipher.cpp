#include "crypto/cipher.h"

#include "crypto/ctrkeystream.h"
#include "crypto/sealkey.h"

#include <QStringDecoder>

#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <algorithm>

namespace crypto {

namespace {

constexpr char kHeader[] = "Salted__";
constexpr int kHeaderBytes = 8;
constexpr int kSaltBytes = 8;

// EVP_EncodeBlock and EVP_DecodeBlock count in int; pieces of whole Base64 groups keep long
// texts within that and join without seams.
constexpr qsizetype kEncodePiece = qsizetype(3) << 28;
constexpr qsizetype kDecodePiece = qsizetype(4) << 28;

// The AES key and initial counter block of one call, wiped when the call ends.
class KeyMaterial {
public:
    // An empty pass phrase with an empty salt gives the all-zero key and counter without any
    // derivation; everything else goes through the derivation, empty parts used as they are.
    KeyMaterial(const QString &passPhrase, const QByteArray &salt)
    {
        if (passPhrase.isEmpty() && salt.isEmpty())
            return;
        // The phrase's bytes are this object's own copy: wiped as soon as the key is made.
        QByteArray pass = passPhrase.toUtf8();
        unsigned char derived[sizeof(AesKey) + sizeof(CounterBlock)];
        const bool made = deriveSealKey(pass, salt, derived, sizeof derived);
        OPENSSL_cleanse(pass.data(), static_cast<std::size_t>(pass.size()));
        if (!made)
            throwProviderFailure("SHA512");
        std::copy_n(derived, m_key.size(), m_key.begin());
        std::copy_n(derived + m_key.size(), m_counter.size(), m_counter.begin());
        OPENSSL_cleanse(derived, sizeof derived);
    }
    ~KeyMaterial()
    {
        OPENSSL_cleanse(m_key.data(), m_key.size());
        OPENSSL_cleanse(m_counter.data(), m_counter.size());
    }
    KeyMaterial(const KeyMaterial &) = delete;
    KeyMaterial &operator=(const KeyMaterial &) = delete;

    const AesKey &key() const { return m_key; }
    const CounterBlock &counter() const { return m_counter; }

private:
    AesKey m_key{};
    CounterBlock m_counter{};
};

QString toBase64Line(const QByteArray &bytes)
{
    QByteArray text(4 * ((bytes.size() + 2) / 3), Qt::Uninitialized);
    const auto *in = reinterpret_cast<const unsigned char *>(bytes.constData());
    auto *out = reinterpret_cast<unsigned char *>(text.data());
    // EVP_EncodeBlock ends its output with a NUL: the next piece writes over it, and the last
    // one lands on QByteArray's own terminator.
    for (qsizetype done = 0; done < bytes.size();) {
        const qsizetype piece = std::min(bytes.size() - done, kEncodePiece);
        out += EVP_EncodeBlock(out, in + done, static_cast<int>(piece));
        done += piece;
    }
    return QString::fromLatin1(text);
}

bool isBase64Digit(char16_t c)
{
    return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9') || c == u'+' ||
           c == u'/';
}

// Decodes what can be decoded and never refuses: characters outside the alphabet (whitespace,
// line breaks, junk) are skipped, "=" ends the data, and a text cut short gives the bytes its
// characters carry in full.
QByteArray fromBase64Lenient(const QString &text)
{
    QByteArray digits;
    digits.reserve(text.size());
    for (const QChar c : text) {
        if (c == u'=')
            break;
        if (isBase64Digit(c.unicode()))
            digits.append(static_cast<char>(c.unicode()));
    }
    // A last group of two or three characters carries one or two bytes, a lone one none. The
    // group is filled with zero digits so that EVP_DecodeBlock, which refuses anything but whole
    // groups and counts "=" padding as bytes, sees whole groups only; the filler is cut off after.
    const qsizetype tail = digits.size() % 4;
    const qsizetype byteCount = digits.size() / 4 * 3 + (tail > 1 ? tail - 1 : 0);
    if (tail == 1)
        digits.chop(1);
    else if (tail > 1)
        digits.append(4 - tail, 'A');

    QByteArray bytes(digits.size() / 4 * 3, Qt::Uninitialized);
    const auto *in = reinterpret_cast<const unsigned char *>(digits.constData());
    auto *out = reinterpret_cast<unsigned char *>(bytes.data());
    for (qsizetype done = 0; done < digits.size();) {
        const qsizetype piece = std::min(digits.size() - done, kDecodePiece);
        const int written = EVP_DecodeBlock(out, in + done, static_cast<int>(piece));
        if (written < 0)
            return {};
        out += written;
        done += piece;
    }
    bytes.truncate(byteCount);
    return bytes;
}

} // namespace

QString SealText(const QString &text, const QString &passPhrase)
{
    // A failure reports the error of its own call, not one left on this thread's queue before.
    ERR_clear_error();
    QByteArray salt(kSaltBytes, Qt::Uninitialized);
    if (RAND_bytes(reinterpret_cast<unsigned char *>(salt.data()), kSaltBytes) != 1)
        throwProviderFailure("RAND_bytes");
    const KeyMaterial material(passPhrase, salt);
    QByteArray body = text.toUtf8();
    applyCtrKeystream(material.key(), material.counter(), body);
    return toBase64Line(QByteArray(kHeader, kHeaderBytes) + salt + body);
}

QString OpenSealedText(const QString &sealed, const QString &passPhrase)
{
    ERR_clear_error();
    QByteArray body = fromBase64Lenient(sealed);
    QByteArray salt;
    if (body.size() >= kHeaderBytes + kSaltBytes && body.startsWith(kHeader)) {
        salt = body.mid(kHeaderBytes, kSaltBytes);
        body.remove(0, kHeaderBytes + kSaltBytes);
    }
    const KeyMaterial material(passPhrase, salt);
    applyCtrKeystream(material.key(), material.counter(), body);
    // QString::fromUtf8 drops a leading byte-order mark, which is part of the text here; stateless
    // so that a sequence cut off at the end becomes a replacement character rather than nothing.
    QStringDecoder utf8(QStringConverter::Utf8,
                        QStringConverter::Flag::ConvertInitialBom | QStringConverter::Flag::Stateless);
    return utf8.decode(body);
}

} // namespace crypto
