// The null-modem library itself, from inside a process that runs under it: its lines are what
// every modem-line and two-process test stands on.

#include "modemlines/preload.h"
#include "support/require.h"
#include "testkit/pty.h"

#include <gtest/gtest.h>

#include <linux/serial.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <pthread.h>
#include <string>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

int ms(Clock::duration d)
{
    return static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(d).count());
}

void sleepMs(int n)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(n));
}

using testkit::Pty;

// Opens the slave too, by its name as a program opens its port; false when it or the pty's
// number cannot be had.
bool openBothEnds(Pty &pty)
{
    return pty.openSlave() && pty.number() >= 0;
}

int lines(int fd)
{
    int bits = 0;
    return ::ioctl(fd, TIOCMGET, &bits) == 0 ? bits : -1;
}

bool request(int fd, unsigned long what, int bits)
{
    return ::ioctl(fd, what, &bits) == 0;
}

serial_icounter_struct counts(int fd)
{
    serial_icounter_struct c{};
    EXPECT_EQ(::ioctl(fd, TIOCGICOUNT, &c), 0) << std::strerror(errno);
    return c;
}

void onWake(int) {}

// A thread asleep in TIOCMIWAIT on fd; a signal without SA_RESTART ends a wait that never does.
class Waiter {
public:
    Waiter(int fd, unsigned long mask)
    {
        m_thread = std::thread([this, fd, mask] {
            const int rc = ::ioctl(fd, TIOCMIWAIT, mask);
            m_error = rc == 0 ? 0 : errno;
            m_rc = rc;
            m_done = true;
        });
        m_started = Clock::now();
    }
    ~Waiter()
    {
        for (int i = 0; i < 1000 && !m_done; ++i) {
            ::pthread_kill(m_thread.native_handle(), SIGUSR2);
            sleepMs(1);
        }
        m_thread.join();
    }
    Waiter(const Waiter &) = delete;
    Waiter &operator=(const Waiter &) = delete;

    // Waits up to limit for the wait to end; its result then, or nothing.
    bool ended(int limitMs)
    {
        const auto deadline = Clock::now() + std::chrono::milliseconds(limitMs);
        while (!m_done && Clock::now() < deadline)
            sleepMs(1);
        if (m_done)
            m_took = Clock::now() - m_started;
        return m_done;
    }
    void interrupt() { ::pthread_kill(m_thread.native_handle(), SIGUSR2); }
    int rc() const { return m_rc; }
    int error() const { return m_error; }
    int tookMs() const { return ms(m_took); }

private:
    std::thread m_thread;
    std::atomic<bool> m_done{false};
    std::atomic<int> m_rc{1}, m_error{0};
    Clock::time_point m_started;
    Clock::duration m_took{};
};

class NullModemLibrary : public ::testing::Test {
protected:
    void SetUp() override
    {
        const std::string why = modemlines::whyNotPreloaded();
        OSTREL_REQUIRE(why.empty(), why);
        ASSERT_TRUE(openBothEnds(pty)) << "no pseudo-terminal: " << pty.error();
        struct sigaction sa {};
        sa.sa_handler = onWake;
        sigemptyset(&sa.sa_mask);
        ::sigaction(SIGUSR2, &sa, nullptr);
    }

    Pty pty;
};

// One request on one end, and what both ends read after it.
struct Step {
    const char *what;
    bool onMaster;
    unsigned long request;
    int bits;
    int slaveReads, masterReads;
};

TEST_F(NullModemLibrary, EachEndsDtrAndRtsAreTheOtherEndsDsrDcdAndCts)
{
    constexpr int kDsr = TIOCM_DSR | TIOCM_CAR;
    const Step steps[] = {
        {"both ends start with every line down", false, TIOCMBIS, 0, 0, 0},
        {"slave raises DTR", false, TIOCMBIS, TIOCM_DTR, TIOCM_DTR, kDsr},
        {"slave raises RTS", false, TIOCMBIS, TIOCM_RTS, TIOCM_DTR | TIOCM_RTS, kDsr | TIOCM_CTS},
        {"master raises DTR", true, TIOCMBIS, TIOCM_DTR, TIOCM_DTR | TIOCM_RTS | kDsr,
         TIOCM_DTR | kDsr | TIOCM_CTS},
        {"slave drops DTR alone", false, TIOCMBIC, TIOCM_DTR, TIOCM_RTS | kDsr, TIOCM_DTR | TIOCM_CTS},
        {"master sets RTS and so drops DTR", true, TIOCMSET, TIOCM_RTS, TIOCM_RTS | TIOCM_CTS,
         TIOCM_RTS | TIOCM_CTS},
        {"inputs and RI cannot be raised", true, TIOCMBIS, TIOCM_DSR | TIOCM_CTS | TIOCM_CAR | TIOCM_RI,
         TIOCM_RTS | TIOCM_CTS, TIOCM_RTS | TIOCM_CTS},
        {"slave sets nothing", false, TIOCMSET, 0, TIOCM_CTS, TIOCM_RTS},
    };
    for (const Step &s : steps) {
        SCOPED_TRACE(s.what);
        ASSERT_TRUE(request(s.onMaster ? pty.master() : pty.slave(), s.request, s.bits))
            << std::strerror(errno);
        EXPECT_EQ(lines(pty.slave()), s.slaveReads);
        EXPECT_EQ(lines(pty.master()), s.masterReads);
    }
}

