#pragma once

#include "form/pttview.h"

namespace ptt {

class OperatorPtt;
class StationKeying;

// `Timer1`: releases a radio whose PTT release never came, and tells the operator whose
// footswitch has been down too long, whose hold it ends.
class TransmitTimeout {
public:
    TransmitTimeout(const form::PttView &form, StationKeying &keying, OperatorPtt &ptt)
        : m_form(form), m_keying(keying), m_ptt(ptt)
    {
    }

    void Timer1_Timer();

private:
    form::PttView m_form;
    StationKeying &m_keying;
    OperatorPtt &m_ptt;
};

} // namespace ptt
