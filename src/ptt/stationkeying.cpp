#include "ptt/stationkeying.h"

#include "form/pttview.h"
#include "platform/vb.h"

namespace ptt {

using form::PttLine;

void StationKeying::setLine(bool keyed)
{
    switch (m_form.pttLine()) {
    case PttLine::Dtr:
        m_form.MSComm1.setDTREnable(keyed);
        break;
    case PttLine::Rts:
        m_form.MSComm1.setRTSEnable(keyed);
        break;
    case PttLine::None:
        break;
    }
}

bool StationKeying::keyed() const
{
    switch (m_form.pttLine()) {
    case PttLine::Dtr:
        return m_form.MSComm1.DTREnable();
    case PttLine::Rts:
        return m_form.MSComm1.RTSEnable();
    case PttLine::None:
        break;
    }
    return false;
}

void StationKeying::RadioKey(bool withStatus)
{
    setLine(true);
    m_form.Timer1->setInterval(platform::vb::CLng(m_form.timeout));
    m_form.Timer1->setEnabled(true);
    if (withStatus && m_form.pttLine() == PttLine::Rts)
        m_form.setStatus(QStringLiteral("PTT - RTS on"));
    else if (withStatus && m_form.pttLine() == PttLine::Dtr)
        m_form.setStatus(QStringLiteral("PTT - DTR on"));
    m_form.shpDTR.setFillColor(form::colour::kRed);
    m_form.loadIcon(QStringLiteral("Ostrel.ico"));
}

void StationKeying::RadioUnkey(bool withStatus)
{
    setLine(false);
    if (withStatus && m_form.pttLine() == PttLine::Rts)
        m_form.setStatus(QStringLiteral("PTT - RTS off"));
    else if (withStatus && m_form.pttLine() == PttLine::Dtr)
        m_form.setStatus(QStringLiteral("PTT - DTR off"));
    m_form.Timer1->setEnabled(false);
    m_form.shpDTR.setFillColor(form::colour::kGreen);
    m_form.loadIcon(QStringLiteral("Ostrel1.ico"));
}

void StationKeying::releaseOnLinkEnd()
{
    // Only a station keys a radio; at the operator DTR feeds the footswitch and must stay up.
    if (m_form.isStation() && form::isOn(m_form.FSEnabled))
        RadioUnkey();
}

} // namespace ptt
