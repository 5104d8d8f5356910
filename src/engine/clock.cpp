#include "engine/clock.h"

#include <algorithm>

namespace engine {

namespace {
// Hand-fed deltas such as 0.1 + 0.2 do not add up exactly; a deadline this close counts as reached.
constexpr double kEpsilon = 1e-9;
}

void Clock::beginFrame(double realDelta) {
    realDelta_ = std::max(0.0, realDelta);
    realTime_ += realDelta_;
    gameDelta_ = std::min(realDelta_, kMaxGameDelta) * timeScale_;
    gameTime_ += gameDelta_;
    ++frame_;
}

void Clock::setFixedStep(double step) { fixedStep_ = std::max(step, 1e-4); }

bool Clock::takeFixedStep() {
    if (fixedTime_ + fixedStep_ > gameTime_ + kEpsilon) return false;
    fixedTime_ += fixedStep_;
    return true;
}

}  // namespace engine
