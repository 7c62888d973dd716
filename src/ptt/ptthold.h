#pragma once

#include "form/pttview.h"
#include "link/pttlinereport.h"

#include <functional>
#include <memory>

namespace platform {
class Timer;
}
namespace link {
class LinkSender;
}

namespace ptt {

// The operator's PTT as the station holds it: from the "PTTON" sent to the "PTTOFF" sent, the
// link's end, the operator's transmit timeout or the station's dead-man release. It answers
// whether the station is keyed by this operator; only OperatorPtt presses and releases it. While
// held, a keep-alive goes out every `pttkeepalive` ms, so that the station can tell a held PTT
// from a link that stalled.
class PttHold {
public:
    PttHold(const form::PttView &form, link::LinkSender &sender);
    ~PttHold();
    PttHold(const PttHold &) = delete;
    PttHold &operator=(const PttHold &) = delete;

    // Sends "PTTON" and starts the keep-alives. Throws what the send throws; nothing is held then.
    // source: what pressed, as the station's transmission log names it; told on the
    // authenticated link only.
    void press(const char *source = nullptr);
    // Stops the keep-alives and sends "PTTOFF"; throws what the send throws.
    void release();
    // The station is keyed by this operator: "PTTON" went out last, held since, the link is up,
    // and the station has not said that its device refused the key.
    bool held() const;

    // The link ended: the station released the radio, and nothing goes out any more. True when
    // PTT was held until then.
    bool linkEnded();
    // The station says its dead-man released the radio. The source's release still sends "PTTOFF".
    // A notice sooner after a new press than a dead-man interval is the last hold's, late: the
    // station cannot have released this one yet.
    void stationReleased();
    // The station's word on its PTT line: a change its device refused, or a refused release
    // that took at last.
    void stationReported(const link::PttLineReport &report);
    // The operator's transmit timeout ran out: the keep-alives stop, so the station's dead-man
    // releases a radio that its own timeout has not; the source's release still sends "PTTOFF".
    void timedOut();
    // Told whenever the hold begins or ends: the keep-alive datagrams follow it.
    void setOnHeld(std::function<void(bool held)> onHeld) { m_onHeld = std::move(onHeld); }

private:
    void sendKeepAlive();
    void stop();

    form::PttView m_form;
    link::LinkSender &m_sender;
    bool m_held = false;
    bool m_keyRefused = false; // the station's device refused this hold's key
    int64_t m_pressedAt = 0;   // when this hold began
    bool m_heldBefore = false; // an earlier hold on this connection, whose notice may be late
    std::unique_ptr<platform::Timer> m_keepAlive;
    std::function<void(bool)> m_onHeld;
};

} // namespace ptt
