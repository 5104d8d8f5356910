#include <gtest/gtest.h>

#include "engine/frame_pacer.h"

using engine::FramePacer;

namespace {
constexpr double kStep = 1.0 / 60.0;
}

// While busy, frames keep to deadlines counted from the first one: wake-ups a
// little late do not add up, and one that comes early waits for its deadline.
TEST(FramePacer, BusyFramesKeepTheirDeadlinesWithoutDrift) {
    FramePacer pacer;
    ASSERT_TRUE(pacer.due(100.0));
    pacer.frameRan(100.0);
    double now = 100.0;
    for (int i = 1; i <= 600; ++i) {
        now += pacer.waitFrom(now, true, 1.0) + 0.0008;  // every wake-up 0.8 ms late
        ASSERT_TRUE(pacer.due(now));
        pacer.frameRan(now);
    }
    EXPECT_NEAR(pacer.nextDeadline(), 100.0 + 601 * kStep, 1e-6);  // ten seconds on, no drift
    EXPECT_FALSE(pacer.due(pacer.nextDeadline() - 0.004));  // woken early by an event
    EXPECT_TRUE(pacer.due(pacer.nextDeadline() - FramePacer::kSlack / 2));
}

TEST(FramePacer, AFrameThatFallsBehindStartsTheCountAgain) {
    FramePacer pacer;
    pacer.frameRan(10.0);
    pacer.frameRan(10.2);  // a stall: no burst of frames to catch up
    EXPECT_NEAR(pacer.nextDeadline(), 10.2 + kStep, 1e-9);
    EXPECT_NEAR(pacer.waitFrom(10.2, true, 1.0), kStep, 1e-9);
}

// Idle: sleep for the budget (work wakes it sooner); frames stay one interval apart.
TEST(FramePacer, IdleSleepsForItsBudgetButNotBeforeTheDeadline) {
    FramePacer pacer;
    pacer.frameRan(5.0);
    EXPECT_NEAR(pacer.waitFrom(5.0, false, 0.75), 0.75, 1e-9);
    EXPECT_NEAR(pacer.waitFrom(5.0, false, 0.0), kStep, 1e-9);
    EXPECT_NEAR(pacer.waitFrom(7.0, false, 0.5), 0.5, 1e-9);
    EXPECT_EQ(pacer.waitFrom(7.0, true, 0.5), 0.0);  // long past the deadline: at once
}
