// A link that heals itself, seen from outside: two real ostrel processes, the client reaching the
// server through a relay that plays the network (a blip, a server out of reach, a dead route),
// or one end killed and started again; in both link formats.

#include "e2e/child.h"
#include "e2e/lineclient.h"
#include "e2e/tcpproxy.h"
#include "e2e/twoends.h"
#include "testkit/freeport.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <chrono>
#include <csignal>
#include <functional>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

using namespace e2e;

namespace {

using Clock = std::chrono::steady_clock;

const Setting kSecure{"settings", "securelink", "1"};

Child::LineMatch startsWith(const std::string &text)
{
    return [text](const std::string &line) { return line.rfind(text, 0) == 0; };
}

class Healing : public TwoProcesses {
protected:
    void SetUp() override
    {
        TwoProcesses::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        m_proxy = std::make_unique<TcpProxy>(std::stoi(m_port));
        ASSERT_TRUE(m_proxy->ok()) << m_proxy->error();
    }

    // Both ends in the link format under test and connected, the client through the relay
    // unless direct.
    void start(std::vector<Setting> operatorExtra = {}, std::vector<Setting> stationExtra = {},
               bool direct = false)
    {
        if (GetParam().secure) {
            operatorExtra.insert(operatorExtra.begin(), kSecure);
            stationExtra.insert(stationExtra.begin(), kSecure);
        }
        if (!direct)
            (operatorServes() ? stationExtra : operatorExtra)
                .push_back({"settings", "TCP Port", std::to_string(m_proxy->port())});
        ASSERT_NO_FATAL_FAILURE(connect(operatorExtra, stationExtra));
        ASSERT_NO_FATAL_FAILURE(footswitch(true));
        ASSERT_NO_FATAL_FAILURE(footswitch(false));
    }

    // The link back at both ends: the client heard the server on a new connection, the server
    // took a client.
    void waitBack(size_t clientFrom, size_t serverFrom, int ms)
    {
        ASSERT_TRUE(client().waitFor(startsWith(kStatus + "link restored after "), "link restored after N s",
                                     clientFrom, ms));
        ASSERT_TRUE(server().waitFor(isClientConnected(), "client N connected", serverFrom, ms));
    }

    // The operator keys the station with the footswitch, at most ms after since.
    void keysWithin(Clock::time_point since, int64_t ms)
    {
        ASSERT_NO_FATAL_FAILURE(footswitch(true));
        EXPECT_LE(msSince(since), ms) << "the footswitch keyed the station this long after";
        ASSERT_NO_FATAL_FAILURE(footswitch(false));
    }

    // The client's "link lost" lines from index from on.
    size_t linkLostLines(size_t from)
    {
        const auto &lines = client().process().err();
        return static_cast<size_t>(
            std::count_if(lines.begin() + static_cast<std::ptrdiff_t>(from), lines.end(),
                          [](const std::string &l) { return l.rfind(kStatus + "link lost: ", 0) == 0; }));
    }

    // A station left alone collects no dialogs.
    void expectNoDialogs(OstrelEnd &end)
    {
        for (const std::string &line : end.process().err())
            EXPECT_NE(line.rfind("ostrel.message: ", 0), 0u) << end.name() << ": " << line;
    }

    void pause(int ms)
    {
        Child::waitFor([] { return false; }, ms);
    }

    std::unique_ptr<TcpProxy> m_proxy;
};

} // namespace

TEST_P(Healing, AfterABlipTheFootswitchKeysTheStationAgainWithinFiveSeconds)
{
    ASSERT_NO_FATAL_FAILURE(start());
    const size_t clientFrom = client().lineCount(), serverFrom = server().lineCount();
    const Clock::time_point cut = Clock::now();
    m_proxy->cut();
    ASSERT_TRUE(client().waitStatus("link lost: connection closed by server; connecting again in 1 s (try 1)",
                                    clientFrom));
    ASSERT_NO_FATAL_FAILURE(waitBack(clientFrom, serverFrom, kWaitMs));
    ASSERT_NO_FATAL_FAILURE(keysWithin(cut, 5000));
    expectNoDialogs(client());
}

