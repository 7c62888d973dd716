#include "ptt/operatorptt.h"

#include "form/pttview.h"
#include "platform/vb.h"
#include "ptt/ptthold.h"

namespace ptt {

bool OperatorPtt::keyed() const
{
    // The operator's Timer1 stops when the timeout has run out (the station has released by
    // then); with timeout 0 it stays enabled and never fires.
    return m_keyed && m_form.Timer1->enabled() && m_form.wskServer1.State() == platform::Socket::Connected;
}

void OperatorPtt::press()
{
    m_form.shpDSR.setFillColor(form::colour::kRed);
    if (m_form.wskServer1.State() == platform::Socket::Connected) {
        m_hold.press();
        m_keyed = true;
        m_form.Timer1->setInterval(platform::vb::CLng(m_form.timeout));
        m_form.Timer1->setEnabled(true);
        m_form.setStatus(QStringLiteral("PTTON sent to station"));
    }
    m_form.loadIcon(QStringLiteral("Ostrel.ico"));
}

void OperatorPtt::release()
{
    m_form.shpDSR.setFillColor(form::colour::kGreen);
    if (m_form.wskServer1.State() == platform::Socket::Connected) {
        m_hold.release();
        m_keyed = false;
        m_form.Timer1->setEnabled(false);
        m_form.setStatus(QStringLiteral("PTTOFF sent to station"));
    }
    m_form.loadIcon(QStringLiteral("Ostrel1.ico"));
}

} // namespace ptt
