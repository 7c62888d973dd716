#pragma once

#include "form/pttview.h"

namespace ptt {

class PttHold;

// The operator's press and release of the station's PTT as the footswitch makes them: "PTTON"
// or "PTTOFF" over the link with the transmit timeout, the status text, the DSR lamp and the
// icon. Other PTT sources that must act exactly like the footswitch go through here too.
class OperatorPtt {
public:
    OperatorPtt(const form::PttView &form, PttHold &hold) : m_form(form), m_hold(hold) {}

    // Without the link only the lamp and icon change. Throws what the link sender throws.
    void press();
    void release();
    // "PTTON" went out last and neither the transmit timeout nor the link's end came since.
    bool keyed() const;
    // The station releases its radio when the link ends: nothing is keyed any more.
    void linkEnded() { m_keyed = false; }

private:
    form::PttView m_form;
    PttHold &m_hold;
    bool m_keyed = false;
};

} // namespace ptt
