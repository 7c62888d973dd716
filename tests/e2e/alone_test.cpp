// The program as a user may copy it: the binary alone in an empty folder, nothing beside it.

#include "e2e/lineclient.h"
#include "e2e/twoends.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

using namespace e2e;

namespace {

class ProgramAlone : public TwoProcesses {};

} // namespace

TEST_P(ProgramAlone, CopiedIntoAnEmptyFolderItKeysAndReleasesThroughRigControlWithoutAnError)
{
    // On disk, not in memory: a program must be allowed to run from there.
    TempDir alone("ostrel-alone");
    ASSERT_TRUE(alone.ok());
    const std::string program = alone.file("ostrel");
    std::error_code error;
    std::filesystem::copy_file(kOstrel, program, error);
    ASSERT_FALSE(error) << error.message();
    std::filesystem::permissions(program, std::filesystem::perms::owner_all, error);
    ASSERT_FALSE(error) << error.message();
    m_op.useProgram(program);
    m_st.useProgram(program);

    const std::string rigctlPort = std::to_string(freePort());
    ASSERT_NO_FATAL_FAILURE(connect({{"settings", "rigctlport", rigctlPort}}));
    ASSERT_TRUE(m_op.waitStatus("Hamlib rig control server listening on 127.0.0.1:" + rigctlPort));
    LineClient rig(std::stoi(rigctlPort));
    ASSERT_TRUE(rig.connected());

    const size_t stFrom = m_st.lineCount();
    ASSERT_TRUE(rig.send("T 1\n"));
    EXPECT_TRUE(rig.waitForEnding("RPRT 0\n")) << rig.received();
    EXPECT_TRUE(m_st.waitStatus("PTT - DTR on", stFrom));
    EXPECT_TRUE(Child::waitFor([&] { return stationKeyed(); }, kSettleMs)) << "the station is not keyed";
    ASSERT_TRUE(rig.send("T 0\n"));
    EXPECT_TRUE(rig.waitForEnding("RPRT 0\nRPRT 0\n")) << rig.received();
    EXPECT_TRUE(m_st.waitStatus("PTT - DTR off", stFrom));
    EXPECT_TRUE(Child::waitFor([&] { return !stationKeyed(); }, kSettleMs)) << "the station is still keyed";
    expectHealthy(m_op);
    expectHealthy(m_st);
    // Nothing was looked for, or left, beside the program.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(alone.path()), {}), 1);
}

INSTANTIATE_TEST_SUITE_P(Roles, ProgramAlone, ::testing::Values(Roles{"OperatorConnectsToStation", false}),
                         [](const ::testing::TestParamInfo<Roles> &info) {
                             return std::string(info.param.name);
                         });
