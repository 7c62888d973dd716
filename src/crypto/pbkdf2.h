#pragma once

#include <cstddef>

namespace crypto {

// PBKDF2 (RFC 8018) with HMAC-SHA-512, byte for byte what PKCS5_PBKDF2_HMAC with EVP_sha512
// gives, at close to the cost of the bare SHA-512 block compressions it needs: the HMAC keys are
// absorbed once per call and every iteration after the first is two compressions and no more.
// False only when OpenSSL's SHA-512 itself fails (out is then left wiped) or iterations is 0.
[[nodiscard]] bool pbkdf2HmacSha512(const unsigned char *pass, std::size_t passLength,
                                    const unsigned char *salt, std::size_t saltLength, unsigned iterations,
                                    unsigned char *out, std::size_t outLength);

} // namespace crypto
