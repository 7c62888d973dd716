#include "ptt/stationkeying.h"

#include "form/frmquenlar.h"
#include "platform/vb.h"

namespace ptt {

void StationKeying::RadioKey(bool withStatus)
{
    const QString &line = m_form.DTRPTT;
    if (line == QLatin1String("0"))
        m_form.MSComm1.setDTREnable(true);
    else if (line == QLatin1String("1"))
        m_form.MSComm1.setRTSEnable(true);
    m_form.Timer1->setInterval(platform::vb::CLng(m_form.timeout));
    m_form.Timer1->setEnabled(true);
    if (withStatus && line == QLatin1String("1"))
        m_form.setStatus(QStringLiteral("PTT - RTS on"));
    else if (withStatus && line == QLatin1String("0"))
        m_form.setStatus(QStringLiteral("PTT - DTR on"));
    m_form.shpDTR.setFillColor(form::colour::kRed);
    m_form.loadIcon(QStringLiteral("Ostrel.ico"));
}

void StationKeying::RadioUnkey(bool withStatus)
{
    const QString &line = m_form.DTRPTT;
    if (line == QLatin1String("1")) {
        m_form.MSComm1.setRTSEnable(false);
        if (withStatus)
            m_form.setStatus(QStringLiteral("PTT - RTS off"));
    } else if (line == QLatin1String("0")) {
        m_form.MSComm1.setDTREnable(false);
        if (withStatus)
            m_form.setStatus(QStringLiteral("PTT - DTR off"));
    }
    m_form.Timer1->setEnabled(false);
    m_form.shpDTR.setFillColor(form::colour::kGreen);
    m_form.loadIcon(QStringLiteral("Ostrel1.ico"));
}

void StationKeying::releaseOnLinkEnd()
{
    // Only a station keys a radio; at the operator DTR feeds the footswitch and must stay up.
    if (m_form.mode == QLatin1String("1") && m_form.FSEnabled == QLatin1String("1"))
        RadioUnkey();
}

}  // namespace ptt
