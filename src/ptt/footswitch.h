#pragma once

namespace form {
class frmQuenlar;
class PortMenus;
}  // namespace app

namespace securelink {
class LinkSender;
}

namespace ptt {

// The footswitch on DSR of the FS port: each edge starts its debounce timer, whose tick sends
// "PTTON" or "PTTOFF"; and the three options of the PTT chain.
class Footswitch {
public:
    Footswitch(form::frmQuenlar &form, securelink::LinkSender &sender, form::PortMenus &ports);

    void MSComm1_OnComm();
    void DebounceTimerKey_Timer();
    void DebounceTimerDekey_Timer();

    void mnuFSEnabled_Click();
    void mnuDTRPTT_Click();
    void mnuRTSPTT_Click();

private:
    form::frmQuenlar &m_form;
    securelink::LinkSender &m_sender;
    form::PortMenus &m_ports;
};

}  // namespace ptt
