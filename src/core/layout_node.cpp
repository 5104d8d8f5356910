/*
 * Turns the controller into its layout's root: the constructor builds the layout, copies the built
 * root's properties onto this node and moves the children over one at a time.
 */
#include "core/layout_node.h"

#include "engine/layout.h"
#include "engine/log.h"
#include "engine/snapshot.h"

namespace core {

LayoutNode::LayoutNode(std::string_view layoutName) : Node(std::string(layoutName)) {
    auto built = engine::Layouts::build(layoutName);
    if (!built) return;
    setLocalPosition(built->localPosition());
    setRotation(built->rotation());
    setLocalScale(built->localScale());
    setSize(built->size());
    setPivot(built->pivot());
    setAlpha(built->alpha());
    setInteractable(built->interactable());
    setBlocksInput(built->blocksInput());
    setClipsChildren(built->clipsChildren());
    setActive(built->activeSelf());
    while (built->childCount() > 0) addChild(built->child(0)->detach());
    // Reached only after a successful build; an unknown layout returns early and leaves a
    // childless node with the flag still false.
    loaded_ = true;
}

bool LayoutNode::onBack() {
    // With no such control the result is false, as when the click itself reports false.
    engine::Node* close = engine::findByAction(*this, "close");
    return close && close->performClick();
}

void LayoutNode::missing(std::string_view path) const {
    engine::log::error("layout", "\"" + name() + "\" has no node \"" + std::string(path) + "\" of the expected type");
}

}  // namespace core
