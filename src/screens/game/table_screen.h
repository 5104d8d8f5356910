#pragma once
// What the table's parts (the dice, the tokens, the seat views) ask of the
// table screen they belong to. LPlayUI implements it; the parts hold a
// TableScreen&, so their files never include the screen's header.
#include <vector>

#include "core/screen_context.h"
#include "screens/game/timer_sound.h"

namespace engine {
class Node;
class Scope;
}  // namespace engine
class PinCell;

class TableScreen {
public:
    static constexpr double kTimerLock = 0.9;  // beyond this share of a turn the local input is locked
    // The table's sound clips, after GS's three.
    static constexpr int kClipStep = 3, kClipCapture = 4, kClipHome = 5, kClipDice = 6, kClipWin = 7, kClipLoss = 8,
                         kClipTick = 9, kClipChips = 10;
    static constexpr float kTickPitch = 0.3f, kTickPitchHurried = 0.6f;
    static constexpr double kTickHurryFill = 0.7;

    virtual ~TableScreen() = default;

    virtual ScreenContext& context() = 0;
    // The screen's lifetime: work bound to it goes with the screen.
    virtual engine::Scope& tableScope() = 0;
    // Plays one of the table's clips when this build has it.
    virtual void playClip(int clipId) = 0;
    // A pick of one of the local seat's tokens; false when refused.
    virtual bool pick(int token) = 0;
    // The dice's value shows: the local player is offered the tokens (or moves the only one).
    virtual void diceShown(bool autoPlay) = 0;
    virtual std::vector<PinCell*> allPin() const = 0;
    virtual void hideTokenHints() = 0;
    // A token started or ended its move; the input waits for every move to end.
    virtual void tokenMoving(bool moving) = 0;
    // Where a moving token's glow goes, above the board.
    virtual engine::Node* tokenGlowLayer() = 0;
    // The arrow pointing at the local dice; may be absent.
    virtual engine::Node* diceIndicator() = 0;
    // The local seat's turn clock.
    virtual TimerSound& localTimerSound() = 0;
    // The colour at anchor 0, and the invite button at an anchor (may be absent).
    virtual int localSeatIndex() const = 0;
    virtual engine::Node* inviteButton(int anchor) = 0;
};
