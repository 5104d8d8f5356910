#pragma once
// Coroutine tasks for step-by-step flows ("wait 0.5 s of real time, check
// again"). A task belongs to a Scope; when the scope goes, the coroutine frame
// is destroyed, its locals run their destructors, and the wait never returns.
//
//   engine::Task Preloader::startUpFlow() {
//       while (!connected()) co_await engine::realSeconds(0.5);
//       ...
//   }
//   scheduler.start(scope(), startUpFlow());
//
// Tasks may await other tasks (`co_await child()`); the child runs under the
// same owner and the parent resumes when it ends.
#include <coroutine>
#include <exception>
#include <functional>
#include <memory>
#include <utility>

namespace engine {

enum class TimeBase { Real, Game };

namespace detail {

struct TaskRecord;

enum class WaitKind { None, Frame, FixedStep, Seconds, Condition };

struct Wait {
    WaitKind kind = WaitKind::None;
    TimeBase base = TimeBase::Real;
    double seconds = 0;
    std::function<bool()> condition;
};

// Arms the wait on the task's record; implemented by the scheduler.
void armWait(TaskRecord* record, std::coroutine_handle<> resumePoint, Wait wait);

}  // namespace detail

class [[nodiscard]] Task {
public:
    struct promise_type {
        detail::TaskRecord* record = nullptr;
        std::coroutine_handle<> continuation;
        std::exception_ptr failure;

        Task get_return_object() { return Task(std::coroutine_handle<promise_type>::from_promise(*this)); }
        std::suspend_always initial_suspend() noexcept { return {}; }
        struct FinalAwaiter {
            bool await_ready() noexcept { return false; }
            std::coroutine_handle<> await_suspend(std::coroutine_handle<promise_type> h) noexcept {
                auto next = h.promise().continuation;
                return next ? next : std::noop_coroutine();
            }
            void await_resume() noexcept {}
        };
        FinalAwaiter final_suspend() noexcept { return {}; }
        void return_void() {}
        void unhandled_exception() { failure = std::current_exception(); }
    };
    using Handle = std::coroutine_handle<promise_type>;

    Task() = default;
    Task(Task&& other) noexcept : handle_(std::exchange(other.handle_, {})) {}
    Task& operator=(Task&& other) noexcept {
        if (this != &other) {
            reset();
            handle_ = std::exchange(other.handle_, {});
        }
        return *this;
    }
    Task(const Task&) = delete;
    Task& operator=(const Task&) = delete;
    ~Task() { reset(); }

    bool valid() const { return static_cast<bool>(handle_); }
    // Gives the frame away (to the scheduler).
    Handle release() { return std::exchange(handle_, {}); }

    // Awaiting a child task: it starts at once and the parent resumes when it ends.
    struct ChildAwaiter;
    ChildAwaiter operator co_await() &&;

private:
    explicit Task(Handle handle) : handle_(handle) {}
    void reset() {
        if (handle_) handle_.destroy();
        handle_ = {};
    }
    Handle handle_;
};

struct Task::ChildAwaiter {
    Task child;
    bool await_ready() const noexcept { return !child.handle_ || child.handle_.done(); }
    std::coroutine_handle<> await_suspend(Handle parent) noexcept {
        auto& promise = child.handle_.promise();
        promise.record = parent.promise().record;
        promise.continuation = parent;
        return child.handle_;
    }
    void await_resume() {
        if (child.handle_ && child.handle_.promise().failure) std::rethrow_exception(child.handle_.promise().failure);
    }
};

inline Task::ChildAwaiter Task::operator co_await() && { return ChildAwaiter{std::move(*this)}; }

namespace detail {
struct WaitAwaiter {
    Wait wait;
    bool await_ready() const noexcept { return false; }
    void await_suspend(Task::Handle h) { armWait(h.promise().record, h, std::move(wait)); }
    void await_resume() const noexcept {}
};
}  // namespace detail

// Resumes in the first later frame in which this many seconds of real time have passed.
inline detail::WaitAwaiter realSeconds(double seconds) { return {{detail::WaitKind::Seconds, TimeBase::Real, seconds, {}}}; }
// The same in game time, which stands still while the time scale is 0.
inline detail::WaitAwaiter gameSeconds(double seconds) { return {{detail::WaitKind::Seconds, TimeBase::Game, seconds, {}}}; }
inline detail::WaitAwaiter nextFrame() { return {{detail::WaitKind::Frame, TimeBase::Real, 0, {}}}; }
inline detail::WaitAwaiter nextFixedStep() { return {{detail::WaitKind::FixedStep, TimeBase::Game, 0, {}}}; }
// Checks the condition once per frame, from the next frame on.
inline detail::WaitAwaiter until(std::function<bool()> condition) {
    return {{detail::WaitKind::Condition, TimeBase::Real, 0, std::move(condition)}};
}

}  // namespace engine
