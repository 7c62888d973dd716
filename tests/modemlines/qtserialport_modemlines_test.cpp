// The serial port's modem lines, on a pty whose master plays the far end of a null-modem cable:
// this binary runs under the null-modem library, which gives pty pairs crossed DTR/DSR and
// RTS/CTS lines.

#include "modemlines/preload.h"
#include "support/eventloop.h"
#include "support/pty.h"
#include "support/require.h"

#include "platform/qt/qtserialport.h"

#include <QElapsedTimer>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <memory>
#include <ostream>
#include <string>
#include <sys/ioctl.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>
#include <vector>

using fakes::Pty;
using fakes::settle;
using fakes::waitFor;
using platform::QtSerialPort;

namespace platform {
// Names the watch in test names and messages.
void PrintTo(QtSerialPort::DsrWatch watch, std::ostream *out)
{
    *out << (watch == QtSerialPort::DsrWatch::Wait ? "Wait" : "Poll");
}
} // namespace platform

namespace {

// The port on the pty slave, with the master playing the far end of a null-modem cable.
class QtSerialPortNullModem : public ::testing::TestWithParam<QtSerialPort::DsrWatch> {
protected:
    void SetUp() override
    {
        const std::string why = modemlines::whyNotPreloaded();
        OSTREL_REQUIRE(why.empty(), why);
        ASSERT_TRUE(pty.ok()) << "no pseudo-terminal: " << std::strerror(errno);
        ASSERT_NE(pty.modemLines(), -1) << "the null-modem library does not answer on the pty";
        m_port = std::make_unique<QtSerialPort>([this](int16_t) { return pty.devicePath(); }, watch());
        port().setCommPort(1);
        port().setOnComm([this] { dsrSeen.push_back(port().DSRHolding()); });
    }

    virtual QtSerialPort::DsrWatch watch() const { return GetParam(); }
    QtSerialPort &port() { return *m_port; }

