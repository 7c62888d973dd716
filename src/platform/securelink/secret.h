#pragma once

#include <QByteArray>

#include <openssl/crypto.h>

#include <cstddef>

namespace securelink {

// Lets go of a key's bytes. Copies of a QByteArray share one buffer: each holder lets go
// through here, and the last one overwrites the bytes before they go back to the allocator.
inline void releaseSecret(QByteArray &bytes)
{
    if (!bytes.isEmpty() && bytes.isDetached())
        OPENSSL_cleanse(bytes.data(), static_cast<std::size_t>(bytes.size()));
    bytes = QByteArray();
}

} // namespace securelink
