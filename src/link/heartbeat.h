#pragma once

#include "form/linkview.h"

#include <QString>

#include <functional>

namespace link {

// The heartbeat: the client sends `hbmsg` every `hbtxint` ms, the server echoes it, and each
// end declares the link down after `hbmaximum` + 1 silent checks of `tmrHBRx`.
class Heartbeat {
public:
    // onLinkEnd: what every end of the link leads to elsewhere (the station's release).
    Heartbeat(const form::LinkView &form, std::function<void()> onLinkEnd)
        : m_form(form), m_onLinkEnd(std::move(onLinkEnd))
    {
    }

    // A Network Client that tries again after an end tells its own line for a silent link.
    struct ClientEnd {
        std::function<bool()> retrying;
        std::function<void(const QString &cause)> lost;
    };
    void setClientEnd(ClientEnd clientEnd) { m_clientEnd = std::move(clientEnd); }

    void tmrHBTx_Timer();
    void tmrHBRx_Timer();
    // A heartbeat arrived: count from zero, restart the check, lamp green, the server echoes.
    void received();

private:
    form::LinkView m_form;
    std::function<void()> m_onLinkEnd;
    ClientEnd m_clientEnd;
};

} // namespace link
