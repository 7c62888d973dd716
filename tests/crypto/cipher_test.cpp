/*
 * Tests SealText and OpenSealedText against a reference built here on OpenSSL. PBKDF2-HMAC-SHA512
 * gives 48 bytes, split into a 32-byte AES-256 key and a 16-byte counter, and the counter-mode
 * keystream comes from counter blocks encrypted by ECB. Sealed text is base64 of "Salted__", an
 * 8-byte salt and a ciphertext as long as the UTF-8 input. Other tests check that wrong pass
 * phrases, cut or junk base64 and bytes without a header open without throwing. They also check
 * that applyCtrKeystream carries across the counter's words and that throwProviderFailure reports
 * and empties OpenSSL's error queue.
 */
#include "crypto/cipher.h"
#include "crypto/ctrkeystream.h"
#include "platform/runtimeerror.h"

#include <gtest/gtest.h>

#include <openssl/err.h>
#include <openssl/evp.h>

#include <memory>

using namespace crypto;

namespace {

const QString kPass = QStringLiteral("Z5 Lumber Gatehouse");

QByteArray bytesOf(const char *text)
{
    return QByteArray(text);
}

// One AES-256 block by ECB, the building block of an independent counter-mode reference.
QByteArray encryptBlock(const AesKey &key, const CounterBlock &block)
{
    // The deleter frees the context on every return, including after a failed EXPECT, which does
    // not leave the function.
    std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> ctx(EVP_CIPHER_CTX_new(),
                                                                        &EVP_CIPHER_CTX_free);
    unsigned char out[32];
    int written = 0;
    EXPECT_EQ(EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_ecb(), nullptr, key.data(), nullptr), 1);
    // With padding off, one update on 16 bytes writes exactly one 16-byte block, so no final call
    // is needed.
    EVP_CIPHER_CTX_set_padding(ctx.get(), 0);
    EXPECT_EQ(EVP_EncryptUpdate(ctx.get(), out, &written, block.data(), 16), 1);
    return QByteArray(reinterpret_cast<const char *>(out), written);
}

// Adds one to the block as a 128-bit big-endian number.
void increment(CounterBlock &block)
{
    // Bytes are walked from the last, and the loop stops at the first one that does not wrap to
    // zero. For example, ...00ff becomes ...0100, and a block of all ff bytes wraps to zero.
    for (int i = 15; i >= 0; --i)
        if (++block[static_cast<size_t>(i)] != 0)
            break;
}

// The counter is taken by value so the caller's copy is untouched. Each step XORs up to 16 bytes
// with one encrypted counter, so a 77-byte input uses five counters and only 13 bytes of the last.
QByteArray referenceCtr(const AesKey &key, CounterBlock counter, const QByteArray &data)
{
    QByteArray out = data;
    for (qsizetype i = 0; i < out.size(); i += 16) {
        const QByteArray stream = encryptBlock(key, counter);
        for (qsizetype j = i; j < out.size() && j < i + 16; ++j)
            out[j] = static_cast<char>(out[j] ^ stream[j - i]);
        increment(counter);
    }
    return out;
}

CounterBlock counterFromHex(const char *hex)
{
    // copy_n always reads 16 bytes, so each caller passes exactly 32 hex digits.
    const QByteArray bytes = QByteArray::fromHex(hex);
    CounterBlock block{};
    std::copy_n(bytes.constData(), 16, block.begin());
    return block;
}

// Key and counter as PBKDF2-HMAC-SHA512 gives them, computed here on their own.
std::pair<AesKey, CounterBlock> derive(const QByteArray &passPhrase, const QByteArray &salt)
{
    // 10000 iterations and 48 bytes; the keystream test passes only if SealText derives with the
    // same parameters.
    unsigned char out[48];
    EXPECT_EQ(PKCS5_PBKDF2_HMAC(passPhrase.constData(), static_cast<int>(passPhrase.size()),
                                reinterpret_cast<const unsigned char *>(salt.constData()),
                                static_cast<int>(salt.size()), 10000, EVP_sha512(), 48, out),
              1);
    std::pair<AesKey, CounterBlock> material;
    std::copy_n(out, 32, material.first.begin());
    std::copy_n(out + 32, 16, material.second.begin());
    return material;
}

