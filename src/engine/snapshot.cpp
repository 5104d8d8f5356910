/*
 * Walks a node tree depth-first and turns it into nested JSON, handing the world transform and the
 * visibility down so that a child builds on its parent's result. The walk is seeded from the
 * root's own parent, so a subtree reports the same screen bounds and visibility as it would inside
 * the whole scene. The button search walks the same kind of tree the other way round, from the
 * last child to the first.
 */
#include "engine/snapshot.h"

#include <cmath>

#include "engine/widgets.h"

namespace engine {
namespace {

// Rounds to two decimals, so 12.3456 becomes 12.35 and tiny float noise does not make two
// snapshots differ.
float tidy(float v) { return std::round(v * 100.0f) / 100.0f; }
nlohmann::json pair(Vec2 v) { return nlohmann::json::array({tidy(v.x), tidy(v.y)}); }

nlohmann::json entry(const Node& n, const Affine& parentWorld, bool parentVisible) {
    const Affine world = parentWorld * n.localTransform();
    const Vec2 s = n.localScale();
    const bool visible = parentVisible && n.activeSelf() && s.x != 0.0f && s.y != 0.0f;
    nlohmann::json out;
    out["name"] = n.name();
    out["type"] = n.typeName();
    out["active"] = n.activeSelf();
    out["visible"] = visible;
    out["pos"] = pair(n.localPosition());
    out["size"] = pair(n.size());
    out["scale"] = pair(s);
    out["alpha"] = tidy(n.alpha());
    const Rect r = n.localRect();
    // The bounds start inverted so that the first corner sets all four. All corners are
    // transformed because a rotated rectangle can have its extremes at any of them.
    float x0 = 1e30f, y0 = 1e30f, x1 = -1e30f, y1 = -1e30f;
    for (Vec2 c : {Vec2{r.x, r.y}, Vec2{r.right(), r.y}, Vec2{r.x, r.top()}, Vec2{r.right(), r.top()}}) {
        const Vec2 p = worldToScreen(world.apply(c));
        x0 = std::fmin(x0, p.x);
        y0 = std::fmin(y0, p.y);
        x1 = std::fmax(x1, p.x);
        y1 = std::fmax(y1, p.y);
    }
    out["rect"] = nlohmann::json::array({tidy(x0), tidy(y0), tidy(x1 - x0), tidy(y1 - y0)});
    n.writeSnapshot(out);
    if (n.childCount() > 0) {
        nlohmann::json kids = nlohmann::json::array();
        for (const auto& c : n.children()) kids.push_back(entry(*c, world, visible));
        out["children"] = std::move(kids);
    }
    return out;
}

Node* topmostAction(Node& n, std::string_view action) {
    if (!n.activeSelf()) return nullptr;
    const auto& kids = n.children();
    // Later children are drawn over earlier ones and over their parent, so they are tried first
    // and the node itself last.
    for (auto it = kids.rbegin(); it != kids.rend(); ++it)
        if (Node* hit = topmostAction(**it, action)) return hit;
    if (auto* b = dynamic_cast<Button*>(&n); b && b->action() == action && b->usable()) return b;
    return nullptr;
}

}  // namespace

nlohmann::json snapshot(const Node& root) {
    const Node* p = root.parent();
    return entry(root, p ? p->worldTransform() : Affine{}, p ? p->visibleInHierarchy() : true);
}

Node* findByAction(Node& root, std::string_view action) { return topmostAction(root, action); }

}  // namespace engine