TEST_P(Healing, AfterTwelveSecondsOutOfReachTheLinkIsBackWithinFiveSecondsAndRigControlSaysSo)
{
    const std::string rigctlPort = std::to_string(freePort());
    // A cap of 4 s: the try after the way back comes within it, the connection in the rest.
    ASSERT_NO_FATAL_FAILURE(start({{"settings", "rigctl", "1"},
                                   {"settings", "rigctlport", rigctlPort},
                                   {"settings", "reconnectmax", "4000"}}));
    ASSERT_TRUE(m_op.waitStatus("Hamlib rig control server listening on 127.0.0.1:" + rigctlPort));
    LineClient rig(std::stoi(rigctlPort));
    ASSERT_TRUE(rig.connected());

    const size_t clientFrom = client().lineCount(), serverFrom = server().lineCount();
    m_proxy->setMode(TcpProxy::Mode::Refuse);
    ASSERT_TRUE(client().waitFor(startsWith(kStatus + "link lost: "), "link lost", clientFrom));
    // While the link is down the rig control client hears so at once, and stays connected.
    ASSERT_TRUE(rig.send("f\n"));
    EXPECT_TRUE(rig.waitForEnding("RPRT -6\n")) << rig.received();
    pause(12000);

    m_proxy->setMode(TcpProxy::Mode::Pass);
    const Clock::time_point back = Clock::now();
    ASSERT_NO_FATAL_FAILURE(waitBack(clientFrom, serverFrom, kWaitMs));
    ASSERT_NO_FATAL_FAILURE(keysWithin(back, 5000));
    // Once per cause: the cut and the refusals, not one line per try.
    EXPECT_LE(linkLostLines(clientFrom), 2u);
    expectNoDialogs(client());

    // The same rig control connection is answered again as soon as the radio's state is back.
    bool answered = false;
    for (int i = 0; i < 20 && !answered; ++i) {
        rig.forget();
        ASSERT_TRUE(rig.send("f\n"));
        ASSERT_TRUE(rig.waitForEnding("\n"));
        answered = rig.received() != "RPRT -6\n";
        if (!answered)
            pause(250);
    }
    EXPECT_TRUE(answered) << rig.received();
}

TEST_P(Healing, ADeadRouteIsFoundAtBothEndsAndTheLinkIsBackWithinEightSecondsOfTheWayBack)
{
    ASSERT_NO_FATAL_FAILURE(start());
    const size_t clientFrom = client().lineCount(), serverFrom = server().lineCount();
    const Clock::time_point dead = Clock::now();
    m_proxy->setMode(TcpProxy::Mode::Blackhole);
    // The heartbeat's bound here is 5 s (checks every second, 3 silent ones allowed).
    ASSERT_TRUE(
        client().waitStatus("link lost: no heartbeat from the other end; connecting again in 1 s (try 1)",
                            clientFrom, nullptr, 8000));
    ASSERT_TRUE(server().waitStatus("HB COUNT EXCEEDED", serverFrom, nullptr, 8000));
    EXPECT_LE(msSince(dead), 8000);
    pause(static_cast<int>(std::max(0.0, 8000 - msSince(dead))));

    m_proxy->setMode(TcpProxy::Mode::Pass);
    const Clock::time_point back = Clock::now();
    ASSERT_NO_FATAL_FAILURE(waitBack(clientFrom, serverFrom, kWaitMs));
    ASSERT_NO_FATAL_FAILURE(keysWithin(back, 8000));
}

TEST_P(Healing, AfterTheStationIsKilledAndStartedAgainTheLinkIsBackWithinFiveSeconds)
{
    ASSERT_NO_FATAL_FAILURE(start({{"settings", "reconnectmax", "3000"}}, {}, true));
    const size_t clientFrom = client().lineCount();
    m_st.process().signal(SIGKILL);
    ASSERT_TRUE(m_st.process().waitExit(kWaitMs).has_value());
    ASSERT_TRUE(m_op.waitFor(startsWith(kStatus + "link lost: "), "link lost", clientFrom));
    pause(3000);

    ASSERT_TRUE(m_st.start(m_env));
    ASSERT_TRUE(m_st.waitStatus("listening on port " + m_port, 0, nullptr, kStartMs));
    const Clock::time_point back = Clock::now();
    ASSERT_NO_FATAL_FAILURE(waitBack(clientFrom, 0, kWaitMs));
    ASSERT_NO_FATAL_FAILURE(keysWithin(back, 5000));
}