QString longText()
{
    QString text;
    // Each piece is 13 UTF-8 bytes, since é takes two, so the 200 pieces give 2600 bytes over many
    // blocks.
    for (int i = 0; i < 200; ++i)
        text += QStringLiteral("FA%1;é").arg(14074000 + i);
    return text;
}

} // namespace

TEST(Cipher, SealedTextHasTheSaltedLayoutAndOpensToTheText)
{
    const QString texts[] = {QString(),
                             QStringLiteral("PTTON"),
                             QStringLiteral("é"),
                             QStringLiteral("sixteen bytes!!!"),
                             QStringLiteral("seventeen bytes!!"),
                             QStringLiteral("日本語 ✓ 📻"),
                             QString::fromUtf8("a\0b", 3),
                             QStringLiteral("\uFEFFleading byte-order mark"),
                             longText()};
    for (const QString &text : texts) {
        SCOPED_TRACE(text.left(40).toStdString());
        // n counts UTF-8 bytes, not characters. The sealed length is base64 of 16 + n bytes with
        // padding: "PTTON" gives 21 bytes and 28 characters.
        const qsizetype n = text.toUtf8().size();
        const QString sealed = SealText(text, kPass);
        EXPECT_TRUE(sealed.startsWith(QStringLiteral("U2FsdGVkX1")));
        EXPECT_EQ(sealed.size(), 4 * ((16 + n + 2) / 3));
        EXPECT_FALSE(sealed.contains(QLatin1Char('\n')) || sealed.contains(QLatin1Char('\r')));
        const QByteArray bytes = QByteArray::fromBase64(sealed.toLatin1());
        EXPECT_EQ(bytes.size(), 16 + n);
        EXPECT_TRUE(bytes.startsWith("Salted__"));
        EXPECT_EQ(OpenSealedText(sealed, kPass), text);
    }
    EXPECT_EQ(SealText(QString(), kPass).size(), 24);
    // An empty pass phrase still gets the header and salt, so one two-byte character seals to 18
    // bytes.
    EXPECT_EQ(QByteArray::fromBase64(SealText(QStringLiteral("é"), QString()).toLatin1()).size(), 18);
}

TEST(Cipher, CiphertextIsTheKeystreamOfTheDerivedKeyAndCounter)
{
    const QString text = QStringLiteral("Three counter blocks of link text, é included.");
    const QByteArray bytes = QByteArray::fromBase64(SealText(text, kPass).toLatin1());
    // Bytes 8 to 15 are the salt and the ciphertext starts at byte 16.
    const auto [key, counter] = derive(kPass.toUtf8(), bytes.mid(8, 8));
    EXPECT_EQ(referenceCtr(key, counter, bytes.mid(16)), text.toUtf8());
}

TEST(Cipher, EachSealTakesAFreshSalt)
{
    const QString text = QStringLiteral("PTTOFF");
    const QString first = SealText(text, kPass);
    const QString second = SealText(text, kPass);
    EXPECT_NE(first, second);
    // The differing salts are what make the two seals of the same text differ.
    EXPECT_NE(QByteArray::fromBase64(first.toLatin1()).mid(8, 8),
              QByteArray::fromBase64(second.toLatin1()).mid(8, 8));
    EXPECT_EQ(OpenSealedText(first, kPass), text);
    EXPECT_EQ(OpenSealedText(second, kPass), text);
}

