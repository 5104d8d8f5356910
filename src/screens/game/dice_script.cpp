/*
 * Runs the dice from a tap to the face it lands on. A tap only asks the server; rollStarted starts
 * the rollFrames task, and rollValue either shows the value or leaves it in pending_ until that
 * task has run kMinRollSeconds. These paths, and showNow, end in showValue, which tells the table,
 * so tokens are offered only once the face is up. Resetting or stopping clears pending_ along with
 * the task, so no late value reaches the next turn.
 */
#include "screens/game/dice_script.h"

#include "core/gs.h"
#include "engine/assets.h"
#include "engine/runtime.h"
#include "engine/widgets.h"
#include "screens/game/table_screen.h"

namespace {
constexpr float kDiceScale = 1.3f;
bool hasArt(const std::string& sprite) { return engine::Assets::get().spritePath(sprite).has_value(); }
}  // namespace

DiceScript::DiceScript(TableScreen& table, engine::Button& b) : button(b), table_(table) {
    diceImg = button.find<engine::Image>("face");
    if (auto* pips = button.find<engine::Label>("pips")) pips->setRich(false);
    button.setLocalScale(0.0f);
    showFace(6);
}

void DiceScript::showFace(int entry) {
    rollFrame = -1;
    // Entries count from 0 and the art from 1: entry 3 is "table/dice-4".
    const std::string sprite = entry == 6 ? "table/dice-idle" : "table/dice-" + std::to_string(entry + 1);
    if (diceImg && hasArt(sprite)) diceImg->setSprite(sprite);
    else if (diceImg) diceImg->setSprite({});  // a plain white face
    // Without the art the value is written on the dice.
    if (auto* pips = button.find<engine::Label>("pips")) pips->setText(hasArt(sprite) ? "" : entry == 6 ? "?" : std::to_string(entry + 1));
}

void DiceScript::onDiceTapped() {
    auto& turn = table_.context().gs.table.turn();
    if (!turn.canRoll()) return;
    turn.rollRequested();
    // The game's client seed rides on the seat's first roll.
    auto& gs = table_.context().gs;
    gs.request("RC", gs.diceProof.rollRequest(turn.seat()));
    if (table_.diceIndicator()) table_.diceIndicator()->setLocalScale(0.0f);
}

void DiceScript::rollStarted() {
    steps = -1;
    pending_.reset();
    rolledFor_ = 0;
    // The old task is cancelled first, since two would both advance rolledFor_ and the frame.
    rolling_.cancel();
    rolling_ = table_.context().runtime.scheduler.start(button.scope(), rollFrames());
    table_.playClip(TableScreen::kClipDice);
}

engine::Task DiceScript::rollFrames() {
    const engine::Clock& clock = table_.context().runtime.clock;
    double elapsed = 0;
    int frame = 0;
    for (;;) {
        // The server answers faster than a roll can be seen: its value waits for the frames.
        if (pending_ && rolledFor_ >= kMinRollSeconds) {
            const Pending result = *pending_;
            pending_.reset();
            showValue(result.value, result.autoPlay);
            co_return;
        }
        // The picture changes only when a frame's time is up, not every step.
        if (elapsed > changeRate) {
            rollFrame = frame;
            // Without art a spinning character stands for the frame; its string has one character
            // for each of the 5 frames.
            const std::string sprite = "table/dice-roll-" + std::to_string(frame);
            if (diceImg && hasArt(sprite)) diceImg->setSprite(sprite);
            else if (auto* pips = button.find<engine::Label>("pips")) pips->setText(std::string(1, "-\\|/-"[frame]));
            elapsed = 0;
            frame = frame == kRollFrames - 1 ? 0 : frame + 1;
        }
        elapsed += clock.fixedStep();
        rolledFor_ += clock.fixedStep();
        co_await engine::nextFixedStep();
    }
}

void DiceScript::rollValue(bool autoPlay) {
    const int value = table_.context().gs.table.turn().dice();
    // 5 frames of 0.08 s make 0.4 s. With no roll running, as after a rejoin, the value shows at
    // once.
    if (rolling_.running() && rolledFor_ < kMinRollSeconds) {
        pending_ = Pending{value, autoPlay};
        return;
    }
    rolling_.cancel();
    pending_.reset();
    showValue(value, autoPlay);
}

void DiceScript::showNow() {
    if (!pending_) return;
    const int value = pending_->value;
    pending_.reset();
    rolling_.cancel();
    // Passes true whatever the waiting value asked for, because the move is already on its way.
    showValue(value, true);
}

void DiceScript::showValue(int value, bool autoPlay) {
    // A number that is no dice value leaves the face alone and the table untold.
    if (!ludo::isDiceValue(value)) return;
    steps = value;
    showFace(value - 1);
    table_.diceShown(autoPlay);
}

void DiceScript::stopRolling() {
    pending_.reset();
    rolling_.cancel();
}

void DiceScript::resetDice() {
    // A value still waiting for its frames is the last one shown, not lost.
    if (pending_) {
        steps = pending_->value;
        pending_.reset();
    }
    rolling_.cancel();
    button.setLocalScale(kDiceScale);
    // `steps` is 1 to 6 here and showFace counts from 0, so 4 becomes entry 3.
    if (steps == -1) showFace(6);
    else showFace(steps - 1);
}

void DiceScript::resetFace() {
    stopRolling();
    steps = -1;
    showFace(6);
}
