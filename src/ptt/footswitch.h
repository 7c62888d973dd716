#pragma once

#include "form/pttview.h"

#include <memory>

namespace form {
class PortMenus;
} // namespace form
namespace platform {
class Timer;
}

namespace ptt {

class OperatorPtt;

// The footswitch on DSR of the FS port: each edge starts its debounce timer, whose tick presses
// or releases the operator's PTT; and the three options of the PTT chain. Its state is known only
// while its port is open and DSR has been seen down since the port opened: a footswitch found
// pressed keys nothing until released and pressed again, and one whose port is lost is released.
class Footswitch {
public:
    Footswitch(const form::PttView &form, OperatorPtt &ptt, form::PortMenus &ports);
    ~Footswitch();
    Footswitch(const Footswitch &) = delete;
    Footswitch &operator=(const Footswitch &) = delete;

    // The FS port has opened (at start-up, by its menu, or coming back after a loss).
    void portOpened();
    // The FS port is gone: what the footswitch held is released at once.
    void portLost();

    // For those who show them, and the tests.
    const platform::Timer &keyDebounce() const { return *m_key; }
    const platform::Timer &dekeyDebounce() const { return *m_dekey; }

    void MSComm1_OnComm();
    void DebounceTimerKey_Timer();
    void DebounceTimerDekey_Timer();

    void mnuFSEnabled_Click();
    void mnuDTRPTT_Click();
    void mnuRTSPTT_Click();

private:
    form::PttView m_form;
    OperatorPtt &m_ptt;
    form::PortMenus &m_ports;
    // Each edge is acted on once it held: a press after `debouncetime`, a release after 10 ms.
    std::unique_ptr<platform::Timer> m_key, m_dekey;
    bool m_armed = false;   // DSR seen down since the port opened: a press may key
    bool m_pressed = false; // its press ticked and its release has not
};

} // namespace ptt
