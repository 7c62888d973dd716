#include "ptt/ptthold.h"

#include "form/pttview.h"
#include "link/linksender.h"
#include "link/messages.h"

namespace ptt {

namespace messages = link::messages;

PttHold::PttHold(const form::PttView &form, link::LinkSender &sender)
    : m_form(form), m_sender(sender), m_keepAlive(form.createTimer())
{
    m_keepAlive->setOnTick([this] { sendKeepAlive(); });
}

PttHold::~PttHold() = default;

void PttHold::press(const char *source)
{
    m_sender.send(messages::kPttOn);
    if (!m_held)
        m_pressedAt = m_form.nowMs(); // another source's press goes on with the same hold
    m_held = true;
    m_keyRefused = false;
    // Counted from this "PTTON": the transmit timeout is the station's and the source's, and a
    // keep-alive never touches it.
    m_keepAlive->setEnabled(false);
    m_keepAlive->setInterval(m_form.pttkeepalive);
    m_keepAlive->setEnabled(m_form.pttkeepalive.count() > 0);
    if (m_onHeld)
        m_onHeld(true);
    // After the press, which loses no time by it. On the seed format every text costs a key
    // derivation at both ends, and its peers may be older ones: only the authenticated link says.
    if (source && m_form.wskServer1.Secure())
        platform::trapQuietly(QStringLiteral("PTT source send"), [&] {
            m_sender.send(messages::kPttSource + QLatin1Char(' ') + QLatin1String(source));
        });
}

bool PttHold::held() const
{
    return m_held && !m_keyRefused && m_form.wskServer1.State() == platform::Socket::Connected;
}

void PttHold::stop()
{
    const bool wasHeld = m_held;
    m_heldBefore = m_heldBefore || wasHeld;
    m_held = false;
    m_keyRefused = false;
    m_keepAlive->setEnabled(false);
    if (wasHeld && m_onHeld)
        m_onHeld(false);
}

void PttHold::release()
{
    stop();
    m_sender.send(messages::kPttOff);
}

bool PttHold::linkEnded()
{
    const bool wasHeld = m_held;
    stop();
    m_heldBefore = false;
    return wasHeld;
}

void PttHold::timedOut()
{
    stop();
}

void PttHold::stationReleased()
{
    const int64_t interval = m_form.pttdeadman.count() > 0 ? m_form.pttdeadman.count() : 1000;
    if (m_held && m_heldBefore && m_form.nowMs() - m_pressedAt < interval)
        return;
    stop();
    m_form.setStatus(QStringLiteral("station released PTT: keep-alive lost"));
}

void PttHold::stationReported(const link::PttLineReport &report)
{
    using State = link::PttLineReport::State;
    m_form.setStatus(QStringLiteral("station: ") + report.text);
    // A client asking whether it transmits must not hear yes from a radio that was never keyed.
    if (m_held && report.state == State::KeyRefused)
        m_keyRefused = true;
    // A radio that may still transmit is worth more than a status line.
    if (report.state == State::ReleaseRefused)
        m_form.MsgBox(QStringLiteral("The station could not release its PTT line (%1): the radio may still "
                                     "be transmitting. The station tries again until it takes.")
                          .arg(report.text),
                      QStringLiteral("PTT Error"), platform::Dialogs::Icon::Critical);
}

void PttHold::sendKeepAlive()
{
    if (!m_form.isOperator()) {
        m_keepAlive->setEnabled(false);
        return;
    }
    // A send that fails (the link just went) is not worth a report: the link's end is told.
    platform::trapQuietly(QStringLiteral("PTT keep-alive send"),
                          [&] { m_sender.send(messages::kPttKeepAlive); });
}

} // namespace ptt
