/*
 * Derives the keep-alive datagram key and makes and checks the datagrams' tags. datagramKey runs
 * the file's PBKDF2 over the link key's UTF-8, with the fixed context string as salt. datagramTag
 * is HMAC-SHA-256 under that key, cut short, and sameTag compares two tags.
 */
#include "crypto/datagramkey.h"

#include "crypto/pbkdf2.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <algorithm>

namespace crypto {

QByteArray datagramKey(const QString &linkKey, unsigned iterations)
{
    const QByteArray pass = linkKey.toUtf8();
    const QByteArray salt(kDatagramKeyContext);
    QByteArray key(32, '\0');
    // On a derivation failure the zeroed 32 bytes are not returned; the result is empty instead.
    if (!pbkdf2HmacSha512(reinterpret_cast<const unsigned char *>(pass.constData()), std::size_t(pass.size()),
                          reinterpret_cast<const unsigned char *>(salt.constData()), std::size_t(salt.size()),
                          iterations, reinterpret_cast<unsigned char *>(key.data()), std::size_t(key.size())))
        return QByteArray();
    return key;
}

QByteArray datagramTag(const QByteArray &key, const QByteArray &data, int length)
{
    unsigned char mac[EVP_MAX_MD_SIZE];
    unsigned int macLength = 0;
    // An empty key, as a failed derivation gives, yields an empty tag rather than one made under
    // no key.
    if (key.isEmpty() || !HMAC(EVP_sha256(), key.constData(), key.size(),
                               reinterpret_cast<const unsigned char *>(data.constData()),
                               std::size_t(data.size()), mac, &macLength))
        return QByteArray();
    return QByteArray(reinterpret_cast<const char *>(mac), std::min<int>(length, int(macLength)));
}

bool sameTag(const QByteArray &a, const QByteArray &b)
{
    // An empty tag never matches, so two failed tags never pass as equal.
    return !a.isEmpty() && a.size() == b.size() && CRYPTO_memcmp(a.constData(), b.constData(), a.size()) == 0;
}

} // namespace crypto
