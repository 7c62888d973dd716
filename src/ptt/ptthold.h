#pragma once

#include "form/pttview.h"

#include <memory>

namespace platform {
class Timer;
}
namespace securelink {
class LinkSender;
}

namespace ptt {

// The operator's PTT as the station holds it: from the "PTTON" sent to the "PTTOFF" sent, the
// link's end or the station's dead-man release. Every source at the operator keys through here
// (footswitch, button, spacebar, and a rig control client's "T 1"). While held, a keep-alive goes
// out every `pttkeepalive` ms, so that the station can tell a held PTT from a link that stalled.
class PttHold {
public:
    PttHold(const form::PttView &form, securelink::LinkSender &sender);
    ~PttHold();
    PttHold(const PttHold &) = delete;
    PttHold &operator=(const PttHold &) = delete;

    // Sends "PTTON" and starts the keep-alives. Throws what the send throws; nothing is held then.
    void press();
    // Stops the keep-alives and sends "PTTOFF"; throws what the send throws.
    void release();
    bool held() const { return m_held; }

    // The link ended: the station released the radio, and nothing goes out any more.
    void linkEnded();
    // The station says its dead-man released the radio. The source's release still sends "PTTOFF".
    void stationReleased();

private:
    void sendKeepAlive();

    form::PttView m_form;
    securelink::LinkSender &m_sender;
    bool m_held = false;
    std::unique_ptr<platform::Timer> m_keepAlive;
};

} // namespace ptt
