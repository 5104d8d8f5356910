#include "core/back_key.h"

#include "core/layout_node.h"

namespace core {
namespace {

enum class Outcome { Passed, Used, Kept };

bool shown(const engine::Node& node) {
    const engine::Vec2 scale = node.localScale();
    return node.activeSelf() && !node.isDestroyed() && scale.x != 0.0f && scale.y != 0.0f && node.alpha() > 0.0f;
}

Outcome offer(engine::Node& node) {
    if (!shown(node)) return Outcome::Passed;
    // Children are drawn over their parent: the last one is on top.
    const auto& children = node.children();
    for (auto it = children.rbegin(); it != children.rend(); ++it)
        if (const Outcome outcome = offer(**it); outcome != Outcome::Passed) return outcome;
    auto* screen = dynamic_cast<LayoutNode*>(&node);
    if (!screen || !screen->interactable()) return Outcome::Passed;  // a pop-up on its way out
    if (screen->onBack()) return Outcome::Used;
    return screen->blocksInput() ? Outcome::Kept : Outcome::Passed;
}

}  // namespace

bool pressBack(engine::Node& layer) {
    const auto& children = layer.children();
    for (auto it = children.rbegin(); it != children.rend(); ++it) {
        engine::Node& child = **it;
        const Outcome outcome = offer(child);
        if (outcome == Outcome::Used) return true;
        if (outcome == Outcome::Kept) return false;
        // A modal panel of no screen of ours (a dialog) keeps the key too.
        if (shown(child) && child.blocksInput() && !dynamic_cast<LayoutNode*>(&child)) return false;
    }
    return false;
}

}  // namespace core
