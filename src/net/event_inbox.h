#pragma once
// What the network thread hands the main thread: events already parsed, and
// the connection's open / error / close, in arrival order. The network
// thread appends; the first item of a burst posts one task to the main
// thread's queue, which then takes the items in order, at most
// `maxPerDrain` per drain, and posts itself again for the rest, so a flood
// of messages cannot keep input, drawing or control commands waiting.
// Nothing is dropped and the order is kept.
#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "net/json_value.h"

namespace engine {
class MainThreadQueue;
}

namespace net {

struct InboundItem {
    enum class Kind { Event, Open, Error, Close };
    Kind kind = Kind::Event;
    std::string name;  // the event's name, or the error / close text
    JsonValue arg;     // the event's first argument
};

class EventInbox : public std::enable_shared_from_this<EventInbox> {
public:
    using Deliver = std::function<void(InboundItem& item)>;

    static constexpr std::size_t kDefaultMaxPerDrain = 500;

    // `deliver` runs on the main thread for each item until stop().
    static std::shared_ptr<EventInbox> create(engine::MainThreadQueue& queue, std::size_t maxPerDrain, Deliver deliver);

    // Any thread.
    void push(InboundItem item);
    // A whole burst under one lock; `items` is left empty.
    void push(std::vector<InboundItem>& items);
    // Main thread: nothing is delivered afterwards, not even items already taken.
    void stop();

    // Items not yet delivered; main thread (for tests and benchmarks).
    std::size_t backlog() const;

private:
    EventInbox(engine::MainThreadQueue& queue, std::size_t maxPerDrain, Deliver deliver);
    void pump();

    engine::MainThreadQueue& queue_;
    const std::size_t maxPerDrain_;
    Deliver deliver_;

    mutable std::mutex mutex_;
    std::vector<InboundItem> items_;
    std::vector<InboundItem> spent_;  // delivered; freed by the next push, on the pushing thread
    bool scheduled_ = false;          // a pump task is in the queue or running

    // Main thread only.
    std::vector<InboundItem> taken_;
    std::size_t next_ = 0;
    std::atomic<bool> stopped_{false};
};

}  // namespace net
