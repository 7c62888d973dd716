#pragma once

#include "form/catview.h"

#include <memory>

namespace platform {
class Timer;
}
namespace link {
class LinkSender;
}

namespace cat {

// The operator asks the radio for its state at a fixed rate. Polling owns its timer: it runs
// while the switch "poll" is on at the Remote Operator and the link is up.
class Polling {
public:
    Polling(const form::CatView &form, link::LinkSender &sender);
    ~Polling();
    Polling(const Polling &) = delete;
    Polling &operator=(const Polling &) = delete;

    // The link ended.
    void stop();
    // After start-up, a menu or a new connection: the interval is `polltime`, and polling runs as
    // the switch, the role and the link now say; a running poll is not restarted by an unchanged one.
    void apply();
    // For those who show it, and the tests.
    const platform::Timer &timer() const { return *m_timer; }

    void PollTimer_Timer();

private:
    bool wanted() const;

    form::CatView m_form;
    link::LinkSender &m_sender;
    std::unique_ptr<platform::Timer> m_timer;
};

} // namespace cat
