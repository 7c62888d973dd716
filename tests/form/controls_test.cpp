/*
 * Checks how long subscriptions to a control last. A subscription stops notices once it ends and
 * may outlive its control. A subscriber may end subscriptions, its own included, while being told.
 * A copy of a control takes over none of the original's subscribers.
 */
#include "form/controls.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

using form::Lamp;
using form::Subscription;

TEST(Subscriptions, EndWithTheirSubscriberWhicheverGoesFirst)
{
    auto lamp = std::make_unique<Lamp>(QStringLiteral("shpDSR"), form::Placement{});
    int told = 0;
    {
        const Subscription s = lamp->subscribe([&] { ++told; });
        lamp->setFillColor(form::colour::kRed);
        EXPECT_EQ(told, 1);
    }
    lamp->setFillColor(form::colour::kGreen);
    EXPECT_EQ(told, 1) << "a subscription that ended is told nothing";

    Subscription outlives = lamp->subscribe([&] { ++told; });
    // The control goes first here, so the later reset runs with no control behind it.
    lamp.reset(); // the control goes first: ending the subscription afterwards is safe
    outlives.reset();
    EXPECT_EQ(told, 1);
}

TEST(Subscriptions, ASubscriberMayEndItsOwnOrAnothersWhileTold)
{
    Lamp lamp(QStringLiteral("shpDTR"), form::Placement{});
    std::vector<int> told;
    Subscription second;
    Subscription first = lamp.subscribe([&] {
        told.push_back(1);
        second.reset();
        first.reset();
    });
    second = lamp.subscribe([&] { told.push_back(2); });
    const Subscription third = lamp.subscribe([&] { told.push_back(3); });

    lamp.setFillStyle(Lamp::kTransparent);
    lamp.setFillStyle(Lamp::kSolid);
    // The first change tells subscriber 1, which ends 2 and itself, so only 3 follows. The second
    // change reaches 3 alone, which gives 1, 3, 3.
    EXPECT_EQ(told, (std::vector<int>{1, 3, 3}));
}

TEST(Subscriptions, ACopiedControlHasNoneOfTheOriginalsSubscribers)
{
    Lamp lamp(QStringLiteral("shpHB"), form::Placement{});
    int told = 0;
    const Subscription s = lamp.subscribe([&] { ++told; });
    // The copy starts with no subscribers, so only a change to the original reaches s.
    Lamp copy = lamp;
    copy.setFillColor(form::colour::kRed);
    EXPECT_EQ(told, 0);
    lamp.setFillColor(form::colour::kRed);
    EXPECT_EQ(told, 1);
}
