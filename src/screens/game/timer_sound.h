#pragma once

class GS;

// localTimerSFX: the clock that ticks through the local player's turn, on the
// audio's loop voice, so that the table's other sounds never cut it off. It
// loops from the first turn timer on; the rings set its pitch and mute it.
class TimerSound {
public:
    TimerSound(GS& gs, int clip) : gs_(gs), clip_(clip) {}
    ~TimerSound() { stop(); }
    TimerSound(const TimerSound&) = delete;
    TimerSound& operator=(const TimerSound&) = delete;

    void setPitch(float pitch);
    void setMuted(bool muted);
    // Sound switched on in the settings.
    void setEnabled(bool enabled);
    void stop();
    float pitch() const { return pitch_; }
    bool muted() const { return muted_; }

private:
    void apply();

    GS& gs_;
    int clip_;
    float pitch_ = 1.0f;
    bool muted_ = true, enabled_ = true, looping_ = false;
};


