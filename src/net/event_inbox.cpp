#include "net/event_inbox.h"

#include "engine/main_thread_queue.h"

namespace net {

std::shared_ptr<EventInbox> EventInbox::create(engine::MainThreadQueue& queue, std::size_t maxPerDrain,
                                               Deliver deliver) {
    return std::shared_ptr<EventInbox>(new EventInbox(queue, maxPerDrain, std::move(deliver)));
}

EventInbox::EventInbox(engine::MainThreadQueue& queue, std::size_t maxPerDrain, Deliver deliver)
    : queue_(queue), maxPerDrain_(maxPerDrain == 0 ? 1 : maxPerDrain), deliver_(std::move(deliver)) {}

void EventInbox::push(InboundItem item) {
    bool post = false;
    std::vector<InboundItem> spent;
    {
        std::lock_guard lock(mutex_);
        spent.swap(spent_);
        items_.push_back(std::move(item));
        post = !scheduled_;
        scheduled_ = true;
    }
    if (post) queue_.post([self = shared_from_this()] { self->pump(); });
}

void EventInbox::push(std::vector<InboundItem>& items) {
    if (items.empty()) return;
    bool post = false;
    // Items the main thread is done with are freed here, on the thread that
    // made them: freeing across threads contends for the allocator's lock.
    std::vector<InboundItem> spent;
    {
        std::lock_guard lock(mutex_);
        spent.swap(spent_);
        if (items_.empty()) {
            items_.swap(items);
        } else {
            for (auto& item : items) items_.push_back(std::move(item));
        }
        post = !scheduled_;
        scheduled_ = true;
    }
    items.clear();
    if (post) queue_.post([self = shared_from_this()] { self->pump(); });
}

void EventInbox::pump() {
    for (std::size_t budget = maxPerDrain_; budget > 0; --budget) {
        if (stopped_) return;
        if (next_ == taken_.size()) {
            next_ = 0;
            std::lock_guard lock(mutex_);
            if (spent_.empty()) {
                spent_.swap(taken_);
            } else {
                for (auto& item : taken_) spent_.push_back(std::move(item));
                taken_.clear();
            }
            if (items_.empty()) {
                scheduled_ = false;
                return;
            }
            taken_.swap(items_);
        }
        deliver_(taken_[next_++]);
    }
    // The budget is spent: the rest waits for the next drain, behind what
    // others posted meanwhile.
    if (!stopped_) queue_.post([self = shared_from_this()] { self->pump(); });
}

void EventInbox::stop() {
    // deliver_ may be running (a handler that destroys the client), so it stays.
    stopped_ = true;
    std::lock_guard lock(mutex_);
    items_.clear();
    spent_.clear();
}

std::size_t EventInbox::backlog() const {
    std::lock_guard lock(mutex_);
    return items_.size() + (taken_.size() - next_);
}

}  // namespace net
