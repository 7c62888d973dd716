#include "link/heartbeat.h"

#include "form/linkview.h"
#include "link/framing.h"
#include "platform/timer.h"

namespace link {

using namespace form::colour;

namespace {

// The heartbeat as the link carries it: plain text, or inside the authenticated link a frame
// (none for an empty text, which would be no frame).
void sendHeartbeat(const form::LinkView &form)
{
    auto &socket = form.wskServer1;
    if (!socket.Secure())
        socket.SendData(form.hbmsg);
    else if (!form.hbmsg.isEmpty())
        socket.SendData(frame(form.hbmsg.left(kMaxFrame)));
}

} // namespace

Heartbeat::Heartbeat(const form::LinkView &form, std::function<void()> onSilent)
    : m_form(form), m_onSilent(std::move(onSilent)), m_send(form.createTimer()), m_check(form.createTimer())
{
    m_send->setOnTick([this] { tmrHBTx_Timer(); });
    m_check->setOnTick([this] { tmrHBRx_Timer(); });
}

Heartbeat::~Heartbeat() = default;

void Heartbeat::start(bool sends)
{
    m_form.hbcount = 0; // a new link is never judged by the count the last one left
    m_send->setInterval(m_form.hbtxint);
    m_check->setInterval(m_form.hbrxint);
    m_send->setEnabled(sends);
    m_check->setEnabled(false);
    m_check->setEnabled(true);
}

void Heartbeat::stop()
{
    m_send->setEnabled(false);
    m_check->setEnabled(false);
    m_form.shpHB.setFillColor(form::colour::kButtonFace);
}

void Heartbeat::tmrHBTx_Timer()
{
    // A send that fails (the link just went) is not worth a report: the check will tell.
    platform::trapQuietly(QStringLiteral("heartbeat send"), [&] { sendHeartbeat(m_form); });
}

void Heartbeat::tmrHBRx_Timer()
{
    m_form.trap(QStringLiteral("tmrHBRx_Timer"), [&] {
        if (m_form.hbcount <= m_form.hbmaximum) {
            m_form.shpHB.setFillColor(kYellow);
            if (m_form.hbcount == INT16_MAX)
                platform::throwOverflow();
            ++m_form.hbcount;
            return;
        }
        if (m_onSilent)
            m_onSilent();
    });
}

void Heartbeat::received()
{
    m_form.hbcount = 0;
    m_check->setEnabled(false);
    m_check->setEnabled(true);
    m_form.shpHB.setFillColor(kGreen);
    if (m_form.isServer())
        sendHeartbeat(m_form);
}

} // namespace link
