/*
 * Runs coroutine tasks, one-shot delayed calls and repeated callbacks from lists in one shared
 * core. A task runs until it awaits; armWait notes what it waits for, and a later runFixedSteps or
 * runTimed resumes it. Cancelling marks an entry and frees its callback or coroutine frame, while
 * sweep takes marked entries out of the lists only when no phase is on the stack, so loops by
 * index hold while callbacks add or cancel work. Entries carry their owner's key, by which
 * cancelOwner cancels them as a group.
 */
#include "engine/scheduler.h"

#include <algorithm>
#include <cassert>
#include <string>
#include <vector>

#include "engine/log.h"

namespace engine {

namespace {
// Lets a deadline count as reached when summed frame times fall short of it by rounding alone;
// without it such work could slip a frame.
constexpr double kEpsilon = 1e-9;
}

namespace detail {

struct TaskRecord {
    // A plain pointer, as the core owns the records; a shared one would form a cycle.
    SchedulerCore* core = nullptr;
    const void* ownerKey = nullptr;
    Task::Handle root;
    std::coroutine_handle<> resumePoint;
    Wait wait;
    double deadline = 0;
    // Frame and fixed-step numbers at the time of waiting, so a task is not resumed in the same
    // one it began to wait in.
    std::uint64_t armedFrame = 0;
    std::uint64_t armedFixedStep = 0;
    bool running = false;
    bool cancelled = false;
};

}  // namespace detail

using detail::TaskRecord;
using detail::WaitKind;

struct Invoke {
    std::uint64_t id;
    const void* ownerKey;
    TimeBase base;
    double deadline;
    std::uint64_t armedFrame;
    std::function<void()> fn;
    bool cancelled = false;
};

struct Update {
    const void* ownerKey;
    std::function<void()> fn;
    bool cancelled = false;
};

class SchedulerCore : public CancelSink, public std::enable_shared_from_this<SchedulerCore> {
public:
    explicit SchedulerCore(Clock& c) : clock(c) {}

    Clock& clock;
    std::vector<std::shared_ptr<TaskRecord>> tasks;
    std::vector<Invoke> invokes;
    std::vector<Update> frameUpdates, fixedUpdates;
    std::uint64_t nextInvokeId = 1;
    std::uint64_t fixedSteps = 0;
    double frameWanted = std::numeric_limits<double>::infinity();  // real time a frame was asked for
    int running = 0;  // depth of scheduler phases on the stack; sweeping waits for 0
    bool dirty = false;

    double now(TimeBase base) const { return base == TimeBase::Real ? clock.realTime() : clock.gameTime(); }

    void cancelOwner(const void* ownerKey) override {
        ++running;  // destructors of cancelled frames may cancel more; keep the lists still meanwhile
        for (std::size_t i = 0; i < tasks.size(); ++i)
            if (tasks[i]->ownerKey == ownerKey) cancelTask(*tasks[i]);
        for (auto& call : invokes)
            if (call.ownerKey == ownerKey) markCancelled(call);
        for (auto* list : {&frameUpdates, &fixedUpdates})
            for (auto& update : *list)
                if (update.ownerKey == ownerKey) markCancelled(update);
        --running;
        sweep();
    }

    template <class T>
    void markCancelled(T& item) {
        if (item.cancelled) return;
        item.cancelled = true;
        item.fn = nullptr;  // releases what the callback captured at once
        dirty = true;
    }

    void cancelTask(TaskRecord& task) {
        if (task.cancelled) return;
        task.cancelled = true;
        dirty = true;
        // A task that cancels itself keeps running until its next wait; its frame goes then.
        if (!task.running) destroyFrame(task);
    }

    void destroyFrame(TaskRecord& task) {
        // Taken out before destroy() runs, so a destructor that comes back here for the same task
        // finds nothing and the frame is destroyed once.
        auto root = std::exchange(task.root, {});
        task.resumePoint = {};
        task.wait = {};
        if (root) root.destroy();  // locals may cancel other work here; that only marks
    }

    void resume(const std::shared_ptr<TaskRecord>& task) {
        // The old point and wait are cleared before resuming, because armWait stores the next ones
        // during point.resume(); clearing afterwards would lose them.
        auto point = std::exchange(task->resumePoint, {});
        task->wait = {};
        task->running = true;
        ++running;
        point.resume();
        --running;
        task->running = false;
        // A finished task is marked cancelled so that its handle reports it as stopped and sweep
        // drops it. An exception is logged here and ends this task only.
        if (task->root && task->root.done()) {
            if (auto failure = task->root.promise().failure) {
                try {
                    std::rethrow_exception(failure);
                } catch (const std::exception& e) {
                    log::error("task", std::string("a task ended with an exception: ") + e.what());
                } catch (...) {
                    log::error("task", "a task ended with an unknown exception");
                }
            }
            task->cancelled = true;
            destroyFrame(*task);
            dirty = true;
        } else if (task->cancelled) {
            destroyFrame(*task);
        }
    }

