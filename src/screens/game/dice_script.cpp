// The dice: asks for a roll, spins while the server decides, shows the
// server's value and offers the local player the tokens that may move.
#include "core/gs.h"
#include "engine/assets.h"
#include "engine/runtime.h"
#include "engine/widgets.h"
#include "screens/game/lplay_ui.h"

namespace {
constexpr float kDiceScale = 1.3f;
bool hasArt(const std::string& sprite) { return engine::Assets::get().spritePath(sprite).has_value(); }
}  // namespace

DiceScript::DiceScript(LPlayUI& table, engine::Button& b) : button(b), table_(table) {
    diceImg = button.find<engine::Image>("face");
    if (auto* pips = button.find<engine::Label>("pips")) pips->setRich(false);
    button.setLocalScale(0.0f);
    showFace(6);
}

void DiceScript::showFace(int entry) {
    rollFrame = -1;
    const std::string sprite = entry == 6 ? "table/dice-idle" : "table/dice-" + std::to_string(entry + 1);
    if (diceImg && hasArt(sprite)) diceImg->setSprite(sprite);
    else if (diceImg) diceImg->setSprite({});  // a plain white face
    // Without the art the value is written on the dice.
    if (auto* pips = button.find<engine::Label>("pips")) pips->setText(hasArt(sprite) ? "" : entry == 6 ? "?" : std::to_string(entry + 1));
}

void DiceScript::OnDiceClick() {
    if (!table_.isDiceEnable()) return;
    table_.isDiceRolled = true;
    table_.context().gs.SocketHandler_OnSocketEmit("RC", JsonValue::object());
    if (table_.diceIndicatorObj) table_.diceIndicatorObj->setLocalScale(0.0f);
}

void DiceScript::RotateOtherUserDice() {
    table_.isdiceRotating = true;
    steps = -1;
    pending_.reset();
    rolledFor_ = 0;
    rolling_.cancel();
    rolling_ = table_.context().runtime.scheduler.start(button.scope(), StartRotating2D());
    table_.playClip(LPlayUI::kClipDice);
}

engine::Task DiceScript::StartRotating2D() {
    const engine::Clock& clock = table_.context().runtime.clock;
    double elapsed = 0;
    int frame = 0;
    breakRotate = false;
    for (;;) {
        if (breakRotate || steps != -1) co_return;
        // The server answers faster than a roll can be seen: its value waits for the frames.
        if (pending_ && rolledFor_ >= kMinRollSeconds) {
            const PendingResult result = *pending_;
            pending_.reset();
            applyResult(result.value, result.isAutoPlay);
            co_return;
        }
        // The picture changes only when a frame's time is up, not every step.
        if (elapsed > changeRate) {
            rollFrame = frame;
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

void DiceScript::ShowDiceResult(int value, bool isAutoPlay) {
    if (!ludo::isDiceValue(value)) return;  // refused by the handlers already
    if (rolling_.running() && !breakRotate && steps == -1 && rolledFor_ < kMinRollSeconds) {
        pending_ = PendingResult{value, isAutoPlay};
        return;
    }
    pending_.reset();
    applyResult(value, isAutoPlay);
}

void DiceScript::showPendingResult() {
    if (!pending_) return;
    const PendingResult result = *pending_;
    pending_.reset();
    applyResult(result.value, result.isAutoPlay);
}

void DiceScript::resetFace() {
    pending_.reset();
    steps = -1;
    showFace(6);
}

void DiceScript::applyResult(int value, bool isAutoPlay) {
    steps = value;
    showFace(value - 1);
    table_.isdiceRotating = false;
    if (!isAutoPlay) AfterStopDiceRotating();
}

void DiceScript::AfterStopDiceRotating() {
    if (!table_.isMyTurn) return;
    std::vector<PinCell*> candidates;
    int onBoard = 0, inBase = 0;
    for (auto* pin : table_.allPin()) {
        if (pin->_pin.pinType != table_.currentTurnType || pin->_pin.pinIndex + steps >= 57) continue;
        candidates.push_back(pin);
        (pin->_pin.pinIndex == ludo::kBase ? inBase : onBoard) += 1;
    }
    for (auto* pin : candidates) {
        const bool inBaseNow = pin->_pin.pinIndex == ludo::kBase;
        if (steps == 6) {
            pin->setHint(true);
            if (inBase == 0 && onBoard == 1) pin->MoveKukri(true);
        } else if (!inBaseNow) {
            pin->setHint(true);
            if (onBoard == 1) pin->MoveKukri(true);
        }
    }
}

void DiceScript::stopRolling() {
    pending_.reset();
    breakRotate = true;
    rolling_.cancel();
}

void DiceScript::ResetDiceInit() {
    // A value still waiting for its frames is the last one shown, not lost.
    if (pending_) {
        steps = pending_->value;
        showFace(steps - 1);
        pending_.reset();
    }
    breakRotate = true;
    rolling_.cancel();
    table_.isdiceRotating = false;
    button.setLocalScale(kDiceScale);
    if (steps == -1) showFace(6);
}
