/*
 * Exercises the timer rules on a ManualClock, whose advance() moves simulated milliseconds and
 * runs each tick that falls due. Each test creates timers from the clock and records tick times or
 * order through setOnTick. It then mixes advance() with setInterval, setEnabled, sleep and wake,
 * and checks exactly when the ticks landed.
 */
#include "fakes/manualclock.h"

#include <gtest/gtest.h>

#include <vector>

using platform::ManualClock;

// An enabled timer with the default interval stays silent. Setting 100 at time 1000 starts it from
// there, so advancing to 1250 gives ticks at 1100 and 1200 only.
TEST(Timer, IntervalZeroNeverFiresAndEnablingStartsAFullInterval)
{
    ManualClock clock;
    auto t = clock.createTimer();
    std::vector<int64_t> ticks;
    t->setOnTick([&] { ticks.push_back(clock.now()); });
    t->setEnabled(true);
    clock.advance(1000);
    EXPECT_TRUE(ticks.empty());

    t->setInterval(100); // now running: first tick a full interval later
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
    // Enabling an already running timer at 60 keeps its phase, so the tick still lands at 100; a
    // restart would have moved it to 160.
    t->setEnabled(true);
    clock.advance(40);
    EXPECT_EQ(ticks, 1);
    clock.advance(60);
    // Off then on at 160 restarts the count: the next tick is due at 260, so 259 passes with none.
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
    // Periodic ticks at 10. The one-shot ticks at 15 and disables itself. Periodic goes on at 20,
    // 30 and 40.
    EXPECT_EQ(order, (std::vector<char>{'p', 'o', 'p', 'p', 'p'}));
}

TEST(Timer, ASleepingTimerStaysEnabledWithoutTicksUntilWokenOrRestarted)
{
    ManualClock clock;
    auto t = clock.createTimer();
    std::vector<int64_t> ticks;
    t->setOnTick([&] { ticks.push_back(clock.now()); });
    t->setInterval(10);
    t->setEnabled(true);
    clock.advance(25);
    t->sleep();
    clock.advance(100); // 125
    EXPECT_TRUE(t->enabled());
    EXPECT_EQ(ticks, (std::vector<int64_t>{10, 20}));

    t->wake(); // a full interval from now
    clock.advance(3);
    t->wake();         // already awake: keeps its phase
    clock.advance(12); // 140
    EXPECT_EQ(ticks, (std::vector<int64_t>{10, 20, 135}));

    // Off and on, or a new interval, wakes it as any restart does.
    t->sleep();
    t->setEnabled(false);
    t->setEnabled(true);
    // Off and on at 140 gives a tick at 150; the interval change at 150 gives one at 170 and ends
    // the sleep.
    clock.advance(10); // 150
    t->sleep();
    t->setInterval(20);
    clock.advance(20); // 170
    EXPECT_EQ(ticks, (std::vector<int64_t>{10, 20, 135, 150, 170}));
    EXPECT_FALSE(t->asleep());

    // Switched off while asleep: switching it on runs it.
    t->sleep();
    t->setEnabled(false);
    t->setEnabled(true);
    clock.advance(20);
    EXPECT_EQ(ticks.back(), 190);
}
