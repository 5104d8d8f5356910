#pragma once
// The owner-keyed scheduler of the main thread: coroutine tasks, delayed
// calls, per-frame and fixed-step updates. Work removed while the scheduler is
// running is only marked and swept afterwards, so any callback may start or
// cancel anything, its own owner included.
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>

#include "engine/clock.h"
#include "engine/scope.h"
#include "engine/task.h"

namespace engine {

class SchedulerCore;

// Refers to a started task; does not keep it alive.
class TaskHandle {
public:
    TaskHandle() = default;
    explicit TaskHandle(std::weak_ptr<detail::TaskRecord> record) : record_(std::move(record)) {}
    bool running() const;
    void cancel();
private:
    std::weak_ptr<detail::TaskRecord> record_;
};

struct InvokeHandle {
    std::uint64_t id = 0;
};

class Scheduler {
public:
    explicit Scheduler(Clock& clock);
    ~Scheduler();
    Scheduler(const Scheduler&) = delete;
    Scheduler& operator=(const Scheduler&) = delete;

    const Clock& clock() const;

    // Runs the task at once up to its first wait; from then on it is resumed by the frames.
    TaskHandle start(Scope& owner, Task task);
    // Calls `fn` once, in the first frame at least `seconds` later (game time unless told otherwise).
    InvokeHandle invoke(Scope& owner, double seconds, std::function<void()> fn, TimeBase base = TimeBase::Game);
    void cancel(InvokeHandle handle);
    // Cancels every pending delayed call of the owner; its tasks and updates stay.
    void cancelInvoke(Scope& owner);
    bool isInvoking(const Scope& owner) const;
    // Called on every frame (after the timed tasks) until the owner goes. An
    // idle loop does not draw frames for these alone: an update that needs one
    // at a time of its own (a countdown's next second) asks with requestFrameIn,
    // and one that changed the scene gets the next frame.
    void onFrame(Scope& owner, std::function<void()> fn);
    // Asks for a frame within `realSeconds` of real time (counted in the
    // deadlines below); met by the first frame at or after that time.
    void requestFrameIn(double realSeconds);
    // Called at every fixed step of game time until the owner goes.
    void onFixedStep(Scope& owner, std::function<void()> fn);

    // Frame phases, in this order, after Clock::beginFrame.
    void runFixedSteps();
    void runTimed();
    void runUpdates();

    std::size_t taskCount() const;
    // Whether a task waits for the next frame, a condition or a fixed step.
    bool wantsEveryFrame() const;
    // Whether per-frame or fixed-step updates are registered.
    bool hasUpdates() const;
    // Real seconds from now until the earliest timed wait or delayed call; infinity if none.
    double secondsUntilNextDeadline() const;

private:
    std::shared_ptr<SchedulerCore> core_;
};

}  // namespace engine
