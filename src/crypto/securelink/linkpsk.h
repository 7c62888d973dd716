#pragma once

#include <QByteArray>
#include <QString>

namespace securelink {

// The authenticated link's pre-shared key, derived from the link key by scrypt under a fixed,
// versioned context, so that both ends reach the same 32 bytes without exchanging anything and
// a recorded handshake costs an attacker one slow derivation per guessed key.
struct LinkPskParameters {
    uint64_t n = uint64_t{1} << 15; // 32 MiB of work memory with r = 8
    uint64_t r = 8;
    uint64_t p = 1;
};
inline constexpr char kLinkPskContext[] = "ostrel authenticated link v1";
// The identity both ends name the key by in the handshake: the same version as the context.
inline constexpr char kLinkPskIdentity[] = "ostrel-link-v1";

// 32 bytes; empty only when the derivation itself fails (out of memory).
QByteArray linkPresharedKey(const QString &linkKey, const LinkPskParameters &parameters = {});

} // namespace securelink
