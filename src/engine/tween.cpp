/*
 * Runs value animations from a list that step and completion callbacks may change while it is
 * being worked through. Each update first collects the ids and deltas that are due, then advances
 * them one by one, looking each id up again. Cancelling marks an item and frees its callbacks; the
 * item itself is erased once no callback is running. The core is shared with the owning scopes,
 * which can cancel through it by owner key.
 */
#include "engine/tween.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace engine {

double applyEase(Ease ease, double t) {
    t = std::clamp(t, 0.0, 1.0);
    constexpr double c1 = 1.70158;
    constexpr double c3 = c1 + 1;
    switch (ease) {
        case Ease::Linear: return t;
        case Ease::OutBack: {
            double u = t - 1;
            // At t = 0, u is -1 and the terms give 1 - c3 + c1 = 0; at t = 1 they give exactly 1.
            return 1 + c3 * u * u * u + c1 * u * u;
        }
        case Ease::InBack: return c3 * t * t * t - c1 * t * t;
        // The end is set by hand because the formula stops at 1 - 2^-10, about 0.999. InExpo has
        // the same gap at its start.
        case Ease::OutExpo: return t >= 1 ? 1 : 1 - std::pow(2.0, -10 * t);
        case Ease::InExpo: return t <= 0 ? 0 : std::pow(2.0, 10 * t - 10);
    }
    return t;
}

struct TweenItem {
    std::uint64_t id;
    const void* ownerKey;
    double from, to, duration, elapsed;
    Ease ease;
    TimeBase base;
    std::uint64_t armedFrame;
    Tweens::Step onStep;
    Tweens::Done onComplete;
    bool cancelled = false;
};

class TweenCore : public CancelSink {
public:
    explicit TweenCore(Clock& c) : clock(c) {}
    Clock& clock;
    std::vector<TweenItem> items;
    std::uint64_t nextId = 1;
    int running = 0;
    double carry = 0;  // time left over by the tween whose completion is running

    void cancelOwner(const void* ownerKey) override {
        for (auto& item : items)
            if (item.ownerKey == ownerKey) drop(item);
        sweep();
    }

    // Dropping the callbacks here releases what they captured at once, even if the item has to
    // wait for a sweep.
    static void drop(TweenItem& item) {
        item.cancelled = true;
        item.onStep = nullptr;
        item.onComplete = nullptr;
    }

    void sweep() {
        if (running == 0) std::erase_if(items, [](const TweenItem& i) { return i.cancelled; });
    }

    // The pointer holds until the vector next changes, so it must be looked up again after a
    // callback.
    TweenItem* find(std::uint64_t id) {
        for (auto& item : items)
            if (item.id == id && !item.cancelled) return &item;
        return nullptr;
    }

    // Moves the tween on by `delta`; completes it when its time is up.
    void advance(std::uint64_t id, double delta) {
        auto* item = find(id);
        if (!item) return;
        item->elapsed += delta;
        // A duration of zero or less finishes at once, which also avoids the division. The small
        // tolerance absorbs rounding in the summed deltas.
        bool finished = item->duration <= 0 || item->elapsed >= item->duration - 1e-9;
        double t = finished ? 1.0 : item->elapsed / item->duration;
        double value = item->from + (item->to - item->from) * applyEase(item->ease, t);
        // A tween of 0.50 s that has reached 0.51 s leaves 0.01 s for a tween chained to it.
        double leftover = finished ? std::max(0.0, item->elapsed - item->duration) : 0;
        auto step = item->onStep;  // the callback may start tweens and move the vector
        ++running;
        if (step) step(value);
        --running;
        if (!finished) return;
        item = find(id);
        if (!item) return;  // cancelled by its own step
        auto done = std::move(item->onComplete);
        // Dropped before its completion runs, so the handle already counts as finished there.
        drop(*item);
        if (done) {
            ++running;
            // Completions can nest when a chained tween ends at once, so the outer leftover is put
            // back afterwards.
            double saved = std::exchange(carry, leftover);
            done();
            carry = saved;
            --running;
        }
    }
};

Tweens::Tweens(Clock& clock) : core_(std::make_shared<TweenCore>(clock)) {}

Tweens::~Tweens() {
    ++core_->running;
    // The items are moved out first, so destroying a callback's captures cannot disturb the core's
    // own list.
    auto items = std::move(core_->items);
    items.clear();
    --core_->running;
}

TweenHandle Tweens::value(Scope& owner, double from, double to, double duration, Ease ease, Step onStep, Done onComplete,
                          TimeBase base) {
    owner.addSink(core_);
    auto id = core_->nextId++;
    double carry = core_->carry;
    core_->items.push_back(TweenItem{id, owner.key(), from, to, duration, 0.0, ease, base, core_->clock.frame(),
                                     std::move(onStep), std::move(onComplete)});
    // Chained from a completion: it starts where the previous one ended, not a frame later.
    if (carry > 0) core_->advance(id, carry);
    return {id};
}

void Tweens::cancel(TweenHandle handle) {
    if (auto* item = core_->find(handle.id)) TweenCore::drop(*item);
    core_->sweep();
}

void Tweens::cancelAll(Scope& owner) { core_->cancelOwner(owner.key()); }

bool Tweens::running(TweenHandle handle) const { return core_->find(handle.id) != nullptr; }

std::size_t Tweens::count() const {
    return static_cast<std::size_t>(
        std::count_if(core_->items.begin(), core_->items.end(), [](const TweenItem& i) { return !i.cancelled; }));
}

void Tweens::update() {
    auto& core = *core_;
    std::vector<std::pair<std::uint64_t, double>> due;
    due.reserve(core.items.size());
    for (auto& item : core.items) {
        // A tween started during this frame waits for the next one, unless it was chained and has
        // already used the leftover.
        if (item.cancelled || core.clock.frame() <= item.armedFrame) continue;
        due.emplace_back(item.id, item.base == TimeBase::Real ? core.clock.realDelta() : core.clock.gameDelta());
    }
    ++core.running;
    for (auto [id, delta] : due) core.advance(id, delta);
    --core.running;
    core.sweep();
}

}  // namespace engine
