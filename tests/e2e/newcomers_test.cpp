// Strangers at an authenticated station's door, two real processes, the operator at 60 ms round
// trip through a relay: a crowd of silent connections and a neighbour guessing keys from the
// operator's own address delay the rightful operator by seconds at most.

#include "e2e/child.h"
#include "e2e/silentcrowd.h"
#include "e2e/tcpproxy.h"
#include "e2e/twoends.h"
#include "support/require.h"

#include <gtest/gtest.h>

#include <chrono>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

using namespace e2e;

namespace {

using Clock = std::chrono::steady_clock;

const Setting kSecure{"settings", "securelink", "1"};
constexpr int kOneWayMs = 30;

class Newcomers : public TwoProcesses {
protected:
    void SetUp() override
    {
        TwoProcesses::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        m_proxy = std::make_unique<TcpProxy>(std::stoi(m_port));
        ASSERT_TRUE(m_proxy->ok()) << m_proxy->error();
        m_proxy->setDelay(kOneWayMs);
        ASSERT_NO_FATAL_FAILURE(
            configure({kSecure, {"settings", "TCP Port", std::to_string(m_proxy->port())}}, {kSecure}));
        ASSERT_TRUE(m_st.start(m_env));
        ASSERT_TRUE(m_st.waitStatus("listening on port " + m_port, 0, nullptr, kStartMs));
    }

    // Starts the operator and waits for it to say it is connected, doing meanwhile; the time
    // from its first connection reaching the relay to that line, or nothing when it never came.
    std::optional<double> operatorConnects(const std::function<void()> &meanwhile)
    {
        const size_t stFrom = m_st.lineCount();
        const Clock::time_point started = Clock::now();
        EXPECT_TRUE(m_op.start(m_env));
        const bool connected = Child::waitFor(
            [&] {
                meanwhile();
                return m_op.said("Network connected");
            },
            kStartMs);
        if (!connected || m_proxy->connections() == 0)
            return std::nullopt;
        const double fromConnect =
            std::chrono::duration<double, std::milli>(Clock::now() - m_proxy->acceptedAt(0)).count();
        std::cout << "operator connected " << fromConnect << " ms after its first connect ("
                  << msSince(started) << " ms after its start, " << m_proxy->connections()
                  << " connection(s) through the relay)\n";
        EXPECT_TRUE(m_st.waitFor(isClientConnected(), "client N connected", stFrom));
        return fromConnect;
    }

    std::unique_ptr<TcpProxy> m_proxy;
};

// One wrong-key handshake after another from 127.0.0.1, each by openssl's own client, until
// `total` have been answered.
class WrongKeyGuesser {
public:
    WrongKeyGuesser(std::string port, int total) : m_port(std::move(port)), m_total(total) {}

    // Starts the next guess once the last has been answered.
    void step()
    {
        if (m_guess && !m_guess->waitExit(0).has_value())
            return;
        if (m_guess) {
            ++m_answered;
            m_guess.reset();
        }
        if (m_answered >= m_total)
            return;
        m_guess = std::make_unique<Child>(
            "openssl",
            std::vector<std::string>{"s_client", "-quiet", "-tls1_3", "-ciphersuites",
                                     "TLS_AES_128_GCM_SHA256", "-psk_identity", "ostrel-link-v1", "-psk",
                                     std::string(64, '7'), "-connect", "127.0.0.1:" + m_port},
            e2e::environmentWith({}));
    }
    int answered() const { return m_answered; }

private:
    std::string m_port;
    int m_total;
    int m_answered = 0;
    std::unique_ptr<Child> m_guess;
};

} // namespace

TEST_P(Newcomers, ThreeHundredSilentConnectionsASecondKeepTheOperatorOutForLessThanTwoSeconds)
{
    // From 127.0.0.2 to 127.0.0.251: the operator's own /24 (it comes from 127.0.0.1).
    SilentCrowd crowd(std::stoi(m_port), 300, 2, 250);
    ASSERT_TRUE(Child::waitFor([&] { return crowd.turnedAway() >= 150; }, kWaitMs))
        << "the station turned away " << crowd.turnedAway() << " of " << crowd.opened() << " "
        << crowd.error();
    const std::optional<double> ms = operatorConnects([] {});
    ASSERT_TRUE(ms.has_value()) << "the operator never connected; the crowd opened " << crowd.opened();
    EXPECT_LE(*ms, 2000);
    // It keys the station with the crowd still at the door.
    ASSERT_NO_FATAL_FAILURE(footswitch(true));
    ASSERT_NO_FATAL_FAILURE(footswitch(false));
    EXPECT_TRUE(crowd.error().empty()) << crowd.error();
    std::cout << "the crowd opened " << crowd.opened() << " connections, " << crowd.turnedAway()
              << " turned away\n";
}

TEST_P(Newcomers, TwelveWrongKeysFromTheOperatorsAddressDelayItByLessThanSixSeconds)
{
    const RunResult version = e2e::run("openssl", {"version"}, e2e::environmentWith({}), kCommandMs);
    OSTREL_REQUIRE(version.exitCode == 0, "no openssl command: " << version.err);
    WrongKeyGuesser guesser(m_port, 12);
    // Three guesses in, the address waits its longest before each next handshake.
    ASSERT_TRUE(Child::waitFor(
        [&] {
            guesser.step();
            return guesser.answered() >= 3;
        },
        kWaitMs));
    const size_t stFrom = m_st.lineCount();
    const std::optional<double> ms = operatorConnects([&] { guesser.step(); });
    ASSERT_TRUE(ms.has_value()) << "the operator never connected";
    EXPECT_LE(*ms, 6000);
    // The rest of the guesses go on and are refused; the operator stays in.
    const size_t opFrom = m_op.lineCount();
    EXPECT_TRUE(Child::waitFor(
        [&] {
            guesser.step();
            return guesser.answered() >= 12;
        },
        30000))
        << guesser.answered() << " guesses answered";
    EXPECT_TRUE(
        m_st.waitFor([](const std::string &l) { return l.find("link key differs") != std::string::npos; },
                     "link key differs", stFrom));
    expectHealthy(m_op, opFrom);
    ASSERT_NO_FATAL_FAILURE(footswitch(true));
    ASSERT_NO_FATAL_FAILURE(footswitch(false));
}

INSTANTIATE_TEST_SUITE_P(Roles, Newcomers, ::testing::Values(Roles{"OperatorConnectsToStation", false}),
                         [](const ::testing::TestParamInfo<Roles> &info) {
                             return std::string(info.param.name);
                         });
