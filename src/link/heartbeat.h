#pragma once

namespace form {
class frmQuenlar;
}
namespace ptt {
class StationKeying;
}

namespace securelink {

class LinkControl;

// The heartbeat: the client sends `hbmsg` every `hbtxint` ms, the server echoes it, and each
// end declares the link down after `hbmaximum` + 1 silent checks of `tmrHBRx`.
class Heartbeat {
public:
    Heartbeat(form::frmQuenlar &form, LinkControl &link, ptt::StationKeying &keying)
        : m_form(form), m_link(link), m_keying(keying)
    {
    }

    void tmrHBTx_Timer();
    void tmrHBRx_Timer();
    // A heartbeat arrived: count from zero, restart the check, lamp green, the server echoes.
    void received();

private:
    form::frmQuenlar &m_form;
    LinkControl &m_link;
    ptt::StationKeying &m_keying;
};

}  // namespace securelink
