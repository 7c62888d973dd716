// Two real processes, each in a network namespace of its own, joined by a veth pair that drops
// a share of the packets each way at random (iptables "statistic"): held transmissions must
// ride it out, and a frozen operator must still be released in time.
#include "e2e/twoends.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <sys/stat.h>

namespace e2e {
namespace {

constexpr int kFrozenReleaseBoundMs = 1500;
constexpr int kConnectBoundMs = 10000;

// The run's loss and holds; the environment makes a longer measurement of the same test
// (OSTREL_LOSSY_LOSS=0.10 OSTREL_LOSSY_HOLDS=10 OSTREL_LOSSY_HOLD_MS=60000).
std::string fromEnvironment(const char *name, const char *fallback)
{
    const char *value = std::getenv(name);
    return value && *value ? value : fallback;
}
// Enough to stall TCP for a dead-man interval now and then; each direction alone.
const std::string kLoss = fromEnvironment("OSTREL_LOSSY_LOSS", "0.20");
const int kHoldMs = std::stoi(fromEnvironment("OSTREL_LOSSY_HOLD_MS", "10000"));
const int kHolds = std::stoi(fromEnvironment("OSTREL_LOSSY_HOLDS", "3"));
const int kConnects = std::stoi(fromEnvironment("OSTREL_LOSSY_CONNECTS", "3"));

bool run(const std::vector<std::string> &args, std::string *why = nullptr)
{
    const RunResult r =
        e2e::run(args.front(), {args.begin() + 1, args.end()}, e2e::environmentWith({}), kCommandMs);
    if (r.exitCode != 0 && why)
        *why = args.front() + " " + args[1] + " ...: " + r.err;
    return r.exitCode == 0;
}

bool onPath(const std::string &program)
{
    return e2e::run("sh", {"-c", "command -v \"$0\"", program}, e2e::environmentWith({}), kCommandMs)
               .exitCode == 0;
}

// Two namespaces and the veth pair between them, gone with the object.
class LossyLink {
public:
    static constexpr const char *kOperatorAddress = "10.231.0.1";
    static constexpr const char *kStationAddress = "10.231.0.2";

