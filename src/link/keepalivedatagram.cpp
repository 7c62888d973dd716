/*
 * Packs a keep-alive datagram into its fixed 48-byte layout with a 16-byte tag, unpacks and checks
 * one, and applies the replay rule to what was taken. seal and open share the layout through
 * putNumber and getNumber. ReplayGuard is separate: it is fed the nonce and sequence of a datagram
 * that open returned.
 */
#include "link/keepalivedatagram.h"

#include "crypto/datagramkey.h"

namespace link {

namespace {

constexpr char kMagic[] = "OKA1";
// 48 - 16 = 32 tagged bytes: magic 4, kind, flags and 2 padding bytes, then three 8-byte numbers
// at offsets 8, 16 and 24.
constexpr int kBody = KeepAliveDatagram::kSize - KeepAliveDatagram::kTagSize;

void putNumber(QByteArray &out, uint64_t n)
{
    for (int shift = 56; shift >= 0; shift -= 8)
        out.append(char((n >> shift) & 0xff));
}

uint64_t getNumber(const QByteArray &in, int at)
{
    uint64_t n = 0;
    for (int i = 0; i < 8; ++i)
        n = (n << 8) | uint8_t(in[at + i]);
    return n;
}

} // namespace

QByteArray KeepAliveDatagram::seal(const QByteArray &key) const
{
    QByteArray out(kMagic, 4);
    out.append(char(kind));
    out.append(char(flags));
    out.append(2, '\0');
    putNumber(out, nonce);
    putNumber(out, peerNonce);
    putNumber(out, sequence);
    const QByteArray tag = crypto::datagramTag(key, out, kTagSize);
    if (tag.size() != kTagSize)
        return QByteArray(); // nothing unsigned ever goes out
    return out + tag;
}

std::optional<KeepAliveDatagram> KeepAliveDatagram::open(const QByteArray &data, const QByteArray &key)
{
    if (data.size() != kSize || !data.startsWith(kMagic))
        return std::nullopt;
    // The tag is compared before any field is read, so kind, flags and numbers are only looked at
    // in a datagram sealed under this key.
    if (!crypto::sameTag(crypto::datagramTag(key, data.left(kBody), kTagSize), data.mid(kBody)))
        return std::nullopt;
    const auto kind = uint8_t(data[4]);
    if (kind != uint8_t(Kind::Operator) && kind != uint8_t(Kind::Station))
        return std::nullopt;
    KeepAliveDatagram d;
    d.kind = Kind(kind);
    d.flags = uint8_t(data[5]);
    d.nonce = getNumber(data, 8);
    d.peerNonce = getNumber(data, 16);
    d.sequence = getNumber(data, 24);
    if (d.nonce == 0 || d.sequence == 0)
        return std::nullopt;
    return d;
}

bool ReplayGuard::take(uint64_t senderNonce, uint64_t sequence)
{
    if (m_sender && *m_sender != senderNonce)
        return false;
    // Sequence 0 fails even for the first sender, because m_last starts at 0. A number equal to
    // the last one taken is refused as a replay.
    if (sequence <= m_last)
        return false;
    m_sender = senderNonce;
    m_last = sequence;
    return true;
}

} // namespace link
