// The operator's rig control port under attack: a web page's request, and clients that ask for
// megabytes and never read them. Two real processes, the station's PTT line on a null modem.
#include "e2e/lineclient.h"
#include "e2e/twoends.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <arpa/inet.h>
#include <chrono>
#include <fcntl.h>
#include <fstream>
#include <memory>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace e2e {
namespace {

// A client that sends its lines and never reads a byte of the answers, through a small window.
class DeafClient {
public:
    // Connects and pushes all of `lines` inside the constructor, giving up after 5 s. The socket
    // stays open until destruction, so its unread answers pile up at the server.
    DeafClient(int port, const std::string &lines)
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        // A small receive buffer is set before connect so the advertised window stays small and
        // the server's replies back up on its side soon.
        const int small = 4096;
        ::setsockopt(m_fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(static_cast<uint16_t>(port));
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // On a failed connect m_ok stays false and the descriptor is still closed by the
        // destructor.
        if (::connect(m_fd, reinterpret_cast<const sockaddr *>(&to), sizeof to) != 0)
            return;
        ::fcntl(m_fd, F_SETFL, O_NONBLOCK);
        size_t sent = 0;
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        // On the non-blocking socket, a full send buffer makes send return -1; any such failure
        // sleeps 1 ms and tries again until the deadline.
        while (sent < lines.size() && std::chrono::steady_clock::now() < until) {
            const ssize_t n = ::send(m_fd, lines.data() + sent, lines.size() - sent, MSG_NOSIGNAL);
            if (n > 0)
                sent += static_cast<size_t>(n);
            else
                ::usleep(1000);
        }
        // sentAll() is true only if every byte left within the 5 s.
        m_ok = sent == lines.size();
    }
    ~DeafClient()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    DeafClient(const DeafClient &) = delete;
    DeafClient &operator=(const DeafClient &) = delete;
    bool sentAll() const { return m_ok; }

private:
    int m_fd = -1;
    bool m_ok = false;
};

// Starts both processes with the operator's rig control server on a free port. It waits until the
// operator's status says the server listens there, so each test can connect at once.
class RigctlDoor : public TwoProcesses {
protected:
    void SetUp() override
    {
        TwoProcesses::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        m_rigctlPort = freePort();
        ASSERT_NE(m_rigctlPort, 0);
        ASSERT_NO_FATAL_FAILURE(connect({{"settings", "rigctlport", std::to_string(m_rigctlPort)}}));
        ASSERT_TRUE(m_op.waitStatus("Hamlib rig control server listening on 127.0.0.1:" +
                                    std::to_string(m_rigctlPort)));
    }

    int m_rigctlPort = 0;
};

TEST_P(RigctlDoor, AWebPagesPostKeysNothingAndItsConnectionIsClosed)
{
    const size_t opFrom = m_op.lineCount();
    const std::string port = std::to_string(m_rigctlPort);
    // Two posts in a row. Each must be closed with nothing answered, and the count below shows the
    // operator logs the HTTP request only once.
    for (int i = 0; i < 2; ++i) {
        LineClient browser(m_rigctlPort);
        ASSERT_TRUE(browser.connected());
        browser.send("POST / HTTP/1.1\r\nHost: 127.0.0.1:" + port +
                     "\r\nContent-Type: text/plain\r\nContent-Length: 4\r\n\r\nT 1\n");
        EXPECT_TRUE(browser.waitClosed(kSettleMs)) << "the connection stays open";
        EXPECT_EQ(browser.received(), "");
    }
    // Watching a full second for the station to be keyed gives a late key the chance to show.
    EXPECT_FALSE(Child::waitFor([&] { return stationKeyed(); }, 1000)) << "the post keyed the station";
    EXPECT_TRUE(m_op.waitFor(
        [](const std::string &l) { return l.find("a client sent an HTTP request") != std::string::npos; },
        "a client sent an HTTP request", opFrom));
    // Counts the operator's error-output lines from opFrom on that mention an HTTP request.
    size_t told = 0;
    for (size_t i = opFrom; i < m_op.lineCount(); ++i)
        told += m_op.process().err()[i].find("HTTP request") != std::string::npos;
    EXPECT_EQ(told, 1u) << "said once";

    // A client of the protocol is served as before.
    LineClient logger(m_rigctlPort);
    EXPECT_TRUE(logger.send("f\n"));
    EXPECT_TRUE(logger.waitForEnding("14074000\n")) << logger.received();
    expectHealthy(m_st);
}

TEST_P(RigctlDoor, ThirtyOneClientsThatNeverReadCostLittleMemoryAndDelayNoRelease)
{
    // Warm: the footswitch path and the server have run once.
    ASSERT_LT(footswitchMs(true), kNeverMs);
    ASSERT_LT(footswitchMs(false), kNeverMs);
    // A predicate that never holds turns waitFor into a 500 ms pause while the programs' output
    // keeps being read.
    Child::waitFor([] { return false; }, 500);
    // Baseline resident memory in KiB, taken after warm-up and before any deaf client.
    const long rest = residentKiB(m_op.process().pid());

    // Each asks for about 7 MB of answers.
    std::string lines;
    for (int i = 0; i < 2048; ++i)
        lines += "\\dump_caps\n";
    std::vector<std::unique_ptr<DeafClient>> deaf;
    // Each client's whole request is sent in its constructor before the next client starts, so all
    // 31 connections are open together.
    for (int i = 0; i < 31; ++i) {
        deaf.push_back(std::make_unique<DeafClient>(m_rigctlPort, lines));
        EXPECT_TRUE(deaf.back()->sentAll()) << "client " << i;
    }
    // Gives the server 1.5 s to take the requests and fill whatever it will buffer for them.
    Child::waitFor([] { return false; }, 1500);

    // Only release times are kept; each key needs only to beat kNeverMs.
    std::vector<double> releases;
    for (int i = 0; i < 5; ++i) {
        EXPECT_LT(footswitchMs(true), kNeverMs);
        releases.push_back(footswitchMs(false));
    }
    const long loaded = residentKiB(m_op.process().pid());
    std::sort(releases.begin(), releases.end());
    // With 5 sorted releases, index 2 is the median. For example, {3, 4, 5, 40, 900} ms gives 5
    // ms, so one slow outlier does not fail the test, while the message still shows it.
    EXPECT_LE(releases[releases.size() / 2], 50.0) << "median release, slowest " << releases.back() << " ms";
    // Growth over rest may be at most 10 MiB for all 31 clients together, about 330 KiB each.
    EXPECT_LE(loaded - rest, 10 * 1024) << rest << " KiB at rest, " << loaded << " KiB with the clients";
    EXPECT_FALSE(m_op.process().exited());

    // A client that reads is served meanwhile.
    LineClient logger(m_rigctlPort);
    EXPECT_TRUE(logger.send("f\n"));
    EXPECT_TRUE(logger.waitForEnding("14074000\n")) << logger.received();
    expectHealthy(m_st);
}

INSTANTIATE_TEST_SUITE_P(Roles, RigctlDoor, ::testing::Values(Roles{"OperatorConnectsToStation", false}),
                         [](const ::testing::TestParamInfo<Roles> &info) {
                             // The Roles entry's name becomes the instance's test-name suffix.
                             return std::string(info.param.name);
                         });

} // namespace
} // namespace e2e
