#pragma once

#include "form/catview.h"

namespace securelink {
class LinkSender;
}

namespace cat {

// `PollTimer`: the operator asks the radio for its state at a fixed rate.
class Polling {
public:
    Polling(const form::CatView &form, securelink::LinkSender &sender) : m_form(form), m_sender(sender) {}

    void PollTimer_Timer();

private:
    form::CatView m_form;
    securelink::LinkSender &m_sender;
};

} // namespace cat
