/*
 * Runs timers on virtual time. Each ManualTimer enters itself in its clock's list and stores an
 * absolute due time, and advance() scans that list. Clock and timers may die in either order: the
 * clock detaches the timers still alive, and a timer leaves a clock that is still alive.
 */
#include "fakes/manualclock.h"

#include <algorithm>
#include <limits>

namespace platform {

class ManualClock::ManualTimer : public Timer {
public:
    explicit ManualTimer(ManualClock &clock) : m_clock(&clock) { clock.m_timers.push_back(this); }
    ~ManualTimer() override
    {
        if (m_clock) {
            auto &timers = m_clock->m_timers;
            timers.erase(std::remove(timers.begin(), timers.end(), this), timers.end());
        }
    }

    // A stopped timer is never due.
    void reschedule() override { m_due = running() ? m_clock->m_now + interval() : kNever; }
    void fire()
    {
        // The next due time is set before tick, so tick may stop or restart the timer and have
        // that hold.
        m_due = m_clock->m_now + interval();
        tick();
    }
    void detach() { m_clock = nullptr; }

    static constexpr int64_t kNever = std::numeric_limits<int64_t>::max();
    int64_t m_due = kNever;

private:
    ManualClock *m_clock;
};

ManualClock::~ManualClock()
{
    for (auto *t : m_timers)
        t->detach();
}

std::unique_ptr<Timer> ManualClock::createTimer()
{
    return std::make_unique<ManualTimer>(*this);
}

void ManualClock::advance(int64_t ms)
{
    const int64_t end = m_now + ms;
    for (;;) {
        ManualTimer *next = nullptr;
        for (auto *t : m_timers)
            if (t->m_due <= end && (!next || t->m_due < next->m_due))
                next = t;
        if (!next)
            break;
        m_now = next->m_due;
        next->fire();
    }
    m_now = end;
}

} // namespace platform
