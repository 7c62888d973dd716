#include "platform/securelink/addresswaits.h"

#include <algorithm>

namespace securelink {

void AddressWaits::failed(const QString &host, int64_t nowMs)
{
    auto it = m_entries.find(host);
    if (it != m_entries.end() && nowMs - it->lastFailedMs >= kForgetMs) {
        m_entries.erase(it);
        it = m_entries.end();
    }
    if (it == m_entries.end()) {
        makeRoom(nowMs);
        it = m_entries.insert(host, Entry{});
    }
    Entry &entry = *it;
    ++entry.failures;
    int64_t wait = kFirstMs;
    for (int i = 1; i < entry.failures && wait < kMaxMs; ++i)
        wait *= 2;
    entry.lastFailedMs = nowMs;
    entry.readyMs = nowMs + std::min(wait, kMaxMs);
}

int64_t AddressWaits::waitMs(const QString &host, int64_t nowMs) const
{
    const auto it = m_entries.constFind(host);
    if (it == m_entries.cend())
        return 0;
    return std::max<int64_t>(0, it->readyMs - nowMs);
}

bool AddressWaits::watched(const QString &host, int64_t nowMs) const
{
    const auto it = m_entries.constFind(host);
    return it != m_entries.cend() && nowMs - it->lastFailedMs < kForgetMs;
}

void AddressWaits::makeRoom(int64_t nowMs)
{
    if (m_entries.size() < kMaxAddresses)
        return;
    m_entries.removeIf(
        [nowMs](const auto &entry) { return nowMs - entry.value().lastFailedMs >= kForgetMs; });
    if (m_entries.size() < kMaxAddresses)
        return;
    const auto oldest =
        std::min_element(m_entries.cbegin(), m_entries.cend(),
                         [](const Entry &a, const Entry &b) { return a.lastFailedMs < b.lastFailedMs; });
    m_entries.erase(oldest);
}

} // namespace securelink
