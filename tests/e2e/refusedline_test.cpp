// The station's FS port refusing its PTT line changes, as a failing adapter does: the null-modem
// library makes the pty refuse them while a flag file names it. Both processes run as users run
// them; everything is seen in their logs and on the lines of the pty.

#include "e2e/child.h"
#include "e2e/nullmodem.h"
#include "e2e/twoends.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>

using namespace e2e;

namespace {

class RefusedPttLine : public TwoProcesses {
protected:
    // While set, the station's FS pty refuses every line change with EIO.
    bool refuse(bool on)
    {
        const std::string flag = m_dir.file("lines") + "/pty-" + std::to_string(m_stFs.number()) + ".refuse";
        if (!on)
            return std::remove(flag.c_str()) == 0;
        std::ofstream out(flag);
        out << "5\n";
        return static_cast<bool>(out);
    }

    static Child::LineMatch is(const std::string &line)
    {
        return [line](const std::string &l) { return l == line; };
    }
    static Child::LineMatch startsWith(const std::string &start)
    {
        return [start](const std::string &l) { return l.rfind(start, 0) == 0; };
    }
};

} // namespace

TEST_P(RefusedPttLine, TheStationAndTheOperatorSayWhatTheLineDidAndARefusedReleaseIsTriedUntilItTakes)
{
    ASSERT_GE(m_stFs.number(), 0);
    ASSERT_NO_FATAL_FAILURE(connect());

    // A key the device refuses: said at both ends, and nothing says the radio is keyed.
    ASSERT_TRUE(refuse(true));
    size_t opFrom = m_op.lineCount(), stFrom = m_st.lineCount();
    ASSERT_TRUE(nullModem().setDtr(m_opFs.master(), true));
    EXPECT_TRUE(m_st.waitStatus("PTT - DTR on failed: Input/output error", stFrom));
    EXPECT_TRUE(m_op.waitStatus("station: PTT - DTR on failed: input/output error", opFrom));
    EXPECT_FALSE(m_st.said("PTT - DTR on", stFrom));
    EXPECT_FALSE(stationKeyed());
    ASSERT_TRUE(refuse(false));
    ASSERT_TRUE(nullModem().setDtr(m_opFs.master(), false));
    EXPECT_TRUE(m_st.waitStatus("PTT - DTR off", stFrom));

    // Keyed as always; then the release is refused: told loudly at both ends, and the line stays up.
    ASSERT_NO_FATAL_FAILURE(footswitch(true));
    ASSERT_TRUE(refuse(true));
    opFrom = m_op.lineCount();
    stFrom = m_st.lineCount();
    ASSERT_TRUE(nullModem().setDtr(m_opFs.master(), false));
    EXPECT_TRUE(m_st.waitStatus("PTT - DTR off failed: Input/output error", stFrom));
    EXPECT_TRUE(
        m_st.waitFor(startsWith("ostrel.message: PTT Error: PTT - DTR off failed: Input/output error"),
                     "the message box", stFrom));
    EXPECT_TRUE(m_op.waitStatus("station: PTT - DTR off failed: input/output error", opFrom));
    EXPECT_TRUE(m_op.waitFor(startsWith("ostrel.message: PTT Error: "), "the message box", opFrom));
    EXPECT_FALSE(m_st.said("PTT - DTR off", stFrom));
    EXPECT_TRUE(stationKeyed());

    // The device takes changes again: the next try releases the radio, and both ends say so.
    ASSERT_TRUE(refuse(false));
    EXPECT_TRUE(Child::waitFor([&] { return !stationKeyed(); }, kWaitMs)) << "the radio is still keyed";
    EXPECT_TRUE(m_st.waitStatus("PTT - DTR off", stFrom));
    EXPECT_TRUE(m_op.waitStatus("station: PTT - DTR off", opFrom));

    // And keys and releases as always after it.
    ASSERT_NO_FATAL_FAILURE(footswitch(true));
    ASSERT_NO_FATAL_FAILURE(footswitch(false));
}

INSTANTIATE_TEST_SUITE_P(Roles, RefusedPttLine, ::testing::Values(Roles{"OperatorConnectsToStation", false}),
                         [](const ::testing::TestParamInfo<Roles> &info) {
                             return std::string(info.param.name);
                         });
