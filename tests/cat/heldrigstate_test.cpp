/*
 * Tests HeldRigState, which reads CAT answers with a time stamp and, through freshAt, hands out a
 * RigState holding only the parts still young enough to count. read returns whether any answer in
 * the text was taken. expectSet marks the parts a sent set command will change as unknown until an
 * answer shows them or the wait ends, and refused drops that wait. nextExpiry reports when the
 * pending wait ends, or -1 when none is pending. The cases cover IF and FB answers, single
 * readings such as width, power and meter, and how age limits and waits combine.
 */
#include "cat/heldrigstate.h"
#include "cat/k3answers.h"

#include <gtest/gtest.h>

using cat::fbAnswer;
using cat::HeldRigState;
using cat::ifAnswer;
using cat::RigState;

TEST(HeldRigState, ReadsWholeIfAndFbAnswersRawAndSkipsAnythingElse)
{
    // Each case says whether read takes the text, which of the IF and FB parts become known, and
    // the values they carry.
    struct Case {
        const char *what;
        QString text;
        bool read, ifKnown, fbKnown;
        qint64 vfoA, vfoB;
        int mode;
        bool split;
    } cases[] = {
        {"an IF answer, every Hz", ifAnswer("01234567891", {{30, '6'}, {33, '1'}}), true, true, false,
         1234567891, 0, 6, true},
        {"an FB answer", fbAnswer("00007100001"), true, false, true, 0, 7100001, 0, false},
        {"both, the last of each wins",
         ifAnswer("00014074000", {{30, '2'}}) + fbAnswer("00007100000") +
             ifAnswer("00007074000", {{30, '3'}}) + fbAnswer("00010136000"),
         true, true, true, 7074000, 10136000, 3, false},
        {"an IF cut short", ifAnswer("00014074000", {{30, '2'}}).left(37), false, false, false, 0, 0, 0,
         false},
        {"an IF without a mode digit", ifAnswer("00014074000", {{30, ' '}}), false, false, false, 0, 0, 0,
         false},
        {"superscript digits are no digits", QStringLiteral("FB0000710000\u00b9;"), false, false, false, 0, 0,
         0, false},
        {"an FB too long", QStringLiteral("FB000071000001;"), false, false, false, 0, 0, 0, false},
        {"other answers", QStringLiteral("FA00014074000;MD2;IF;FB;"), false, false, false, 0, 0, 0, false},
    };
    // A fresh state for each case, read and checked at the same time, 100, so age never hides
    // anything here.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        HeldRigState held;
        EXPECT_EQ(held.read(c.text, 100), c.read);
        const RigState s = held.freshAt(100, 1);
        EXPECT_EQ(s.ifKnown, c.ifKnown);
        EXPECT_EQ(s.fbKnown, c.fbKnown);
        // Values are compared only for the parts marked known.
        if (c.ifKnown) {
            EXPECT_EQ(s.vfoA, c.vfoA);
            EXPECT_EQ(s.modeDigit, c.mode);
            EXPECT_EQ(s.split, c.split);
        }
        if (c.fbKnown) {
            EXPECT_EQ(s.vfoB, c.vfoB);
        }
    }
}

TEST(HeldRigState, ReadsVfoBsModeAndTheMeterAndASetOfTheModeHidesItUntilShown)
{
    HeldRigState held;
    // None of these texts counts as an answer for mode B or the meter, so read returns false and
    // both stay unknown.
    EXPECT_FALSE(held.read(QStringLiteral("MD2;MD$;MD$x;SM;SM00;SMH0012;"), 100))
        << "VFO A's mode, queries, cut answers";
    EXPECT_FALSE(held.freshAt(100, 1000).knows(cat::kModeB));
    EXPECT_FALSE(held.freshAt(100, 1000).knows(cat::kMeter));
    // When one text holds two MD$ answers, the later one wins, so mode B reads 6.
    EXPECT_TRUE(held.read(QStringLiteral("MD$3;SM0007;MD$6;"), 100));
    RigState s = held.freshAt(100, 1000);
    EXPECT_TRUE(s.knows(cat::kModeB));
    EXPECT_EQ(s.value(cat::kModeB), 6);
    EXPECT_TRUE(s.knows(cat::kMeter));
    EXPECT_EQ(s.value(cat::kMeter), 7);
    EXPECT_FALSE(s.ifKnown);
    // Polled answers keep a second's age limit apart from the rest.
    EXPECT_TRUE(held.freshAt(1099, 5000, 1000).knows(cat::kMeter));
    EXPECT_FALSE(held.freshAt(1100, 5000, 1000).knows(cat::kMeter));
    EXPECT_FALSE(held.freshAt(1100, 5000, 1000).knows(cat::kModeB));

    // A set of mode B hides only mode B; the meter stays known.
    held.expectSet("MD$2;", 2000);
    EXPECT_FALSE(held.freshAt(200, 1000).knows(cat::kModeB));
    EXPECT_TRUE(held.freshAt(200, 1000).knows(cat::kMeter));
    // An answer showing the set value ends the wait and makes mode B known again.
    held.read(QStringLiteral("MD$2;"), 300);
    EXPECT_TRUE(held.freshAt(300, 1000).knows(cat::kModeB));
    EXPECT_EQ(held.freshAt(300, 1000).value(cat::kModeB), 2);
}

