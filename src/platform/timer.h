#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>

namespace platform {

// A periodic timer as the program's handlers use it: interval 0 never fires; enabling a
// disabled timer starts a full interval; switching it off and on restarts it; a tick handler
// that disables its own timer makes it a one-shot.
class Timer {
public:
    virtual ~Timer() = default;

    int interval() const { return m_interval; }
    bool enabled() const { return m_enabled; }

    // Changing the interval of a running timer restarts it with the new interval.
    void setInterval(int ms);
    // A duration past what an int holds never fires sooner than it says: it is held at the most.
    void setInterval(std::chrono::milliseconds ms);
    void setEnabled(bool on);
    void setOnTick(std::function<void()> onTick) { m_onTick = std::move(onTick); }

    // A scanner with nothing to find may rest: no ticks, though still enabled, until wake(),
    // which starts a full interval, or until it is switched or given a new interval.
    void sleep();
    void wake();
    bool asleep() const { return m_asleep; }

protected:
    // Called whenever the timer must (re)start or stop: running() tells which.
    virtual void reschedule() = 0;
    bool running() const { return m_enabled && m_interval > 0 && !m_asleep; }
    void tick();

private:
    int m_interval = 0;
    bool m_enabled = false;
    bool m_asleep = false;
    std::function<void()> m_onTick;
};

// Where timers come from: the event loop in the program, virtual time in tests.
class Clock {
public:
    virtual ~Clock() = default;
    virtual std::unique_ptr<Timer> createTimer() = 0;
    // Milliseconds on a clock that never goes back (not the time of day).
    virtual int64_t nowMs() const;
};

} // namespace platform
