#include "cat/heldrigstate.h"
#include "cat/k3answers.h"

#include <gtest/gtest.h>

using cat::fbAnswer;
using cat::HeldRigState;
using cat::ifAnswer;
using cat::RigState;

TEST(HeldRigState, ReadsWholeIfAndFbAnswersRawAndSkipsAnythingElse)
{
    struct Case {
        const char *what;
        QString text;
        bool read, ifKnown, fbKnown;
        qint64 vfoA, vfoB;
        int mode;
        bool split;
    } cases[] = {
        {"an IF answer, every Hz", ifAnswer("01234567891", {{30, '6'}, {33, '1'}}), true, true, false, 1234567891, 0, 6,
         true},
        {"an FB answer", fbAnswer("00007100001"), true, false, true, 0, 7100001, 0, false},
        {"both, the last of each wins",
         ifAnswer("00014074000", {{30, '2'}}) + fbAnswer("00007100000") + ifAnswer("00007074000", {{30, '3'}}) +
             fbAnswer("00010136000"),
         true, true, true, 7074000, 10136000, 3, false},
        {"an IF cut short", ifAnswer("00014074000", {{30, '2'}}).left(37), false, false, false, 0, 0, 0, false},
        {"an IF without a mode digit", ifAnswer("00014074000", {{30, ' '}}), false, false, false, 0, 0, 0, false},
        {"superscript digits are no digits", QStringLiteral("FB0000710000\u00b9;"), false, false, false, 0, 0, 0,
         false},
        {"an FB too long", QStringLiteral("FB000071000001;"), false, false, false, 0, 0, 0, false},
        {"other answers", QStringLiteral("FA00014074000;MD2;IF;FB;"), false, false, false, 0, 0, 0, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        HeldRigState held;
        EXPECT_EQ(held.read(c.text, 100), c.read);
        const RigState s = held.freshAt(100, 1);
        EXPECT_EQ(s.ifKnown, c.ifKnown);
        EXPECT_EQ(s.fbKnown, c.fbKnown);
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

TEST(HeldRigState, EachAnswerAgesOnItsOwnClock)
{
    HeldRigState held;
    held.read(ifAnswer("00014074000", {{30, '2'}}), 1000);
    held.read(fbAnswer("00007100000"), 1500);
    EXPECT_TRUE(held.freshAt(1999, 1000).ifKnown);
    EXPECT_FALSE(held.freshAt(2000, 1000).ifKnown);
    EXPECT_TRUE(held.freshAt(2000, 1000).fbKnown);
    EXPECT_FALSE(held.freshAt(2500, 1000).fbKnown);
    EXPECT_EQ(held.freshAt(2500, 1000).vfoA, 14074000) << "the values stay; only their age says whether they count";
}
