#pragma once

namespace form {
class frmQuenlar;
}
namespace link {
class LinkSender;
}

namespace cat {

// `PollTimer`: the operator asks the radio for its state at a fixed rate.
class Polling {
public:
    Polling(form::frmQuenlar &form, link::LinkSender &sender) : m_form(form), m_sender(sender) {}

    void PollTimer_Timer();

private:
    form::frmQuenlar &m_form;
    link::LinkSender &m_sender;
};

} // namespace cat
