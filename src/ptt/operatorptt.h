#pragma once

#include "form/pttview.h"
#include "ptt/pttsource.h"

namespace ptt {

class PttHold;
class TransmitTimeout;

// The operator's one press and one release of the station's PTT, for every source (footswitch,
// on-screen button, spacebar, rig control client). What differs between the sources is in
// kSourceRules; whether the station is keyed by this operator is the hold's answer.
class OperatorPtt {
public:
    OperatorPtt(const form::PttView &form, PttHold &hold, TransmitTimeout &timeout)
        : m_form(form), m_hold(hold), m_timeout(timeout)
    {
    }

    // Throws what the link sender throws; the steps after the send stay undone then.
    void press(PttSource source);
    void release(PttSource source);
    // "PTTON" went out last and is still held: no release, transmit timeout, dead-man release
    // or end of the link since.
    bool keyed() const;
    // The operator's transmit timeout ran out: nothing is held any more, the keep-alives stop so
    // that the station's dead-man lets go, and a later release still sends "PTTOFF".
    void timedOut();
    // The operator role is left: a held PTT is released at the station ("PTTOFF") and the
    // transmit timeout stopped, before the new role touches the port.
    void leaveOperator();

private:
    bool linked() const;

    form::PttView m_form;
    PttHold &m_hold;
    TransmitTimeout &m_timeout;
};

} // namespace ptt
