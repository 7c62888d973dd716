#pragma once

#include "form/pttview.h"

namespace form {
class PortMenus;
} // namespace form

namespace ptt {

class OperatorPtt;

// The footswitch on DSR of the FS port: each edge starts its debounce timer, whose tick presses
// or releases the operator's PTT; and the three options of the PTT chain.
class Footswitch {
public:
    Footswitch(const form::PttView &form, OperatorPtt &ptt, form::PortMenus &ports);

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
};

} // namespace ptt