    bool due(const TaskRecord& task) const {
        if (task.cancelled || !task.resumePoint || task.running) return false;
        // A wait ends in a later frame at the earliest, even one of 0 seconds or with a condition
        // that already holds.
        if (clock.frame() <= task.armedFrame) return false;
        switch (task.wait.kind) {
            case WaitKind::Frame: return true;
            case WaitKind::Seconds: return now(task.wait.base) + kEpsilon >= task.deadline;
            case WaitKind::Condition: return !task.wait.condition || task.wait.condition();
            case WaitKind::FixedStep:
            case WaitKind::None: return false;
        }
        return false;
    }

    void sweep() {
        if (running > 0 || !dirty) return;
        dirty = false;
        std::erase_if(tasks, [](const auto& t) { return t->cancelled; });
        std::erase_if(invokes, [](const auto& c) { return c.cancelled; });
        std::erase_if(frameUpdates, [](const auto& u) { return u.cancelled; });
        std::erase_if(fixedUpdates, [](const auto& u) { return u.cancelled; });
    }

    template <class F>
    void forEachIndex(std::size_t count, F&& f) {
        // count is taken once, so entries added during the loop are left for a later pass. Nothing
        // is removed while running is raised, but adding may move the list's storage, so f has to
        // look its entry up by index.
        ++running;
        for (std::size_t i = 0; i < count; ++i) f(i);
        --running;
        sweep();
    }
};

namespace detail {

void armWait(TaskRecord* record, std::coroutine_handle<> resumePoint, Wait wait) {
    assert(record && "a task awaited outside a scheduler");
    auto& core = *record->core;
    record->resumePoint = resumePoint;
    record->armedFrame = core.clock.frame();
    record->armedFixedStep = core.fixedSteps;
    // Fixed at the moment of waiting: 0.5 s asked for at time 10 is due at 10.5 on the chosen
    // clock. wait is moved only after this has read it.
    if (wait.kind == WaitKind::Seconds) record->deadline = core.now(wait.base) + wait.seconds;
    record->wait = std::move(wait);
}

}  // namespace detail

bool TaskHandle::running() const {
    auto record = record_.lock();
    return record && !record->cancelled;
}

void TaskHandle::cancel() {
    if (auto record = record_.lock()) {
        record->core->cancelTask(*record);
        record->core->sweep();
    }
}

Scheduler::Scheduler(Clock& clock) : core_(std::make_shared<SchedulerCore>(clock)) {}

Scheduler::~Scheduler() {
    // Frames are destroyed here; their locals may still cancel work, which only marks.
    ++core_->running;
    // Moved to a local first: a destructor that leads to cancelOwner then sees an empty list
    // instead of the one being walked.
    auto tasks = std::move(core_->tasks);
    for (auto& task : tasks) {
        task->cancelled = true;
        core_->destroyFrame(*task);
    }
    core_->invokes.clear();
    core_->frameUpdates.clear();
    core_->fixedUpdates.clear();
}

const Clock& Scheduler::clock() const { return core_->clock; }

TaskHandle Scheduler::start(Scope& owner, Task task) {
    if (!task.valid()) return {};
    owner.addSink(core_);
    auto record = std::make_shared<TaskRecord>();
    record->core = core_.get();
    record->ownerKey = owner.key();
    record->root = task.release();
    // Has to be set before the first resume, since a wait needs a record to write to.
    record->root.promise().record = record.get();
    record->resumePoint = record->root;
    // Listed before it runs, so that cancelling the owner during the first stretch reaches it. The
    // task runs up to its first wait before start returns, and may be finished by then.
    core_->tasks.push_back(record);
    core_->resume(record);
    core_->sweep();
    return TaskHandle(record);
}

// Even with 0 seconds the call comes in a later frame, because runTimed skips entries made in the
// current one.
InvokeHandle Scheduler::invoke(Scope& owner, double seconds, std::function<void()> fn, TimeBase base) {
    owner.addSink(core_);
    auto id = core_->nextInvokeId++;
    core_->invokes.push_back({id, owner.key(), base, core_->now(base) + seconds, core_->clock.frame(), std::move(fn)});
    return {id};
}

void Scheduler::cancel(InvokeHandle handle) {
    for (auto& call : core_->invokes)
        if (call.id == handle.id) core_->markCancelled(call);
    core_->sweep();
}

// Delayed calls only; the owner's tasks and repeated callbacks go on.
void Scheduler::cancelInvoke(Scope& owner) {
    for (auto& call : core_->invokes)
        if (call.ownerKey == owner.key()) core_->markCancelled(call);
    core_->sweep();
}

bool Scheduler::isInvoking(const Scope& owner) const {
    return std::any_of(core_->invokes.begin(), core_->invokes.end(),
                       [&](const Invoke& c) { return !c.cancelled && c.ownerKey == owner.key(); });
}

void Scheduler::onFrame(Scope& owner, std::function<void()> fn) {
    owner.addSink(core_);
    core_->frameUpdates.push_back({owner.key(), std::move(fn)});
}

void Scheduler::onFixedStep(Scope& owner, std::function<void()> fn) {
    owner.addSink(core_);
    core_->fixedUpdates.push_back({owner.key(), std::move(fn)});
}

// Runs as many steps as the clock hands out, callbacks before waiting tasks in each. The counter
// goes up first: a task that began to wait at count 7 resumes in step 8, and if it waits again
// there it holds 8 and stays put until step 9.
void Scheduler::runFixedSteps() {
    auto& core = *core_;
    while (core.clock.takeFixedStep()) {
        ++core.fixedSteps;
        core.forEachIndex(core.fixedUpdates.size(), [&](std::size_t i) {
            auto& update = core.fixedUpdates[i];
            if (!update.cancelled) {
                auto fn = update.fn;  // the list may grow while it runs
                fn();
            }
        });
        core.forEachIndex(core.tasks.size(), [&](std::size_t i) {
            auto task = core.tasks[i];
            if (!task->cancelled && !task->running && task->resumePoint &&
                task->wait.kind == WaitKind::FixedStep && task->armedFixedStep < core.fixedSteps)
                core.resume(task);
        });
    }
}

void Scheduler::runTimed() {
    auto& core = *core_;
    core.forEachIndex(core.tasks.size(), [&](std::size_t i) {
        auto task = core.tasks[i];
        if (core.due(*task)) core.resume(task);
    });
    core.forEachIndex(core.invokes.size(), [&](std::size_t i) {
        auto& call = core.invokes[i];
        if (call.cancelled || core.clock.frame() <= call.armedFrame) return;
        if (core.now(call.base) + kEpsilon < call.deadline) return;
        // Taken out and marked before it runs: inside fn the call no longer counts as pending, and
        // fn may add calls that move the list and leave the reference call dangling.
        auto fn = std::move(call.fn);
        core.markCancelled(core.invokes[i]);
        fn();
    });
}

void Scheduler::requestFrameIn(double realSeconds) {
    if (!(realSeconds >= 0)) realSeconds = 0;  // NaN too: the next frame
    core_->frameWanted = std::min(core_->frameWanted, core_->clock.realTime() + realSeconds);
}

void Scheduler::runUpdates() {
    auto& core = *core_;
    // A request is met by this frame once its time has come; the updates may ask again.
    if (core.frameWanted <= core.clock.realTime() + kEpsilon) core.frameWanted = std::numeric_limits<double>::infinity();
    core.forEachIndex(core.frameUpdates.size(), [&](std::size_t i) {
        if (core.frameUpdates[i].cancelled) return;
        // A copy, because the callback may cancel itself, which empties the stored function while
        // it is still running.
        auto fn = core.frameUpdates[i].fn;
        fn();
    });
}

std::size_t Scheduler::taskCount() const {
    return static_cast<std::size_t>(std::count_if(core_->tasks.begin(), core_->tasks.end(),
                                                  [](const auto& t) { return !t->cancelled; }));
}

bool Scheduler::hasUpdates() const {
    auto live = [](auto& u) { return !u.cancelled; };
    return std::any_of(core_->frameUpdates.begin(), core_->frameUpdates.end(), live) ||
           std::any_of(core_->fixedUpdates.begin(), core_->fixedUpdates.end(), live);
}

bool Scheduler::wantsEveryFrame() const {
    return std::any_of(core_->tasks.begin(), core_->tasks.end(), [](const auto& t) {
        return !t->cancelled && (t->wait.kind == WaitKind::Frame || t->wait.kind == WaitKind::Condition ||
                                 t->wait.kind == WaitKind::FixedStep);
    });
}

// Real seconds until the next timed work, 0 when it is overdue and infinity when there is none.
double Scheduler::secondsUntilNextDeadline() const {
    auto& core = *core_;
    double best = std::numeric_limits<double>::infinity();
    auto consider = [&](TimeBase base, double deadline) {
        double left = deadline - core.now(base);
        if (base == TimeBase::Game) {
            if (core.clock.timeScale() <= 0) return;  // game time stands still
            // Turns game time into real time: 1 game second at a scale of 0.5 takes 2 real ones.
            left /= core.clock.timeScale();
        }
        best = std::min(best, std::max(0.0, left));
    };
    for (auto& task : core.tasks)
        if (!task->cancelled && task->wait.kind == WaitKind::Seconds) consider(task->wait.base, task->deadline);
    for (auto& call : core.invokes)
        if (!call.cancelled) consider(call.base, call.deadline);
    if (core.frameWanted < std::numeric_limits<double>::infinity()) consider(TimeBase::Real, core.frameWanted);
    return best;
}

}  // namespace engine
