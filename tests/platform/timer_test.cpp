#include "platform/manualclock.h"

#include <gtest/gtest.h>

#include <vector>

using platform::ManualClock;

TEST(Timer, IntervalZeroNeverFiresAndEnablingStartsAFullInterval)
{
    ManualClock clock;
    auto t = clock.createTimer();
    std::vector<int64_t> ticks;
    t->setOnTick([&] { ticks.push_back(clock.now()); });
    t->setEnabled(true);
    clock.advance(1000);
    EXPECT_TRUE(ticks.empty());

    t->setInterval(100);  // now running: first tick a full interval later
    clock.advance(250);
    EXPECT_EQ(ticks, (std::vector<int64_t>{1100, 1200}));
}

TEST(Timer, OffAndOnRestartsButEnablingARunningTimerDoesNot)
{
    ManualClock clock;
    auto t = clock.createTimer();
    int ticks = 0;
    t->setOnTick([&] { ++ticks; });
    t->setInterval(100);
    t->setEnabled(true);
    clock.advance(60);
    t->setEnabled(true);
    clock.advance(40);
    EXPECT_EQ(ticks, 1);
    clock.advance(60);
    t->setEnabled(false);
    t->setEnabled(true);
    clock.advance(99);
    EXPECT_EQ(ticks, 1);
    clock.advance(1);
    EXPECT_EQ(ticks, 2);
}

TEST(Timer, ATickThatDisablesItsTimerIsAOneShotAndTicksRunInTimeOrder)
{
    ManualClock clock;
    auto oneShot = clock.createTimer();
    auto periodic = clock.createTimer();
    std::vector<char> order;
    oneShot->setOnTick([&] {
        order.push_back('o');
        oneShot->setEnabled(false);
    });
    periodic->setOnTick([&] { order.push_back('p'); });
    oneShot->setInterval(15);
    periodic->setInterval(10);
    oneShot->setEnabled(true);
    periodic->setEnabled(true);
    clock.advance(40);
    EXPECT_EQ(order, (std::vector<char>{'p', 'o', 'p', 'p', 'p'}));
}
