#pragma once

namespace app {
class frmQuenlar;
}
namespace platform {
class KeyState;
}
namespace securelink {
class LinkSender;
}

namespace cat {

// `tmrKeycheck`: every 5 ms the shuttle controller's function keys F13..F24 are scanned and the
// one newly pressed becomes a CAT command for the station.
class ShuttleKeys {
public:
    ShuttleKeys(app::frmQuenlar &form, securelink::LinkSender &sender, platform::KeyState &keys)
        : m_form(form), m_sender(sender), m_keys(keys)
    {
    }

    void tmrKeycheck_Timer();

private:
    app::frmQuenlar &m_form;
    securelink::LinkSender &m_sender;
    platform::KeyState &m_keys;
};

}  // namespace cat
