#include "screens/game/timer_sound.h"

#include "core/gs.h"
#include "engine/audio.h"

void TimerSound::setPitch(float pitch) {
    if (pitch_ == pitch && looping_) return;  // the rings set it every frame
    pitch_ = pitch;
    apply();
}

void TimerSound::setMuted(bool muted) {
    if (muted_ == muted && looping_) return;
    muted_ = muted;
    apply();
}

void TimerSound::setEnabled(bool enabled) {
    if (enabled_ == enabled) return;
    enabled_ = enabled;
    apply();
}

void TimerSound::stop() {
    if (!looping_) return;
    looping_ = false;
    gs_.services().audio.stopLoop();
}

void TimerSound::apply() {
    if (clip_ < 0 || static_cast<std::size_t>(clip_) >= gs_.config.clipFiles.size()) return;
    auto& audio = gs_.services().audio;
    audio.setLoopMuted(muted_ || !enabled_);
    audio.playLoop(clip_, pitch_);  // the same clip at the same pitch goes on as it is
    looping_ = true;
}
