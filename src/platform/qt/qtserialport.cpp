#include "platform/qt/qtserialport.h"

#include "platform/qt/serialopenfailure.h"
#include "platform/runtimeerror.h"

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

constexpr long kInvalidPropertyValue = 380;

// Interrupts the DSR helper thread's wait in the kernel: to look at the line, or to stop.
const int kWakeSignal = SIGUSR2;
constexpr qint64 kReadBufferSize = 64 * 1024;
constexpr int kPollMs = 2;
// After a DSR change the line is read every millisecond until it has been still this long, so
// that contact bounce around the kernel wait cannot leave the last state unseen.
constexpr int kSettleMs = 20;
// The kernel wait cannot start atomically after the last read of the line, so the helper
// thread also looks at the line this often: a change that fell in between is seen late, not lost.
constexpr long kRecheckMs = 50;
// How long closing keeps waking the helper thread before it gives up waiting for it.
constexpr int kStopTries = 2000;

struct LineSettings {
    qint32 baudRate;
    QSerialPort::Parity parity;
    QSerialPort::DataBits dataBits;
    QSerialPort::StopBits stopBits;
};

[[noreturn]] void throwError(long number, const char *description)
{
    throw RuntimeError(number, QString::fromLatin1(description));
}

// "9600,N,8,1": baud, parity N/E/O/M/S, data bits 5 to 8, stop bits 1, 1.5 or 2.
std::optional<LineSettings> parseSettings(const QString &text)
{
    const QStringList f = text.split(QLatin1Char(','));
    if (f.size() != 4)
        return std::nullopt;
    LineSettings s{};

    const QString &baud = f[0];
    if (baud.isEmpty() || baud.size() > 9)
        return std::nullopt;
    for (QChar c : baud)
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return std::nullopt;
    s.baudRate = baud.toInt();
    if (s.baudRate <= 0)
        return std::nullopt;

    const QString parity = f[1].toUpper();
    if (parity == QLatin1String("N"))
        s.parity = QSerialPort::NoParity;
    else if (parity == QLatin1String("E"))
        s.parity = QSerialPort::EvenParity;
    else if (parity == QLatin1String("O"))
        s.parity = QSerialPort::OddParity;
    else if (parity == QLatin1String("M"))
        s.parity = QSerialPort::MarkParity;
    else if (parity == QLatin1String("S"))
        s.parity = QSerialPort::SpaceParity;
    else
        return std::nullopt;

    if (f[2] == QLatin1String("5"))
        s.dataBits = QSerialPort::Data5;
    else if (f[2] == QLatin1String("6"))
        s.dataBits = QSerialPort::Data6;
    else if (f[2] == QLatin1String("7"))
        s.dataBits = QSerialPort::Data7;
    else if (f[2] == QLatin1String("8"))
        s.dataBits = QSerialPort::Data8;
    else
        return std::nullopt;

    if (f[3] == QLatin1String("1"))
        s.stopBits = QSerialPort::OneStop;
    else if (f[3] == QLatin1String("1.5"))
        s.stopBits = QSerialPort::OneAndHalfStop;
    else if (f[3] == QLatin1String("2"))
        s.stopBits = QSerialPort::TwoStop;
    else
        return std::nullopt;
    return s;
}

bool applySettings(QSerialPort &port, const LineSettings &s)
{
    // Each setter takes effect at once on an open port and is remembered for the next open.
    bool ok = port.setBaudRate(s.baudRate);
    ok = port.setParity(s.parity) && ok;
    ok = port.setDataBits(s.dataBits) && ok;
    ok = port.setStopBits(s.stopBits) && ok;
    return ok;
}

// A driver without modem lines (a pseudo-terminal) answers the modem ioctls like this.
bool noModemLines(int error)
{
    return error == ENOTTY || error == EINVAL || error == ENOSYS || error == EOPNOTSUPP;
}

int readModemLines(int fd, int *bits)
{
    return ::ioctl(fd, TIOCMGET, bits) == -1 ? errno : 0;
}

