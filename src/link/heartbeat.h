#pragma once

#include "form/linkview.h"

#include <QString>

#include <functional>

namespace link {

// The heartbeat: the client sends `hbmsg` every `hbtxint` ms, the server echoes it, and each
// end declares the link down after `hbmaximum` + 1 silent checks of `tmrHBRx`.
class Heartbeat {
public:
    // onSilent: the other end was silent for too long; the link's end is the link control's.
    Heartbeat(const form::LinkView &form, std::function<void()> onSilent)
        : m_form(form), m_onSilent(std::move(onSilent))
    {
    }

    void tmrHBTx_Timer();
    void tmrHBRx_Timer();
    // A heartbeat arrived: count from zero, restart the check, lamp green, the server echoes.
    void received();

private:
    form::LinkView m_form;
    std::function<void()> m_onSilent;
};

} // namespace link
