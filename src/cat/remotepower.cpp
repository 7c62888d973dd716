/*
 * Keeps the operator's view of the station's radio power and sends the station power requests.
 * connected() forgets what was known and asks the station. stateArrived and refusedArrived set
 * m_heard; until then cannotAsk and rigctlSet refuse, since a station that never spoke of power is
 * taken not to switch its radio. Window requests set m_fromWindow so that a refusal raises a box,
 * and rigctlSet clears it. show() puts m_power in the radio field only at the operator while
 * linked and heard.
 */
#include "cat/remotepower.h"

#include "cat/rigctlprotocol.h"
#include "form/powerview.h"
#include "link/linksender.h"
#include "link/messages.h"
#include "platform/runtimeerror.h"

#include <QLoggingCategory>

namespace cat {

namespace messages = link::messages;

namespace {
Q_LOGGING_CATEGORY(lcPower, "ostrel.power", QtInfoMsg)
const QString kTitle = QStringLiteral("Radio Power");
} // namespace

bool RemotePower::linked() const
{
    return m_form.wskServer1.State() == platform::Socket::Connected;
}

void RemotePower::connected()
{
    m_heard = false;
    m_power = Power::Unknown;
    // Only an operator on a live link asks; m_heard stays false until the station answers, so
    // requests are refused meanwhile.
    if (m_form.isOperator() && linked())
        platform::trapQuietly(QStringLiteral("radio power question"),
                              [&] { m_sender.send(messages::kPowerAsk); });
    show();
}

void RemotePower::linkEnded()
{
    m_heard = false;
    m_power = Power::Unknown;
    show();
}

void RemotePower::stateArrived(const QString &word)
{
    m_heard = true;
    const Power was = m_power;
    // Any word other than "on" or "off" reads as Unknown. Status and log change only when the
    // power changed, but the field is redrawn each time.
    m_power = word == QLatin1String("on")    ? Power::On
              : word == QLatin1String("off") ? Power::Off
                                             : Power::Unknown;
    if (m_power != was) {
        m_form.setStatus(QStringLiteral("station's radio: ") + powerWord(m_power));
        qCInfo(lcPower).noquote() << QStringLiteral("station's radio: ") + powerWord(m_power);
    }
    show();
}

void RemotePower::refusedArrived(const QString &why)
{
    m_heard = true;
    m_form.setStatus(QStringLiteral("station: ") + why);
    // A rig control client hears nothing of it but the state; the person at the window is told.
    if (m_fromWindow)
        m_form.MsgBox(QStringLiteral("The station did not do it: ") + why, kTitle,
                      platform::Dialogs::Icon::Warning);
}

QString RemotePower::cannotAsk() const
{
    if (!m_form.isOperator())
        return QStringLiteral("only the Remote Operator switches the station's radio");
    if (!linked())
        return QStringLiteral("not connected to the station");
    // Checked in this order, so an unlinked operator is told of the link, not of an older station.
    if (!m_heard)
        return QStringLiteral("the station does not switch its radio from afar (an older version)");
    return QString();
}

void RemotePower::send(const QString &message)
{
    m_sender.send(message);
    m_form.setStatus(message + QStringLiteral(" sent to station"));
}

int RemotePower::rigctlSet(bool on, bool transmitting)
{
    // Checks run in order: no link gives kIo, a silent station kNotAvailable, and off while keyed
    // kRejected. A send that throws also ends as kIo.
    if (!linked())
        return rigerr::kIo;
    if (!m_heard)
        return rigerr::kNotAvailable;
    if (!on && transmitting)
        return rigerr::kRejected;
    int code = rigerr::kOk;
    // Cleared before sending, so a later refusal of this request shows in the status line only,
    // with no box.
    m_fromWindow = false;
    platform::trapErrors(
        QStringLiteral("radio power request"), [&] { send(on ? messages::kPowerOn : messages::kPowerOff); },
        [&](const platform::RuntimeError &) { code = rigerr::kIo; });
    return code;
}

void RemotePower::mnuRadioOn_Click()
{
    m_form.trap(QStringLiteral("mnuRadioOn"), [&] {
        const QString why = cannotAsk();
        if (!why.isEmpty()) {
            m_form.MsgBox(QStringLiteral("Radio On: ") + why + QLatin1Char('.'), kTitle);
            return;
        }
        m_fromWindow = true;
        send(messages::kPowerOn);
    });
}

void RemotePower::mnuRadioOff_Click(bool transmitting)
{
    m_form.trap(QStringLiteral("mnuRadioOff"), [&] {
        QString why = cannotAsk();
        // Transmitting is weighed only once the station can be asked, so the other reasons come
        // first.
        if (why.isEmpty() && transmitting)
            why = QStringLiteral("the station is transmitting; release PTT first");
        if (!why.isEmpty()) {
            m_form.MsgBox(QStringLiteral("Radio Off: ") + why + QLatin1Char('.'), kTitle);
            return;
        }
        // Nobody at the station can switch it back on without a power-on line.
        const int chosen =
            m_form.dialogs().choose(QStringLiteral("Switch the station's radio off?"), kTitle,
                                    {QStringLiteral("Switch it off"), QStringLiteral("Leave it on")}, 1);
        // Anything but the first button, "Switch it off", leaves the radio as it is.
        if (chosen != 0)
            return;
        m_fromWindow = true;
        send(messages::kPowerOff);
    });
}

void RemotePower::show()
{
    if (!m_form.isOperator())
        return;
    // Without a link or a word from the station the field is cleared. Unknown is not shown there,
    // because here it means the station has no VFO port.
    if (!linked() || !m_heard) {
        m_form.radioField.clear();
        return;
    }
    if (m_power == Power::Unknown)
        m_form.radioField.show(QStringLiteral("Radio: unknown"),
                               QStringLiteral("The station has no VFO port to ask its radio on."));
    else
        m_form.radioField.show(
            QStringLiteral("Radio: ") + powerWord(m_power),
            QStringLiteral("As the station last said: its radio answers CAT while it is on."));
}

} // namespace cat
