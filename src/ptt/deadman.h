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

class StationKeying;

// The station's dead-man. Once the operator of this connection has sent a keep-alive, a radio
// keyed by its "PTTON" is released when neither a keep-alive nor "PTTON" has come for
// `pttdeadman` ms; the operator is told. An operator that never sends keep-alives keeps the radio
// keyed until its "PTTOFF", the transmit timeout or the link's end, as always.
class DeadMan {
public:
    DeadMan(const form::PttView &form, StationKeying &keying, securelink::LinkSender &sender);
    ~DeadMan();
    DeadMan(const DeadMan &) = delete;
    DeadMan &operator=(const DeadMan &) = delete;

    // What arrived from the link, at a station that keys the radio.
    void keepAliveArrived();
    void pttOnArrived();
    void pttOffArrived();
    // A new connection, or the end of one: no keep-alive seen, nothing watched.
    void reset();

    // A keep-alive came on this connection: a silent "PTTON" is released.
    bool armed() const { return m_seen; }

private:
    bool enabled() const;
    void watch();
    void expired();

    form::PttView m_form;
    StationKeying &m_keying;
    securelink::LinkSender &m_sender;
    bool m_seen = false;
    bool m_keyed = false; // by the link's "PTTON", not released by its "PTTOFF" since
    std::unique_ptr<platform::Timer> m_limit;
};

} // namespace ptt
