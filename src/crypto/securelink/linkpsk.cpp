#include "crypto/securelink/linkpsk.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <cstring>

namespace securelink {

QByteArray linkPresharedKey(const QString &linkKey, const LinkPskParameters &parameters)
{
    // The key as the seed format takes it: its UTF-8 bytes.
    QByteArray pass = linkKey.toUtf8();
    QByteArray key(32, Qt::Uninitialized);
    const std::size_t memory = 128 * parameters.r * parameters.n + (std::size_t{1} << 20);
    const bool made = EVP_PBE_scrypt(pass.constData(), static_cast<std::size_t>(pass.size()),
                                     reinterpret_cast<const unsigned char *>(kLinkPskContext),
                                     std::strlen(kLinkPskContext), parameters.n, parameters.r, parameters.p,
                                     memory, reinterpret_cast<unsigned char *>(key.data()),
                                     static_cast<std::size_t>(key.size())) == 1;
    // This copy of the link key is the function's own: no one else reads it once it is wiped.
    OPENSSL_cleanse(pass.data(), static_cast<std::size_t>(pass.size()));
    if (!made) {
        OPENSSL_cleanse(key.data(), static_cast<std::size_t>(key.size()));
        return {};
    }
    return key;
}

} // namespace securelink
