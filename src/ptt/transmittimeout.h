#pragma once

namespace form {
class frmQuenlar;
}

namespace ptt {

class StationKeying;

// `Timer1`: releases a radio whose PTT release never came, and tells the operator whose
// footswitch has been down too long.
class TransmitTimeout {
public:
    TransmitTimeout(form::frmQuenlar &form, StationKeying &keying) : m_form(form), m_keying(keying) {}

    void Timer1_Timer();

private:
    form::frmQuenlar &m_form;
    StationKeying &m_keying;
};

} // namespace ptt
