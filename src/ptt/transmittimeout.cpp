#include "ptt/transmittimeout.h"

#include "form/frmquenlar.h"

namespace ptt {

void TransmitTimeout::Timer1_Timer()
{
    m_form.trap(QStringLiteral("Timer1_Timer"), [&] {
        if (m_form.mode == QLatin1String("1")) {
            if (m_form.DTRPTT == QLatin1String("0"))
                m_form.MSComm1.setDTREnable(false);
            else if (m_form.DTRPTT == QLatin1String("1"))
                m_form.MSComm1.setRTSEnable(false);
            m_form.Timer1->setEnabled(false);
            m_form.setStatus(QStringLiteral("timeout occured!"));
            m_form.shpDTR.setFillColor(form::colour::kGreen);
        } else if (m_form.mode == QLatin1String("0")) {
            m_form.Timer1->setEnabled(false);
            m_form.setStatus(QStringLiteral("timeout occured!"));
            m_form.shpDSR.setFillColor(form::colour::kGreen);
        }
    });
}

}  // namespace ptt
