#pragma once

#include "platform/timer.h"

#include <memory>

namespace platform {

// Timers on the event loop, for the running program.
class QtClock : public Clock {
public:
    std::unique_ptr<Timer> createTimer() override;
};

} // namespace platform
