// The rig control server's port held by another program: tried again until freed, its holder
// looked up once per failure and named in one warning.
#include "cat/rigctllog.h"
#include "fakes/loglines.h"
#include "fakes/programrig.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

using cat::RigControlServer;

namespace {

using LogLines = cattest::RigctlLog;
using cattest::kListening;

} // namespace

TEST(RigControlServerSwitch, APortAnotherProgramHoldsIsTriedAgainUntilFreedAndTheHolderIsNamed)
{
    LogLines log;
    fakes::Rig rig;
    for (const auto &[key, value] : {std::pair<const char *, const char *>{"mode", "0"}, {"netmode", "0"}})
        rig.settings.SaveSetting("settings", QString::fromLatin1(key), QString::fromLatin1(value));
    rig.rigctlServer.refuse = QStringLiteral("The bound address is already in use");
    // refuseInUse makes the refusal count as a port in use. That is the case the test expects to
    // trigger the holder look-up and retries every kTakenRetryMs.
    rig.rigctlServer.refuseInUse = true;
    rig.rigctlServer.holder = QStringLiteral("rigctld (pid 4242)");
    app::Program program(rig.environment());
    program.load();
    // tries and lookups count the fake server's recorded calls by their exact text, so only
    // listens and holder searches for 4532 are counted.
    const auto tries = [&] { return rig.rigctlServer.calls.count(QStringLiteral("listen 127.0.0.1:4532")); };
    // Counts every line logged under the rigctl category, so any extra warning of any kind would
    // push it past 1.
    const auto warnings = [&] {
        return std::count_if(log.lines().begin(), log.lines().end(),
                             [](const QString &l) { return l.startsWith(QLatin1String("ostrel.rigctl: ")); });
    };
    const auto lookups = [&] { return rig.rigctlServer.calls.count(QStringLiteral("find holder 4532")); };
    EXPECT_EQ(tries(), 1);
    EXPECT_EQ(lookups(), 1);
    // The warning waits for the look-up, which ends on a worker while the program runs on.
    ASSERT_TRUE(rig.rigctlServer.holderLookedUp());
    EXPECT_TRUE(log.hasWarning(QStringLiteral("held by rigctld (pid 4242)")))
        << log.lines().join('\n').toStdString();
    EXPECT_TRUE(log.hasWarning(QStringLiteral("ostrel config set settings rigctlport PORT")));
    EXPECT_EQ(warnings(), 1);

    // One ms short of kTakenRetryMs there is still one try, and at kTakenRetryMs the second comes.
    // Three more intervals give tries 3, 4 and 5.
    rig.clock.advance(RigControlServer::kTakenRetryMs - 1);
    EXPECT_EQ(tries(), 1);
    rig.clock.advance(1);
    EXPECT_EQ(tries(), 2);
    rig.clock.advance(3 * RigControlServer::kTakenRetryMs);
    EXPECT_EQ(tries(), 5);
    // The look-up and the warning belong to the failure, not to each try, so four more refused
    // tries leave both at 1.
    EXPECT_EQ(lookups(), 1) << "each try looked for the holder again";
    EXPECT_EQ(warnings(), 1) << "each try said again";
    EXPECT_FALSE(rig.rigctlServer.isListening());

    // Freed: taken over at the next try, and then left alone.
    rig.rigctlServer.refuse.clear();
    // The sixth try succeeds. After that, ten more intervals add no try and the connected client
    // stays open, so a listening server is not retried.
    rig.clock.advance(RigControlServer::kTakenRetryMs);
    EXPECT_TRUE(rig.rigctlServer.isListening());
    EXPECT_TRUE(log.has(QString::fromLatin1(kListening)));
    const int32_t id = rig.rigctlServer.clientConnects();
    EXPECT_NE(id, 0);
    rig.clock.advance(10 * RigControlServer::kTakenRetryMs);
    EXPECT_EQ(tries(), 6);
    EXPECT_TRUE(rig.rigctlServer.isOpen(id));

    // Taken again after it had listened: a new failure, looked up anew, once.
    rig.rigctlServer.refuse = QStringLiteral("The bound address is already in use");
    // The two clicks switch the server off and on again. The new listen is refused again, so that
    // makes try 7 and a second look-up, and three intervals later there are 10 tries.
    program.menuItemClicked(program.form().mnuRigctl);
    program.menuItemClicked(program.form().mnuRigctl);
    rig.clock.advance(3 * RigControlServer::kTakenRetryMs);
    EXPECT_EQ(tries(), 10);
    EXPECT_EQ(lookups(), 2);
}