    Pty pty;
    std::vector<bool> dsrSeen;

private:
    std::unique_ptr<QtSerialPort> m_port;
};

// The same with the helper thread that waits in the kernel.
class QtSerialPortNullModemWait : public QtSerialPortNullModem {
protected:
    QtSerialPort::DsrWatch watch() const override { return QtSerialPort::DsrWatch::Wait; }
};

TEST_F(QtSerialPortNullModemWait, AChangeHandledLateStillReadsTheStateItBrought)
{
    port().setPortOpen(true);
    settle(30);
    // The event loop is busy while the footswitch goes down and up again.
    const timespec tenMs{0, 10000000L};
    ASSERT_TRUE(pty.setDtr(true));
    nanosleep(&tenMs, nullptr);
    ASSERT_TRUE(pty.setDtr(false));
    nanosleep(&tenMs, nullptr);
    ASSERT_TRUE(waitFor([&] { return dsrSeen.size() >= 2; }, 2000));
    settle(50);
    EXPECT_EQ(dsrSeen, (std::vector<bool>{true, false}));
    EXPECT_FALSE(port().DSRHolding());
}

TEST_P(QtSerialPortNullModem, EachDsrChangeRaisesOneOnCommThatReadsTheNewState)
{
    ASSERT_TRUE(pty.setDtr(true)); // DSR up before the port opens
    port().setPortOpen(true);
    EXPECT_TRUE(port().DSRHolding());
    settle(50);
    EXPECT_TRUE(dsrSeen.empty());

    const std::vector<bool> edges{false, true, false, true, false};
    for (size_t i = 0; i < edges.size(); ++i) {
        ASSERT_TRUE(pty.setDtr(edges[i]));
        ASSERT_TRUE(waitFor([&] { return dsrSeen.size() == i + 1; }, 2000)) << "no event for edge " << i;
        settle(30);
    }
    settle(100);
    EXPECT_EQ(dsrSeen, edges);
    EXPECT_FALSE(port().DSRHolding());
}

TEST_P(QtSerialPortNullModem, TheLastEventAfterBounceShowsWhereTheLineCameToRest)
{
    port().setPortOpen(true);
    for (int round = 0; round < 5; ++round) {
        const bool rest = round % 2 == 0;
        for (bool on : {rest, !rest, rest, !rest, rest})
            ASSERT_TRUE(pty.setDtr(on));
        ASSERT_TRUE(waitFor([&] { return !dsrSeen.empty() && dsrSeen.back() == rest; }, 2000));
        settle(60);
        ASSERT_FALSE(dsrSeen.empty());
        EXPECT_EQ(dsrSeen.back(), rest) << "round " << round;
        EXPECT_EQ(port().DSRHolding(), rest);
    }
}

TEST_P(QtSerialPortNullModem, OpeningSetsDtrAndRtsAtOnceAndChangesApplyImmediately)
{
    // The kernel raises both lines when a tty opens; the library does not, so raise them first.
    {
        const int fd = ::open(pty.slavePath().c_str(), O_RDWR | O_NOCTTY);
        ASSERT_GE(fd, 0);
        int both = TIOCM_DTR | TIOCM_RTS;
        ASSERT_EQ(::ioctl(fd, TIOCMBIS, &both), 0);
        ::close(fd);
    }
    ASSERT_EQ(pty.modemLines() & (TIOCM_DSR | TIOCM_CTS), TIOCM_DSR | TIOCM_CTS);

    struct Case {
        bool dtr, rts;
    };
    for (const Case c : {Case{false, false}, Case{true, false}, Case{false, true}, Case{true, true}}) {
        SCOPED_TRACE(testing::Message() << "DTR " << c.dtr << " RTS " << c.rts);
        port().setDTREnable(c.dtr);
        port().setRTSEnable(c.rts);
        port().setPortOpen(true);
        const int lines = pty.modemLines();
        EXPECT_EQ((lines & TIOCM_DSR) != 0, c.dtr);
        EXPECT_EQ((lines & TIOCM_CTS) != 0, c.rts);
        port().setPortOpen(false);
    }

    port().setPortOpen(true);
    port().setDTREnable(false);
    port().setRTSEnable(false);
    EXPECT_EQ(pty.modemLines() & (TIOCM_DSR | TIOCM_CTS), 0);
    port().setDTREnable(true);
    EXPECT_EQ(pty.modemLines() & (TIOCM_DSR | TIOCM_CTS), TIOCM_DSR);
    port().setRTSEnable(true);
    EXPECT_EQ(pty.modemLines() & (TIOCM_DSR | TIOCM_CTS), TIOCM_DSR | TIOCM_CTS);
    port().setDTREnable(false);
    EXPECT_EQ(pty.modemLines() & (TIOCM_DSR | TIOCM_CTS), TIOCM_CTS);
}

// A device that refuses a line change: the port says why, the line stays where it was, and the
// next change the device takes clears the failure.
TEST_F(QtSerialPortNullModemWait, ALineChangeTheDeviceRefusesIsReportedWithTheSystemsCause)
{
    const char *dir = std::getenv("OSTREL_NULLMODEM_DIR");
    ASSERT_TRUE(dir && *dir);
    ASSERT_GE(pty.number(), 0);
    const std::string refuse = std::string(dir) + "/pty-" + std::to_string(pty.number()) + ".refuse";
    struct Case {
        const char *written; // what the flag file holds
        int error;
    };
    port().setPortOpen(true);
    for (const Case c : {Case{"", EIO}, Case{"25", ENOTTY}}) {
        SCOPED_TRACE(std::string("flag \"") + c.written + "\"");
        ASSERT_TRUE(port().lineFailure().isEmpty());
        {
            std::ofstream flag(refuse);
            flag << c.written;
        }
        port().setDTREnable(true);
        EXPECT_EQ(port().lineFailure(), QString::fromLocal8Bit(std::strerror(c.error)));
        EXPECT_TRUE(port().DTREnable()) << "the value set is kept";
        EXPECT_EQ(pty.modemLines() & TIOCM_DSR, 0) << "a refused change moved the line";
        port().setRTSEnable(false);
        EXPECT_FALSE(port().lineFailure().isEmpty());

        ASSERT_EQ(std::remove(refuse.c_str()), 0);
        port().setRTSEnable(false);
        EXPECT_TRUE(port().lineFailure().isEmpty());
        port().setDTREnable(true);
        EXPECT_NE(pty.modemLines() & TIOCM_DSR, 0);
        port().setDTREnable(false);
    }

    // A refusal belongs to the opening it happened on.
    {
        std::ofstream flag(refuse);
    }
    port().setDTREnable(true);
    EXPECT_FALSE(port().lineFailure().isEmpty());
    port().setPortOpen(false);
    EXPECT_TRUE(port().lineFailure().isEmpty());
    std::remove(refuse.c_str());
    port().setPortOpen(true);
    EXPECT_TRUE(port().lineFailure().isEmpty());
    EXPECT_NE(pty.modemLines() & TIOCM_DSR, 0);
}

TEST_P(QtSerialPortNullModem, ClosingStopsTheWatchAtOnceAndReopeningResumesIt)
{
    port().setPortOpen(true);
    settle(30);
    QElapsedTimer closing;
    closing.start();
    port().setPortOpen(false);
    EXPECT_LT(closing.elapsed(), 200);

    ASSERT_TRUE(pty.setDtr(true));
    settle(100);
    EXPECT_TRUE(dsrSeen.empty());
    EXPECT_FALSE(port().DSRHolding());

    port().setPortOpen(true);
    EXPECT_TRUE(port().DSRHolding());
    ASSERT_TRUE(pty.setDtr(false));
    ASSERT_TRUE(waitFor([&] { return !dsrSeen.empty(); }, 2000));
    settle(50);
    EXPECT_EQ(dsrSeen, std::vector<bool>{false});
}

INSTANTIATE_TEST_SUITE_P(Watch, QtSerialPortNullModem,
                         ::testing::Values(QtSerialPort::DsrWatch::Wait, QtSerialPort::DsrWatch::Poll),
                         [](const ::testing::TestParamInfo<QtSerialPort::DsrWatch> &info) {
                             return ::testing::PrintToString(info.param);
                         });

} // namespace
