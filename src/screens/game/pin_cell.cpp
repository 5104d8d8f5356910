// A token: picking, the walk along its path, captures and reaching home.
#include <nlohmann/json.hpp>

#include "core/gs.h"
#include "engine/assets.h"
#include "engine/log.h"
#include "engine/node_tween.h"
#include "engine/runtime.h"
#include "engine/widgets.h"
#include "screens/game/lplay_ui.h"

namespace {

constexpr float kPinLift = 20.0f;  // the picture stands on its square
constexpr float kPinHeight = 40.0f;
constexpr engine::Color kSeatColours[4] = {{31, 111, 214, 255}, {246, 195, 28, 255}, {207, 59, 46, 255}, {60, 191, 138, 255}};
constexpr double kGlowWait = 0.2, kGlowShrink = 0.5;

bool hasArt(const std::string& sprite) { return engine::Assets::get().spritePath(sprite).has_value(); }

}  // namespace

PinCell::PinCell(LPlayUI& table, PIN pin) : Node("pin"), _pin(std::move(pin)), table_(table) {
    setSize({40, 56});
    setPivot({0.5f, 0.2f});
    const int colour = static_cast<int>(_pin.pinType);
    auto* hint = emplaceChild<engine::Image>("hint");
    hint->setSize({52, 52});
    if (hasArt("table/hint-ring")) hint->setSprite("table/hint-ring");
    else hint->setColor({255, 255, 255, 150});
    pinIndicatorObj = hint;
    pinImg = emplaceChild<engine::Image>("pinImg");
    const std::string sprite = "table/token-" + std::to_string(colour);
    if (hasArt(sprite)) {
        pinImg->setSprite(sprite);
    } else {
        // Without the art: a dark outline around the colour, so a token shows on a square of its own colour.
        pinImg->setColor({20, 16, 30, 255});
        fill_ = pinImg->emplaceChild<engine::Image>("fill");
        fill_->setColor(colour >= 0 && colour < 4 ? kSeatColours[colour] : engine::Color::white());
    }
    setLayout(0, 25);
    setHint(false);
}

void PinCell::setLayout(float x, float width) {
    pinImg->setLocalPosition({x, kPinLift});
    pinImg->setSize({width, kPinHeight});
    if (fill_) fill_->setSize({width - 6, kPinHeight - 6});
}

void PinCell::setHint(bool shownNow) { pinIndicatorObj->setActive(shownNow); }
bool PinCell::hintShown() const { return pinIndicatorObj->activeSelf(); }

engine::Vec2 PinCell::pointOf(engine::Node* square) const {
    if (!square || !parent()) return localPosition();
    return parent()->worldToLocal(square->worldPosition()).value_or(localPosition());
}

void PinCell::placeOn(engine::Node* square) {
    sourceRect = square;
    setLocalPosition(pointOf(square));
    setLayout(0, 25);
}

void PinCell::onClick(const engine::PointerEvent& e) {
    (void)e;
    OnPointerUp();
}

bool PinCell::performClick() { return OnPointerUp(); }

void PinCell::writeSnapshot(nlohmann::json& out) const {
    out["seat"] = _pin.seatIndex;
    out["token"] = _pin.pinNumber;
    out["position"] = _pin.pinIndex;
    out["hint"] = hintShown();
}

bool PinCell::OnPointerUp() {
    if (!hintShown() || table_.isdiceRotating || table_.ispinMoving || !table_.isMyTurn ||
        _pin.pinType != table_.currentTurnType)
        return false;
    return MoveKukri(true);
}

bool PinCell::MoveKukri(bool isUser) {
    const int s = table_.dice ? table_.dice->steps : -1;
    const int p = _pin.pinIndex;
    const bool canMove = p == ludo::kBase ? s == 6 : s >= 1 && p + s <= ludo::kHome;
    if (!canMove) return false;
    // The server does not wait for our animation: a move of this token, or of
    // a token it is still sending back, ends the running one first.
    settleRunningMove();
    for (auto* other : table_.allPin())
        if (other->walkingVictim_.get() == this) other->settleRunningMove();
    _move = MoveType::Normal;
    _movePath.clear();
    _killPath.clear();
    killList.clear();
    if (p == ludo::kBase) {
        _movePath = {pointOf(_pin.movePath[0]), pointOf(_pin.movePath[1])};
        _pin.pinIndex = 0;
        TapMoved();
        targetRect = _pin.movePath[1];
        FirstMove();
    } else {
        TapMoved();
        for (int i = p + 1; i <= p + s + 1; ++i) _movePath.push_back(pointOf(_pin.movePath[static_cast<std::size_t>(i)]));
        targetRect = _pin.movePath[static_cast<std::size_t>(p + s + 1)];
        if (p + s == ludo::kHome) {
            _move = MoveType::Home;
        } else {
            for (auto* other : table_.allPin())
                if (other != this && other->sourceRect == targetRect && other->_pin.pinType != _pin.pinType)
                    killList.push_back(other);
            // Two or more opponents on a square hold it.
            if (killList.size() == 1 && !killList.front()->_pin.isPinSafe()) _move = MoveType::Kill;
        }
        _pin.pinIndex = p + s;
        NormalMove(1);
    }
    if (isUser) SentKukariInfo();
    return true;
}

void PinCell::TapMoved() {
    table_.ispinMoving = true;
    moving_ = true;
    setLayout(0, 25);
    makeLastChild();
}

void PinCell::SentKukariInfo() {
    table_.noteLocalMove(_pin.pinNumber);
    table_.isMyTurn = false;
    table_.DisablePinIndicater();
    JsonValue data = JsonValue::object();
    data.set("kukari", _pin.pinNumber);
    const bool wk = _move == MoveType::Kill;
    data.set("wk", wk);
    if (wk) {
        data.set("okukari", killList.front()->_pin.pinNumber);
        data.set("osi", killList.front()->_pin.seatIndex);
    }
    table_.context().gs.SocketHandler_OnSocketEmit("MUK", data);
}

