#pragma once
// The clock, scheduler and tweens of one running client, and the order in
// which a frame runs them. The app drives it from the wall clock; tests call
// advance() by hand, which runs the same frames deterministically.
#include "engine/clock.h"
#include "engine/node.h"
#include "engine/scheduler.h"
#include "engine/tween.h"

namespace engine {

class Runtime {
public:
    static constexpr double kFrameStep = 1.0 / 60.0;

    Runtime() : scheduler(clock), tweens(clock) {}

    Clock clock;
    Scheduler scheduler;
    Tweens tweens;

    // One frame after `realDelta` seconds: fixed steps, timed tasks and delayed calls, updates, tweens.
    void frame(double realDelta) {
        clock.beginFrame(realDelta);
        scheduler.runFixedSteps();
        scheduler.runTimed();
        const auto before = Node::changeCount();
        scheduler.runUpdates();
        updatesMoved_ = Node::changeCount() != before;
        tweens.update();
    }

    // Runs frames of `step` seconds until `seconds` have passed; the last frame takes the remainder.
    void advance(double seconds, double step = kFrameStep) {
        while (seconds > 1e-12) {
            double dt = seconds < step + 1e-12 ? seconds : step;
            frame(dt);
            seconds -= dt;
        }
    }

    // Whether something moves on the very next frame: a tween, a task waiting
    // for a frame, or a per-frame update that changed the scene in the last one
    // (a spinner turned by an update keeps turning).
    bool animating() const { return scheduler.wantsEveryFrame() || tweens.count() > 0 || updatesMoved_; }

private:
    bool updatesMoved_ = false;
};

}  // namespace engine
