/*
 * Carries out every source's PTT press and release, looking up the source's rule for its lamp,
 * whether it needs the link, and whether it arms the transmit timeout. Keying itself is the hold's
 * work, and keyed() reports its held state. leaveOperator and timedOut drop the hold outside a
 * normal release.
 */
#include "ptt/operatorptt.h"

#include "form/pttview.h"
#include "ptt/ptthold.h"
#include "ptt/transmittimeout.h"

#include <QLoggingCategory>

namespace ptt {

namespace {
Q_LOGGING_CATEGORY(lcPtt, "ostrel.ptt", QtInfoMsg)
} // namespace

bool OperatorPtt::linked() const
{
    return m_form.wskServer1.State() == platform::Socket::Connected;
}

bool OperatorPtt::keyed() const
{
    return m_hold.held();
}

void OperatorPtt::press(PttSource source)
{
    const SourceRule &rule = ruleOf(source);
    qCDebug(lcPtt, "pressed by the %s", rule.name);
    if (rule.lamp)
        m_form.shpDSR.setFillColor(form::colour::kRed);
    // A source that needs the link leaves the hold untouched while the server socket is not
    // connected, yet its lamp and icon still change.
    if (linked() || !rule.onlyWhenLinked) {
        // The hold's press comes before arming, so if it throws, no transmit timeout is started.
        m_hold.press(rule.name);
        if (rule.transmitTimeout) {
            m_timeout.arm();
        }
        m_form.setStatus(QStringLiteral("PTTON sent to station"));
    }
    m_form.loadIcon(QStringLiteral("Ostrel.ico"));
}

void OperatorPtt::release(PttSource source)
{
    const SourceRule &rule = ruleOf(source);
    qCDebug(lcPtt, "released by the %s", rule.name);
    if (rule.lamp)
        m_form.shpDSR.setFillColor(form::colour::kGreen);
    if (linked() || !rule.onlyWhenLinked) {
        m_hold.release();
        if (rule.transmitTimeout)
            m_timeout.stop();
        m_form.setStatus(QStringLiteral("PTTOFF sent to station"));
    }
    m_form.loadIcon(QStringLiteral("Ostrel1.ico"));
}

void OperatorPtt::leaveOperator()
{
    // The timeout is stopped even when nothing is held.
    m_timeout.stop();
    if (!m_hold.held())
        return;
    // A send that fails means the link is gone, and its end released the station.
    platform::trapQuietly(QStringLiteral("PTT release on leaving the operator role"),
                          [&] { m_hold.release(); });
    // The lamp and icon are reset even when the release above failed.
    m_form.shpDSR.setFillColor(form::colour::kGreen);
    m_form.loadIcon(QStringLiteral("Ostrel1.ico"));
}

void OperatorPtt::timedOut()
{
    m_hold.timedOut();
}

} // namespace ptt
