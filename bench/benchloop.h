#pragma once

#include <QCoreApplication>
#include <QElapsedTimer>

#include <functional>

// One pass of the event loop at a time, so the clock stops right after the handler that did it,
// before whatever the loop would run next (the operator's idle sealing shares this thread).
inline bool pumpUntil(const std::function<bool()> &done, int ms = 5000)
{
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > ms)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    }
    return true;
}
