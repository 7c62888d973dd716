#include "cat/fakerigctlbackend.h"
#include "cat/rigctlprotocol.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

using cat::FakeRig;
using cat::RigctlSession;

namespace {

// The radio answers "?;" to a command: the server tells each session with it.
class RigctlRefusal : public ::testing::Test {
protected:
    RigctlRefusal() { rig.state = cat::known(); }

    std::string say(const QByteArray &bytes) { return session.feed(bytes, now).toStdString(); }
    std::string refused() { return session.refused(now).toStdString(); }
    std::string after(int ms)
    {
        now += ms;
        return session.poll(now).toStdString();
    }

    FakeRig rig;
    RigctlSession session{rig};
    qint64 now = 100000;
};

TEST_F(RigctlRefusal, AReadWaitingOnTheRadioAnswersTheRefusalAtOnceAndTheLinesBehindItGoOn)
{
    EXPECT_EQ(say("+l RF\nf\n"), "") << "RG not held: asked of the radio";
    EXPECT_EQ(rig.askedAlso, unsigned(cat::kRfGain));
    EXPECT_EQ(refused(), "get_level: RF\nRPRT -9\n14074000\n");
    EXPECT_FALSE(session.waiting());
    EXPECT_EQ(say("f\n"), "14074000\n") << "the session goes on";
}

TEST_F(RigctlRefusal, ASetTheRadioRefusesEndsTheReadWaitingForItWhicheverCameFirst)
{
    // The refusal while the read waits for the set to show.
    EXPECT_EQ(say("S 1 VFOB\ns\n"), "RPRT 0\n");
    EXPECT_EQ(refused(), "RPRT -9\n");
    EXPECT_EQ(say("s\n"), "0\nVFOA\n") << "read as the radio has it, at once";

    // The refusal before the read comes: the read hears it, and only that one.
    EXPECT_EQ(say("L RFPOWER 0.5\n"), "RPRT 0\n");
    EXPECT_EQ(refused(), "");
    EXPECT_EQ(say("+l RFPOWER\n"), "get_level: RFPOWER\nRPRT -9\n");
    rig.state.set(cat::kPower, 100);
    EXPECT_EQ(say("l RFPOWER\n"), "1.000000\n");

    // A set after the refusal is a new one: its read waits for it as ever.
    EXPECT_EQ(say("F 1\n"), "RPRT 0\n");
    EXPECT_EQ(refused(), "");
    EXPECT_EQ(say("F 7074000\nf\n"), "RPRT 0\n");
    rig.state.vfoA = 7074000;
    EXPECT_EQ(after(10), "7074000\n");
}

TEST_F(RigctlRefusal, ARefusalOfAnotherClientsCommandLeavesThisSessionAlone)
{
    EXPECT_EQ(refused(), "");
    EXPECT_EQ(say("f\nm\nu NB\n"), "14074000\nUSB\n2700\n");
    rig.state.set(cat::kNoiseBlanker, 1);
    EXPECT_EQ(after(10), "1\n");
    EXPECT_EQ(refused(), "") << "nothing of this session on its way";
    EXPECT_EQ(say("u NB\n"), "1\n");
}

} // namespace
