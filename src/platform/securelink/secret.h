#pragma once

#include <QByteArray>

#include <openssl/crypto.h>

#include <cstddef>

namespace securelink {

// Overwrites a key's bytes if this is their only holder; true when it did. Copies of a
// QByteArray share one buffer, and another holder may still need them.
inline bool wipeIfSole(QByteArray &bytes)
{
    if (bytes.isEmpty() || !bytes.isDetached())
        return false;
    OPENSSL_cleanse(bytes.data(), static_cast<std::size_t>(bytes.size()));
    return true;
}

// Lets go of a key's bytes. Each holder lets go through here, and the last one overwrites them
// before they go back to the allocator.
inline void releaseSecret(QByteArray &bytes)
{
    wipeIfSole(bytes);
    bytes = QByteArray();
}

} // namespace securelink
