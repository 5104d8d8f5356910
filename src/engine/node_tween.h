#pragma once
// Tweens of a node's position, scale and alpha. They are bound to the node's
// own scope, so destroying the node stops them; starting one from where the
// node is now means a second tween of the same property takes over smoothly.
#include "engine/node.h"
#include "engine/tween.h"

namespace engine {

TweenHandle tweenPosition(Tweens& tweens, Node& node, Vec2 to, double seconds, Ease ease, Tweens::Done onComplete = {},
                          TimeBase base = TimeBase::Game);
TweenHandle tweenScale(Tweens& tweens, Node& node, Vec2 to, double seconds, Ease ease, Tweens::Done onComplete = {},
                       TimeBase base = TimeBase::Game);
TweenHandle tweenAlpha(Tweens& tweens, Node& node, float to, double seconds, Ease ease, Tweens::Done onComplete = {},
                       TimeBase base = TimeBase::Game);

}  // namespace engine
