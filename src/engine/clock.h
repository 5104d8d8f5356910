#pragma once
// Frame time of the engine. Real time runs with the wall clock; game time is
// real time multiplied by the time scale (it stands still at scale 0); fixed
// steps are whole slices of game time. The app feeds it the wall clock once
// per frame; tests feed it by hand, which makes every timing rule exact.
#include <cstdint>

namespace engine {

class Clock {
public:
    static constexpr double kDefaultFixedStep = 0.02;
    // A frame longer than this (a stall, a debugger) counts as this much game time.
    static constexpr double kMaxGameDelta = 1.0 / 3.0;

    // Starts a new frame that follows the previous one by `realDelta` seconds.
    void beginFrame(double realDelta);

    double realTime() const { return realTime_; }
    double gameTime() const { return gameTime_; }
    double realDelta() const { return realDelta_; }
    double gameDelta() const { return gameDelta_; }
    std::uint64_t frame() const { return frame_; }

    double timeScale() const { return timeScale_; }
    void setTimeScale(double scale) { timeScale_ = scale < 0 ? 0 : scale; }

    double fixedStep() const { return fixedStep_; }
    void setFixedStep(double step);
    // Fixed steps that fall due in the current frame; each call to takeFixedStep() uses one.
    bool takeFixedStep();
    double fixedTime() const { return fixedTime_; }

private:
    double realTime_ = 0, gameTime_ = 0, realDelta_ = 0, gameDelta_ = 0;
    double timeScale_ = 1;
    double fixedStep_ = kDefaultFixedStep, fixedTime_ = 0;
    std::uint64_t frame_ = 0;
};

}  // namespace engine
