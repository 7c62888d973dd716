/*
 * Tests the reconnect loop on a manual clock: each reported end schedules one try after a wait
 * that doubles from under a second up to a cap, with jitter in the upper half of each step. Each
 * cause is told once per outage, the return is told with the outage's length, and a connection
 * with no outage before it tells nothing. stop drops the try that is due and makes later ends do
 * nothing, and start with false leaves the link down and silent.
 */
#include "fakes/manualclock.h"
#include "link/reconnect.h"

#include <gtest/gtest.h>

#include <QStringList>

using link::Reconnect;

namespace {

// A reconnect on virtual time, its tries counted and its lines kept.
struct Loop {
    // Declared before reconnect, which takes a timer from it during construction; member order
    // makes the clock exist first.
    platform::ManualClock clock;
    double random = 1.0; // the longest wait of each step unless a test says otherwise
    int tries = 0;
    int restored = 0;
    QStringList told;
    // Timer, time source, jitter source, and three callbacks for a try, a line to tell and a
    // restored link; each callback only counts or records.
    Reconnect reconnect{
        clock.createTimer(),
        [this] { return clock.nowMs(); },
        [this] { return random; },
        {[this] { ++tries; }, [this](const QString &line) { told << line; }, [this] { ++restored; }}};

    // Advances to just before ms and then to ms: true when the try came exactly then.
    bool triesAfter(int64_t ms)
    {
        // A try before ms-1 has passed is early and fails the check; otherwise exactly one try
        // must come in the last millisecond.
        const int before = tries;
        clock.advance(ms - 1);
        if (tries != before)
            return false;
        clock.advance(1);
        return tries == before + 1;
    }
};

} // namespace

// The cases fit the step's full length, 1000·2^(n−1) ms capped at maxMs, scaled by 0.5 +
// 0.5·random: n=3 with random 0.5 gives 4000·0.75 = 3000; n=4 under a 5000 cap with random 0 gives
// 2500; n=1000 stays at the cap; n=7 caps 64000 to 60000.
TEST(Reconnect, WaitsFromUnderASecondDoublingToTheCapWithJitterInTheUpperHalf)
{
    struct Case {
        int n;
        int64_t maxMs;
        double random;
        int64_t ms;
    } cases[] = {
        {1, 5000, 0.0, 500},  {1, 5000, 1.0, 1000},   {2, 5000, 0.0, 1000},   {2, 5000, 1.0, 2000},
        {3, 5000, 0.5, 3000}, {4, 5000, 0.0, 2500},   {4, 5000, 1.0, 5000},   {1000, 5000, 1.0, 5000},
        {1, 600, 1.0, 600},   {7, 60000, 1.0, 60000}, {6, 60000, 1.0, 32000},
    };
    for (const Case &c : cases)
        EXPECT_EQ(Reconnect::delayMs(c.n, c.maxMs, c.random), c.ms)
            << c.n << " " << c.maxMs << " " << c.random;
}

TEST(Reconnect, EachEndIsAnsweredByOneTryAfterItsWait)
{
    Loop l;
    l.reconnect.start(true, 5000);
    // lost returns true when a try is scheduled; with random 1 the waits are 1000, 2000 and 4000
    // ms, then the 5000 ms cap.
    EXPECT_TRUE(l.reconnect.lost(QStringLiteral("connection closed by server")));
    EXPECT_TRUE(l.triesAfter(1000));
    for (const int64_t ms : {2000, 4000, 5000, 5000}) {
        EXPECT_TRUE(l.reconnect.lost(QStringLiteral("connection refused by station.example:9877")));
        EXPECT_TRUE(l.triesAfter(ms)) << ms;
    }
    // A second report of the same end while its try is due does not bring the try forward or add one.
    l.reconnect.lost(QStringLiteral("connection refused by station.example:9877"));
    // The repeat and a new cause 1000 ms later still leave the one try at 5000 ms after the first
    // report.
    l.clock.advance(1000);
    l.reconnect.lost(QStringLiteral("no answer"));
    EXPECT_TRUE(l.triesAfter(4000));
    l.clock.advance(60000);
    // Five tries plus this one; no further end was reported, so the next minute brings none.
    EXPECT_EQ(l.tries, 6);
}

TEST(Reconnect, TellsEachCauseOnceAndTheReturnWithTheOutagesLength)
{
    Loop l;
    l.reconnect.start(true, 5000);
    l.reconnect.lost(QStringLiteral("connection closed by server"));
    l.clock.advance(1000);
    l.reconnect.lost(QStringLiteral("connection refused by station.example:9877"));
    l.clock.advance(2000);
    l.reconnect.lost(QStringLiteral("connection refused by station.example:9877"));
    l.clock.advance(4000);
    l.reconnect.lost(QStringLiteral("connection closed by server"));
    l.clock.advance(5000);
    // Each cause is told once per outage: the repeated refusal and the second close add no lines,
    // though their tries still run.
    EXPECT_EQ(l.told,
              (QStringList{
                  "link lost: connection closed by server; connecting again in 1 s (try 1)",
                  "link lost: connection refused by station.example:9877; connecting again in 2 s (try 2)",
              }));
    // 1000 + 2000 + 4000 + 5000 + 300 = 12300 ms since the first end, told as 13 s.
    l.clock.advance(300);
    l.reconnect.connected();
    EXPECT_EQ(l.told.last(), QStringLiteral("link restored after 13 s"));
    EXPECT_EQ(l.restored, 1);

    // The next outage starts over: its first cause is told again and its first wait is short.
    l.told.clear();
    l.reconnect.lost(QStringLiteral("connection closed by server"));
    EXPECT_EQ(l.told, QStringList{"link lost: connection closed by server; connecting again in 1 s (try 1)"});
    EXPECT_TRUE(l.triesAfter(1000));
}

TEST(Reconnect, AConnectionWithoutAnOutageBeforeItIsNoReturn)
{
    Loop l;
    l.reconnect.start(true, 5000);
    // Connecting with no outage reported calls neither the tell nor the restored callback.
    l.reconnect.connected();
    EXPECT_TRUE(l.told.isEmpty());
    EXPECT_EQ(l.restored, 0);
}

TEST(Reconnect, StopDropsTheTryDueAndLeavesLaterEndsAlone)
{
    Loop l;
    l.reconnect.start(true, 5000);
    l.reconnect.lost(QStringLiteral("connection closed by server"));
    l.clock.advance(500);
    // Stopping 500 ms into the 1000 ms wait cancels the try; the line told before stopping stays
    // the only one.
    l.reconnect.stop();
    EXPECT_FALSE(l.reconnect.trying());
    l.clock.advance(60000);
    EXPECT_FALSE(l.reconnect.lost(QStringLiteral("connection closed by server")));
    l.clock.advance(60000);
    EXPECT_EQ(l.tries, 0);
    EXPECT_EQ(l.told.size(), 1);
}

TEST(Reconnect, OffLeavesTheClientDownAndSaysNothing)
{
    Loop l;
    l.reconnect.start(false, 5000);
    // Started with false, lost schedules nothing and returns false.
    EXPECT_FALSE(l.reconnect.lost(QStringLiteral("connection closed by server")));
    l.clock.advance(60000);
    EXPECT_EQ(l.tries, 0);
    EXPECT_TRUE(l.told.isEmpty());
}
