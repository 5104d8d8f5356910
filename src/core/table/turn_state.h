#pragma once
// Where a turn stands, and the one rule for the local player's input: a roll
// when the dice is handed and free, a pick when the value is shown and a
// token may move. Nothing is taken while a token still moves or in the last
// tenth of the turn.
namespace table {

class TurnState {
public:
    enum class Phase {
        None,       // no turn (waiting for players, counting down, over)
        Announced,  // the turn was announced; the dice is handed after a short wait
        ToRoll,     // the seat may roll
        Requested,  // the local roll was asked for
        Rolling,    // the roll shows its frames
        ToPick,     // the value is up and the local player picks a token
        Rolled,     // the value is up and the server moves (or nothing can)
        Moved,      // the turn's move is made
    };

    // A new turn of `seat`; `local` when it is the signed-in player's. A token
    // of the last turn may still be animating.
    void start(int seat, bool local) {
        const bool animating = animating_;
        *this = {};
        seat_ = seat;
        local_ = local;
        phase_ = Phase::Announced;
        animating_ = animating;
    }
    void end() {
        const bool animating = animating_;
        *this = {};
        animating_ = animating;
    }
    void handDice() {
        if (phase_ == Phase::Announced) phase_ = Phase::ToRoll;
    }
    void rollRequested() { phase_ = Phase::Requested; }
    void rolling() { phase_ = Phase::Rolling; }
    // The server's value, before it shows.
    void setDice(int dice) { dice_ = dice; }
    // The value is up; `offered` when the local player picks the token.
    void rolled(int dice, bool offered) {
        dice_ = dice;
        phase_ = offered && local_ ? Phase::ToPick : Phase::Rolled;
    }
    void moved() { phase_ = Phase::Moved; }
    // The roll stops without a value to offer (the dice goes idle).
    void settleRoll() {
        if (phase_ == Phase::Requested || phase_ == Phase::Rolling) phase_ = Phase::Rolled;
    }
    // The last tenth of the turn: too late for the local player.
    void lock() { locked_ = true; }
    // A token is still animating.
    void setAnimating(bool animating) { animating_ = animating; }

    bool canRoll() const { return local_ && phase_ == Phase::ToRoll && !locked_ && !animating_; }
    bool canPick() const { return local_ && phase_ == Phase::ToPick && !locked_ && !animating_; }

    Phase phase() const { return phase_; }
    int seat() const { return seat_; }
    bool isLocal() const { return local_; }
    int dice() const { return dice_; }
    bool locked() const { return locked_; }
    bool animating() const { return animating_; }
    // The turn is the local player's and still open to his input (the dice or a pick).
    bool localInputOpen() const {
        return local_ && (phase_ == Phase::ToRoll || phase_ == Phase::Requested || phase_ == Phase::Rolling ||
                          phase_ == Phase::ToPick);
    }
    // The local roll was asked for or made this turn.
    bool rollMade() const {
        return phase_ == Phase::Requested || phase_ == Phase::Rolling || phase_ == Phase::ToPick ||
               phase_ == Phase::Rolled || phase_ == Phase::Moved;
    }

private:
    Phase phase_ = Phase::None;
    int seat_ = -1;
    int dice_ = 0;
    bool local_ = false, locked_ = false, animating_ = false;
};

}  // namespace table