TEST_F(NullModemLibrary, AnotherProcessOnTheSameEndSeesAndMovesTheSameLines)
{
    ASSERT_TRUE(request(pty.master(), TIOCMBIS, TIOCM_DTR));
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // A program of its own opening the port by name, as the one under test does.
        const int fd = ::open(pty.slavePath().c_str(), O_RDWR | O_NOCTTY);
        const bool sees = fd >= 0 && (lines(fd) & TIOCM_DSR) != 0;
        const bool raised = fd >= 0 && request(fd, TIOCMBIS, TIOCM_DTR | TIOCM_RTS);
        ::_exit(sees && raised ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << "the other process did not see DSR or set its lines";
    EXPECT_EQ(lines(pty.master()) & (TIOCM_DSR | TIOCM_CTS), TIOCM_DSR | TIOCM_CTS);
    EXPECT_EQ(lines(pty.slave()) & (TIOCM_DTR | TIOCM_RTS), TIOCM_DTR | TIOCM_RTS)
        << "lines belong to the end";
}

TEST_F(NullModemLibrary, APtyThatGetsTheNumberOfAClosedOneStartsWithItsLinesDown)
{
    // The kernel gives the lowest free number; another test may take it first, so try again.
    auto pair = std::make_unique<Pty>();
    bool reused = false;
    for (int attempt = 0; attempt < 50 && !reused; ++attempt) {
        ASSERT_TRUE(openBothEnds(*pair)) << pair->error();
        ASSERT_TRUE(request(pair->slave(), TIOCMBIS, TIOCM_DTR | TIOCM_RTS));
        ASSERT_TRUE(request(pair->master(), TIOCMBIS, TIOCM_DTR | TIOCM_RTS));
        const int number = pair->number();
        pair.reset();
        // A pty is told apart by its creation time, which the kernel keeps to a clock tick.
        sleepMs(25);
        pair = std::make_unique<Pty>();
        reused = openBothEnds(*pair) && pair->number() == number;
    }
    ASSERT_TRUE(reused) << "no pty number came round again";
    EXPECT_EQ(lines(pair->slave()), 0);
    EXPECT_EQ(lines(pair->master()), 0);
    EXPECT_EQ(counts(pair->master()).dsr, 0);
    ASSERT_TRUE(request(pair->slave(), TIOCMBIS, TIOCM_DTR));
    EXPECT_EQ(lines(pair->master()), TIOCM_DSR | TIOCM_CAR);
    EXPECT_EQ(counts(pair->master()).dsr, 1);
}

TEST_F(NullModemLibrary, TheWaitEndsOnAChangeOfAWatchedInputAndTheCountersCountIt)
{
    {
        Waiter wait(pty.master(), TIOCM_DSR);
        sleepMs(100);
        ASSERT_TRUE(request(pty.slave(), TIOCMBIS, TIOCM_RTS));
        EXPECT_FALSE(wait.ended(200)) << "CTS moved, and DSR is watched alone";
        ASSERT_TRUE(request(pty.slave(), TIOCMBIS, TIOCM_DTR));
        ASSERT_TRUE(wait.ended(2000));
        EXPECT_EQ(wait.rc(), 0) << std::strerror(wait.error());
        EXPECT_GE(wait.tookMs(), 250);
    }
    serial_icounter_struct c = counts(pty.master());
    EXPECT_EQ(c.dsr, 1);
    EXPECT_EQ(c.dcd, 1);
    EXPECT_EQ(c.cts, 1);
    EXPECT_EQ(c.rng, 0);

    // A pulse far shorter than any look at the lines still ends the wait, and counts twice.
    {
        Waiter wait(pty.master(), TIOCM_DSR | TIOCM_CTS);
        sleepMs(50);
        ASSERT_TRUE(request(pty.slave(), TIOCMBIC, TIOCM_DTR));
        ASSERT_TRUE(request(pty.slave(), TIOCMBIS, TIOCM_DTR));
        ASSERT_TRUE(wait.ended(2000));
        EXPECT_EQ(wait.rc(), 0) << std::strerror(wait.error());
    }
    EXPECT_EQ(counts(pty.master()).dsr, 3);
    EXPECT_EQ(counts(pty.slave()).dsr, 0) << "the master's DTR never moved";
}

TEST_F(NullModemLibrary, ASignalEndsTheWaitWithEintr)
{
    // The serial port ends its DSR watch this way when it closes.
    Waiter wait(pty.slave(), TIOCM_DSR);
    sleepMs(50);
    wait.interrupt();
    ASSERT_TRUE(wait.ended(1000)) << "the wait goes on after the signal";
    EXPECT_EQ(wait.rc(), -1);
    EXPECT_EQ(wait.error(), EINTR);
}

TEST_F(NullModemLibrary, EverythingElseGoesToTheKernel)
{
    // Not a pty: the kernel's answer, untouched.
    const int null = ::open("/dev/null", O_RDWR);
    ASSERT_GE(null, 0);
    int bits = 0;
    errno = 0;
    EXPECT_EQ(::ioctl(null, TIOCMGET, &bits), -1);
    EXPECT_EQ(errno, ENOTTY);
    ::close(null);

    // Another request on a pty.
    struct winsize size {};
    size.ws_row = 24;
    size.ws_col = 80;
    EXPECT_EQ(::ioctl(pty.master(), TIOCSWINSZ, &size), 0);
    struct winsize got {};
    EXPECT_EQ(::ioctl(pty.slave(), TIOCGWINSZ, &got), 0);
    EXPECT_EQ(got.ws_col, 80);

    // An emulated request that succeeds leaves errno as it was; a bad pointer is refused.
    errno = EAGAIN;
    EXPECT_NE(lines(pty.slave()), -1);
    EXPECT_EQ(errno, EAGAIN);
    EXPECT_EQ(::ioctl(pty.slave(), TIOCMGET, nullptr), -1);
    EXPECT_EQ(errno, EFAULT);
}

} // namespace