TEST(RigControlServerSwitch, ATakenPortsWarningIsLoggedOnceEvenWhenItsHolderIsNotFoundInTime)
{
    // The failure ends before the look-up does: the warning goes out unnamed, and the late
    // answer adds nothing.
    struct Case {
        const char *name;
        std::function<void(fakes::Rig &, app::Program &)> ends;
        bool listens; // afterwards
    } cases[] = {
        {"freed",
         [](fakes::Rig &rig, app::Program &) {
             rig.rigctlServer.refuse.clear();
             rig.clock.advance(RigControlServer::kTakenRetryMs);
         },
         true},
        {"switched off",
         [](fakes::Rig &, app::Program &program) { program.menuItemClicked(program.form().mnuRigctl); },
         false},
    };
    // Each case builds its own log, rig and program, so one case's calls and warnings cannot reach
    // the other's checks.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        LogLines log;
        fakes::Rig rig;
        for (const auto &[key, value] :
             {std::pair<const char *, const char *>{"mode", "0"}, {"netmode", "0"}})
            rig.settings.SaveSetting("settings", QString::fromLatin1(key), QString::fromLatin1(value));
        rig.rigctlServer.refuse = QStringLiteral("The bound address is already in use");
        rig.rigctlServer.refuseInUse = true;
        rig.rigctlServer.holder = QStringLiteral("rigctld (pid 4242)");
        app::Program program(rig.environment());
        program.load();
        // Just after load no "cannot listen" warning has been logged yet: it is held for the
        // look-up's answer.
        EXPECT_FALSE(log.hasWarning(QStringLiteral("cannot listen")));
        c.ends(rig, program);
        EXPECT_EQ(rig.rigctlServer.isListening(), c.listens);
        EXPECT_EQ(log.has(QString::fromLatin1(kListening)), c.listens);
        // Exactly one warning without "held by": it went out when the failure ended, with no
        // holder named.
        const QStringList warned = log.of(QStringLiteral("ostrel.rigctl"), QStringLiteral("cannot listen"));
        ASSERT_EQ(warned.size(), 1);
        EXPECT_FALSE(warned.first().contains(QLatin1String("held by")));
        EXPECT_TRUE(rig.rigctlServer.holderLookedUp());
        // Counted again after the look-up has ended, so its late answer added no second warning.
        EXPECT_EQ(log.of(QStringLiteral("ostrel.rigctl"), QStringLiteral("cannot listen")).size(), 1);
    }
}

TEST(RigControlServerSwitch, SwitchedOffWhileWaitingForATakenPortItTriesNoMore)
{
    fakes::Rig rig;
    for (const auto &[key, value] : {std::pair<const char *, const char *>{"mode", "0"}, {"netmode", "0"}})
        rig.settings.SaveSetting("settings", QString::fromLatin1(key), QString::fromLatin1(value));
    rig.rigctlServer.refuse = QStringLiteral("The bound address is already in use");
    rig.rigctlServer.refuseInUse = true;
    app::Program program(rig.environment());
    program.load();
    program.menuItemClicked(program.form().mnuRigctl);
    rig.rigctlServer.refuse.clear();
    // All recorded calls are taken after switching off and freeing the port. If the count is
    // unchanged ten intervals later, no listen and no look-up was made.
    const qsizetype calls = rig.rigctlServer.calls.size();
    rig.clock.advance(10 * RigControlServer::kTakenRetryMs);
    EXPECT_EQ(rig.rigctlServer.calls.size(), calls);
    EXPECT_FALSE(rig.rigctlServer.isListening());
}
