/*
 * Draws one token and plays its moves. animate settles whatever still runs, writes the new
 * position to tokenInfo at once and lets the picture catch up, square by square through walk or in
 * one ease out of base. arrive ends the move or, on a capture, sends the victim back through
 * walkBack and sendHome, after which it is called again to finish. The table hears
 * tokenMoving(true) from lift and tokenMoving(false) at the end, and the two must stay paired.
 * settleRunningMove can cut in midway and puts the tokens where the move would have left them.
 */
#include "screens/game/pin_cell.h"

#include <nlohmann/json.hpp>

#include "core/gs.h"
#include "engine/assets.h"
#include "engine/node_tween.h"
#include "engine/runtime.h"
#include "engine/widgets.h"
#include "screens/game/table_screen.h"

namespace {

constexpr float kPinLift = 20.0f;  // the picture stands on its square
constexpr float kPinHeight = 40.0f;
constexpr engine::Color kSeatColours[4] = {{31, 111, 214, 255}, {246, 195, 28, 255}, {207, 59, 46, 255}, {60, 191, 138, 255}};
constexpr double kGlowWait = 0.2, kGlowShrink = 0.5;

bool hasArt(const std::string& sprite) { return engine::Assets::get().spritePath(sprite).has_value(); }

}  // namespace

PinCell::PinCell(TableScreen& table, PIN pin) : Node("pin"), tokenInfo(std::move(pin)), table_(table) {
    setSize({40, 56});
    setPivot({0.5f, 0.2f});
    const int colour = static_cast<int>(tokenInfo.pinType);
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
        // Four colours exist; a pinType outside 0 to 3 gets white instead of reading past the
        // array.
        fill_->setColor(colour >= 0 && colour < 4 ? kSeatColours[colour] : engine::Color::white());
    }
    setLayout(0, 25);
    setHint(false);
}

void PinCell::setLayout(float x, float width) {
    pinImg->setLocalPosition({x, kPinLift});
    pinImg->setSize({width, kPinHeight});
    // Six less each way leaves an outline of 3 around the centred fill: at width 25 it is 19 by 34
    // inside 25 by 40.
    if (fill_) fill_->setSize({width - 6, kPinHeight - 6});
}

void PinCell::setHint(bool shownNow) { pinIndicatorObj->setActive(shownNow); }
bool PinCell::hintShown() const { return pinIndicatorObj->activeSelf(); }

// Gives a square's place in the coordinates of this token's parent. Without a square, a parent or
// a valid conversion it answers with the current place, so the token stays where it is.
engine::Vec2 PinCell::pointOf(engine::Node* square) const {
    if (!square || !parent()) return localPosition();
    return parent()->worldToLocal(square->worldPosition()).value_or(localPosition());
}

void PinCell::placeAt(int position) {
    tokenInfo.position = position;
    sourceRect = tokenInfo.square(position);
    setLocalPosition(pointOf(sourceRect));
    setLayout(0, 25);
}

void PinCell::onClick(const engine::PointerEvent& e) {
    (void)e;
    onTapped();
}

bool PinCell::performClick() { return onTapped(); }

void PinCell::writeSnapshot(nlohmann::json& out) const {
    out["seat"] = tokenInfo.seatIndex;
    out["token"] = tokenInfo.pinNumber;
    out["position"] = tokenInfo.position;
    out["hint"] = hintShown();
}

bool PinCell::onTapped() {
    // The hint is the permission to pick: without it a tap is refused, whether it comes from the
    // pointer or from performClick.
    if (!hintShown()) return false;
    return table_.pick(tokenInfo.pinNumber);
}

void PinCell::animate(const ludo::Move& move, PinCell* victim) {
    // The server does not wait for our animation: a move of this token, or of
    // a token it is still sending back, ends the running one first.
    settleRunningMove();
    for (auto* other : table_.allPin())
        if (other->walkingVictim() == this) other->settleRunningMove();
    // Stored only after the settling above, which clears both fields.
    result_ = move.result;
    victim_ = victim;
    _movePath.clear();
    _killPath.clear();
    lift();
    // The data reaches the goal before the picture does, so an interrupted move can be finished
    // from tokenInfo.position alone.
    tokenInfo.position = move.to;
    if (move.from == ludo::kBase) {
        // Leaving base: one ease straight to the start square, no pulse, no glow, no step sound.
        engine::tweenPosition(table_.context().runtime.tweens, *this, pointOf(tokenInfo.square(move.to)), oneMoveTime,
                              engine::Ease::OutExpo, [this] { arrive(); });
        return;
    }
    // A move from 5 to 8 stores the points of squares 6, 7 and 8, giving three steps. An empty
    // path makes walk arrive at once.
    for (int at = move.from + 1; at <= move.to; ++at) _movePath.push_back(pointOf(tokenInfo.square(at)));
    walk(0);
}

void PinCell::lift() {
    table_.tokenMoving(true);
    moving_ = true;
    setLayout(0, 25);
    makeLastChild();
}

