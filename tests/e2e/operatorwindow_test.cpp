// The operator's own window on an X server of the test's (Xvfb), its spacebar and its PTT button
// worked by xdotool as a person would, the station a second process: each keys the station's
// line, and a rig control client connected to the operator reads that PTT as on, then off.

#include "e2e/child.h"
#include "e2e/lineclient.h"
#include "e2e/twoends.h"
#include "e2e/xserver.h"
#include "support/require.h"
#include "testkit/freeport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace e2e;

namespace {

// The operator with its window on Xvfb, the station as everywhere else.
class OperatorWindow : public TwoProcesses {
protected:
    void SetUp() override
    {
        TwoProcesses::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        OSTREL_REQUIRE(XServer::available(), "needs Xvfb and xdotool to work a window");
        ASSERT_TRUE(m_x.start()) << m_x.why();
        m_rigctlPort = freePort();
        ASSERT_NE(m_rigctlPort, 0);
    }

    // The station serves; the operator, on the X server, connects.
    void start()
    {
        ASSERT_NO_FATAL_FAILURE(configure({{"settings", "rigctlport", std::to_string(m_rigctlPort)}}, {}));
        const std::vector<std::string> onScreen = m_x.onScreen(m_env);
        ASSERT_TRUE(m_st.start(m_env));
        ASSERT_TRUE(m_st.waitStatus("listening on port " + m_port, 0, nullptr, kStartMs));
        ASSERT_TRUE(m_op.start(onScreen));
        ASSERT_TRUE(m_op.waitStatus("Network connected", 0, nullptr, kStartMs));
        ASSERT_TRUE(m_op.waitStatus("Hamlib rig control server listening on 127.0.0.1:" +
                                    std::to_string(m_rigctlPort)));
        // The window that is shown, given the keyboard's focus.
        const RunResult found =
            xdotool({"search", "--sync", "--onlyvisible", "--pid", std::to_string(m_op.process().pid())});
        ASSERT_EQ(found.exitCode, 0) << found.err;
        m_window = found.out.substr(0, found.out.find('\n'));
        const RunResult focused = xdotool({"windowfocus", "--sync", m_window});
        ASSERT_EQ(focused.exitCode, 0) << focused.err;
    }

    RunResult xdotool(const std::vector<std::string> &args) const { return m_x.xdotool(args); }

    // What a rig control client reads as the PTT: "1" or "0".
    std::string pttRead(LineClient &client)
    {
        client.forget();
        if (!client.send("t\n") || !client.waitForEnding("\n"))
            return "no answer: " + client.received();
        return client.received().substr(0, client.received().size() - 1);
    }

    // Presses (down) or releases a source and waits for both ends to show it.
    void work(const std::vector<std::string> &xdotoolArgs, const std::string &pressedText, bool down)
    {
        const size_t opFrom = m_op.lineCount(), stFrom = m_st.lineCount();
        const RunResult r = xdotool(xdotoolArgs);
        ASSERT_EQ(r.exitCode, 0) << r.err;
        ASSERT_TRUE(m_op.waitStatus(pressedText, opFrom));
        ASSERT_TRUE(m_op.waitStatus(down ? "PTTON sent to station" : "PTTOFF sent to station", opFrom));
        ASSERT_TRUE(m_st.waitStatus(down ? "PTT - DTR on" : "PTT - DTR off", stFrom));
        EXPECT_TRUE(Child::waitFor([&] { return stationKeyed() == down; }, kSettleMs));
    }

    XServer m_x;
    std::string m_window;
    int m_rigctlPort = 0;
};

} // namespace

TEST_P(OperatorWindow, TheSpacebarAndTheButtonKeyTheStationAndARigControlClientReadsIt)
{
    ASSERT_NO_FATAL_FAILURE(start());
    LineClient client(m_rigctlPort);
    ASSERT_TRUE(client.connected());
    EXPECT_EQ(pttRead(client), "0");

    ASSERT_NO_FATAL_FAILURE(work({"keydown", "space"}, "spacebar PTT pressed", true));
    EXPECT_EQ(pttRead(client), "1");
    ASSERT_NO_FATAL_FAILURE(work({"keyup", "space"}, "spacebar PTT released", false));
    EXPECT_EQ(pttRead(client), "0");

    // The PTT button, by its design place in the window below the menu bar.
    ASSERT_NO_FATAL_FAILURE(work({"mousemove", "--window", m_window, "256", "152", "mousedown", "1"},
                                 "screen PTT pressed", true));
    EXPECT_EQ(pttRead(client), "1");
    ASSERT_NO_FATAL_FAILURE(work({"mouseup", "1"}, "screen PTT released", false));
    EXPECT_EQ(pttRead(client), "0");

    expectHealthy(m_op);
    expectHealthy(m_st);
}

INSTANTIATE_TEST_SUITE_P(Roles, OperatorWindow, ::testing::Values(Roles{"OperatorConnectsToStation", false}),
                         [](const ::testing::TestParamInfo<Roles> &info) {
                             return std::string(info.param.name);
                         });