TEST_P(Healing, AFootswitchHeldAcrossABlipKeysNothingUntilItIsPressedAgain)
{
    ASSERT_NO_FATAL_FAILURE(start());
    ASSERT_NO_FATAL_FAILURE(footswitch(true));
    const size_t clientFrom = client().lineCount(), serverFrom = server().lineCount();
    m_proxy->cut();
    EXPECT_TRUE(Child::waitFor([&] { return !stationKeyed(); }, kWaitMs)) << "the station stays keyed";
    ASSERT_TRUE(m_op.waitStatus("PTT released: the link ended", clientFrom));
    ASSERT_NO_FATAL_FAILURE(waitBack(clientFrom, serverFrom, kWaitMs));

    // The footswitch is still down: the link that came back keys nothing by itself.
    const size_t opFrom = m_op.lineCount();
    EXPECT_FALSE(Child::waitFor([&] { return stationKeyed(); }, 2000)) << "the station was keyed";
    EXPECT_FALSE(m_op.said("PTTON sent to station", opFrom));

    // Up, then down again: a fresh press keys the station.
    ASSERT_NO_FATAL_FAILURE(footswitch(false));
    ASSERT_NO_FATAL_FAILURE(footswitch(true));
    ASSERT_NO_FATAL_FAILURE(footswitch(false));
}

// Every way the connection ends from outside, the footswitch held through it: the station's line
// drops and the operator's hold is let go, then the link heals and a fresh press keys again.
TEST_P(Healing, EveryWayTheConnectionEndsReleasesTheStationAndTheOperatorsHold)
{
    ASSERT_NO_FATAL_FAILURE(start({{"settings", "reconnectmax", "2000"}}));
    struct Cause {
        const char *name;
        std::function<void()> end;
        bool stationLives;
    } causes[] = {
        {"the connection closed", [&] { m_proxy->cut(); }, true},
        {"a dead route, found by the heartbeat", [&] { m_proxy->setMode(TcpProxy::Mode::Blackhole); }, true},
        {"the station killed",
         [&] {
             m_st.process().signal(SIGKILL);
             m_st.process().waitExit(kWaitMs);
         },
         false},
    };
    for (const Cause &c : causes) {
        SCOPED_TRACE(c.name);
        ASSERT_NO_FATAL_FAILURE(footswitch(true));
        const size_t opFrom = m_op.lineCount(), stFrom = m_st.lineCount();
        c.end();
        if (c.stationLives)
            EXPECT_TRUE(Child::waitFor([&] { return !stationKeyed(); }, 8000)) << "the station stays keyed";
        EXPECT_TRUE(m_op.waitStatus("PTT released: the link ended", opFrom, nullptr, 8000));
        ASSERT_TRUE(nullModem().setDtr(m_opFs.master(), false));
        m_proxy->setMode(TcpProxy::Mode::Pass);
        if (!c.stationLives) {
            ASSERT_TRUE(m_st.start(m_env));
            ASSERT_TRUE(m_st.waitStatus("listening on port " + m_port, 0, nullptr, kStartMs));
        }
        ASSERT_NO_FATAL_FAILURE(waitBack(opFrom, c.stationLives ? stFrom : 0, kWaitMs));
        ASSERT_NO_FATAL_FAILURE(footswitch(true));
        ASSERT_NO_FATAL_FAILURE(footswitch(false));
    }
}

TEST_P(Healing, ReconnectOffLeavesTheClientDownAfterTheEndAsBefore)
{
    ASSERT_NO_FATAL_FAILURE(start({{"settings", "reconnect", "0"}}));
    const size_t clientFrom = client().lineCount(), serverFrom = server().lineCount();
    m_proxy->cut();
    ASSERT_TRUE(client().waitStatus("connection closed by server", clientFrom));
    ASSERT_TRUE(server().waitStatus("listening on port " + m_port, serverFrom));
    pause(4000);
    EXPECT_EQ(m_proxy->connections(), 1u) << "the client connected again";
    EXPECT_EQ(linkLostLines(clientFrom), 0u);
    EXPECT_FALSE(client().said("Network connected", clientFrom));
}

INSTANTIATE_TEST_SUITE_P(Formats, Healing,
                         ::testing::Values(Roles{"SeedFormat", false, false},
                                           Roles{"AuthenticatedLink", false, true}),
                         [](const ::testing::TestParamInfo<Roles> &info) {
                             return std::string(info.param.name);
                         });

// The station as the client, the usual answer to a carrier-grade NAT at the operator's end.
class HealingStationClient : public Healing {};

