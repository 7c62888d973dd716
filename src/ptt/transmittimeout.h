#pragma once

#include "form/pttview.h"

#include <memory>

namespace platform {
class Timer;
}

namespace ptt {

class OperatorPtt;
class StationKeying;

// The transmit timeout: releases a radio whose PTT release never came, and tells the operator
// whose footswitch has been down too long, whose hold it ends. It owns its timer; keying arms and
// stops it through here.
class TransmitTimeout {
public:
    explicit TransmitTimeout(const form::PttView &form);
    ~TransmitTimeout();
    TransmitTimeout(const TransmitTimeout &) = delete;
    TransmitTimeout &operator=(const TransmitTimeout &) = delete;

    // What its tick releases, once both are built (they arm it).
    void attach(StationKeying &keying, OperatorPtt &ptt);

    // Counts the setting `timeout` from now; a timeout of 0 never fires.
    void arm();
    void stop();
    bool running() const;
    // For those who show it, and the tests.
    const platform::Timer &timer() const { return *m_timer; }

    void Timer1_Timer();

private:
    form::PttView m_form;
    std::unique_ptr<platform::Timer> m_timer;
    StationKeying *m_keying = nullptr;
    OperatorPtt *m_ptt = nullptr;
};

} // namespace ptt
