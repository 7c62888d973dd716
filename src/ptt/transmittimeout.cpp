#include "ptt/transmittimeout.h"

#include "form/pttview.h"
#include "ptt/operatorptt.h"
#include "ptt/stationkeying.h"

namespace ptt {

void TransmitTimeout::Timer1_Timer()
{
    m_form.trap(QStringLiteral("Timer1_Timer"), [&] {
        if (m_form.isStation()) {
            const bool released = m_keying.setLine(false);
            m_form.Timer1->setEnabled(false);
            if (!released)
                return; // told, and tried again until it takes
            m_form.setStatus(QStringLiteral("timeout occured!"));
            m_form.shpDTR.setFillColor(form::colour::kGreen);
        } else if (m_form.isOperator()) {
            m_form.Timer1->setEnabled(false);
            m_ptt.timedOut();
            m_form.setStatus(QStringLiteral("timeout occured!"));
            m_form.shpDSR.setFillColor(form::colour::kGreen);
        }
    });
}

} // namespace ptt