TEST_P(HealingStationClient, AfterTheOperatorIsKilledAndStartedAgainTheLinkIsBackWithinFiveSeconds)
{
    ASSERT_NO_FATAL_FAILURE(start({}, {{"settings", "reconnectmax", "3000"}}, true));
    const size_t clientFrom = m_st.lineCount();
    ASSERT_TRUE(nullModem().setDtr(m_opFs.master(), false));
    m_op.process().signal(SIGKILL);
    ASSERT_TRUE(m_op.process().waitExit(kWaitMs).has_value());
    ASSERT_TRUE(m_st.waitFor(startsWith(kStatus + "link lost: "), "link lost", clientFrom));
    pause(3000);

    ASSERT_TRUE(m_op.start(m_env));
    ASSERT_TRUE(m_op.waitStatus("listening on port " + m_port, 0, nullptr, kStartMs));
    const Clock::time_point back = Clock::now();
    ASSERT_NO_FATAL_FAILURE(waitBack(clientFrom, 0, kWaitMs));
    ASSERT_NO_FATAL_FAILURE(keysWithin(back, 5000));
    expectNoDialogs(m_st);
}

INSTANTIATE_TEST_SUITE_P(Formats, HealingStationClient,
                         ::testing::Values(Roles{"SeedFormat", true, false},
                                           Roles{"AuthenticatedLink", true, true}),
                         [](const ::testing::TestParamInfo<Roles> &info) {
                             return std::string(info.param.name);
                         });

namespace {

// Connections that never say a word, held open on a port from another address of this machine:
// one the server closes is opened again a second later.
class Squatters {
public:
    Squatters(int port, int count)
        : m_port(port), m_fds(static_cast<size_t>(count), -1), m_again(static_cast<size_t>(count))
    {
        m_thread = std::thread([this] {
            while (!m_stop) {
                std::vector<pollfd> open;
                const auto now = std::chrono::steady_clock::now();
                for (size_t i = 0; i < m_fds.size(); ++i) {
                    int &fd = m_fds[i];
                    if (fd < 0 && now >= m_again[i])
                        fd = connectFrom("127.0.0.2");
                    if (fd >= 0)
                        open.push_back({fd, POLLIN, 0});
                }
                ::poll(open.data(), open.size(), 20);
                for (const pollfd &p : open) {
                    char byte;
                    if ((p.revents & (POLLIN | POLLHUP | POLLERR)) &&
                        ::recv(p.fd, &byte, 1, MSG_DONTWAIT) <= 0) {
                        for (size_t i = 0; i < m_fds.size(); ++i)
                            if (m_fds[i] == p.fd) {
                                ::close(m_fds[i]);
                                m_fds[i] = -1;
                                m_again[i] = std::chrono::steady_clock::now() + std::chrono::seconds(1);
                                ++m_reopened;
                            }
                    }
                }
            }
        });
    }
    ~Squatters()
    {
        m_stop = true;
        m_thread.join();
        for (int fd : m_fds)
            if (fd >= 0)
                ::close(fd);
    }
    int reopened() const { return m_reopened; }

private:
    int connectFrom(const char *source) const
    {
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in from{};
        from.sin_family = AF_INET;
        ::inet_pton(AF_INET, source, &from.sin_addr);
        const sockaddr_in to = testkit::loopbackAddress(m_port);
        if (fd < 0 || ::bind(fd, reinterpret_cast<const sockaddr *>(&from), sizeof from) != 0 ||
            ::connect(fd, reinterpret_cast<const sockaddr *>(&to), sizeof to) != 0) {
            if (fd >= 0)
                ::close(fd);
            return -1;
        }
        return fd;
    }

    int m_port;
    std::vector<int> m_fds;
    std::vector<std::chrono::steady_clock::time_point> m_again;
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_reopened{0};
    std::thread m_thread;
};

} // namespace

// Strangers at the station's port: on the authenticated link they cannot keep the operator out.
class HealingAmongSquatters : public Healing {};

TEST_P(HealingAmongSquatters, FortyIdleConnectionsOnTheStationsPortKeepNoOperatorOutAfterABlip)
{
    ASSERT_NO_FATAL_FAILURE(start());
    Squatters squatters(std::stoi(m_port), 40);
    pause(2000); // long enough for the server to have turned the first of them away
    EXPECT_GT(squatters.reopened(), 0) << "the server let idle connections stay";

    const size_t clientFrom = client().lineCount(), serverFrom = server().lineCount();
    const Clock::time_point cut = Clock::now();
    m_proxy->cut();
    ASSERT_NO_FATAL_FAILURE(waitBack(clientFrom, serverFrom, kWaitMs));
    ASSERT_NO_FATAL_FAILURE(keysWithin(cut, 5000));
}

INSTANTIATE_TEST_SUITE_P(Formats, HealingAmongSquatters,
                         ::testing::Values(Roles{"AuthenticatedLink", false, true}),
                         [](const ::testing::TestParamInfo<Roles> &info) {
                             return std::string(info.param.name);
                         });
