#pragma once

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QTimer>

#include <functional>

#include <time.h>

namespace fakes {

// Runs the event loop until done() holds or ms have passed; false on time-out.
inline bool waitFor(const std::function<bool()> &done, int ms = 5000)
{
    QTimer wake; // bounds every wait for events, so the deadline is always seen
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

// Whose processor time cpuMsWhileIdle counts: the whole process, helper threads too, or the
// calling thread's alone.
enum class CpuOf { Process, Thread };

// Processor time spent while an event loop runs for ms: a loop that spins on a dead descriptor
// uses nearly all of it. It is a loop of its own, as the program's is, so deleteLater takes effect.
inline double cpuMsWhileIdle(int ms, CpuOf whose = CpuOf::Process)
{
    auto cpuMs = [whose] {
        timespec t{};
        clock_gettime(whose == CpuOf::Process ? CLOCK_PROCESS_CPUTIME_ID : CLOCK_THREAD_CPUTIME_ID, &t);
        return static_cast<double>(t.tv_sec) * 1000.0 + static_cast<double>(t.tv_nsec) / 1e6;
    };
    const double before = cpuMs();
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
    return cpuMs() - before;
}

} // namespace fakes