void PinCell::walk(std::size_t index) {
    setLocalScale(1.0f);
    if (index == _movePath.size()) {
        arrive();
        return;
    }
    auto& tweens = table_.context().runtime.tweens;
    // The pulse scales the picture while the ease below moves the whole token. They run side by
    // side, and only the end of the position tween starts the next step.
    engine::tweenScale(tweens, *pinImg, {1.2f, 1.2f}, kPulseTime, engine::Ease::Linear, [this, &tweens] {
        engine::tweenScale(tweens, *pinImg, {1.0f, 1.0f}, kPulseTime, engine::Ease::Linear);
    });
    engine::tweenPosition(tweens, *this, _movePath[index], oneMoveTime, engine::Ease::OutExpo,
                          [this, index] { walk(index + 1); });
    stepGlow(_movePath[index]);
    table_.playClip(TableScreen::kClipStep);
}

void PinCell::stepGlow(engine::Vec2 at) {
    engine::Node* glows = table_.tokenGlowLayer();
    if (!glows || !parent()) return;
    auto* glow = glows->emplaceChild<engine::Image>("glow");
    glow->setSize({46, 46});
    if (hasArt("table/step-glow")) glow->setSprite("table/step-glow");
    const int turnSeat = table_.context().gs.table.turn().seat();
    // The glow takes the colour of the seat on turn, or the token's own when no valid seat is on
    // turn; & 3 keeps the index within the four colours.
    const engine::Color tint = kSeatColours[(ludo::isSeat(turnSeat) ? turnSeat : static_cast<int>(tokenInfo.pinType)) & 3];
    glow->setColor(hasArt("table/step-glow") ? tint : tint.withAlpha(110));
    // The path point is in the token's parent's coordinates and the glow hangs in another layer,
    // hence the way through world space.
    glow->setWorldPosition(parent()->localToWorld(at));
    engine::NodeRef<engine::Image> ref(glow);
    auto& runtime = table_.context().runtime;
    // The glow stays for 0.2 s, shrinks for 0.5 s and destroys itself. The wait belongs to the
    // glow's scope, not the token's, and the reference is tested each time because the glow can go
    // away earlier.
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

void PinCell::arrive() {
    // A capture comes through here twice: first with a victim, whose walk starts below, then after
    // that walk. By then result_ is Normal and victim_ empty, so the second call takes the landing
    // branch.
    PinCell* victim = result_ == MoveType::Kill ? victim_.get() : nullptr;
    victim_.reset();
    if (!victim) {
        // Landed (a victim whose player left on the way is no capture to show).
        sourceRect = tokenInfo.square(tokenInfo.position);
        moving_ = false;
        if (result_ == MoveType::Home) table_.playClip(TableScreen::kClipHome);
        result_ = MoveType::Normal;
        // Reported last, when square, flag and result are final, in case the table looks at this
        // token during the call.
        table_.tokenMoving(false);
        return;
    }
    result_ = MoveType::Normal;
    _killPath.clear();
    // From the square the victim stands on down to its base slot, both included. Built before its
    // position is overwritten below, as the loop starts from that value.
    for (int at = victim->tokenInfo.position; at >= ludo::kBase; --at) _killPath.push_back(victim->pointOf(victim->tokenInfo.square(at)));
    victim->tokenInfo.position = ludo::kBase;
    victim->sourceRect = victim->tokenInfo.square(ludo::kBase);
    victim->setLayout(0, 25);
    // Lets animate on the victim find this token and settle it, should the victim move while being
    // walked back.
    walkingVictim_ = victim;
    walkBack(*victim, 0);
    table_.playClip(TableScreen::kClipCapture);
}

void PinCell::walkBack(PinCell& victim, std::size_t index) {
    // Square by square back along its path, then a jump to the base slot. The
    // walk belongs to the capturing token, so the move still ends when the
    // victim goes away under it (its player left).
    if (index + 1 >= _killPath.size()) {
        // Only the base slot is left, which has its own duration and easing. With four entries,
        // indexes 0 to 2 are steps and the last entry is the jump.
        sendHome(victim);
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
                arrive();
            }
        });
}

void PinCell::sendHome(PinCell& victim) {
    engine::NodeRef<PinCell> ref(&victim);
    const engine::Vec2 from = victim.localPosition(), to = _killPath.back();
    table_.context().runtime.tweens.value(
        scope(), 0.0, 1.0, kKillHomeTime, engine::Ease::OutExpo,
        [ref, from, to](double t) {
            if (ref) ref->setLocalPosition(from + (to - from) * static_cast<float>(t));
        },
        [this] {
            walkingVictim_ = {};
            arrive();
        });
}

void PinCell::settleRunningMove() {
    // An idle token must stop here, or the table would get a tokenMoving(false) that no lift had
    // announced.
    if (!moving_ && !walkingVictim_) return;
    // Before any state is changed, so that no running tween can carry the walk on or call arrive
    // afterwards.
    scope().cancel();
    // A capture not shown yet still happened: the server made it.
    PinCell* victim = walkingVictim_.get();
    // Here this token was still on its way, so the victim had not started back and its position is
    // unchanged; placeAt then corrects both its data and its picture.
    if (!victim && result_ == MoveType::Kill) victim = victim_.get();
    if (victim) victim->placeAt(ludo::kBase);
    walkingVictim_.reset();
    victim_.reset();
    placeAt(tokenInfo.position);
    result_ = MoveType::Normal;
    moving_ = false;
    table_.tokenMoving(false);
}
