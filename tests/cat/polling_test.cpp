/*
 * Tests of the operator's periodic "IF;FB;" poll, driven by building a ProgramRig from settings,
 * advancing its fake clock and reading what its fake socket sent. pollsSent checks that every
 * message other than the heartbeat is sealed, then counts the opened messages that are exactly the
 * poll. The tests use these counts to show that polling needs a connected link and that a station
 * never polls. They also show that switching polling on without a link arms the timer at the next
 * connect.
 */
#include "fakes/loglines.h"
#include "fakes/programrig.h"

#include <gtest/gtest.h>

using fakes::ProgramRig;

namespace {

// How many "IF;FB;" went over the link, each sealed; heartbeats left out.
int pollsSent(const ProgramRig &rig)
{
    // This runs on every count, so each polling test also checks sealing; a failure prints the
    // offending message.
    for (const QString &s : rig.socket.sent) {
        if (s != QLatin1String("<:HB:>")) {
            EXPECT_TRUE(s.startsWith(QLatin1String("U2FsdGVkX1"))) << s.toStdString();
        }
    }
    const QStringList opened = rig.sentOpened();
    // The match must be exact, so a message that carries the poll together with anything else is
    // not counted.
    return static_cast<int>(opened.count(QStringLiteral("IF;FB;")));
}

} // namespace

TEST(Polling, TheOperatorAsksOncePerPeriodWhileTheLinkIsUpAndLeavesTheLinksWordInView)
{
    ProgramRig op{{"mode", "0"}, {"netmode", "0"}, {"poll", "1"}, {"polltime", "1000"}};
    fakes::LogLines log({QStringLiteral("ostrel.status")});
    op.socket.connected();
    const QString connected = op.form().status();
    // The timer starts at connect: with polltime 1000, 999 ms passes with no poll and the 1000th
    // ms sends the first.
    op.clock.advance(999);
    EXPECT_EQ(pollsSent(op), 0);
    op.clock.advance(1);
    EXPECT_EQ(pollsSent(op), 1);
    EXPECT_EQ(op.form().status(), connected) << "a poll sent is routine: the link's word stays";
    op.form().setStatus(QStringLiteral("link restored after 19 s"));
    op.clock.advance(3000);
    // Three more 1000 ms periods add three polls, so the total is 1 + 3 = 4.
    EXPECT_EQ(pollsSent(op), 4);
    EXPECT_EQ(op.form().status(), QStringLiteral("link restored after 19 s"));
    EXPECT_EQ(log.lines().filter(QStringLiteral("IF;FB; sent to station")).size(), 4) << "each is logged";

    // Over a routine text the next routine one shows, and a newer event replaces either.
    op.form().lblStatus.setText(QString());
    // With the label empty, the poll's own logged text shows; a newer non-routine text then
    // survives the next poll.
    op.clock.advance(1000);
    EXPECT_EQ(op.form().status(), QStringLiteral("IF;FB; sent to station"));
    op.form().setStatus(QStringLiteral("PTTON sent to station"));
    op.clock.advance(1000);
    EXPECT_EQ(op.form().status(), QStringLiteral("PTTON sent to station"));
}

TEST(Polling, WithoutALinkNothingPollsAndNothingIsSent)
{
    ProgramRig op{{"mode", "0"}, {"netmode", "0"}, {"poll", "1"}, {"polltime", "1000"}};
    EXPECT_FALSE(op.program().polling().timer().enabled());
    const QString status = op.form().status();
    op.clock.advance(5000);
    EXPECT_TRUE(op.socket.sent.isEmpty());
    EXPECT_EQ(op.form().status(), status);
    EXPECT_TRUE(op.dialogs.messages.empty());
}

TEST(Polling, AStationNeverPollsEvenWithPollStored)
{
    ProgramRig st{{"mode", "1"}, {"netmode", "1"}, {"poll", "1"}};
    EXPECT_FALSE(st.form().poll);
    EXPECT_EQ(st.form().GetSetting(QStringLiteral("poll")), QStringLiteral("0"));
    EXPECT_FALSE(st.form().mnuPoll.Checked());
    st.socket.peerConnects(1);
    st.clock.advance(3000);
    EXPECT_FALSE(st.program().polling().timer().enabled());
    // Even a tick sends nothing from a station.
    st.program().polling().PollTimer_Timer();
    EXPECT_TRUE(st.socket.sent.isEmpty());
}

TEST(Polling, TurnedOnWithoutALinkItWaitsForTheNextConnect)
{
    ProgramRig op{{"mode", "0"}, {"netmode", "0"}, {"poll", "0"}, {"polltime", "1000"}};
    op.program().menuItemClicked(op.form().mnuPoll);
    EXPECT_TRUE(op.form().poll);
    EXPECT_FALSE(op.program().polling().timer().enabled());
    op.clock.advance(3000);

    op.socket.connected();
    EXPECT_TRUE(op.program().polling().timer().enabled());
    op.clock.advance(1000);
    EXPECT_EQ(pollsSent(op), 1);
}