TEST(Cipher, WrongPassPhraseGivesOtherTextWithoutError)
{
    const QString text = QStringLiteral("FA00014074000;MD2;");
    const QString sealed = SealText(text, kPass);
    // Counter mode carries no check, so a wrong key yields other bytes, which must come back as
    // text rather than an exception.
    for (const QString &wrong : {QStringLiteral("Z5 Lumber Gatehousf"), QString(), QStringLiteral("é")}) {
        QString opened;
        EXPECT_NO_THROW(opened = OpenSealedText(sealed, wrong)) << wrong.toStdString();
        EXPECT_NE(opened, text) << wrong.toStdString();
    }
}

TEST(Cipher, OpeningEmptyTextGivesEmptyText)
{
    EXPECT_EQ(OpenSealedText(QString(), kPass), QString());
    EXPECT_EQ(OpenSealedText(QString(), QString()), QString());
}

// Bytes without the "Salted__" header are opened whole with an empty salt; an empty pass phrase
// then means the all-zero key and counter rather than a derivation.
TEST(Cipher, TextWithoutHeaderOpensWithEmptySalt)
{
    const AesKey zeroKey{};
    const CounterBlock zeroCounter{};
    const QByteArray plain = bytesOf("no header here: three blocks of plain text, é!");
    // Derived from the pass phrase with an empty salt, as the opener does for bytes without a
    // header.
    const auto [key, counter] = derive(bytesOf("secret"), QByteArray());
    struct Case {
        const char *name;
        QByteArray sealedBytes;
        QString passPhrase;
        QString expected;
    } cases[] = {
        {"zero key", referenceCtr(zeroKey, zeroCounter, plain), QString(), QString::fromUtf8(plain)},
        {"derived with empty salt", referenceCtr(key, counter, plain), QStringLiteral("secret"),
         QString::fromUtf8(plain)},
        // "a", a byte that starts nothing, "b", a sequence cut off at the end.
        {"ill-formed UTF-8", referenceCtr(zeroKey, zeroCounter, QByteArray::fromHex("61ff62c3")), QString(),
         QStringLiteral("a\uFFFDb\uFFFD")},
        {"header without a whole salt", bytesOf("Salted__1234"), QString(),
         QString::fromUtf8(referenceCtr(zeroKey, zeroCounter, bytesOf("Salted__1234")))},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case's raw bytes are base64-encoded here so the opener receives them as sealed
        // text. "Salted__1234" is 12 bytes, too short for a whole salt, so it is deciphered whole.
        EXPECT_EQ(OpenSealedText(QString::fromLatin1(c.sealedBytes.toBase64()), c.passPhrase), c.expected);
    }
}

TEST(CtrKeystream, CarriesThroughEveryWordOfTheCounter)
{
    CounterBlock carried = counterFromHex("00000000ffffffffffffffffffffffff");
    increment(carried);
    // Twelve ff bytes carry into the first word.
    ASSERT_EQ(carried, counterFromHex("00000001000000000000000000000000"));

    AesKey key{};
    for (size_t i = 0; i < key.size(); ++i)
        key[i] = static_cast<unsigned char>(7 * i + 1);
    // 77 bytes is four whole blocks and 13 more, so every counter case also covers a partial last
    // block.
    QByteArray data(77, Qt::Uninitialized);
    for (qsizetype i = 0; i < data.size(); ++i)
        data[i] = static_cast<char>(i * 13);
    const char *counters[] = {
        "00000000000000000000000000000000",
        "0123456789abcdef01234567fffffffd", // last word wraps on the fourth block
        "0123456789abcdefffffffffffffffff", // carry runs into the second word
        "00000000ffffffffffffffffffffffff", // carry runs into the first word
        "ffffffffffffffffffffffffffffffff", // the whole block wraps to zero
    };
    for (const char *hex : counters) {
        SCOPED_TRACE(hex);
        const CounterBlock counter = counterFromHex(hex);
        QByteArray out = data;
        applyCtrKeystream(key, counter, out);
        // The comparison is done in hex so a failure prints readable bytes.
        EXPECT_EQ(out.toHex(), referenceCtr(key, counter, data).toHex());
    }
}

