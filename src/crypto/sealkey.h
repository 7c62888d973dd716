#pragma once

#include <QByteArray>

#include <cstddef>

namespace crypto {

// The key and counter of one sealed text, derived from the pass phrase and the salt: PBKDF2 with
// HMAC-SHA-512 and 10000 iterations, as the openssl command derives them. Alone in its source
// file, so that the fuzz targets can link a cheap derivation in its place (fuzz/CMakeLists.txt).
// False only when SHA-512 fails; out is then left wiped.
[[nodiscard]] bool deriveSealKey(const QByteArray &passPhrase, const QByteArray &salt, unsigned char *out,
                                 std::size_t outLength);

} // namespace crypto
