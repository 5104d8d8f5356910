/*
 * Steps a Runtime by hand and checks when scheduled work runs: coroutines, delayed calls,
 * per-frame and fixed-step updates, and the deadline a sleeping frame loop is given. Work is
 * registered with the scheduler under a Scope, then released by frame, which runs one frame, or by
 * advance, which covers a span in frames of the given length. Cancelling or destroying the Scope
 * drops its work. Each Scope is declared after its Runtime and so ends before it. The callbacks
 * write to locals by reference, and the checks read those right after the step that should change
 * them.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "engine/runtime.h"

using namespace engine;

namespace {

// Sits as a local inside a coroutine and reports when the coroutine frame is destroyed, whether
// the body finished or not. The bool must outlive that frame.
struct Flag {
    bool* destroyed;
    ~Flag() { *destroyed = true; }
};

// The log is held by reference, so it must outlive the task; the seconds are copied into the
// coroutine frame.
Task waitReal(std::vector<std::string>& log, double seconds) {
    log.push_back("start");
    co_await realSeconds(seconds);
    log.push_back("after");
}

}  // namespace

TEST(Task, RunsToItsFirstWaitAtOnceAndResumesInTheFrameTheTimeIsReached) {
    Runtime rt;
    Scope owner;
    std::vector<std::string> log;
    rt.scheduler.start(owner, waitReal(log, 0.5));
    EXPECT_EQ(log, (std::vector<std::string>{"start"}));
    rt.advance(0.4, 0.1);
    EXPECT_EQ(log.size(), 1u);
    rt.frame(0.1);  // 0.1 * 5 is not exactly 0.5 in floating point; it still counts
    EXPECT_EQ(log, (std::vector<std::string>{"start", "after"}));
    EXPECT_EQ(rt.scheduler.taskCount(), 0u);
}

TEST(Task, GameSecondsStandStillAtTimeScaleZeroRealSecondsDoNot) {
    Runtime rt;
    Scope owner;
    int game = 0, real = 0;
    // The counter is a parameter, so the coroutine frame holds its own reference to it. A capture
    // would be reached through the closure object, which would then have to outlive the task.
    auto gameTask = [](int& n) -> Task { co_await gameSeconds(1); ++n; };
    auto realTask = [](int& n) -> Task { co_await realSeconds(1); ++n; };
    rt.scheduler.start(owner, gameTask(game));
    rt.scheduler.start(owner, realTask(real));
    rt.clock.setTimeScale(0);
    rt.advance(2, 0.25);
    EXPECT_EQ(real, 1);
    EXPECT_EQ(game, 0);
    rt.clock.setTimeScale(2);
    // Half a real second at scale 2 is one game second, just what the game task still needs after
    // standing still.
    rt.advance(0.5, 0.25);
    EXPECT_EQ(game, 1);
}

TEST(Task, NextFrameConditionAndFixedStepWaits) {
    Runtime rt;
    Scope owner;
    std::vector<std::uint64_t> frames;
    bool ready = false;
    int fixedSteps = 0;
    // This coroutine reaches its captures through the closure, so flow has to stay alive as long
    // as the task runs.
    auto flow = [&]() -> Task {
        co_await nextFrame();
        frames.push_back(rt.clock.frame());
        co_await nextFrame();
        frames.push_back(rt.clock.frame());
        co_await until([&] { return ready; });
        frames.push_back(rt.clock.frame());
        co_await nextFixedStep();
        ++fixedSteps;
        co_await nextFixedStep();
        ++fixedSteps;
    };
    rt.scheduler.start(owner, flow());
    rt.frame(0.01);
    rt.frame(0.01);
    EXPECT_EQ(frames, (std::vector<std::uint64_t>{1, 2}));
    // Frame 3 passes with ready still false, so the condition wait must hold and record nothing.
    rt.frame(0.01);
    ready = true;
    rt.frame(0.01);
    EXPECT_EQ(frames.back(), 4u);
    EXPECT_EQ(fixedSteps, 0);  // armed in frame 4, no fixed step has fallen due since
    rt.clock.setFixedStep(0.02);
    // Two frames of 0.01 add up to one fixed step of 0.02. One step releases one wait: the second
    // is armed inside that step and needs the next one.
    rt.advance(0.02, 0.01);
    EXPECT_EQ(fixedSteps, 1);
    rt.advance(0.02, 0.01);
    EXPECT_EQ(fixedSteps, 2);
}

TEST(Task, CancellingTheOwnerDestroysTheFrameAndItsLocals) {
    Runtime rt;
    bool destroyed = false, resumed = false;
    auto flow = [](bool* d, bool* r) -> Task {
        Flag flag{d};
        co_await realSeconds(1);
        *r = true;
    };
    {
        // The inner block ends the Scope while the Runtime lives on, with the task still inside
        // its one-second wait.
        Scope owner;
        rt.scheduler.start(owner, flow(&destroyed, &resumed));
        EXPECT_FALSE(destroyed);
    }
    EXPECT_TRUE(destroyed);  // at once, not at the next frame
    // Goes well past the one-second wait, so a task that was still registered would resume here
    // and set the flag.
    rt.advance(2);
    EXPECT_FALSE(resumed);
    EXPECT_EQ(rt.scheduler.taskCount(), 0u);
}

TEST(Task, NestedTasksRunUnderTheParentsOwnerAndDieWithIt) {
    Runtime rt;
    std::vector<std::string> log;
    bool childDestroyed = false;
    auto child = [&](bool* d) -> Task {
        Flag flag{d};
        log.push_back("child");
        co_await realSeconds(1);
        log.push_back("child done");
    };
    auto parent = [&]() -> Task {
        // The child is awaited, not started with a Scope of its own. It runs to its first wait at
        // once, and the parent goes on when the child ends.
        co_await child(&childDestroyed);
        log.push_back("parent done");
        co_await child(&childDestroyed);
        log.push_back("never");
    };
    Scope owner;
    rt.scheduler.start(owner, parent());
    rt.advance(1);
    rt.frame(0.01);
    EXPECT_EQ(log, (std::vector<std::string>{"child", "child done", "parent done", "child"}));
    // The first child set this when it finished. Without the reset, the check after the cancel
    // would pass even if the second child were still alive.
    childDestroyed = false;
    owner.cancel();
    EXPECT_TRUE(childDestroyed);
    rt.advance(2);
    EXPECT_EQ(log.back(), "child");
}

TEST(Task, ATaskMayCancelItsOwnerAndOthersWhileRunning) {
    Runtime rt;
    Scope a, b;
    int aSteps = 0, bSteps = 0;
    auto taskA = [&]() -> Task {
        co_await realSeconds(0.1);
        ++aSteps;
        b.cancel();
        a.cancel();  // itself: it stops at its next wait
        co_await realSeconds(0.1);
        ++aSteps;
    };
    auto taskB = [&]() -> Task {
        co_await realSeconds(0.1);
        ++bSteps;
    };
    // Both waits fall due in the same frame, so bSteps stays 0 only if A, started first, resumes
    // before B and cancels it.
    rt.scheduler.start(a, taskA());
    rt.scheduler.start(b, taskB());
    rt.advance(1, 0.1);
    EXPECT_EQ(aSteps, 1);
    EXPECT_EQ(bSteps, 0);
    EXPECT_EQ(rt.scheduler.taskCount(), 0u);
}

TEST(Task, AnExceptionEndsOnlyThatTask) {
    Runtime rt;
    Scope owner;
    auto failing = []() -> Task {
        co_await nextFrame();
        throw std::runtime_error("boom");
    };
    TaskHandle handle = rt.scheduler.start(owner, failing());
    EXPECT_TRUE(handle.running());
    // The throw happens inside this call and must not come out of it, or the test would fail here.
    rt.frame(0.01);
    EXPECT_FALSE(handle.running());
}

TEST(DelayedCall, RunsOnceAtItsTimeAndCancelsByOwnerOrHandle) {
    Runtime rt;
    Scope owner, other;
    std::vector<std::string> calls;
    rt.scheduler.invoke(owner, 1.0, [&] { calls.push_back("a"); });
    auto b = rt.scheduler.invoke(owner, 1.0, [&] { calls.push_back("b"); });
    rt.scheduler.invoke(other, 0.5, [&] { calls.push_back("c"); }, TimeBase::Real);
    rt.scheduler.invoke(owner, 3.0, [&] { calls.push_back("late"); });
    rt.scheduler.cancel(b);
    rt.clock.setTimeScale(0.5);  // game-time calls wait twice as long in real time
    // 1.5 real seconds at scale 0.5 are 0.75 game seconds: too few for "a" at 1.0, enough for "c",
    // which counts 0.5 in real time.
    rt.advance(1.5, 0.25);
    EXPECT_EQ(calls, (std::vector<std::string>{"c"}));
    // Brings game time to 1.0. "b" would be due as well, but its handle was cancelled; "late" at
    // 3.0 is what keeps the owner invoking.
    rt.advance(0.5, 0.25);
    EXPECT_EQ(calls, (std::vector<std::string>{"c", "a"}));
    EXPECT_TRUE(rt.scheduler.isInvoking(owner));
    rt.scheduler.cancelInvoke(owner);
    EXPECT_FALSE(rt.scheduler.isInvoking(owner));
    // Adds 5 game seconds, past the 3.0 of "late", so a call that had survived cancelInvoke would
    // show up in the count.
    rt.advance(10);
    EXPECT_EQ(calls.size(), 2u);
}

TEST(DelayedCall, ACallbackMayScheduleMore) {
    Runtime rt;
    Scope owner;
    int n = 0;
    // Captured by reference because the function passes itself on; a copy taken here would still
    // be empty.
    std::function<void()> again = [&] {
        if (++n < 3) rt.scheduler.invoke(owner, 0.1, again);
    };
    rt.scheduler.invoke(owner, 0.1, again);
    rt.advance(1, 0.1);
    EXPECT_EQ(n, 3);
}

TEST(Updates, PerFrameAndFixedStepUpdatesStopWithTheirOwner) {
    Runtime rt;
    int frames = 0, fixed = 0;
    auto owner = std::make_unique<Scope>();
    rt.scheduler.onFrame(*owner, [&] { ++frames; });
    rt.scheduler.onFixedStep(*owner, [&] { ++fixed; });
    rt.clock.setFixedStep(0.02);
    rt.advance(0.1, 0.05);  // two frames, five fixed steps
    EXPECT_EQ(frames, 2);
    EXPECT_EQ(fixed, 5);
    EXPECT_TRUE(rt.scheduler.hasUpdates());
    EXPECT_FALSE(rt.animating());
    owner.reset();
    rt.advance(0.1, 0.05);
    EXPECT_EQ(frames, 2);
    EXPECT_EQ(fixed, 5);
    EXPECT_FALSE(rt.scheduler.hasUpdates());
}

TEST(Scheduler, TellsTheFrameLoopHowLongItMaySleep) {
    Runtime rt;
    Scope owner;
    EXPECT_EQ(rt.scheduler.secondsUntilNextDeadline(), std::numeric_limits<double>::infinity());
    rt.scheduler.invoke(owner, 2.0, [] {});
    auto flow = []() -> Task { co_await realSeconds(0.75); };
    rt.scheduler.start(owner, flow());
    EXPECT_DOUBLE_EQ(rt.scheduler.secondsUntilNextDeadline(), 0.75);
    // At scale 0 the call at 2.0 game seconds cannot come due, and the real-time task ends within
    // the second, so no deadline is left.
    rt.clock.setTimeScale(0);
    rt.advance(1);
    EXPECT_EQ(rt.scheduler.secondsUntilNextDeadline(), std::numeric_limits<double>::infinity());
    EXPECT_FALSE(rt.animating());
    auto everyFrame = []() -> Task {
        for (;;) co_await nextFrame();
    };
    rt.scheduler.start(owner, everyFrame());
    EXPECT_TRUE(rt.animating());
}

// A per-frame update does not keep an idle loop awake by itself: it asks for
// the frame it needs (a countdown's next second), and that request is a
// deadline like a timed wait's until a frame at or after it meets it.
TEST(Updates, AFrameRequestIsADeadlineUntilAFrameMeetsIt) {
    Runtime rt;
    rt.frame(0);
    EXPECT_EQ(rt.scheduler.secondsUntilNextDeadline(), std::numeric_limits<double>::infinity());
    rt.scheduler.requestFrameIn(0.4);
    rt.scheduler.requestFrameIn(0.7);  // the earlier one stands
    EXPECT_NEAR(rt.scheduler.secondsUntilNextDeadline(), 0.4, 1e-9);
    rt.advance(0.25, 0.25);
    EXPECT_NEAR(rt.scheduler.secondsUntilNextDeadline(), 0.15, 1e-9);
    // Reaches 0.4 in total and clears the request. The 0.7 one is not kept behind it, or 0.3 would
    // remain.
    rt.advance(0.15, 0.15);
    EXPECT_EQ(rt.scheduler.secondsUntilNextDeadline(), std::numeric_limits<double>::infinity());
    // Not a number counts as a request for a frame at once.
    rt.scheduler.requestFrameIn(std::nan(""));
    EXPECT_EQ(rt.scheduler.secondsUntilNextDeadline(), 0.0);

    // A countdown shown in whole seconds asks for the next boundary on every frame it runs.
    Scope owner;
    double left = 3.5;
    int frames = 0;
    rt.scheduler.onFrame(owner, [&] {
        ++frames;
        left -= rt.clock.realDelta();
        // With 3.5 left this asks for 0.501, which takes the countdown to 2.999. The extra 0.001
        // makes the frame land past the boundary and not on it.
        if (left > 0) rt.scheduler.requestFrameIn(std::fmod(left, 1.0) + 0.001);
    });
    // A frame of no length runs the update once, which places the first request without using up
    // any time; it is the first of the four frames counted below.
    rt.frame(0);
    for (int i = 0; i < 3; ++i) {
        const double wait = rt.scheduler.secondsUntilNextDeadline();
        EXPECT_NEAR(std::fmod(left - wait, 1.0), 1.0 - 0.001, 1e-6) << i;  // just past a boundary
        rt.frame(wait);
    }
    EXPECT_EQ(frames, 4);
}

TEST(Updates, AnUpdateThatChangesTheSceneGetsTheNextFrame) {
    Runtime rt;
    Node spinner("spinner");
    Scope owner;
    bool turning = true;
    rt.scheduler.onFrame(owner, [&] {
        if (turning) spinner.setRotation(spinner.rotation() - 4.5f);
        else spinner.setRotation(spinner.rotation());  // the same value changes nothing
    });
    rt.frame(1.0 / 60);
    EXPECT_TRUE(rt.animating());
    // From here the update still runs, but it writes back the rotation it has just read, so the
    // loop may go idle.
    turning = false;
    rt.frame(1.0 / 60);
    EXPECT_FALSE(rt.animating());
}
