// The station's radio switched from the operator's end, two real processes and a K3 stand-in
// that is off until its power-on line is pulsed: a rig control client switches it on and off and
// reads it, off is refused while transmitting, and the station's transmission log keeps every
// finished transmission through a kill -9.

#include "e2e/child.h"
#include "e2e/lineclient.h"
#include "e2e/twoends.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

using namespace e2e;

namespace {

constexpr int kPulseMs = 300;
// The station asks a radio nobody asked for 10 s; a question unanswered for 1.5 s is "off".
constexpr int kQuietMs = 10000 + 1500 + kWaitMs;

class RadioPower : public TwoProcesses {
protected:
    void SetUp() override
    {
        m_radioArgs = {"--power-line", "rts"};
        m_radioReadsLines = true;
        TwoProcesses::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        ASSERT_TRUE(m_radio->waitOutLine([](const std::string &) { return true; }, 1, kStartMs))
            << "the stand-in names no power-on device";
        m_powerDevice = m_radio->out()[1];
    }

    std::vector<Setting> secure() const
    {
        return GetParam().secure ? std::vector<Setting>{{"settings", "securelink", "1"}}
                                 : std::vector<Setting>{};
    }

    // The station's power-on line: RTS of a port of its own, the stand-in's contact.
    void start(std::vector<Setting> op = {})
    {
        std::vector<Setting> st = secure();
        st.insert(st.end(), {{"settings", "powerport", "3"},
                             {"ports", "COM3", m_powerDevice},
                             {"settings", "powerline", "1"},
                             {"settings", "powerpulse", std::to_string(kPulseMs)}});
        const std::vector<Setting> both = secure();
        op.insert(op.end(), both.begin(), both.end());
        ASSERT_NO_FATAL_FAILURE(connect(op, st));
        const std::optional<std::string> port = m_op.get("settings", "rigctlport");
        ASSERT_TRUE(port);
        m_rigctlPort = std::stoi(*port);
        ASSERT_TRUE(m_op.waitStatus("Hamlib rig control server listening on 127.0.0.1:" + *port));
    }

    // One request and its whole answer.
    static std::string ask(LineClient &client, const std::string &request)
    {
        client.forget();
        if (!client.send(request) || !client.waitForEnding("\n"))
            return "no answer: " + client.received();
        return client.received();
    }

    // Asks "\get_powerstat" until it reads `want`; the ms it took, or -1.
    static double powerReads(LineClient &client, const std::string &want, int ms = kWaitMs)
    {
        const auto from = std::chrono::steady_clock::now();
        const bool read = Child::waitFor([&] { return ask(client, "\\get_powerstat\n") == want; }, ms);
        return read ? std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - from)
                          .count()
                    : -1;
    }

    bool radioSaid(const std::string &line) const
    {
        for (const std::string &l : m_radio->out())
            if (l == line)
                return true;
        return false;
    }

    std::string logPath() const { return m_dir.file("data") + "/Ostrel/transmissions.tsv"; }

    std::string m_powerDevice;
    int m_rigctlPort = 0;
};

std::vector<std::string> linesOf(const std::string &path)
{
    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

std::vector<std::string> cellsOf(const std::string &line)
{
    std::vector<std::string> cells;
    std::stringstream s(line);
    for (std::string cell; std::getline(s, cell, '\t');)
        cells.push_back(cell);
    return cells;
}

} // namespace

