/*
 * Throttles client starts asked for by the far end. admit() lets one through at most every kGapMs,
 * measured from the last admitted start, and counts the drops in between. tally() logs that count
 * once the burst is over, either on the timer's tick or at the next admitted start.
 */
#include "audio/remotestarts.h"

#include <QLoggingCategory>

namespace audio {

namespace {
Q_LOGGING_CATEGORY(lcRemoteStarts, "ostrel.audio")
}

RemoteStarts::RemoteStarts(QString client, std::unique_ptr<platform::Timer> timer)
    : m_client(std::move(client)), m_timer(std::move(timer))
{
    m_timer->setInterval(kGapMs);
    m_timer->setOnTick([this] { tally(); });
}

RemoteStarts::~RemoteStarts() = default;

bool RemoteStarts::admit(int64_t nowMs)
{
    if (m_any && nowMs - m_lastMs < kGapMs) {
        // Only the first drop of a burst is logged at once; tally() reports the count only when
        // more drops followed.
        if (m_dropped++ == 0)
            qCWarning(lcRemoteStarts).noquote()
                << QStringLiteral("%1 start asked again by the far end within %2 s: dropped")
                       .arg(m_client)
                       .arg(kGapMs / 1000);
        // The count is logged once the requests have stopped for a whole gap.
        m_timer->setEnabled(false);
        m_timer->setEnabled(true);
        return false;
    }
    // Example: requests at 0, 1000, 2000 and 3000 ms. The two middle ones are dropped, and this
    // tally logs them before the start at 3000 goes on.
    tally();
    m_any = true;
    m_lastMs = nowMs;
    return true;
}

void RemoteStarts::tally()
{
    m_timer->setEnabled(false);
    if (m_dropped > 1)
        qCWarning(lcRemoteStarts).noquote()
            << QStringLiteral("%1 start requests from the far end dropped: %2 within %3 s of the one before")
                   .arg(m_client)
                   .arg(m_dropped)
                   .arg(kGapMs / 1000);
    m_dropped = 0;
}

} // namespace audio