QString errnoText(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

void onWakeSignal(int) {}

void installWakeSignal()
{
    static std::once_flag once;
    std::call_once(once, [] {
        struct sigaction sa {};
        sa.sa_handler = onWakeSignal;
        sigemptyset(&sa.sa_mask);
        // No SA_RESTART: the signal must end the wait with EINTR rather than resume it.
        sa.sa_flags = 0;
        sigaction(kWakeSignal, &sa, nullptr);
    });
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

QtSerialPort::QtSerialPort(PathMap pathOf, DsrWatch watch) : m_pathOf(std::move(pathOf)), m_watch(watch)
{
    applySettings(m_port, *parseSettings(m_settings));
    m_dsrPoll.setTimerType(Qt::PreciseTimer);
    m_dsrPoll.setInterval(kPollMs);
    connect(&m_dsrPoll, &QTimer::timeout, this, &QtSerialPort::pollDsr);
    connect(&m_port, &QSerialPort::readyRead, this, &QtSerialPort::onReadyRead);
    connect(&m_port, &QSerialPort::errorOccurred, this, &QtSerialPort::onError);
}

QtSerialPort::~QtSerialPort()
{
    close();
}

void QtSerialPort::setCommPort(int16_t n)
{
    if (m_port.isOpen())
        throwError(err::kPortAlreadyOpen, "Port already open");
    if (n < 1 || n > 16)
        throwError(err::kInvalidPortNumber, "Invalid port number");
    m_commPort = n;
}

void QtSerialPort::setPortOpen(bool open)
{
    if (open)
        this->open();
    else
        close();
}

void QtSerialPort::open()
{
    if (m_port.isOpen())
        throwError(err::kPortAlreadyOpen, "Port already open");
    m_path = m_pathOf(m_commPort);
    m_port.setPortName(m_path);
    // Text nobody reads (no link to send it on) waits in the driver, not in our memory.
    m_port.setReadBufferSize(kReadBufferSize);
    if (!m_port.open(QIODevice::ReadWrite)) {
        const QSerialPort::SerialPortError error = m_port.error();
        qCWarning(lcSerial, "cannot open %s: %s", qUtf8Printable(m_path),
                  qUtf8Printable(m_port.errorString()));
        const QString qtText = m_port.errorString();
        m_port.clearError();
        // The numbers stay the program's; the text says what is wrong and what to do.
        const long number = error == QSerialPort::PermissionError || error == QSerialPort::OpenError
                                ? err::kPortAlreadyOpen
                                : err::kInvalidPortNumber;
        throw RuntimeError(number, explainOpenFailure(m_path, error, qtText).description);
    }
    // The kernel raises DTR and RTS when a tty opens. A radio keyed by either line must never
    // transmit because a port was opened, so the lines are set before anything else is done.
    m_lineFailureLogged = false;
    setLines((m_dtr ? TIOCM_DTR : 0) | (m_rts ? TIOCM_RTS : 0),
             (m_dtr ? 0 : TIOCM_DTR) | (m_rts ? 0 : TIOCM_RTS));

    ++m_session;
    m_losing = false;
    startDsrWatch();
}

void QtSerialPort::close()
{
    stopDsrWatch();
    if (m_port.isOpen())
        m_port.close();
    m_port.clearError();
    ++m_session;
}

void QtSerialPort::setLines(int raise, int drop)
{
    // Dropping first: of two changes, the one that releases a keyed radio comes first.
    const int fd = static_cast<int>(m_port.handle());
    int error = 0;
    if (drop && ::ioctl(fd, TIOCMBIC, &drop) == -1)
        error = errno;
    if (raise && ::ioctl(fd, TIOCMBIS, &raise) == -1)
        error = errno;
    // A device without modem lines still carries characters; the value is kept all the same.
    if (error && !m_lineFailureLogged) {
        m_lineFailureLogged = true;
        qCDebug(lcSerial, "cannot set DTR/RTS on %s: %s", qUtf8Printable(m_path),
                qUtf8Printable(errnoText(error)));
    }
}

void QtSerialPort::setSettings(const QString &settings)
{
    const std::optional<LineSettings> parsed = parseSettings(settings);
    if (!parsed)
        throwError(kInvalidPropertyValue, "Invalid property value");
    if (!applySettings(m_port, *parsed)) {
        qCWarning(lcSerial, "%s refuses line settings %s: %s", qUtf8Printable(m_path),
                  qUtf8Printable(settings), qUtf8Printable(m_port.errorString()));
        applySettings(m_port, *parseSettings(m_settings));
        throwError(kInvalidPropertyValue, "Invalid property value");
    }
    m_settings = settings;
}

void QtSerialPort::setDTREnable(bool on)
{
    m_dtr = on;
    if (m_port.isOpen())
        setLines(on ? TIOCM_DTR : 0, on ? 0 : TIOCM_DTR);
}

void QtSerialPort::setRTSEnable(bool on)
{
    m_rts = on;
    if (m_port.isOpen())
        setLines(on ? TIOCM_RTS : 0, on ? 0 : TIOCM_RTS);
}

void QtSerialPort::setRThreshold(int16_t n)
{
    if (n < 0)
        throwError(kInvalidPropertyValue, "Invalid property value");
    m_rThreshold = n;
}

bool QtSerialPort::DSRHolding() const
{
    if (!m_port.isOpen())
        return false;
    if (m_edgeDsr)
        return *m_edgeDsr;
    int bits = 0;
    return readModemLines(static_cast<int>(m_port.handle()), &bits) == 0 && (bits & TIOCM_DSR);
}

QString QtSerialPort::Input()
{
    if (!m_port.isOpen())
        return QString();
    return QString::fromLatin1(m_port.readAll());
}

void QtSerialPort::setOutput(const QString &data)
{
    if (!m_port.isOpen())
        throwError(err::kPortNotOpen, "The device is not open");
    // QSerialPort keeps what the device cannot take yet and sends it from the event loop.
    m_port.write(data.toLatin1());
    m_port.flush();
}

void QtSerialPort::startDsrWatch()
{
    int bits = 0;
    const int fd = static_cast<int>(m_port.handle());
    if (const int error = readModemLines(fd, &bits)) {
        qCDebug(lcSerial, "no DSR on %s: %s", qUtf8Printable(m_path), qUtf8Printable(errnoText(error)));
        return;
    }
    const bool dsr = (bits & TIOCM_DSR) != 0;
    if (m_watch == DsrWatch::Poll) {
        m_polledDsr = dsr;
        m_dsrPoll.start();
        return;
    }
    const quint64 session = m_session;
    m_waiter = std::make_unique<DsrWaiter>(
        fd, dsr, this, [this, session](const DsrWaitEvent &e) { onWaitEvent(session, e); });
}

void QtSerialPort::stopDsrWatch()
{
    m_waiter.reset();
    m_dsrPoll.stop();
}

void QtSerialPort::onWaitEvent(quint64 session, const DsrWaitEvent &event)
{
    if (session != m_session || !m_port.isOpen())
        return;
    switch (event.kind) {
    case DsrWaitEvent::Changed:
        raiseDsrChange(event.dsr);
        break;
    case DsrWaitEvent::Unsupported:
        // Some drivers cannot wait for a line change; reading it often is the fallback.
        qCDebug(lcSerial, "%s cannot wait for DSR changes (%s): polling every %d ms", qUtf8Printable(m_path),
                qUtf8Printable(errnoText(event.error)), kPollMs);
        m_waiter.reset();
        m_polledDsr = event.dsr;
        m_dsrPoll.start();
        break;
    case DsrWaitEvent::Failed:
        lose(errnoText(event.error));
        break;
    }
}

void QtSerialPort::pollDsr()
{
    int bits = 0;
    if (const int error = readModemLines(static_cast<int>(m_port.handle()), &bits)) {
        m_dsrPoll.stop();
        if (!noModemLines(error))
            lose(errnoText(error));
        return;
    }
    const bool dsr = (bits & TIOCM_DSR) != 0;
    if (dsr == m_polledDsr)
        return;
    m_polledDsr = dsr;
    raiseDsrChange(dsr);
}

void QtSerialPort::raiseDsrChange(bool dsr)
{
    // The handler reads DSRHolding and must see the state this change brought, even when the
    // line has moved on since.
    struct Restore {
        std::optional<bool> &value;
        std::optional<bool> outer;
        ~Restore() { value = outer; }
    } restore{m_edgeDsr, m_edgeDsr};
    m_edgeDsr = dsr;
    raiseOnComm();
}

void QtSerialPort::onReadyRead()
{
    if (m_rThreshold > 0 && m_port.bytesAvailable() >= m_rThreshold)
        raiseOnComm();
}

void QtSerialPort::onError(QSerialPort::SerialPortError error)
{
    // A device that went away fails every read and write; left open it would wake the event
    // loop without end. The port is closed from the event loop, never inside a caller's call.
    if (error != QSerialPort::ResourceError && error != QSerialPort::ReadError &&
        error != QSerialPort::WriteError)
        return;
    if (m_losing || !m_port.isOpen())
        return;
    m_losing = true;
    const quint64 session = m_session;
    // Qt's text may name a stale errno (a hung-up tty reads as end of file), so it goes to the
    // log and the reason says what failed.
    qCWarning(lcSerial, "%s: %s", qUtf8Printable(m_path), qUtf8Printable(m_port.errorString()));
    const QString reason = error == QSerialPort::ReadError ? QStringLiteral("reading the device failed")
                           : error == QSerialPort::WriteError
                               ? QStringLiteral("writing to the device failed")
                               : QStringLiteral("the device is no longer available");
    QMetaObject::invokeMethod(
        this,
        [this, session, reason] {
            if (session == m_session && m_port.isOpen())
                lose(reason);
        },
        Qt::QueuedConnection);
}

void QtSerialPort::lose(const QString &reason)
{
    qCWarning(lcSerial, "%s lost: %s", qUtf8Printable(m_path), qUtf8Printable(reason));
    close();
    raiseOnLost(m_path + QStringLiteral(": ") + reason);
}

} // namespace platform