    LossyLink()
        : m_tag(std::to_string(::getpid() % 100000)), m_op("ostrel-op-" + m_tag), m_st("ostrel-st-" + m_tag)
    {
        const std::string vo = "osop" + m_tag, vs = "osst" + m_tag;
        const std::vector<std::vector<std::string>> steps{
            {"ip", "netns", "add", m_op},
            {"ip", "netns", "add", m_st},
            {"ip", "link", "add", vo, "type", "veth", "peer", "name", vs},
            {"ip", "link", "set", vo, "netns", m_op},
            {"ip", "link", "set", vs, "netns", m_st},
            {"ip", "-n", m_op, "addr", "add", std::string(kOperatorAddress) + "/30", "dev", vo},
            {"ip", "-n", m_st, "addr", "add", std::string(kStationAddress) + "/30", "dev", vs},
            {"ip", "-n", m_op, "link", "set", vo, "up"},
            {"ip", "-n", m_st, "link", "set", vs, "up"},
            {"ip", "-n", m_op, "link", "set", "lo", "up"},
            {"ip", "-n", m_st, "link", "set", "lo", "up"},
            // Each end drops what comes in: the loss is the same both ways, TCP and UDP alike.
            {"ip", "netns", "exec", m_op, "iptables", "-A", "INPUT", "-i", vo, "-m", "statistic", "--mode",
             "random", "--probability", kLoss, "-j", "DROP"},
            {"ip", "netns", "exec", m_st, "iptables", "-A", "INPUT", "-i", vs, "-m", "statistic", "--mode",
             "random", "--probability", kLoss, "-j", "DROP"},
        };
        for (const auto &step : steps)
            if (!run(step, &m_why))
                return;
        m_ok = true;
    }
    ~LossyLink()
    {
        run({"ip", "netns", "del", m_op});
        run({"ip", "netns", "del", m_st});
    }
    bool ok() const { return m_ok; }
    const std::string &why() const { return m_why; }
    // Nothing passes any more, either way: a path dead in both directions.
    bool cut()
    {
        return run({"ip", "netns", "exec", m_op, "iptables", "-I", "INPUT", "-j", "DROP"}, &m_why) &&
               run({"ip", "netns", "exec", m_st, "iptables", "-I", "INPUT", "-j", "DROP"}, &m_why);
    }
    // A script that runs ostrel inside the namespace, for OstrelEnd::useProgram.
    std::string launcher(const TempDir &dir, bool station) const
    {
        const std::string path = dir.file(station ? "ostrel-station.sh" : "ostrel-operator.sh");
        std::ofstream(path) << "#!/bin/sh\nexec ip netns exec " << (station ? m_st : m_op) << " " << kOstrel
                            << " \"$@\"\n";
        ::chmod(path.c_str(), 0755);
        return path;
    }

private:
    std::string m_tag, m_op, m_st, m_why;
    bool m_ok = false;
};

class LossyPath : public TwoProcesses {
protected:
    void SetUp() override
    {
        OSTREL_REQUIRE(onPath("ip") && onPath("iptables"),
                       "needs ip (iproute2) and iptables: scripts/install-deps");
        OSTREL_REQUIRE(::geteuid() == 0, "needs root for network namespaces");
        ASSERT_NO_FATAL_FAILURE(TwoProcesses::SetUp());
        if (IsSkipped())
            return;
        m_link = std::make_unique<LossyLink>();
        OSTREL_REQUIRE(m_link->ok(), "cannot build the lossy namespaces: " << m_link->why());
        m_op.useProgram(m_link->launcher(m_dir, false));
        m_st.useProgram(m_link->launcher(m_dir, true));
        for (std::string &variable : m_env)
            if (variable.rfind("OSTREL_LISTEN_ADDRESS=", 0) == 0)
                variable = std::string("OSTREL_LISTEN_ADDRESS=") +
                           (operatorServes() ? LossyLink::kOperatorAddress : LossyLink::kStationAddress);
    }
    void TearDown() override
    {
        TwoProcesses::TearDown();
        m_link.reset();
    }
    // Both ends on the lossy path, with the heartbeat as shipped: its bound (42 s) rides out the
    // retransmission chains of a lossy path. The transmit timeout outlasts the longest hold.
    void connectLossy()
    {
        const std::vector<Setting> common{
            {"settings", "hbtxint", "5000"},
            {"settings", "hbrxint", "6000"},
            {"settings", "hbmaximum", "5"},
            {"settings", "timeout", std::to_string(std::max(30000, kHoldMs + 20000))}};
        std::vector<Setting> op = common, st = common;
        (operatorServes() ? st : op)
            .push_back({"settings", "host",
                        operatorServes() ? LossyLink::kOperatorAddress : LossyLink::kStationAddress});
        if (GetParam().secure) {
            op.push_back({"settings", "securelink", "1"});
            st.push_back({"settings", "securelink", "1"});
        }
        ASSERT_NO_FATAL_FAILURE(configure(op, st));
        ASSERT_TRUE(server().start(m_env));
        ASSERT_TRUE(server().waitStatus("listening on port " + m_port, 0, nullptr, kStartMs));
        const size_t serverFrom = server().lineCount();
        ASSERT_TRUE(client().start(m_env));
        ASSERT_TRUE(client().waitStatus("Network connected", 0, nullptr, 3 * kStartMs));
        ASSERT_TRUE(server().waitFor(isClientConnected(), "client N connected", serverFrom, 3 * kStartMs));
        // The datagram path found its way both ways before PTT is pressed.
        ASSERT_TRUE(m_st.waitFor(
            [](const std::string &l) { return l.find("keep-alive datagrams pass") != std::string::npos; },
            "keep-alive datagrams pass", 0, kWaitMs));
    }
    // Presses the footswitch and waits for the station's line, however long loss delays it.
    ::testing::AssertionResult press(bool down)
    {
        if (!nullModem().setDtr(m_opFs.master(), down))
            return ::testing::AssertionFailure() << "the footswitch line did not change";
        if (!Child::waitFor([&] { return stationKeyed() == down; }, kWaitMs))
            return ::testing::AssertionFailure() << "the station's line did not follow the footswitch";
        return ::testing::AssertionSuccess();
    }

