// The station's own window on an X server of the test's (Xvfb): its FS port's device is gone, and
// the user picks the USB adapter's stand-in (a pty linked under a by-id style name) with "Assign
// device…" by keyboard as a person would. The slot is stored and opened, and the operator's
// footswitch keys the station through it.

#include "e2e/child.h"
#include "e2e/twoends.h"
#include "e2e/xserver.h"
#include "support/require.h"

#include <gtest/gtest.h>

#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

using namespace e2e;

namespace {

const std::string kAdapter = "usb-FTDI_FT232R_USB_UART_A1B2C3D4-if00-port0";
const std::string kTitle = "FS Port: Assign Device";

class AssignDevice : public TwoProcesses {
protected:
    void SetUp() override
    {
        TwoProcesses::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        OSTREL_REQUIRE(XServer::available(), "needs Xvfb and xdotool to work a window");
        ASSERT_TRUE(m_x.start()) << m_x.why();
        ASSERT_EQ(::mkdir(m_dir.file("by-id").c_str(), 0755), 0);
        m_link = m_dir.file("by-id") + "/" + kAdapter;
        ASSERT_EQ(::symlink(m_stFs.slavePath().c_str(), m_link.c_str()), 0);
    }

    void TearDown() override
    {
        TwoProcesses::TearDown();
        removeStaleLocks({m_link}, m_st.stop());
    }

    // The first visible window of that name, or "".
    std::string window(const std::string &name, const std::string &other = std::string())
    {
        std::string found;
        Child::waitFor(
            [&] {
                const RunResult r = xdotool({"search", "--onlyvisible", "--name", "^" + name + "$"});
                std::string id = r.out.substr(0, r.out.find('\n'));
                if (r.exitCode != 0 || id.empty() || id == other)
                    return false;
                found = id;
                return true;
            },
            kWaitMs);
        return found;
    }

    // Focuses the window and types keys into it.
    void type(const std::string &windowId, const std::vector<std::string> &keys)
    {
        ASSERT_FALSE(windowId.empty());
        const RunResult focused = xdotool({"windowfocus", "--sync", windowId});
        ASSERT_EQ(focused.exitCode, 0) << focused.err;
        for (const std::string &key : keys) {
            const RunResult r = xdotool({"key", "--clearmodifiers", key});
            ASSERT_EQ(r.exitCode, 0) << r.err;
        }
    }

    RunResult xdotool(const std::vector<std::string> &args) const { return m_x.xdotool(args); }

    XServer m_x;
    std::string m_link;
};

} // namespace

TEST_P(AssignDevice, AByIdDeviceChosenInTheWindowIsStoredOpenedAndKeysTheStation)
{
    // The station's FS port names a device that is not there, as after a USB adapter was
    // plugged into another socket.
    ASSERT_NO_FATAL_FAILURE(configure({}, {{"ports", "COM1", m_dir.file("gone")}}));
    std::vector<std::string> onScreen = m_x.onScreen(m_env);
    onScreen.push_back("OSTREL_SERIAL_BY_ID=" + m_dir.file("by-id"));
    ASSERT_TRUE(m_st.start(onScreen));
    ASSERT_TRUE(m_st.waitFor(
        [](const std::string &l) {
            return l.rfind("ostrel.message: Ostrel: VB6 runtime error (com1)", 0) == 0;
        },
        "the FS port's open error", 0, kStartMs));
    ASSERT_TRUE(m_st.waitStatus("listening on port " + m_port, 0, nullptr, kStartMs));
    ASSERT_NO_FATAL_FAILURE(connectClient());

    // The notice goes, then FS Port > Assign device…, the adapter (listed first) and slot Com1
    // (the slot in use, offered first), each taken with Return.
    ASSERT_NO_FATAL_FAILURE(type(window("Ostrel"), {"Return"}));
    ASSERT_NO_FATAL_FAILURE(type(window("Ostrel - Station"), {"alt+f", "a"}));
    const std::string devices = window(kTitle);
    ASSERT_NO_FATAL_FAILURE(type(devices, {"Return"}));
    ASSERT_NO_FATAL_FAILURE(type(window(kTitle, devices), {"Return"}));

    ASSERT_TRUE(Child::waitFor([&] { return m_st.get("ports", "COM1") == m_link; }, kWaitMs))
        << "ports COM1 is " << m_st.get("ports", "COM1").value_or("unset");
    EXPECT_EQ(m_st.get("settings", "com port"), "1");
    // Open, its lines released as a station's are at open: the operator's footswitch keys it.
    EXPECT_FALSE(stationKeyed());
    ASSERT_NO_FATAL_FAILURE(footswitch(true));
    ASSERT_NO_FATAL_FAILURE(footswitch(false));
}

INSTANTIATE_TEST_SUITE_P(Roles, AssignDevice, ::testing::Values(Roles{"OperatorConnectsToStation", false}),
                         [](const ::testing::TestParamInfo<Roles> &info) {
                             return std::string(info.param.name);
                         });
