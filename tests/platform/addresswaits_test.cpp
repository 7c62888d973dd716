/*
 * Checks a table that remembers addresses after failed key proofs. failed records an address at a
 * time in milliseconds, waitMs says how long that address must still wait at a given time, watched
 * says whether it is still remembered, and proved forgets it. Time is passed in by hand through
 * the now arguments, so every expectation is exact. The table must also stay bounded when far more
 * addresses fail than it keeps.
 */
#include "platform/securelink/addresswaits.h"

#include <gtest/gtest.h>

#include <cstdint>

using securelink::AddressWaits;

namespace {

const QString kGuesser = QStringLiteral("198.51.100.7");
const QString kOperator = QStringLiteral("192.0.2.10");

} // namespace

TEST(AddressWaits, EachFailureDoublesTheWaitToTheCapAndNoOtherAddressWaits)
{
    AddressWaits waits;
    EXPECT_EQ(waits.waitMs(kGuesser, 0), 0);
    EXPECT_FALSE(waits.watched(kGuesser, 0));
    // Each failure comes the moment the wait before it is over.
    const int64_t expected[] = {1000, 2000, 2000, 2000, 2000};
    int64_t now = 5000;
    for (const int64_t wait : expected) {
        waits.failed(kGuesser, now);
        EXPECT_EQ(waits.waitMs(kGuesser, now), wait) << "at " << now;
        // Halfway through a wait, the rest is left: at 5500 after the first failure, 1000 - 500 =
        // 500 ms.
        EXPECT_EQ(waits.waitMs(kGuesser, now + wait / 2), wait - wait / 2);
        // The address is still watched when its wait ends, so the next failure doubles the wait
        // instead of starting over.
        EXPECT_TRUE(waits.watched(kGuesser, now + wait));
        EXPECT_EQ(waits.waitMs(kOperator, now), 0);
        EXPECT_FALSE(waits.watched(kOperator, now));
        now += wait;
    }
    // The last 2000 ms wait has run out, yet the address stays in the table, as size shows.
    EXPECT_EQ(waits.waitMs(kGuesser, now), 0);
    EXPECT_EQ(waits.size(), 1);

    // A proof of the key forgets the address at once.
    waits.failed(kGuesser, now);
    waits.proved(kGuesser);
    EXPECT_EQ(waits.waitMs(kGuesser, now), 0);
    EXPECT_FALSE(waits.watched(kGuesser, now));
    // After proved, a new failure starts from the first wait again, not from the cap.
    waits.failed(kGuesser, now);
    EXPECT_EQ(waits.waitMs(kGuesser, now), AddressWaits::kFirstMs);
}

TEST(AddressWaits, AnAddressQuietLongEnoughStartsAgainFromTheFirstWait)
{
    AddressWaits waits;
    // These are four failures at 0, 1000, 3000 and 5000. The forgetting time counts from the last
    // one.
    for (int64_t at : {0, 1000, 3000, 5000})
        waits.failed(kGuesser, at);
    const int64_t last = 5000;
    EXPECT_TRUE(waits.watched(kGuesser, last + AddressWaits::kForgetMs - 1));
    // The address is forgotten exactly kForgetMs after its last failure, and not one millisecond
    // earlier.
    EXPECT_FALSE(waits.watched(kGuesser, last + AddressWaits::kForgetMs));
    waits.failed(kGuesser, last + AddressWaits::kForgetMs);
    EXPECT_EQ(waits.waitMs(kGuesser, last + AddressWaits::kForgetMs), AddressWaits::kFirstMs);
}

TEST(AddressWaits, TheTableStaysBoundedAndLetsTheLongestQuietGoFirst)
{
    AddressWaits waits;
    // Far more addresses than kept, one failure a millisecond; the guesser fails last of all.
    const int total = AddressWaits::kMaxAddresses * 4;
    for (int i = 0; i < total; ++i)
        waits.failed(QStringLiteral("2001:db8::%1").arg(i, 0, 16), i);
    waits.failed(kGuesser, total);
    EXPECT_EQ(waits.size(), AddressWaits::kMaxAddresses);
    EXPECT_TRUE(waits.watched(kGuesser, total));
    EXPECT_TRUE(waits.watched(QStringLiteral("2001:db8::%1").arg(total - 1, 0, 16), total));
    // Address 0 had the oldest failure and was dropped, while the newest failure is still held.
    EXPECT_FALSE(waits.watched(QStringLiteral("2001:db8::%1").arg(0, 0, 16), total));

    // Forgotten ones make room before any that is still watched.
    const int64_t later = total + AddressWaits::kForgetMs;
    // At later every entry is at least kForgetMs past its last failure, so they all give way to
    // the operator's entry.
    waits.failed(kOperator, later);
    EXPECT_TRUE(waits.watched(kOperator, later));
    EXPECT_EQ(waits.size(), 1) << "every other address was forgotten";
}
