#pragma once

#include <QByteArray>
#include <QString>

namespace crypto {

// The key of the link's keep-alive datagrams, 32 bytes from the link key: PBKDF2-HMAC-SHA-512
// under a context of its own, so it is no key of the sealed texts or of the authenticated link,
// and guessing the link key from a recorded datagram costs as much as from a recorded handshake
// of the seed format many times over. Empty only when SHA-512 fails.
inline constexpr char kDatagramKeyContext[] = "ostrel keep-alive datagram v1";
inline constexpr unsigned kDatagramKeyIterations = 200000;
QByteArray datagramKey(const QString &linkKey, unsigned iterations = kDatagramKeyIterations);

// HMAC-SHA-256 of data under key, cut to `length` bytes (at most 32).
QByteArray datagramTag(const QByteArray &key, const QByteArray &data, int length);
// Compares in time independent of where they differ.
bool sameTag(const QByteArray &a, const QByteArray &b);

} // namespace crypto
