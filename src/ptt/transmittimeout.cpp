/*
 * One timer bounds a transmission. arm() sets its interval from the form's timeout and starts it;
 * each tick stops it and ends the hold for the current role. Until attach() is called, a tick does
 * nothing.
 */
#include "ptt/transmittimeout.h"

#include "form/pttview.h"
#include "platform/timer.h"
#include "ptt/operatorptt.h"
#include "ptt/stationkeying.h"

namespace ptt {

TransmitTimeout::TransmitTimeout(const form::PttView &form) : m_form(form), m_timer(form.createTimer())
{
    m_timer->setOnTick([this] { Timer1_Timer(); });
}

TransmitTimeout::~TransmitTimeout() = default;

void TransmitTimeout::attach(StationKeying &keying, OperatorPtt &ptt)
{
    m_keying = &keying;
    m_ptt = &ptt;
}

void TransmitTimeout::arm()
{
    m_timer->setInterval(m_form.timeout);
    m_timer->setEnabled(true);
}

void TransmitTimeout::stop()
{
    m_timer->setEnabled(false);
}

bool TransmitTimeout::running() const
{
    return m_timer->enabled();
}

void TransmitTimeout::Timer1_Timer()
{
    m_form.trap(QStringLiteral("Timer1_Timer"), [&] {
        if (m_form.isStation() && m_keying) {
            // The line drops before the timer stops. A refused drop is already told and retried by
            // StationKeying, so no timeout status is shown for it.
            const bool released = m_keying->setLine(false, Ending::TransmitTimeout);
            stop();
            if (!released)
                return; // told, and tried again until it takes
            m_form.setStatus(QStringLiteral("timeout occured!"));
            m_form.shpDTR.setFillColor(form::colour::kGreen);
        } else if (m_form.isOperator() && m_ptt) {
            stop();
            // The keep-alives stop, so the station's dead-man releases the radio. The source's
            // release still sends "PTTOFF".
            m_ptt->timedOut();
            m_form.setStatus(QStringLiteral("timeout occured!"));
            m_form.shpDSR.setFillColor(form::colour::kGreen);
        }
    });
}

} // namespace ptt