TEST(Cipher, MalformedBase64NeverFails)
{
    const QString text = QStringLiteral("PTTON then some more text to cut");
    const QString sealed = SealText(text, kPass);

    // A cut text gives the bytes its characters carry in full; with the header intact, those
    // open to the start of the text.
    for (qsizetype length = 0; length <= sealed.size(); ++length) {
        SCOPED_TRACE(length);
        const QString cut = sealed.left(length);
        QString opened;
        EXPECT_NO_THROW(opened = OpenSealedText(cut, kPass));
        const qsizetype padding = cut.indexOf(QLatin1Char('='));
        const qsizetype digits = padding < 0 ? length : padding;
        // Whole groups of four digits carry three bytes; a leftover 2 or 3 digits carry one or
        // two, and a lone digit none. For example, 30 digits carry 22 bytes, which is 6 text
        // characters after the 16-byte header and salt.
        const qsizetype carried = digits / 4 * 3 + (digits % 4 > 1 ? digits % 4 - 1 : 0);
        // Below 16 bytes the salt is not whole, so only the absence of an exception is checked.
        if (carried >= 16) {
            EXPECT_EQ(opened, text.left(carried - 16));
        }
    }

    QString broken = sealed;
    // Whitespace is inserted every 8 characters, working backwards so each insertion leaves the
    // earlier positions unshifted; opening must skip it.
    for (qsizetype i = broken.size() - 8; i > 0; i -= 8)
        broken.insert(i, i % 16 ? QStringLiteral(" \t") : QStringLiteral("\r\n"));
    EXPECT_EQ(OpenSealedText(broken, kPass), text);

    const QString junk[] = {QStringLiteral("===="),
                            QStringLiteral("="),
                            QStringLiteral("A"),
                            QStringLiteral("AB=="),
                            QStringLiteral("ABC=D"),
                            QStringLiteral("!!!!"),
                            QStringLiteral("U2FsdGVkX1"),
                            QStringLiteral(" \r\n\t"),
                            QStringLiteral("é€📻"),
                            QStringLiteral("=") + sealed,
                            sealed + QStringLiteral("*&^%$#@"),
                            sealed.left(30) + QStringLiteral("=") + sealed};
    // Junk is opened with the pass phrase and with an empty one, and only the absence of an
    // exception is checked.
    for (const QString &bad : junk) {
        EXPECT_NO_THROW(OpenSealedText(bad, kPass)) << bad.toStdString();
        EXPECT_NO_THROW(OpenSealedText(bad, QString())) << bad.toStdString();
    }
}

TEST(CtrKeystream, ProviderFailureCarriesOpenSslTextAndStatus)
{
    ERR_clear_error();
    // Two errors are queued, and the description carries the reason text of the first one raised,
    // followed by a code after &H.
    ERR_raise(ERR_LIB_EVP, EVP_R_BAD_DECRYPT);
    ERR_raise(ERR_LIB_EVP, EVP_R_INVALID_KEY_LENGTH);
    try {
        throwProviderFailure("EVP_EncryptUpdate");
        FAIL() << "no error raised";
    } catch (const platform::RuntimeError &e) {
        EXPECT_EQ(e.number(), platform::err::kCipher);
        EXPECT_EQ(e.description(), QStringLiteral("bad decrypt &H3000064"));
    }
    // The queue is left empty, including the second error.
    EXPECT_EQ(ERR_peek_error(), 0UL);

    try {
        // With nothing queued, the description falls back to the call's name, "failed" and a zero
        // code.
        throwProviderFailure("RAND_bytes");
        FAIL() << "no error raised";
    } catch (const platform::RuntimeError &e) {
        EXPECT_EQ(e.description(), QStringLiteral("RAND_bytes failed &H0"));
    }
}
