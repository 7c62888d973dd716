/*
 * Drives the operator's periodic poll of the radio. apply() sets the timer's interval from
 * polltime and enables it only while wanted() holds: poll switched on, not the station, link
 * connected. Each tick sends kPoll to the station.
 */
#include "cat/polling.h"

#include "form/catview.h"
#include "link/linksender.h"
#include "link/messages.h"
#include "platform/timer.h"

namespace cat {

namespace messages = link::messages;

Polling::Polling(const form::CatView &form, link::LinkSender &sender)
    : m_form(form), m_sender(sender), m_timer(form.createTimer())
{
    m_timer->setOnTick([this] { PollTimer_Timer(); });
}

Polling::~Polling() = default;

bool Polling::wanted() const
{
    return m_form.poll && !m_form.isStation() && m_form.wskServer1.State() == platform::Socket::Connected;
}

void Polling::stop()
{
    m_timer->setEnabled(false);
}

void Polling::apply()
{
    m_timer->setInterval(m_form.polltime);
    const bool on = wanted();
    if (m_timer->enabled() != on)
        m_timer->setEnabled(on);
}

void Polling::PollTimer_Timer()
{
    m_form.trap(QStringLiteral("PollTimer_Timer"), [&] {
        // The tick checks the role and the link again, since either can change between apply()
        // calls while the timer runs.
        if (!m_form.isOperator() || m_form.wskServer1.State() != platform::Socket::Connected)
            return;
        m_sender.send(messages::kPoll);
        m_form.setRoutineStatus(QStringLiteral("IF;FB; sent to station"));
    });
}

} // namespace cat
