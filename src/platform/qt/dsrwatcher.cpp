#include "platform/qt/dsrwatcher.h"

#include "platform/qt/processsignals.h"

#include <QLoggingCategory>
#include <QMetaObject>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstring>
#include <mutex>
#include <thread>

#include <pthread.h>
#include <sys/ioctl.h>
#include <time.h>
#include <unistd.h>

// Older C library headers lack the name of a SIGEV_THREAD_ID timer's target thread.
#ifndef sigev_notify_thread_id
#define sigev_notify_thread_id _sigev_un._tid
#endif

namespace platform {

namespace {

Q_LOGGING_CATEGORY(lcSerial, "ostrel.serial", QtInfoMsg)

// Interrupts the DSR helper thread's wait in the kernel: to look at the line, or to stop.
const int kWakeSignal = wakeSignal();
constexpr int kPollMs = 2;
// After a DSR change the line is read every millisecond until it has been still this long, so
// that contact bounce around the kernel wait cannot leave the last state unseen.
constexpr int kSettleMs = 20;
// The kernel wait cannot start atomically after the last read of the line, so the helper
// thread also looks at the line this often: a change that fell in between is seen late, not lost.
constexpr long kRecheckMs = 50;
// How long closing keeps waking the helper thread before it gives up waiting for it.
constexpr int kStopTries = 2000;

// A driver without modem lines (a pseudo-terminal) answers the modem ioctls like this.
bool noModemLines(int error)
{
    return error == ENOTTY || error == EINVAL || error == ENOSYS || error == EOPNOTSUPP;
}

QString errnoText(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

void sleepMs(int ms)
{
    const timespec t{0, ms * 1000000L};
    nanosleep(&t, nullptr);
}

// Sends the wake signal to the calling thread every kRecheckMs while it exists.
class RecheckTimer {
public:
    RecheckTimer()
    {
        sigevent ev{};
        ev.sigev_notify = SIGEV_THREAD_ID;
        ev.sigev_signo = kWakeSignal;
        ev.sigev_notify_thread_id = gettid();
        if (timer_create(CLOCK_MONOTONIC, &ev, &m_timer) != 0)
            return;
        m_armed = true;
        const timespec period{0, kRecheckMs * 1000000L};
        const itimerspec every{period, period};
        timer_settime(m_timer, 0, &every, nullptr);
    }
    ~RecheckTimer()
    {
        if (m_armed)
            timer_delete(m_timer);
    }
    RecheckTimer(const RecheckTimer &) = delete;
    RecheckTimer &operator=(const RecheckTimer &) = delete;

private:
    timer_t m_timer{};
    bool m_armed = false;
};

} // namespace

// What the DSR helper thread reports to the event loop.
struct DsrWaitEvent {
    enum Kind { Changed, Unsupported, Failed } kind;
    bool dsr;
    int error;
};

// Watches DSR on a helper thread that sleeps in ioctl(TIOCMIWAIT) until the line changes, so
// an idle port costs next to no CPU and a busy event loop misses no edge, and posts every change
// it reads to the event loop. The wait has no timeout and no descriptor can wake it, so closing
// ends it with a signal sent to the thread (its handler does nothing and is installed without
// SA_RESTART); the signal is repeated until the thread has left, since one sent just before
// the thread enters the wait would be lost.
class DsrWaiter {
public:
    using Deliver = std::function<void(const DsrWaitEvent &)>;

    DsrWaiter(int fd, bool dsr, QObject *receiver, Deliver deliver) : m_shared(std::make_shared<Shared>())
    {
        m_shared->receiver = receiver;
        m_shared->deliver = std::move(deliver);
        installWakeSignal();
        m_thread = std::thread(&DsrWaiter::run, m_shared, fd, dsr);
    }

    ~DsrWaiter()
    {
        m_shared->stop = true;
        bool done = false;
        for (int i = 0; i < kStopTries && !done; ++i) {
            pthread_kill(m_thread.native_handle(), kWakeSignal);
            std::unique_lock<std::mutex> lock(m_shared->mutex);
            done =
                m_shared->cv.wait_for(lock, std::chrono::milliseconds(1), [this] { return m_shared->done; });
        }
        {
            std::lock_guard<std::mutex> lock(m_shared->mutex);
            m_shared->receiver = nullptr;
        }
        if (done) {
            m_thread.join();
        } else {
            // It holds only the shared block and never touches the descriptor once stopped.
            qCWarning(lcSerial, "the DSR watch thread did not stop; leaving it behind");
            m_thread.detach();
        }
    }

    DsrWaiter(const DsrWaiter &) = delete;
    DsrWaiter &operator=(const DsrWaiter &) = delete;

private:
    struct Shared {
        std::atomic<bool> stop{false};
        std::mutex mutex;
        std::condition_variable cv;
        bool done = false;
        QObject *receiver = nullptr;
        Deliver deliver;

