#include "platform/qt/qtclock.h"

#include <QObject>
#include <QTimer>

namespace platform {

namespace {

// A program timer on QTimer; precise, since debounce and key polling run at a few milliseconds.
class QtTimer : public Timer {
public:
    QtTimer()
    {
        m_timer.setTimerType(Qt::PreciseTimer);
        QObject::connect(&m_timer, &QTimer::timeout, &m_timer, [this] { tick(); });
    }

protected:
    void reschedule() override
    {
        // start() on an active QTimer restarts it, as a new interval or off-and-on must.
        if (running())
            m_timer.start(interval());
        else
            m_timer.stop();
    }

private:
    QTimer m_timer;
};

} // namespace

std::unique_ptr<Timer> QtClock::createTimer()
{
    return std::make_unique<QtTimer>();
}

} // namespace platform
