#include "cat/polling.h"

#include "form/catview.h"
#include "link/linksender.h"
#include "link/messages.h"

namespace cat {

namespace messages = securelink::messages;

void Polling::PollTimer_Timer()
{
    m_form.trap(QStringLiteral("PollTimer_Timer"), [&] {
        if (!m_form.isOperator() || m_form.wskServer1.State() != platform::Socket::Connected)
            return;
        m_sender.send(messages::kPoll);
        m_form.setStatus(QStringLiteral("IF;FB; sent to station"));
    });
}

} // namespace cat
