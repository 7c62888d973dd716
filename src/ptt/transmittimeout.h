#pragma once

#include "form/pttview.h"

namespace ptt {

class StationKeying;

// `Timer1`: releases a radio whose PTT release never came, and tells the operator whose
// footswitch has been down too long.
class TransmitTimeout {
public:
    TransmitTimeout(const form::PttView &form, StationKeying &keying) : m_form(form), m_keying(keying) {}

    void Timer1_Timer();

private:
    form::PttView m_form;
    StationKeying &m_keying;
};

} // namespace ptt
