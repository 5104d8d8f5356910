#include "engine/main_thread_queue.h"

#include <exception>
#include <string>

#include "engine/log.h"

namespace engine {

void MainThreadQueue::post(Fn fn) {
    if (!fn) return;
    Fn wake;
    {
        std::lock_guard lock(mutex_);
        bool wasEmpty = tasks_.empty();
        tasks_.push_back(std::move(fn));
        if (wasEmpty) wake = wake_;
    }
    // Outside the lock: the hook may itself post or take other locks.
    if (wake) wake();
}

std::size_t MainThreadQueue::drain() {
    std::vector<Fn> batch;
    {
        std::lock_guard lock(mutex_);
        batch.swap(tasks_);
    }
    for (auto& fn : batch) {
        // One faulty task must not take the rest of the frame's work with it.
        try {
            fn();
        } catch (const std::exception& e) {
            log::error("main", std::string("posted task failed: ") + e.what());
        } catch (...) {
            log::error("main", "posted task failed with an unknown exception");
        }
    }
    return batch.size();
}

std::size_t MainThreadQueue::pending() const {
    std::lock_guard lock(mutex_);
    return tasks_.size();
}

void MainThreadQueue::setWakeHook(Fn hook) {
    std::lock_guard lock(mutex_);
    wake_ = std::move(hook);
}

}  // namespace engine
