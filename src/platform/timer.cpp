#include "platform/timer.h"

#include <algorithm>
#include <chrono>

namespace platform {

void Timer::setInterval(std::chrono::milliseconds ms)
{
    setInterval(static_cast<int>(std::clamp<std::chrono::milliseconds::rep>(ms.count(), 0, INT32_MAX)));
}

void Timer::setInterval(int ms)
{
    if (ms < 0)
        ms = 0;
    if (ms == m_interval)
        return;
    m_interval = ms;
    m_asleep = false;
    reschedule();
}

void Timer::setEnabled(bool on)
{
    if (on == m_enabled)
        return; // enabling a running timer does not restart it; off and on again does
    m_enabled = on;
    m_asleep = false;
    reschedule();
}

void Timer::sleep()
{
    if (m_asleep)
        return;
    m_asleep = true;
    reschedule();
}

void Timer::wake()
{
    if (!m_asleep)
        return; // a running timer keeps its phase
    m_asleep = false;
    reschedule();
}

void Timer::tick()
{
    if (running() && m_onTick)
        m_onTick();
}

int64_t Clock::nowMs() const
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

} // namespace platform