TEST_P(RadioPower, ARigControlClientSwitchesTheRadioOnAndOffAndOffIsRefusedWhileTransmitting)
{
    ASSERT_NO_FATAL_FAILURE(start());
    LineClient client(m_rigctlPort);
    ASSERT_TRUE(client.connected());
    // Off until pulsed: without polls, the station asks the radio itself after a while, unanswered.
    EXPECT_EQ(ask(client, "\\get_powerstat\n"), "RPRT -11\n") << "not known yet";
    ASSERT_GE(powerReads(client, "0\n", kQuietMs), 0) << ask(client, "\\get_powerstat\n");
    EXPECT_FALSE(radioSaid("POWER ON"));

    EXPECT_EQ(ask(client, "\\set_powerstat 1\n"), "RPRT 0\n");
    const double onMs = powerReads(client, "1\n");
    ASSERT_GE(onMs, 0) << ask(client, "\\get_powerstat\n");
    std::cerr << "[ measure ] \\set_powerstat 1 to \\get_powerstat 1: " << onMs << " ms (pulse " << kPulseMs
              << " ms)\n";
    EXPECT_LE(onMs, kPulseMs + 2000);
    EXPECT_TRUE(radioSaid("POWER LINE ACTIVE"));
    EXPECT_TRUE(Child::waitFor([&] { return radioSaid("POWER LINE IDLE"); }, kSettleMs))
        << "the pulse ended with the line at rest";
    EXPECT_FALSE(stationKeyed()) << "the pulse never touched the PTT line";

    ASSERT_NO_FATAL_FAILURE(footswitch(true));
    EXPECT_EQ(ask(client, "\\set_powerstat 0\n"), "RPRT -9\n");
    ASSERT_NO_FATAL_FAILURE(footswitch(false));
    EXPECT_FALSE(radioSaid("PS0")) << "no off command went to the radio";
    EXPECT_EQ(ask(client, "\\get_powerstat\n"), "1\n");

    EXPECT_EQ(ask(client, "\\set_powerstat 0\n"), "RPRT 0\n");
    const double offMs = powerReads(client, "0\n");
    ASSERT_GE(offMs, 0) << ask(client, "\\get_powerstat\n");
    std::cerr << "[ measure ] \\set_powerstat 0 to \\get_powerstat 0: " << offMs << " ms\n";
    EXPECT_TRUE(radioSaid("POWER OFF"));
    expectHealthy(m_op);
    expectHealthy(m_st);
}

TEST_P(RadioPower, EveryFinishedTransmissionIsInTheLogAfterTheStationIsKilled)
{
    // Polling: the station reads the frequency and mode its log writes.
    ASSERT_NO_FATAL_FAILURE(start({{"settings", "poll", "1"}}));
    LineClient client(m_rigctlPort);
    ASSERT_TRUE(client.connected());
    ASSERT_GE(powerReads(client, "0\n", kQuietMs), 0);
    EXPECT_EQ(ask(client, "\\set_powerstat 1\n"), "RPRT 0\n");
    ASSERT_GE(powerReads(client, "1\n"), 0);
    // The radio's answers to the polls pass the station on their way.
    ASSERT_TRUE(Child::waitFor([&] { return ask(client, "f\n") == "14074000\n"; }, kWaitMs));
    constexpr int kTransmissions = 3;
    for (int i = 0; i < kTransmissions; ++i) {
        ASSERT_NO_FATAL_FAILURE(footswitch(true));
        ASSERT_NO_FATAL_FAILURE(footswitch(false));
    }
    ASSERT_NO_FATAL_FAILURE(footswitch(true)); // unfinished when the station dies
    m_st.process().signal(SIGKILL);
    m_st.process().waitExit(kWaitMs);

    const std::vector<std::string> lines = linesOf(logPath());
    ASSERT_EQ(lines.size(), 1u + kTransmissions) << "header and one line each";
    EXPECT_EQ(lines[0],
              "start_utc\tend_utc\tduration_s\tkeyed_by\toperator\tlink\tfrequency_hz\tmode\tended_by");
    for (size_t i = 1; i < lines.size(); ++i) {
        SCOPED_TRACE(lines[i]);
        const std::vector<std::string> cells = cellsOf(lines[i]);
        ASSERT_EQ(cells.size(), 9u);
        // What pressed is said on the authenticated link only.
        EXPECT_EQ(cells[3], GetParam().secure ? "footswitch" : "operator");
        EXPECT_EQ(cells[4].rfind("127.0.0.1:", 0), 0u);
        EXPECT_EQ(cells[5], GetParam().secure ? "authenticated" : "seed");
        EXPECT_EQ(cells[6], "14074000");
        EXPECT_EQ(cells[7], "USB");
        EXPECT_EQ(cells[8], "release");
    }

    // "ostrel log" reads it back without a window.
    const RunResult r = run(kOstrel, {"--settings", m_st.settingsFile(), "log", "2"},
                            environmentWith({"XDG_DATA_HOME=" + m_dir.file("data")}), kCommandMs);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, lines[0] + "\n" + lines[2] + "\n" + lines[3] + "\n");
}

INSTANTIATE_TEST_SUITE_P(Roles, RadioPower,
                         ::testing::Values(Roles{"SeedFormat", false}, Roles{"Authenticated", false, true}),
                         [](const ::testing::TestParamInfo<Roles> &info) {
                             return std::string(info.param.name);
                         });
