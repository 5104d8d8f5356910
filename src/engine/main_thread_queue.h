#pragma once
// Work handed to the main thread by other threads (the net thread, the http
// worker). Any thread posts; the main thread runs everything once per frame
// with drain(), in post order.
#include <cstddef>
#include <functional>
#include <mutex>
#include <vector>

namespace engine {

class MainThreadQueue {
public:
    using Fn = std::function<void()>;

    MainThreadQueue() = default;
    MainThreadQueue(const MainThreadQueue&) = delete;
    MainThreadQueue& operator=(const MainThreadQueue&) = delete;

    // Any thread. Calls the wake hook (on the posting thread) when the queue
    // was empty, so a frame loop sleeping in its event wait gets up.
    void post(Fn fn);

    // Main thread. Runs what was posted before the call; work posted while
    // draining waits for the next drain, so a task that re-posts itself
    // cannot stall the frame. Returns the number of tasks run.
    std::size_t drain();

    std::size_t pending() const;

    // The hook must be callable from any thread and must not block for long
    // (e.g. SDL_PushEvent of a user event). An empty function removes it.
    void setWakeHook(Fn hook);

private:
    mutable std::mutex mutex_;
    std::vector<Fn> tasks_;
    Fn wake_;
};

}  // namespace engine
