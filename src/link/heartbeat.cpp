#include "link/heartbeat.h"

#include "form/linkview.h"
#include "link/framing.h"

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
    m_form.tmrHBRx->setEnabled(false);
    m_form.tmrHBRx->setEnabled(true);
    m_form.shpHB.setFillColor(kGreen);
    if (m_form.isServer())
        sendHeartbeat(m_form);
}

} // namespace link
