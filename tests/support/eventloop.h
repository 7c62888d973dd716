#pragma once

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QTimer>

#include <functional>

namespace fakes {

// Runs the event loop until done() holds or ms have passed; false on time-out.
inline bool waitFor(const std::function<bool()> &done, int ms = 5000)
{
    QTimer wake;  // bounds every wait for events, so the deadline is always seen
    wake.start(5);
    const QDeadlineTimer deadline(ms);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    return true;
}

// Lets the event loop run for ms.
inline void settle(int ms = 20)
{
    waitFor([] { return false; }, ms);
}

}  // namespace fakes
