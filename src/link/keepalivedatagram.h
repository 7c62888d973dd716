#pragma once

#include <QByteArray>

#include <cstdint>
#include <optional>

namespace link {

// One datagram of the keep-alive path, 48 bytes:
//   "OKA1" | kind | flags | 2 zero bytes | sender's nonce (8) | the nonce last heard from the
//   other end (8, 0 before any) | sequence number (8) | HMAC-SHA-256 of all before, 16 bytes
// Numbers are big-endian. Each end draws a fresh nonce for every connection and numbers its
// datagrams from 1 under it; the station takes an operator's keep-alive only when it names the
// station's own nonce of this connection and comes with a number above every one it took.
struct KeepAliveDatagram {
    enum class Kind : uint8_t { Operator = 1, Station = 2 };
    static constexpr uint8_t kHeld = 1;      // flags: the operator holds PTT
    static constexpr uint8_t kHeard = 2;     // flags: the sender took one naming its nonce
    static constexpr uint8_t kConfirmed = 4; // and knows the receiver did too (kHeard came)
    static constexpr int kSize = 48;
    static constexpr int kTagSize = 16;

    Kind kind = Kind::Operator;
    uint8_t flags = 0;
    uint64_t nonce = 0;
    uint64_t peerNonce = 0;
    uint64_t sequence = 0;

    bool held() const { return (flags & kHeld) != 0; }
    bool heard() const { return (flags & kHeard) != 0; }
    bool confirmed() const { return (flags & kConfirmed) != 0; }

    QByteArray seal(const QByteArray &key) const;
    // Nothing for anything not sealed under key in this layout.
    static std::optional<KeepAliveDatagram> open(const QByteArray &data, const QByteArray &key);
};

// What one end takes from the other during one of its own nonces: one sender nonce, numbers
// only upwards. A replayed or reordered datagram counts for nothing.
class ReplayGuard {
public:
    // A new nonce of this end: whatever was taken before no longer counts.
    void reset() { m_sender.reset(), m_last = 0; }
    // True, and remembered, when (senderNonce, sequence) is new; false for a replay, an older
    // number or another sender's nonce than the first one taken.
    bool take(uint64_t senderNonce, uint64_t sequence);

private:
    std::optional<uint64_t> m_sender;
    uint64_t m_last = 0;
};

} // namespace link
