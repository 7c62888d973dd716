#pragma once

#include "platform/timer.h"

#include <cstdint>
#include <vector>

namespace platform {

// Virtual time for tests: advance() fires every due tick in time order, so minutes of
// timer behaviour run in microseconds.
class ManualClock : public Clock {
public:
    ~ManualClock() override;

    std::unique_ptr<Timer> createTimer() override;

    int64_t now() const { return m_now; }
    int64_t nowMs() const override { return m_now; }
    // Moves time forward by ms, firing due ticks in order (ties in creation order).
    void advance(int64_t ms);

private:
    class ManualTimer;
    friend class ManualTimer;

    int64_t m_now = 0;
    std::vector<ManualTimer *> m_timers;
};

} // namespace platform
