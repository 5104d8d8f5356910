/*
 * Starts tweens that drive one node property through its setter. Position and scale run a plain 0
 * to 1 progress and interpolate both axes from the start captured at the call, while alpha is
 * tweened over its own values. All are bound to the node's scope, which keeps the raw node pointer
 * in the callback usable.
 */
#include "engine/node_tween.h"

namespace engine {

namespace {

// t is not clamped, so a value past 1 overshoots: from 10 to 20, t = 1.1 gives 21.
Vec2 lerp(Vec2 a, Vec2 b, double t) {
    return {static_cast<float>(a.x + (b.x - a.x) * t), static_cast<float>(a.y + (b.y - a.y) * t)};
}

}  // namespace

TweenHandle tweenPosition(Tweens& tweens, Node& node, Vec2 to, double seconds, Ease ease, Tweens::Done onComplete,
                          TimeBase base) {
    Vec2 from = node.localPosition();
    Node* target = &node;  // the tween dies with the node's scope, before the node
    return tweens.value(
        node.scope(), 0, 1, seconds, ease, [=](double t) { target->setLocalPosition(lerp(from, to, t)); },
        std::move(onComplete), base);
}

TweenHandle tweenScale(Tweens& tweens, Node& node, Vec2 to, double seconds, Ease ease, Tweens::Done onComplete,
                       TimeBase base) {
    Vec2 from = node.localScale();
    Node* target = &node;
    return tweens.value(
        node.scope(), 0, 1, seconds, ease, [=](double t) { target->setLocalScale(lerp(from, to, t)); },
        std::move(onComplete), base);
}

TweenHandle tweenAlpha(Tweens& tweens, Node& node, float to, double seconds, Ease ease, Tweens::Done onComplete,
                       TimeBase base) {
    Node* target = &node;
    return tweens.value(
        node.scope(), node.alpha(), to, seconds, ease, [=](double v) { target->setAlpha(static_cast<float>(v)); },
        std::move(onComplete), base);
}

}  // namespace engine
