#include "link/linkecho.h"

#include "link/framing.h"
#include "platform/runtimeerror.h"
#include "platform/socket.h"
#include "platform/timer.h"

namespace link {

LinkEcho::LinkEcho(const form::LinkView &form) : m_form(form), m_timer(form.createTimer())
{
    m_timer->setOnTick([this] { probe(); });
    reset();
}

LinkEcho::~LinkEcho() = default;

void LinkEcho::reset()
{
    m_sentAt = -1;
    m_roundTripMs = -1;
    m_timer->setEnabled(false);
    m_timer->setInterval(kFirstMs);
    m_timer->setEnabled(true);
}

int64_t LinkEcho::waitingMs() const
{
    return m_sentAt < 0 ? 0 : m_form.nowMs() - m_sentAt;
}

bool LinkEcho::send(const QString &text)
{
    auto &socket = m_form.wskServer1;
    if (socket.State() != platform::Socket::Connected || !socket.Secure())
        return false;
    bool sent = false;
    // A send that fails means the link just went: its own events tell that.
    platform::trapQuietly(QStringLiteral("link echo send"), [&] {
        socket.SendData(frame(text));
        sent = true;
    });
    return sent;
}

void LinkEcho::probe()
{
    m_timer->setInterval(kIntervalMs);
    // One probe at a time: a late answer is never taken for a later probe's.
    if (m_sentAt >= 0)
        return;
    ++m_sequence;
    if (send(kAsk + QString::number(m_sequence)))
        m_sentAt = m_form.nowMs();
}

bool LinkEcho::take(const QString &message)
{
    if (message.startsWith(kAsk)) {
        send(kAnswer + message.mid(kAsk.size()));
        return true;
    }
    if (!message.startsWith(kAnswer))
        return false;
    if (m_sentAt >= 0 && message.mid(kAnswer.size()) == QString::number(m_sequence)) {
        m_roundTripMs = m_form.nowMs() - m_sentAt;
        m_sentAt = -1;
    }
    return true;
}

} // namespace link