void PinCell::FirstMove() {
    engine::tweenPosition(table_.context().runtime.tweens, *this, _movePath[1], oneMoveTime, engine::Ease::OutExpo,
                          [this] { LastMove(); });
}

void PinCell::NormalMove(std::size_t index) {
    setLocalScale(1.0f);
    if (index == _movePath.size()) {
        LastMove();
        return;
    }
    auto& tweens = table_.context().runtime.tweens;
    engine::tweenScale(tweens, *pinImg, {1.2f, 1.2f}, kPulseTime, engine::Ease::Linear, [this, &tweens] {
        engine::tweenScale(tweens, *pinImg, {1.0f, 1.0f}, kPulseTime, engine::Ease::Linear);
    });
    engine::tweenPosition(tweens, *this, _movePath[index], oneMoveTime, engine::Ease::OutExpo,
                          [this, index] { NormalMove(index + 1); });
    stepGlow(_movePath[index]);
    table_.playClip(LPlayUI::kClipStep);
}

void PinCell::stepGlow(engine::Vec2 at) {
    engine::Node* glows = table_.otherParent;
    if (!glows || !parent()) return;
    auto* glow = glows->emplaceChild<engine::Image>("glow");
    glow->setSize({46, 46});
    if (hasArt("table/step-glow")) glow->setSprite("table/step-glow");
    engine::Color tint = kSeatColours[static_cast<int>(_pin.pinType) & 3];
    if (const LPlayer* current = table_.currentPlayer()) tint = kSeatColours[static_cast<int>(current->userType) & 3];
    glow->setColor(hasArt("table/step-glow") ? tint : tint.withAlpha(110));
    glow->setWorldPosition(parent()->localToWorld(at));
    engine::NodeRef<engine::Image> ref(glow);
    auto& runtime = table_.context().runtime;
    runtime.scheduler.invoke(
        glow->scope(), kGlowWait,
        [ref, &runtime] {
            if (!ref) return;
            ref->setLocalScale(1.0f);
            engine::tweenScale(runtime.tweens, *ref, {0.0f, 0.0f}, kGlowShrink, engine::Ease::InExpo, [ref] {
                if (ref) ref->destroy();
            });
        },
        engine::TimeBase::Real);
}

void PinCell::LastMove() {
    PinCell* victim = _move == MoveType::Kill && !killList.empty() ? killList.front().get() : nullptr;
    if (!victim) {
        if (_move == MoveType::Kill) _move = MoveType::Normal;  // the victim's player left on the way
        sourceRect = targetRect;
        table_.RepositionPlayerKukari();
        table_.ispinMoving = false;
        moving_ = false;
        if (_move == MoveType::Home) table_.playClip(LPlayUI::kClipHome);
        return;
    }
    _move = MoveType::Normal;
    const int q = victim->_pin.pinIndex;
    _killPath.clear();
    for (int i = q + 1; i >= 0; --i) _killPath.push_back(victim->pointOf(victim->_pin.movePath[static_cast<std::size_t>(i)]));
    victim->sourceRect = victim->_pin.movePath[0];
    victim->_pin.pinIndex = ludo::kBase;
    victim->setLayout(0, 25);
    walkingVictim_ = victim;
    walkBack(*victim, 0);
    table_.playClip(LPlayUI::kClipCapture);
}

void PinCell::walkBack(PinCell& victim, std::size_t index) {
    // Square by square back along its path, then a jump to the base slot. The
    // walk belongs to the capturing token, so the move still ends when the
    // victim goes away under it (its player left).
    if (index + 1 >= _killPath.size()) {
        KillPlaceAtHome(victim);
        return;
    }
    engine::NodeRef<PinCell> ref(&victim);
    const engine::Vec2 from = victim.localPosition(), to = _killPath[index];
    table_.context().runtime.tweens.value(
        scope(), 0.0, 1.0, kKillStepTime, engine::Ease::Linear,
        [ref, from, to](double t) {
            if (ref) ref->setLocalPosition(from + (to - from) * static_cast<float>(t));
        },
        [this, ref, index] {
            if (ref) {
                walkBack(*ref, index + 1);
            } else {
                walkingVictim_ = {};
                LastMove();
            }
        });
}

void PinCell::KillPlaceAtHome(PinCell& victim) {
    engine::NodeRef<PinCell> ref(&victim);
    const engine::Vec2 from = victim.localPosition(), to = _killPath.back();
    table_.context().runtime.tweens.value(
        scope(), 0.0, 1.0, kKillHomeTime, engine::Ease::OutExpo,
        [ref, from, to](double t) {
            if (ref) ref->setLocalPosition(from + (to - from) * static_cast<float>(t));
        },
        [this] {
            walkingVictim_ = {};
            LastMove();
        });
}

void PinCell::settleRunningMove() {
    if (!moving_ && !walkingVictim_) return;
    scope().cancel();
    // A capture not reached yet still happens: the server has made it.
    PinCell* victim = walkingVictim_.get();
    if (!victim && _move == MoveType::Kill && !killList.empty()) victim = killList.front().get();
    if (victim) {
        victim->_pin.pinIndex = ludo::kBase;
        victim->placeOn(victim->_pin.movePath[0]);
    }
    walkingVictim_.reset();
    if (targetRect) placeOn(targetRect);
    _move = MoveType::Normal;
    moving_ = false;
    table_.ispinMoving = false;
    table_.RepositionPlayerKukari();
}