TEST(HeldRigState, EachAnswerAgesOnItsOwnClock)
{
    HeldRigState held;
    // IF is read at 1000 and FB at 1500, and each is then checked against a limit of 1000.
    held.read(ifAnswer("00014074000", {{30, '2'}}), 1000);
    held.read(fbAnswer("00007100000"), 1500);
    // A part is fresh while its age is below the limit: at 1999 the age is 999, so IF is kept, and
    // at 2000 it is dropped.
    EXPECT_TRUE(held.freshAt(1999, 1000).ifKnown);
    EXPECT_FALSE(held.freshAt(2000, 1000).ifKnown);
    EXPECT_TRUE(held.freshAt(2000, 1000).fbKnown);
    EXPECT_FALSE(held.freshAt(2500, 1000).fbKnown);
    EXPECT_EQ(held.freshAt(2500, 1000).vfoA, 14074000)
        << "the values stay; only their age says whether they count";
}

TEST(HeldRigState, APartASetIsChangingIsNotKnownUntilAnAnswerShowsItOrTheWaitRunsOut)
{
    // Each case sends one set after the radio showed answerBefore, and says which of the IF and FB
    // parts the set hides; the cases that hide nothing have no answerAfter.
    struct Case {
        const char *set;
        QString answerBefore, answerAfter; // the radio before the set, and once it took it
        bool hidesIf, hidesFb;
    } cases[] = {
        {"FA00007074000;", ifAnswer("00014074000", {{30, '2'}}), ifAnswer("00007074000", {{30, '2'}}), true,
         false},
        {"FB00007075000;", fbAnswer("00007100000"), fbAnswer("00007075000"), false, true},
        {"MD6;", ifAnswer("00014074000", {{30, '2'}}), ifAnswer("00014074000", {{30, '6'}}), true, false},
        {"FT1;", ifAnswer("00014074000", {{30, '2'}}), ifAnswer("00014074000", {{30, '2'}, {33, '1'}}), true,
         false},
        {"FR0;", ifAnswer("00014074000", {{30, '2'}, {33, '1'}}), ifAnswer("00014074000", {{30, '2'}}), true,
         false},
        {"RX;", ifAnswer("00014074000", {{30, '2'}}), QString(), false, false},
        {"FA0000707;", ifAnswer("00014074000", {{30, '2'}}), QString(), false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.set);
        HeldRigState held;
        // Both parts become known at time 0, then the case's own earlier answer is read on top.
        held.read(ifAnswer("00014074000", {{30, '2'}}) + fbAnswer("00007100000"), 0);
        held.read(c.answerBefore, 0);
        held.expectSet(c.set, 1500);
        EXPECT_EQ(held.freshAt(10, 1000).ifKnown, !c.hidesIf);
        EXPECT_EQ(held.freshAt(10, 1000).fbKnown, !c.hidesFb);
        // RX and the cut FA0000707 hide nothing, so no wait is pending.
        if (!c.hidesIf && !c.hidesFb) {
            EXPECT_EQ(held.nextExpiry(10), -1);
            continue;
        }
        // nextExpiry reports 1500, the value given to expectSet.
        EXPECT_EQ(held.nextExpiry(10), 1500);
        // An answer from before the set (its question was on the way already) still hides it.
        held.read(c.answerBefore, 20);
        EXPECT_FALSE(held.freshAt(20, 1000).ifKnown && held.freshAt(20, 1000).fbKnown);
        held.read(c.answerAfter, 30);
        // Once an answer shows the set value, both parts count again and no wait is left.
        EXPECT_TRUE(held.freshAt(30, 1000).ifKnown && held.freshAt(30, 1000).fbKnown);
        EXPECT_EQ(held.nextExpiry(30), -1);
    }

    // A radio that refuses the set: after the wait, what it shows counts again.
    HeldRigState held;
    held.read(ifAnswer("00014074000", {{30, '2'}}), 0);
    held.expectSet("FA00099999999;", 1500);
    // The radio never shows 99999999 Hz, so IF stays hidden through 1499 and counts again at 1500
    // with the old 14074000 Hz.
    EXPECT_FALSE(held.freshAt(1499, 2000).ifKnown);
    EXPECT_TRUE(held.freshAt(1500, 2000).ifKnown);
    EXPECT_EQ(held.freshAt(1500, 2000).vfoA, 14074000);
}

