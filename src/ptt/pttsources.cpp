/*
 * Routes the station window's PTT button and spacebar to a press or a release. At the operator
 * they go through OperatorPtt. At a station with FSEnabled they go straight to StationKeying,
 * keyed as the station window. In any other role only the status line changes. Each handler runs
 * inside the form's trap, and the press side uses trapSend with a refusal text and title.
 */
#include "ptt/pttsources.h"

#include "form/pttview.h"
#include "ptt/operatorptt.h"
#include "ptt/stationkeying.h"

namespace ptt {

namespace {
bool isStationKeying(const form::PttView &form)
{
    return form.isStation() && form.FSEnabled;
}
} // namespace

void PttSources::showDsr()
{
    // Reads DSR back from the port rather than assuming the new state, so the lamp shows what the
    // port holds.
    m_form.shpDSR.setFillColor(m_form.MSComm1.DSRHolding() ? form::colour::kRed : form::colour::kGreen);
}

void PttSources::press(PttSource source)
{
    m_form.setStatus(QString::fromLatin1(ruleOf(source).pressedText));
    if (m_form.isOperator()) {
        m_ptt.press(source);
    } else if (isStationKeying(m_form)) {
        // withStatus is false because the rule's pressedText already filled the status line.
        m_keying.RadioKey(false, QString::fromLatin1(kKeyedByStation));
        showDsr();
    }
}

bool PttSources::release(PttSource source)
{
    m_form.setStatus(QString::fromLatin1(ruleOf(source).releasedText));
    if (m_form.isOperator()) {
        m_ptt.release(source);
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
    m_form.trapSend(QStringLiteral("PTT mouse down"), QString::fromLatin1(kReleaseRefused.text),
                    QString::fromLatin1(kReleaseRefused.title), [&] { press(PttSource::Button); });
}

void PttSources::cmdPTT_MouseUp()
{
    m_form.trap(QStringLiteral("PTT mouse up"), [&] { release(PttSource::Button); });
}

void PttSources::Form_KeyDown(int keyCode)
{
    m_form.trapSend(QStringLiteral("Form_KeyDown"), QString::fromLatin1(kPressRefused.text),
                    QString::fromLatin1(kPressRefused.title), [&] {
                        // Auto-repeat: only a spacebar while m_repeatkey is empty presses, and
                        // holding it sends nothing more. Any other key clears the mark.
                        if (keyCode == kSpace && m_repeatkey.isEmpty()) {
                            press(PttSource::Spacebar);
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
        // When no role applied, the mark stays, so the spacebar's auto-repeat still presses
        // nothing.
        if (release(PttSource::Spacebar))
            m_repeatkey.clear();
    });
}

} // namespace ptt
