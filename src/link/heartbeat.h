#pragma once

#include "form/linkview.h"

#include <QString>

#include <functional>
#include <memory>

namespace platform {
class Timer;
}

namespace link {

// The heartbeat: the client sends `hbmsg` every `hbtxint` ms, the server echoes it, and each
// end declares the link down after `hbmaximum` + 1 silent checks. It owns both its timers; the
// link control starts and stops them through here.
class Heartbeat {
public:
    // onSilent: the other end was silent for too long; the link's end is the link control's.
    Heartbeat(const form::LinkView &form, std::function<void()> onSilent);
    ~Heartbeat();
    Heartbeat(const Heartbeat &) = delete;
    Heartbeat &operator=(const Heartbeat &) = delete;

    // A new connection: the count from zero, the checks started, and the sends too at a client.
    void start(bool sends);
    // Both timers off and the lamp back to neutral.
    void stop();
    // For those who show them, and the tests.
    const platform::Timer &sendTimer() const { return *m_send; }
    const platform::Timer &checkTimer() const { return *m_check; }

    void tmrHBTx_Timer();
    void tmrHBRx_Timer();
    // A heartbeat arrived: count from zero, restart the check, lamp green, the server echoes.
    void received();

private:
    form::LinkView m_form;
    std::function<void()> m_onSilent;
    std::unique_ptr<platform::Timer> m_send, m_check;
};

} // namespace link