TEST(HeldRigState, ReadsTheRitOfTheIfAnswerAndEachReadingAndAModeSetForgetsThatVfosFilter)
{
    HeldRigState held;
    // "-0300", RIT on, XIT off; then an IF answer whose RIT columns do not read.
    EXPECT_TRUE(
        held.read(ifAnswer("00014074000", {{19, '-'}, {20, '0'}, {21, '3'}, {24, '1'}, {30, '2'}}), 100));
    // Columns 19 to 21 hold '-', '0', '3' and the rest of the field keeps its zeros, which reads
    // as -0300 Hz; column 24 set to 1 turns RIT on.
    RigState s = held.freshAt(100, 1000);
    EXPECT_EQ(s.ritOffset, -300);
    EXPECT_TRUE(s.rit);
    EXPECT_FALSE(s.xit);
    // With column 19 blank the offset does not read, so it becomes 0 and both RIT and XIT read
    // off, even though column 25 is set to 1.
    held.read(ifAnswer("00014074000", {{19, ' '}, {25, '1'}, {30, '2'}}), 100);
    s = held.freshAt(100, 1000);
    EXPECT_EQ(s.ritOffset, 0);
    EXPECT_FALSE(s.rit || s.xit) << "unreadable: off";

    // Ten reading answers in one text, and every one is taken; BW$ fills VFO B's width.
    EXPECT_TRUE(held.read(QStringLiteral("BW0270;BW$0050;PC100;AG125;RG250;MG030;KS022;NB1;VX0;LK1;"), 200));
    s = held.freshAt(200, 1000);
    const std::pair<cat::Reading, int> readings[] = {
        {cat::kWidth, 270},  {cat::kWidthB, 50},  {cat::kPower, 100},   {cat::kAfGain, 125},
        {cat::kRfGain, 250}, {cat::kMicGain, 30}, {cat::kKeySpeed, 22}, {cat::kNoiseBlanker, 1},
        {cat::kVox, 0},      {cat::kLock, 1},
    };
    for (const auto &[reading, value] : readings) {
        EXPECT_TRUE(s.knows(reading)) << reading;
        EXPECT_EQ(s.value(reading), value) << reading;
    }
    // Commands, cut answers, and another command's letters are no answers.
    EXPECT_FALSE(held.read(QStringLiteral("PC;BW02;DNB0;NB;KS02x;"), 300));
    // None of the rejected texts is read, so the noise blanker keeps the value read at 200.
    EXPECT_EQ(held.freshAt(300, 1000).value(cat::kNoiseBlanker), 1);

    // The K3 keeps a filter for each mode: a mode set makes the width unknown until asked again.
    held.expectSet("MD3;", 2000);
    // MD3 sets VFO A's mode, so it hides only VFO A's width; MD$3 below hides VFO B's.
    EXPECT_FALSE(held.freshAt(300, 1000).knows(cat::kWidth));
    EXPECT_TRUE(held.freshAt(300, 1000).knows(cat::kWidthB));
    held.expectSet("MD$3;PC050;", 2000);
    EXPECT_FALSE(held.freshAt(300, 1000).knows(cat::kWidthB));
    EXPECT_FALSE(held.freshAt(300, 1000).knows(cat::kPower)) << "PC050 not shown yet";
    // PC050 ends the power wait, and BW0050 makes VFO A's width known again.
    held.read(QStringLiteral("PC050;BW0050;"), 400);
    EXPECT_EQ(held.freshAt(400, 1000).value(cat::kPower), 50);
    EXPECT_EQ(held.freshAt(400, 1000).value(cat::kWidth), 50);
    // A refusal: no set is waited for.
    held.expectSet("LK0;", 2000);
    EXPECT_FALSE(held.freshAt(400, 1000).knows(cat::kLock));
    // refused drops the pending wait at once instead of after 2000, so the lock value read at 200
    // counts again.
    held.refused();
    EXPECT_TRUE(held.freshAt(400, 1000).knows(cat::kLock));
}
