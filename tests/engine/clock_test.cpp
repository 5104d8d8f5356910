/*
 * Checks how scaled game time, uncapped real time and fixed steps grow as each frame's delta is
 * fed in.
 */
#include <gtest/gtest.h>

#include "engine/clock.h"

using engine::Clock;

TEST(Clock, GameTimeFollowsTheTimeScaleAndIsCappedPerFrame) {
    Clock clock;
    clock.beginFrame(0.1);
    clock.setTimeScale(0.5);
    clock.beginFrame(0.1);
    clock.setTimeScale(0);
    clock.beginFrame(0.1);
    EXPECT_DOUBLE_EQ(clock.realTime(), 0.30000000000000004);
    // Game time gains 0.1 at scale 1, 0.05 at scale 0.5 and nothing at scale 0.
    EXPECT_DOUBLE_EQ(clock.gameTime(), 0.15);
    EXPECT_EQ(clock.gameDelta(), 0.0);
    EXPECT_DOUBLE_EQ(clock.realDelta(), 0.1);
    clock.setTimeScale(1);
    clock.beginFrame(5.0);  // a stall
    EXPECT_DOUBLE_EQ(clock.gameDelta(), Clock::kMaxGameDelta);
    EXPECT_DOUBLE_EQ(clock.realDelta(), 5.0);
    EXPECT_EQ(clock.frame(), 4u);
    clock.setTimeScale(-3);
    EXPECT_EQ(clock.timeScale(), 0.0);
}

TEST(Clock, FixedStepsAreWholeSlicesOfGameTime) {
    Clock clock;
    clock.setFixedStep(0.02);
    int steps = 0;
    for (int frame = 0; frame < 10; ++frame) {
        // A remainder carries over between frames: 0.15 / 0.02 is 7.5, so seven steps run and 0.01
        // stays pending.
        clock.beginFrame(0.015);
        while (clock.takeFixedStep()) ++steps;
    }
    EXPECT_EQ(steps, 7);  // 0.15 s of game time
    EXPECT_NEAR(clock.fixedTime(), 0.14, 1e-12);
}
