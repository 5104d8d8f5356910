#pragma once
// An ordered list of subscribers keyed by their owner. Subscribing appends
// (the same owner may be present more than once and is then called that
// often); unsubscribing removes one occurrence, the most recent one; emitting
// calls the subscribers in subscription order. Emitting is safe while
// subscribers come and go: the ones present when the emit began are called,
// except those removed meanwhile; the ones added meanwhile wait for the next emit.
#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace engine {

template <class... Args>
class Signal {
public:
    using Fn = std::function<void(Args...)>;

    // `tag` tells apart several callbacks of one owner on the same signal.
    void subscribe(const void* owner, Fn fn, int tag = 0) {
        entries_.push_back(std::make_shared<Entry>(Entry{owner, tag, std::move(fn), true}));
    }

    // Removes the most recent subscription of this owner (and tag); true if there was one.
    bool unsubscribe(const void* owner, int tag = 0) {
        for (auto it = entries_.rbegin(); it != entries_.rend(); ++it) {
            if ((*it)->owner == owner && (*it)->tag == tag) {
                (*it)->live = false;
                entries_.erase(std::next(it).base());
                return true;
            }
        }
        return false;
    }

    // Removes every subscription of this owner.
    void unsubscribeAll(const void* owner) {
        std::erase_if(entries_, [&](const auto& e) {
            if (e->owner != owner) return false;
            e->live = false;
            return true;
        });
    }

    void emit(Args... args) {
        auto snapshot = entries_;  // shared entries: a removal during the emit is seen through `live`
        for (auto& entry : snapshot)
            if (entry->live) {
                auto fn = entry->fn;  // the subscriber may unsubscribe itself while running
                fn(args...);
            }
    }

    std::size_t size() const { return entries_.size(); }
    std::size_t count(const void* owner) const {
        std::size_t n = 0;
        for (auto& e : entries_) n += e->owner == owner;
        return n;
    }

private:
    struct Entry {
        const void* owner;
        int tag;
        Fn fn;
        bool live;
    };
    std::vector<std::shared_ptr<Entry>> entries_;
};

}  // namespace engine
