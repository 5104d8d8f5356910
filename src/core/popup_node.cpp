/*
 * Runs a pop-up from its opening scale to its destruction. Both ways of closing pass through
 * beginClosing, whose closing_ flag lets onClosing run only once.
 */
#include "core/popup_node.h"

#include "engine/node_tween.h"
#include "engine/runtime.h"

namespace core {

PopupNode::PopupNode(std::string_view layoutName, engine::Runtime& runtime, double openSeconds)
    : LayoutNode(layoutName), runtime_(runtime) {
    Obj = require("Obj");
    setBlocksInput(true);  // a pop-up takes the touches meant for what is under it
    if (Obj) {
        Obj->setLocalScale(0.0f);
        engine::tweenScale(runtime_.tweens, *Obj, {1, 1}, openSeconds, engine::Ease::OutBack);
    }
}

bool PopupNode::beginClosing() {
    if (closing_) return false;
    closing_ = true;
    setInteractable(false);
    onClosing();
    return true;
}

void PopupNode::closeAnimated(double seconds) {
    if (!beginClosing()) return;
    // A layout without "Obj" has nothing to animate, and no tween would ever finish and call
    // destroy, so it goes at once.
    if (!Obj) return destroy();
    engine::tweenScale(runtime_.tweens, *Obj, {0, 0}, seconds, engine::Ease::InBack, [this] { destroy(); });
}

void PopupNode::destroyNow() {
    beginClosing();
    destroy();
}

}  // namespace core
