#include "ptt/deadman.h"

#include "form/pttview.h"
#include "link/linksender.h"
#include "link/messages.h"
#include "ptt/stationkeying.h"

namespace ptt {

namespace messages = link::messages;

DeadMan::DeadMan(const form::PttView &form, StationKeying &keying, link::LinkSender &sender)
    : m_form(form), m_keying(keying), m_sender(sender), m_limit(form.createTimer())
{
    m_limit->setOnTick([this] { expired(); });
}

DeadMan::~DeadMan() = default;

bool DeadMan::enabled() const
{
    return m_form.isStation() && m_form.pttkeepalive.count() > 0 && m_form.pttdeadman.count() > 0;
}

void DeadMan::keepAliveArrived()
{
    if (!enabled())
        return;
    m_seen = true;
    if (m_keyed)
        watch();
}

void DeadMan::pttOnArrived()
{
    m_keyed = true;
    if (m_seen && enabled())
        watch();
}

void DeadMan::pttOffArrived()
{
    m_keyed = false;
    m_limit->setEnabled(false);
}

void DeadMan::reset()
{
    m_seen = false;
    m_keyed = false;
    m_limit->setEnabled(false);
}

void DeadMan::watch()
{
    // Restarted by each arrival: the limit counts from the last one.
    m_limit->setEnabled(false);
    m_limit->setInterval(m_form.pttdeadman);
    m_limit->setEnabled(true);
}

void DeadMan::expired()
{
    m_limit->setEnabled(false);
    const bool wasKeyed = m_keyed;
    m_keyed = false;
    // The transmit timeout may have dropped the line already: then there is nothing to release.
    if (!wasKeyed || !m_keying.keyed())
        return;
    m_form.trap(QStringLiteral("dead-man"), [&] { m_keying.RadioUnkey(true, Ending::DeadMan); });
    if (m_keying.keyed())
        return; // the refused release is told, and tried again until it takes
    m_form.setStatus(QStringLiteral("PTT released: no keep-alive for %1 ms").arg(m_form.pttdeadman.count()));
    // The operator may be gone for good: a notice that cannot go is not worth a report.
    platform::trapQuietly(QStringLiteral("dead-man notice send"),
                          [&] { m_sender.send(messages::kDeadManRelease); });
}

} // namespace ptt
