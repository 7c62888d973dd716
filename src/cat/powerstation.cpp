#include "cat/powerstation.h"

#include "form/powerview.h"
#include "link/linksender.h"
#include "link/messages.h"
#include "platform/runtimeerror.h"
#include "platform/timer.h"

#include <QLoggingCategory>
#include <QRegularExpression>

#include <algorithm>

namespace cat {

namespace messages = link::messages;

namespace {
Q_LOGGING_CATEGORY(lcPower, "ostrel.power", QtInfoMsg)

// A K3 answers its questions ("IF;", "MD$;") and says nothing to a set ("FA00014074000;").
bool hasQuestion(const QString &cat)
{
    static const QRegularExpression question(QStringLiteral("^[A-Z]{2}\\$?$"));
    const QStringList commands = cat.split(QLatin1Char(';'));
    for (qsizetype i = 0; i + 1 < commands.size(); ++i)
        if (question.match(commands[i].trimmed()).hasMatch())
            return true;
    return false;
}

// The system's words as the link carries them (see messages::kPowerRefused).
QString carried(const QString &text)
{
    return text.toLower().remove(messages::kCatEnd);
}
} // namespace

QString powerWord(Power power)
{
    switch (power) {
    case Power::On:
        return QStringLiteral("on");
    case Power::Off:
        return QStringLiteral("off");
    case Power::Unknown:
        break;
    }
    return QStringLiteral("unknown");
}

PowerStation::PowerStation(const form::PowerView &form, link::LinkSender &sender, Operations ops)
    : m_form(form), m_sender(sender), m_ops(std::move(ops)), m_tick(form.createTimer())
{
    m_tick->setInterval(kIdleCheckMs);
    m_tick->setOnTick([this] { m_form.trap(QStringLiteral("radio power watch"), [&] { noAnswer(); }); });
}

PowerStation::~PowerStation() = default;

void PowerStation::reschedule()
{
    // Quick ticks only while an answer or a power-on is awaited: at rest the station wakes for
    // this seldom.
    if (!m_tick->enabled())
        return;
    const bool awaiting = m_onUntil >= 0 || m_answerDue >= 0 || m_offCheckAt >= 0;
    // Else the next tick is when the radio will have gone unasked for kIdleCheckMs: a station
    // whose operator polls never wakes for it.
    const int interval =
        awaiting ? kAskEveryMs
                 : static_cast<int>(std::clamp<int64_t>(m_lastHeard + kIdleCheckMs - m_form.nowMs(),
                                                        kAskEveryMs, kIdleCheckMs));
    if (awaiting && m_tick->interval() == interval)
        return;
    m_tick->setEnabled(false);
    m_tick->setInterval(interval);
    m_tick->setEnabled(true);
}

bool PowerStation::canAsk() const
{
    return m_form.isStation() && m_form.VFOEnabled && m_form.MSComm2.PortOpen();
}

void PowerStation::apply()
{
    // The watch runs at the station whatever its VFO port does, so that a port that comes back
    // is seen at the next tick.
    const bool station = m_form.isStation();
    if (m_tick->enabled() != station) {
        m_tick->setEnabled(station);
        // The operator's polls ask the radio soon enough; the station asks only when nobody does.
        m_lastHeard = m_form.nowMs();
    }
    if (!canAsk()) {
        m_answerDue = m_onUntil = m_offCheckAt = -1;
        setPower(Power::Unknown);
    }
    show();
}

void PowerStation::connectionChanged()
{
    m_peerAsked = false;
}

void PowerStation::ask()
{
    m_form.MSComm2.setOutput(QStringLiteral("PS;"));
    ++m_ownQuestions;
    asked();
    m_answerDue = m_form.nowMs() + kAnswerMs;
    reschedule();
}

void PowerStation::sentToRadio(const QString &cat)
{
    if (hasQuestion(cat))
        asked();
}

void PowerStation::asked()
{
    const int64_t now = m_form.nowMs();
    m_lastHeard = now;
    if (m_answerDue < 0)
        m_answerDue = now + kAnswerMs;
    reschedule();
}

QString PowerStation::answered(const QString &answer)
{
    QString rest = answer;
    for (; m_ownQuestions > 0; --m_ownQuestions) {
        const qsizetype at = rest.indexOf(QLatin1String("PS1;"));
        if (at < 0)
            break;
        rest.remove(at, 4);
    }
    m_ownQuestions = 0; // an answer that is not there is not coming
    m_answerDue = -1;
    m_onUntil = -1;
    m_lastHeard = m_form.nowMs();
    reschedule();
    if (m_form.isStation())
        setPower(Power::On);
    return rest;
}

void PowerStation::noAnswer()
{
    if (!canAsk()) {
        apply();
        return;
    }
    const int64_t now = m_form.nowMs();
    if (m_answerDue >= 0 && now >= m_answerDue) {
        m_answerDue = -1;
        setPower(Power::Off);
    }
    if (m_onUntil >= 0 && now >= m_onUntil) {
        m_onUntil = -1;
        refuse(QStringLiteral("the radio did not answer after the power-on pulse"));
    }
    const bool offCheck = m_offCheckAt >= 0 && now >= m_offCheckAt;
    if (offCheck)
        m_offCheckAt = -1;
    // After a pulse it is asked at every tick; otherwise after an off command, and when nobody
    // asked it for a while.
    if (m_onUntil >= 0 || offCheck || (m_answerDue < 0 && now - m_lastHeard >= kIdleCheckMs))
        ask();
    reschedule();
}

void PowerStation::request(const QString &message)
{
    m_peerAsked = true;
    if (message == messages::kPowerOn)
        switchOn();
    else if (message == messages::kPowerOff)
        switchOff();
    tell(messages::kPowerState + QLatin1Char(' ') + powerWord(m_power));
}

void PowerStation::switchOn()
{
    if (!m_form.isStation())
        return;
    // A radio whose power key toggles would go off by a second pulse: one that answers is left.
    if (m_power == Power::On) {
        m_form.setStatus(QStringLiteral("Radio on already"));
        return;
    }
    const QString why = m_ops.pulse ? m_ops.pulse() : QStringLiteral("no power-on line");
    if (!why.isEmpty()) {
        refuse(why);
        return;
    }
    m_form.setStatus(QStringLiteral("Radio on: power-on pulse"));
    if (!canAsk())
        return; // switched, but nothing can tell whether it came on
    const int64_t now = m_form.nowMs();
    m_onUntil = now + (m_ops.pulseMs ? m_ops.pulseMs() : 0) + kOnWaitMs;
    m_answerDue = -1;
    ask();
}

void PowerStation::switchOff()
{
    if (!m_form.isStation())
        return;
    // Cutting the power while the transmitter is keyed is how amplifiers and relays are damaged.
    if (m_ops.transmitting && m_ops.transmitting()) {
        refuse(QStringLiteral("Radio off refused: the radio is transmitting"));
        return;
    }
    if (!canAsk()) {
        refuse(QStringLiteral("Radio off refused: no VFO port to send the off command on"));
        return;
    }
    m_form.MSComm2.setOutput(m_form.poweroff);
    m_onUntil = -1;
    // The radio's last answers may still come; a question a little later settles it.
    m_offCheckAt = m_form.nowMs() + kOffCheckMs;
    reschedule();
    m_form.setStatus(QStringLiteral("Radio off: ") + m_form.poweroff + QStringLiteral(" sent to the radio"));
    qCInfo(lcPower).noquote() << QStringLiteral("radio off command sent");
}

void PowerStation::setPower(Power power)
{
    if (power == m_power)
        return;
    m_power = power;
    qCInfo(lcPower).noquote() << QStringLiteral("radio power: ") + powerWord(power);
    show();
    if (m_peerAsked)
        tell(messages::kPowerState + QLatin1Char(' ') + powerWord(power));
}

void PowerStation::refuse(const QString &why)
{
    m_form.setStatus(why);
    qCWarning(lcPower).noquote() << why;
    if (m_peerAsked)
        tell(messages::kPowerRefused + QLatin1Char(' ') + carried(why));
}

void PowerStation::tell(const QString &message)
{
    if (m_form.wskServer1.State() != platform::Socket::Connected)
        return;
    // An operator gone is told nothing: its next connection asks again.
    platform::trapQuietly(QStringLiteral("radio power report send"), [&] { m_sender.send(message); });
}

void PowerStation::show()
{
    if (!m_form.isStation())
        return;
    if (m_power == Power::Unknown)
        m_form.radioField.show(
            QStringLiteral("Radio: unknown"),
            QStringLiteral("Without a VFO port the station cannot ask the radio whether it is "
                           "on."));
    else
        m_form.radioField.show(QStringLiteral("Radio: ") + powerWord(m_power),
                               QStringLiteral("The radio answers CAT while it is on."));
}

} // namespace cat