    std::unique_ptr<LossyLink> m_link;
};

} // namespace

TEST_P(LossyPath, HeldTransmissionsRideOutRandomLossAndAFrozenOperatorIsStillReleasedInTime)
{
    ASSERT_NO_FATAL_FAILURE(connectLossy());
    int releases = 0;
    for (int hold = 0; hold < kHolds; ++hold) {
        ASSERT_TRUE(press(true));
        // The line is the measure: once the release below is sent, a "PTTOFF" held back by loss
        // may well be overtaken by the dead-man, as it should be.
        const auto start = std::chrono::steady_clock::now();
        Child::waitFor([&] { return !stationKeyed(); }, kHoldMs);
        const double held = msSince(start);
        if (held < kHoldMs - 50) {
            ++releases;
            ADD_FAILURE() << "hold " << hold << " released by the station after " << held << " ms";
        }
        ASSERT_TRUE(press(false));
    }
    EXPECT_EQ(releases, 0) << "of " << kHolds << " holds of " << kHoldMs << " ms at " << kLoss
                           << " loss each way";
    std::cout << "holds released by the station: " << releases << " of " << kHolds << " of " << kHoldMs
              << " ms at " << kLoss << " loss each way\n";
    RecordProperty("released_holds", std::to_string(releases));

    // The operator freezes mid-over: the station lets go within the bound all the same.
    ASSERT_TRUE(press(true));
    Child::waitFor([] { return false; }, 600);
    ASSERT_TRUE(stationKeyed());
    ResumeOnExit resume(m_op.process());
    const auto frozen = std::chrono::steady_clock::now();
    m_op.process().signal(SIGSTOP);
    const bool dropped = Child::waitFor([&] { return !stationKeyed(); }, 5 * kFrozenReleaseBoundMs);
    const double ms = msSince(frozen);
    ASSERT_TRUE(dropped) << "the station still transmits for an operator frozen " << ms << " ms";
    EXPECT_LE(ms, kFrozenReleaseBoundMs);
    RecordProperty("release_after_freeze_ms", std::to_string(static_cast<int>(ms)));
}

TEST_P(LossyPath, APathCutBothWaysMidOverIsReleasedWithinTheDeadManAndOneDatagramInterval)
{
    ASSERT_NO_FATAL_FAILURE(connectLossy());
    ASSERT_TRUE(press(true));
    Child::waitFor([] { return false; }, 600);
    ASSERT_TRUE(stationKeyed());
    const auto cut = std::chrono::steady_clock::now();
    ASSERT_TRUE(m_link->cut()) << m_link->why();
    const bool dropped = Child::waitFor([&] { return !stationKeyed(); }, 5 * kFrozenReleaseBoundMs);
    const double ms = msSince(cut);
    ASSERT_TRUE(dropped) << "the station still transmits " << ms << " ms after the path was cut";
    EXPECT_LE(ms, kFrozenReleaseBoundMs + 100) << "the dead-man and one datagram interval (100 ms)";
    RecordProperty("release_after_cut_ms", std::to_string(static_cast<int>(ms)));
    std::cout << "released " << static_cast<int>(ms) << " ms after the path was cut both ways\n";
}

TEST_P(LossyPath, TheLinkConnectsAgainAndAgainWithinTenSeconds)
{
    ASSERT_NO_FATAL_FAILURE(connectLossy());
    // The client ends and starts anew, each time through the same loss.
    std::vector<int> tookMs;
    for (int i = 0; i < kConnects; ++i) {
        client().stop();
        Child::waitFor([] { return false; }, 300); // its goodbye crosses the loss too
        const auto start = std::chrono::steady_clock::now();
        ASSERT_TRUE(client().start(m_env));
        const bool connected = client().waitStatus("Network connected", 0, nullptr, 3 * kConnectBoundMs);
        tookMs.push_back(static_cast<int>(msSince(start)));
        ASSERT_TRUE(connected) << "try " << i << " did not connect in " << tookMs.back() << " ms";
        EXPECT_LE(tookMs.back(), kConnectBoundMs) << "try " << i;
    }
    std::string all;
    for (int ms : tookMs)
        all += std::to_string(ms) + " ";
    RecordProperty("connect_ms", all);
    std::cout << "connects at " << kLoss << " loss each way, ms: " << all << "\n";
}

INSTANTIATE_TEST_SUITE_P(Roles, LossyPath,
                         ::testing::Values(Roles{"OperatorConnectsToStation", false},
                                           Roles{"StationConnectsToOperatorAuthenticated", true, true}),
                         [](const ::testing::TestParamInfo<Roles> &info) {
                             return std::string(info.param.name);
                         });

} // namespace e2e
