// A station built for another machine (arm64, the Raspberry Pi by the radio) run here under an
// emulator, keyed by an operator of this machine's own build over loopback: the footswitch on
// the operator's port, the PTT line seen at the station's, both through the modem-line emulation.
//
//   OSTREL_STATION_PROGRAM  the station's program: a script that runs it under qemu-user
//   OSTREL_STATION_PRELOAD  the modem-line emulation built for it, which the emulated program
//                           preloads in place of this machine's

#include "e2e/twoends.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <string>

using namespace e2e;

namespace {

std::string environmentValue(const char *name)
{
    const char *value = std::getenv(name);
    return value ? value : "";
}

class EmulatedStation : public TwoProcesses {
protected:
    void SetUp() override
    {
        m_program = environmentValue("OSTREL_STATION_PROGRAM");
        const std::string preload = environmentValue("OSTREL_STATION_PRELOAD");
        ASSERT_FALSE(m_program.empty() || preload.empty())
            << "OSTREL_STATION_PROGRAM and OSTREL_STATION_PRELOAD name the station under test";
        ASSERT_NO_FATAL_FAILURE(TwoProcesses::SetUp());
        if (IsSkipped())
            return;
        m_st.useProgram(m_program);
        // qemu-user hands its own environment to the program it runs; this machine's library in
        // LD_PRELOAD would not load there, so the emulator swaps in the one built for the station.
        m_env.push_back("QEMU_SET_ENV=LD_PRELOAD=" + preload);
    }

    std::string m_program;
};

} // namespace

TEST_P(EmulatedStation, SaysTheVersionOfThisSource)
{
    const RunResult here = run(kOstrel, {"--version"}, environmentWith({}), kCommandMs);
    const RunResult there = run(m_program, {"--version"}, environmentWith({}), kStartMs);
    ASSERT_EQ(here.exitCode, 0) << here.err;
    EXPECT_EQ(there.exitCode, 0) << there.err;
    EXPECT_FALSE(here.out.empty());
    EXPECT_EQ(there.out, here.out);
}

TEST_P(EmulatedStation, ListensOnLoopbackIsKeyedByTheOperatorAndLetsGoAtSigterm)
{
    ASSERT_NO_FATAL_FAILURE(connect());
    for (int press = 1; press <= 2; ++press) {
        SCOPED_TRACE("press " + std::to_string(press));
        ASSERT_NO_FATAL_FAILURE(footswitch(true));
        ASSERT_NO_FATAL_FAILURE(footswitch(false));
    }
    expectHealthy(m_op);
    expectHealthy(m_st);

    // Stopped by a signal while keyed, as its service is stopped, the station drops its line,
    // ends cleanly, and the operator sees the link go.
    ASSERT_NO_FATAL_FAILURE(footswitch(true));
    const size_t opFrom = m_op.lineCount();
    m_st.process().signal(SIGTERM);
    EXPECT_EQ(m_st.process().waitExit(kWaitMs), 0);
    EXPECT_FALSE(stationKeyed());
    EXPECT_TRUE(
        m_op.waitFor([](const std::string &line) { return isTrouble(line); }, "the link lost", opFrom));
}

INSTANTIATE_TEST_SUITE_P(Roles, EmulatedStation, ::testing::Values(Roles{"OperatorConnectsToStation", false}),
                         [](const ::testing::TestParamInfo<Roles> &info) {
                             return std::string(info.param.name);
                         });
