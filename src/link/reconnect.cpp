/*
 * Schedules reconnect tries after a lost link, with a growing delay and random spread. start()
 * arms it with a cap on the delay. lost() counts a try, works out the wait, tells each distinct
 * cause once, and arms the timer. fire() disarms the timer and asks for a connection. connected()
 * clears the run and tells how long the link was down. The try count, the told causes and the time
 * of loss are shared across these calls.
 */
#include "link/reconnect.h"

#include "platform/timer.h"

#include <algorithm>
#include <utility>

namespace link {

Reconnect::Reconnect(std::unique_ptr<platform::Timer> timer, std::function<int64_t()> nowMs,
                     std::function<double()> random, Hooks hooks)
    : m_timer(std::move(timer)), m_now(std::move(nowMs)), m_random(std::move(random)),
      m_hooks(std::move(hooks))
{
    m_timer->setOnTick([this] { fire(); });
}

Reconnect::~Reconnect() = default;

int64_t Reconnect::delayMs(int n, int64_t maxMs, double random)
{
    int64_t base = kFirstMs;
    // The base doubles n−1 times from kFirstMs and stops once it reaches maxMs, so a large n
    // cannot overflow. For try 3 the base is 4 × kFirstMs.
    for (int i = 1; i < n && base < maxMs; ++i)
        base *= 2;
    base = std::max<int64_t>(1, std::min(base, maxMs));
    const double r = std::clamp(random, 0.0, 1.0);
    // The wait lies between half the base and the full base. For example, random 0.5 gives three
    // quarters of the base.
    return std::max<int64_t>(1, base / 2 + static_cast<int64_t>(r * static_cast<double>(base - base / 2)));
}

void Reconnect::start(bool on, int64_t maxMs)
{
    m_timer->setEnabled(false);
    m_on = on;
    m_maxMs = maxMs > 0 ? maxMs : kDefaultMaxMs;
    m_tries = 0;
    m_told.clear();
    m_lastCause.clear();
}

void Reconnect::stop()
{
    m_timer->setEnabled(false);
    m_on = false;
    m_tries = 0;
    m_told.clear();
    m_lastCause.clear();
}

void Reconnect::connected()
{
    m_timer->setEnabled(false);
    if (m_tries == 0)
        return;
    // Counted from the first loss of the run and rounded up, so 1501 ms reads as 2 s.
    const int64_t seconds = (m_now() - m_lostAt + 999) / 1000;
    m_tries = 0;
    m_told.clear();
    m_lastCause.clear();
    if (m_hooks.tell)
        m_hooks.tell(QStringLiteral("link restored after %1 s").arg(seconds));
    if (m_hooks.restored)
        m_hooks.restored();
}

bool Reconnect::lost(const QString &cause)
{
    if (!m_on)
        return false;
    // A loss reported twice, such as an error and then a close, counts one try and tells nothing
    // more.
    if (m_timer->enabled())
        return true; // a try is due already: this end is the one it answers
    m_lastCause = cause;
    if (m_tries == 0)
        m_lostAt = m_now();
    ++m_tries;
    // With no random source, the wait is the full base.
    const int64_t wait = delayMs(m_tries, m_maxMs, m_random ? m_random() : 1.0);
    if (!m_told.contains(cause) && m_hooks.tell) {
        m_told << cause;
        m_hooks.tell(QStringLiteral("link lost: %1; connecting again in %2 s (try %3)")
                         .arg(cause)
                         .arg((wait + 999) / 1000)
                         .arg(m_tries));
    }
    m_timer->setInterval(static_cast<int>(wait));
    m_timer->setEnabled(true);
    m_nextAt = m_now() + wait;
    return true;
}

int64_t Reconnect::nextTryAt() const
{
    return m_timer->enabled() ? m_nextAt : -1;
}

void Reconnect::fire()
{
    // Disarmed first, so each arming yields one try.
    m_timer->setEnabled(false);
    if (m_on && m_hooks.tryConnect)
        m_hooks.tryConnect();
}

} // namespace link
