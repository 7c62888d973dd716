#pragma once

#include <QHash>
#include <QString>

#include <cstdint>

namespace securelink {

// How long each address waits before its next handshake is served, after it failed to prove
// the key: a guesser gets one try a while, never as many as its connections. The first failure
// costs kFirstMs, each further one doubles it up to kMaxMs; an address that proves the key, or
// fails no more for kForgetMs, is forgotten. Other addresses never wait for it. The cap stays
// short: the rightful operator may share the guesser's address (a NAT, a club's network) and waits
// behind it. At most kMaxAddresses are kept: past that the one that failed longest ago goes first.
class AddressWaits {
public:
    static constexpr int64_t kFirstMs = 1000;
    static constexpr int64_t kMaxMs = 2000;
    static constexpr int64_t kForgetMs = 10 * 60 * 1000;
    static constexpr int kMaxAddresses = 1024;

    void failed(const QString &host, int64_t nowMs);
    void proved(const QString &host) { m_entries.remove(host); }

    // How long host still waits; 0 when its next handshake may be served now.
    int64_t waitMs(const QString &host, int64_t nowMs) const;
    // An address that has failed and is not forgotten: its handshakes are served one at a time.
    bool watched(const QString &host, int64_t nowMs) const;
    int size() const { return static_cast<int>(m_entries.size()); }

private:
    struct Entry {
        int failures = 0;
        int64_t lastFailedMs = 0;
        int64_t readyMs = 0;
    };

    // Room for one more: the forgotten go, then the one that failed longest ago.
    void makeRoom(int64_t nowMs);

    QHash<QString, Entry> m_entries;
};

} // namespace securelink
