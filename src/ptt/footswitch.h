#pragma once

#include "form/pttview.h"

namespace form {
class PortMenus;
} // namespace form

namespace ptt {

class OperatorPtt;

// The footswitch on DSR of the FS port: each edge starts its debounce timer, whose tick presses
// or releases the operator's PTT; and the three options of the PTT chain. Its state is known only
// while its port is open and DSR has been seen down since the port opened: a footswitch found
// pressed keys nothing until released and pressed again, and one whose port is lost is released.
class Footswitch {
public:
    Footswitch(const form::PttView &form, OperatorPtt &ptt, form::PortMenus &ports);

    // The FS port has opened (at start-up, by its menu, or coming back after a loss).
    void portOpened();
    // The FS port is gone: what the footswitch held is released at once.
    void portLost();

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
    bool m_armed = false;   // DSR seen down since the port opened: a press may key
    bool m_pressed = false; // its press ticked and its release has not
};

} // namespace ptt
