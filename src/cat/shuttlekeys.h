#pragma once

#include "form/catview.h"

#include <memory>

namespace platform {
class KeyState;
class Timer;
} // namespace platform
namespace link {
class LinkSender;
}

namespace cat {

// `tmrKeycheck`: every 5 ms the shuttle controller's function keys F13..F24 are scanned and the
// one newly pressed becomes a CAT command for the station. Where the key state tells of each
// press, the timer rests after a scan until the next press: a scan with no press since the last
// one finds nothing, and 200 idle wake-ups a second would cost more than everything else at rest.
class ShuttleKeys {
public:
    ShuttleKeys(const form::CatView &form, link::LinkSender &sender, platform::KeyState &keys);
    ~ShuttleKeys();

    ShuttleKeys(const ShuttleKeys &) = delete;
    ShuttleKeys &operator=(const ShuttleKeys &) = delete;

    // After start-up and a menu: the scan runs at the Remote Operator only.
    void apply();
    // For those who show it, and the tests.
    const platform::Timer &timer() const { return *m_timer; }

    void tmrKeycheck_Timer();

private:
    void scan();

    form::CatView m_form;
    link::LinkSender &m_sender;
    platform::KeyState &m_keys;
    std::unique_ptr<platform::Timer> m_timer;
    bool m_pressesTold = false;
    bool m_pressSinceScan = false;
};

} // namespace cat
