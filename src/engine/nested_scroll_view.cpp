/*
 * Sends each drag step either to the view's own scrolling or to the ancestors that handle drags.
 * onBeginDrag chooses and stores the choice in routeToParent, onDrag and onEndDrag follow it, and
 * the end clears it. The press comes before the choice, so it goes to both.
 */
#include "engine/nested_scroll_view.h"

#include <cmath>
#include <nlohmann/json.hpp>

namespace engine {

NestedScrollView::NestedScrollView(std::string name) : ScrollView(std::move(name)) {}

NestedScrollView::NestedScrollView(const NestedScrollView& other) : ScrollView(other) {}

// With only vertical scrolling, a delta of (8, 3) is given away and (3, 8) is kept. A view that
// scrolls both ways gives nothing away.
bool NestedScrollView::givesAway(Vec2 delta) const {
    const float across = std::fabs(delta.x);
    const float along = std::fabs(delta.y);
    return (!horizontal() && across > along) || (!vertical() && across < along);
}

void NestedScrollView::toAncestors(Step step, const PointerEvent& e) {
    // Each ancestor may end or move the tree; a handle notices.
    NodeRef<Node> self(this);
    for (Node* n = parent(); n; n = n->parent()) {
        if (!n->handlesDrag()) continue;
        // Enclosing nested views get the own... call, as their public handlers would start another
        // walk upwards.
        auto* nested = dynamic_cast<NestedScrollView*>(n);
        switch (step) {
            case Step::PotentialDrag: nested ? nested->ownPotentialDrag(e) : n->onInitializePotentialDrag(e); break;
            case Step::BeginDrag: nested ? nested->ownBeginDrag(e) : n->onBeginDrag(e); break;
            case Step::Drag: nested ? nested->ownDrag(e) : n->onDrag(e); break;
            case Step::EndDrag: nested ? nested->ownEndDrag(e) : n->onEndDrag(e); break;
        }
        // A destroyed ancestor has been detached, so its parent link no longer leads up the tree.
        if (!self || n->isDestroyed()) return;
    }
}

void NestedScrollView::onInitializePotentialDrag(const PointerEvent& e) {
    NodeRef<Node> self(this);
    toAncestors(Step::PotentialDrag, e);
    if (self) ownPotentialDrag(e);
}

void NestedScrollView::onBeginDrag(const PointerEvent& e) {
    routeToParent = givesAway(e.delta);
    if (routeToParent) toAncestors(Step::BeginDrag, e);
    else ownBeginDrag(e);
}

void NestedScrollView::onDrag(const PointerEvent& e) {
    if (routeToParent) toAncestors(Step::Drag, e);
    else ownDrag(e);
}

void NestedScrollView::onEndDrag(const PointerEvent& e) {
    NodeRef<Node> self(this);
    if (routeToParent) toAncestors(Step::EndDrag, e);
    else ownEndDrag(e);
    // The handlers above may have ended this view, so the member is written only while the handle
    // holds.
    if (self) routeToParent = false;
}

void NestedScrollView::writeSnapshot(nlohmann::json& out) const {
    ScrollView::writeSnapshot(out);
    out["horizontal"] = horizontal();
    out["vertical"] = vertical();
}

}  // namespace engine
