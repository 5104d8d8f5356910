/*
 * Samples the easing curves at chosen points, then runs value tweens through a Runtime stepped
 * frame by frame. A tween belongs to a Scope, hands its current value to a step callback as frames
 * pass and calls a second callback when its time is up. The expected numbers follow from the frame
 * lengths.
 */
#include <gtest/gtest.h>

#include <vector>

#include "engine/runtime.h"

using namespace engine;

TEST(Ease, EndpointsAndTheOvershootOfOutBack) {
    for (Ease e : {Ease::Linear, Ease::OutBack, Ease::InBack, Ease::OutExpo, Ease::InExpo}) {
        // The start has the looser tolerance: the usual exponential ease-in gives 2 to the power
        // -10 at 0, about 0.00098.
        EXPECT_NEAR(applyEase(e, 0), 0, 1e-3) << static_cast<int>(e);
        EXPECT_NEAR(applyEase(e, 1), 1, 1e-12) << static_cast<int>(e);
    }
    double peak = 0;
    for (int i = 0; i <= 100; ++i) peak = std::max(peak, applyEase(Ease::OutBack, i / 100.0));
    EXPECT_NEAR(peak, 1.1, 0.01);  // the familiar ten per cent overshoot
    EXPECT_LT(applyEase(Ease::InBack, 0.3), 0);
    EXPECT_DOUBLE_EQ(applyEase(Ease::Linear, 0.25), 0.25);
    EXPECT_GT(applyEase(Ease::OutExpo, 0.5), 0.9);
    EXPECT_LT(applyEase(Ease::InExpo, 0.5), 0.1);
}

TEST(Tween, StartsWithTheNextFrameAndCompletesInTheFrameItsTimeIsUp) {
    Runtime rt;
    Scope owner;
    std::vector<double> values;
    bool done = false;
    rt.frame(0.1);
    // Started within a frame: that frame's delta is time from before the start and does not count.
    rt.tweens.value(owner, 0, 1, 0.3, Ease::Linear, [&](double v) { values.push_back(v); }, [&] { done = true; });
    rt.frame(0.1);
    rt.frame(0.1);
    EXPECT_FALSE(done);
    rt.frame(0.1);
    EXPECT_TRUE(done);
    rt.frame(0.1);
    // Thirds of the way, one per counted frame. The frame before the start and the one after the
    // end add no value.
    ASSERT_EQ(values.size(), 3u);
    EXPECT_NEAR(values[0], 1.0 / 3, 1e-9);
    EXPECT_DOUBLE_EQ(values.back(), 1.0);
    EXPECT_EQ(rt.tweens.count(), 0u);
}

TEST(Tween, DiesWithItsOwnerAndCanBeCancelled) {
    Runtime rt;
    int steps = 0;
    bool done = false;
    {
        Scope owner;
        rt.tweens.value(owner, 0, 1, 1, Ease::OutBack, [&](double) { ++steps; }, [&] { done = true; });
        rt.advance(0.5);
    }
    int stepsAtDeath = steps;
    rt.advance(1);
    EXPECT_EQ(steps, stepsAtDeath);
    EXPECT_FALSE(done);
    Scope owner;
    auto h = rt.tweens.value(owner, 0, 1, 1, Ease::Linear, [](double) {}, [&] { done = true; });
    EXPECT_TRUE(rt.tweens.running(h));
    rt.tweens.cancel(h);
    rt.advance(2);
    EXPECT_FALSE(done);
}

TEST(Tween, AChainedTweenTakesOverTheLeftoverTime) {
    Runtime rt;
    Scope owner;
    double second = -1;
    rt.tweens.value(owner, 0, 1, 0.25, Ease::Linear, [](double) {}, [&] {
        rt.tweens.value(owner, 0, 1, 0.5, Ease::Linear, [&](double v) { second = v; });
    });
    rt.frame(0.1);
    rt.frame(0.1);
    rt.frame(0.1);  // the first ended 0.05 s before this frame: the second has run that long
    // Elapsed 0.3 less 0.25 is 0.05 of 0.5, a tenth. The next frame makes it 0.15 of 0.5.
    EXPECT_NEAR(second, 0.1, 1e-9);
    rt.frame(0.1);
    EXPECT_NEAR(second, 0.3, 1e-9);
}

TEST(Tween, GameTimeTweensPauseAtTimeScaleZeroRealTimeOnesDoNot) {
    Runtime rt;
    Scope owner;
    double game = 0, real = 0;
    rt.tweens.value(owner, 0, 10, 1, Ease::Linear, [&](double v) { game = v; });
    rt.tweens.value(owner, 0, 10, 1, Ease::Linear, [&](double v) { real = v; }, {}, TimeBase::Real);
    rt.frame(0.1);
    rt.clock.setTimeScale(0);
    // One frame at scale 1 came before, so the game tween stays at 0.1 s of 1 while the real one
    // reaches 0.6 s.
    rt.advance(0.5, 0.1);
    EXPECT_NEAR(game, 1, 1e-9);
    EXPECT_NEAR(real, 6, 1e-9);
}
