#include "platform/timer.h"

namespace platform {

void Timer::setInterval(int ms)
{
    if (ms < 0)
        ms = 0;
    if (ms == m_interval)
        return;
    m_interval = ms;
    reschedule();
}

void Timer::setEnabled(bool on)
{
    if (on == m_enabled)
        return;  // enabling a running timer does not restart it; off and on again does
    m_enabled = on;
    reschedule();
}

void Timer::tick()
{
    if (running() && m_onTick)
        m_onTick();
}

}  // namespace platform
