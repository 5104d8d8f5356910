#include "engine/scale_effects.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "engine/log.h"

namespace engine {
namespace {

constexpr std::string_view kTag = "widgets";

// The live effects, so the frame loop can reach the ones the layouts made.
std::vector<Node*>& liveEffects() {
    static std::vector<Node*> list;
    return list;
}

void forget(Node* n) { std::erase(liveEffects(), n); }

// 0..1 of the way to the far scale; a limit that is not positive makes a step at the point itself.
float fraction(float distance, float limit) {
    if (!(limit > 0.0f)) return distance > 0.0f ? 1.0f : 0.0f;
    return std::clamp(distance / limit, 0.0f, 1.0f);
}

// Written with two decimals and read back, as the distance is meant to be used.
float hundredths(float value) {
    char text[64];
    std::snprintf(text, sizeof text, "%.2f", static_cast<double>(value));
    return std::strtof(text, nullptr);
}

}  // namespace

fishEyeView::fishEyeView(std::string name) : Node(std::move(name)) { liveEffects().push_back(this); }
fishEyeView::fishEyeView(const fishEyeView& other)
    : Node(other), downScale(other.downScale), widthLimit(other.widthLimit) {
    liveEffects().push_back(this);
}
fishEyeView::~fishEyeView() { forget(this); }

void fishEyeView::updateScale() {
    if (!(widthLimit > 0.0f) && !warned_) {
        warned_ = true;
        log::warn(kTag, path() + ": widthLimit " + std::to_string(widthLimit) + " is not positive");
    }
    const float x = std::fabs(worldPosition().x);
    dist = widthLimit > 0.0f ? std::clamp(x, 0.0f, widthLimit) : x;
    if (!std::isfinite(dist)) return;
    setLocalScale(1.0f + (downScale - 1.0f) * fraction(dist, widthLimit));
}

CustomeFish::CustomeFish(std::string name) : Node(std::move(name)) { liveEffects().push_back(this); }
CustomeFish::CustomeFish(const CustomeFish& other)
    : Node(other), centerPath(other.centerPath), divident(other.divident) {
    liveEffects().push_back(this);
}
CustomeFish::~CustomeFish() { forget(this); }

Node* CustomeFish::findCenter() {
    if (!center && !centerPath.empty())
        if (Node* n = find(centerPath)) center = n;
    return center.get();
}

void CustomeFish::updateScale() {
    Node* c = findCenter();
    if (!c || !(divident > 0.0f)) {
        if (!warned_) {
            warned_ = true;
            log::warn(kTag, path() + (c ? ": divident " + std::to_string(divident) + " is not positive"
                                        : ": no centre to measure from"));
        }
        if (!c) return;
    }
    const float d = hundredths((worldPosition() - c->worldPosition()).length());
    if (!std::isfinite(d)) return;
    setLocalScale(1.0f + (kFarScale - 1.0f) * fraction(d, divident));
}

void updateScaleEffects() {
    // An update never creates or destroys nodes; destroyed ones are out of the scene and skipped.
    for (Node* n : std::vector<Node*>(liveEffects())) {
        if (n->isDestroyed() || !n->activeInHierarchy()) continue;
        if (auto* eye = dynamic_cast<fishEyeView*>(n)) eye->updateScale();
        else if (auto* fish = dynamic_cast<CustomeFish*>(n)) fish->updateScale();
    }
}

}  // namespace engine
