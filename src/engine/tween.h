#pragma once
// Value animation. A tween belongs to a Scope (every node has one) and dies
// with it. Each frame it advances by the frame's game (or real) delta, eases
// its progress and hands the value to its step callback. A tween started from
// a completion callback takes over the time left over from the one that just
// ended, so chained steps do not drift by a frame each.
#include <cstdint>
#include <functional>
#include <memory>

#include "engine/clock.h"
#include "engine/scope.h"
#include "engine/task.h"

namespace engine {

enum class Ease { Linear, OutBack, InBack, OutExpo, InExpo };

// Eased progress for t in [0, 1]; out-back overshoots 1 on its way, in-back dips below 0.
double applyEase(Ease ease, double t);

struct TweenHandle {
    std::uint64_t id = 0;
};

class TweenCore;

class Tweens {
public:
    explicit Tweens(Clock& clock);
    ~Tweens();
    Tweens(const Tweens&) = delete;
    Tweens& operator=(const Tweens&) = delete;

    using Step = std::function<void(double value)>;
    using Done = std::function<void()>;

    // Animates from `from` to `to` over `duration` seconds, from the next frame on.
    TweenHandle value(Scope& owner, double from, double to, double duration, Ease ease, Step onStep, Done onComplete = {},
                      TimeBase base = TimeBase::Game);
    void cancel(TweenHandle handle);
    void cancelAll(Scope& owner);
    bool running(TweenHandle handle) const;
    std::size_t count() const;

    // Advances every tween by this frame's delta; the tween phase of a frame.
    void update();

private:
    std::shared_ptr<TweenCore> core_;
};

}  // namespace engine
