#pragma once
// When the loop runs its next frame. While something moves, frames keep to
// deadlines one interval apart, counted from the previous deadline so that
// late wake-ups do not drift the pace; a frame that falls behind by a whole
// interval starts the count again rather than running a burst to catch up.
// An idle loop sleeps until work arrives or its next timed deadline, and
// frames stay at least one interval apart however much arrives.
namespace engine {

class FramePacer {
public:
    static constexpr double kDefaultInterval = 1.0 / 60.0;
    // A wake-up this close before a deadline counts as on time.
    static constexpr double kSlack = 0.0005;

    explicit FramePacer(double interval = kDefaultInterval) : interval_(interval) {}

    // Seconds to sleep from `now`: until the deadline when a frame is wanted
    // (`busy`), else `idleBudget` seconds, and never less than until the deadline.
    double waitFrom(double now, bool busy, double idleBudget) const {
        const double untilDeadline = next_ > now ? next_ - now : 0.0;
        if (busy) return untilDeadline;
        return idleBudget > untilDeadline ? idleBudget : untilDeadline;
    }
    // Whether a frame may run at `now`.
    bool due(double now) const { return now + kSlack >= next_; }
    // A frame ran at `now`.
    void frameRan(double now) {
        next_ += interval_;
        if (next_ < now) next_ = now + interval_;
    }
    double nextDeadline() const { return next_; }
    double interval() const { return interval_; }

private:
    double interval_;
    double next_ = 0;
};

}  // namespace engine
