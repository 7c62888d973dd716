#include "ptt/pttsources.h"

#include "form/pttview.h"
#include "ptt/ptthold.h"
#include "ptt/stationkeying.h"

namespace ptt {

namespace {
bool isStationKeying(const form::PttView &form)
{
    return form.isStation() && form::isOn(form.FSEnabled);
}
} // namespace

void PttSources::showDsr()
{
    m_form.shpDSR.setFillColor(m_form.MSComm1.DSRHolding() ? form::colour::kRed : form::colour::kGreen);
}

void PttSources::press()
{
    if (m_form.isOperator()) {
        m_hold.press();
        m_form.setStatus(QStringLiteral("PTTON sent to station"));
        m_form.loadIcon(QStringLiteral("Ostrel.ico"));
    } else if (isStationKeying(m_form)) {
        m_keying.RadioKey();
        showDsr();
    }
}

bool PttSources::release()
{
    if (m_form.isOperator()) {
        m_hold.release();
        m_form.setStatus(QStringLiteral("PTTOFF sent to station"));
        m_form.loadIcon(QStringLiteral("Ostrel1.ico"));
        return true;
    }
    if (isStationKeying(m_form)) {
        m_keying.RadioUnkey();
        showDsr();
        return true;
    }
    return false;
}

void PttSources::cmdPTT_MouseDown()
{
    m_form.trapSend(QStringLiteral("PTT mouse down"),
                    QStringLiteral("Cannot PTT until connected to station."), QStringLiteral("PTT Error"),
                    [&] {
                        m_form.setStatus(QStringLiteral("screen PTT pressed"));
                        press();
                    });
}

void PttSources::cmdPTT_MouseUp()
{
    m_form.trap(QStringLiteral("PTT mouse up"), [&] {
        m_form.setStatus(QStringLiteral("screen PTT released"));
        release();
    });
}

void PttSources::Form_KeyDown(int keyCode)
{
    m_form.trapSend(QStringLiteral("Form_KeyDown"),
                    QStringLiteral("Cannot PTTON until connected to station."), QStringLiteral("PTTON Error"),
                    [&] {
                        if (keyCode == kSpace && m_repeatkey.isEmpty()) {
                            m_form.setStatus(QStringLiteral("spacebar PTT pressed"));
                            press();
                            m_repeatkey = QStringLiteral("32");
                        } else if (keyCode != kSpace) {
                            m_repeatkey.clear();
                        }
                    });
}

void PttSources::Form_KeyUp(int keyCode)
{
    m_form.trap(QStringLiteral("Form_KeyUp"), [&] {
        if (keyCode != kSpace)
            return;
        m_form.setStatus(QStringLiteral("spacebar PTT released"));
        if (release())
            m_repeatkey.clear();
    });
}

} // namespace ptt