        void post(const DsrWaitEvent &event)
        {
            std::lock_guard<std::mutex> lock(mutex);
            if (!receiver || stop)
                return;
            QMetaObject::invokeMethod(
                receiver, [d = deliver, event] { d(event); }, Qt::QueuedConnection);
        }
    };

    static void run(std::shared_ptr<Shared> s, int fd, bool last)
    {
        sigset_t wake;
        sigemptyset(&wake);
        sigaddset(&wake, kWakeSignal);
        pthread_sigmask(SIG_UNBLOCK, &wake, nullptr);
        const RecheckTimer recheck;

        // Following the line first also catches a change made between open and the first wait.
        bool readable = follow(*s, fd, last);
        while (readable && !s->stop) {
            const int rc = ::ioctl(fd, TIOCMIWAIT, static_cast<unsigned long>(TIOCM_DSR));
            const int error = rc == -1 ? errno : 0;
            if (s->stop)
                break;
            if (error && error != EINTR) {
                s->post(
                    {noModemLines(error) ? DsrWaitEvent::Unsupported : DsrWaitEvent::Failed, last, error});
                break;
            }
            // Woken by a change, or by the recheck, which finds a change made just before the
            // wait began: the kernel only wakes for changes after that moment.
            int bits = 0;
            if (const int readError = readModemLines(fd, &bits)) {
                s->post({DsrWaitEvent::Failed, last, readError});
                break;
            }
            if (rc == 0 || ((bits & TIOCM_DSR) != 0) != last)
                readable = follow(*s, fd, last);
        }
        std::lock_guard<std::mutex> lock(s->mutex);
        s->done = true;
        s->cv.notify_all();
    }

    // Reads the line every millisecond, posting each change, until it has been still for
    // kSettleMs. False when the line can no longer be read.
    static bool follow(Shared &s, int fd, bool &last)
    {
        for (int still = 0; still < kSettleMs && !s.stop; ++still) {
            int bits = 0;
            if (const int error = readModemLines(fd, &bits)) {
                s.post({DsrWaitEvent::Failed, last, error});
                return false;
            }
            const bool dsr = (bits & TIOCM_DSR) != 0;
            if (dsr != last) {
                last = dsr;
                still = 0;
                s.post({DsrWaitEvent::Changed, dsr, 0});
            }
            sleepMs(1);
        }
        return true;
    }

    std::shared_ptr<Shared> m_shared;
    std::thread m_thread;
};

int readModemLines(int fd, int *bits)
{
    return ::ioctl(fd, TIOCMGET, bits) == -1 ? errno : 0;
}

DsrWatcher::DsrWatcher(Mode mode, Changed changed, Failed failed)
    : m_mode(mode), m_changed(std::move(changed)), m_failed(std::move(failed))
{
    m_poll.setTimerType(Qt::PreciseTimer);
    m_poll.setInterval(kPollMs);
    connect(&m_poll, &QTimer::timeout, this, &DsrWatcher::pollDsr);
}

DsrWatcher::~DsrWatcher()
{
    stop();
}

void DsrWatcher::start(int fd, const QString &path)
{
    m_fd = fd;
    m_path = path;
    int bits = 0;
    if (const int error = readModemLines(fd, &bits)) {
        qCDebug(lcSerial, "no DSR on %s: %s", qUtf8Printable(m_path), qUtf8Printable(errnoText(error)));
        return;
    }
    const bool dsr = (bits & TIOCM_DSR) != 0;
    if (m_mode == Mode::Poll) {
        m_polledDsr = dsr;
        m_poll.start();
        return;
    }
    const quint64 generation = m_generation;
    m_waiter = std::make_unique<DsrWaiter>(
        fd, dsr, this, [this, generation](const DsrWaitEvent &e) { onWaitEvent(generation, e); });
}

void DsrWatcher::stop()
{
    m_waiter.reset();
    m_poll.stop();
    ++m_generation;
}

void DsrWatcher::onWaitEvent(quint64 generation, const DsrWaitEvent &event)
{
    if (generation != m_generation)
        return;
    switch (event.kind) {
    case DsrWaitEvent::Changed:
        m_changed(event.dsr);
        break;
    case DsrWaitEvent::Unsupported:
        // Some drivers cannot wait for a line change; reading it often is the fallback.
        qCDebug(lcSerial, "%s cannot wait for DSR changes (%s): polling every %d ms", qUtf8Printable(m_path),
                qUtf8Printable(errnoText(event.error)), kPollMs);
        m_waiter.reset();
        m_polledDsr = event.dsr;
        m_poll.start();
        break;
    case DsrWaitEvent::Failed:
        m_failed(event.error);
        break;
    }
}

void DsrWatcher::pollDsr()
{
    int bits = 0;
    if (const int error = readModemLines(m_fd, &bits)) {
        m_poll.stop();
        if (!noModemLines(error))
            m_failed(error);
        return;
    }
    const bool dsr = (bits & TIOCM_DSR) != 0;
    if (dsr == m_polledDsr)
        return;
    m_polledDsr = dsr;
    m_changed(dsr);
}

} // namespace platform
