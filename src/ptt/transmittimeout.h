#pragma once

namespace form {
class frmQuenlar;
}

namespace ptt {

// `Timer1`: releases a radio whose PTT release never came, and tells the operator whose
// footswitch has been down too long.
class TransmitTimeout {
public:
    explicit TransmitTimeout(form::frmQuenlar &form) : m_form(form) {}

    void Timer1_Timer();

private:
    form::frmQuenlar &m_form;
};

}  // namespace ptt
