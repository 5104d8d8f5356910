/*
 * Turns a choice of panel, made by call or by swipe, into one path: the index is checked, a
 * running glide stopped, the choice announced and the strip moved to the panel's resting x.
 * Announcing comes before moving, so listeners see the new selected() while the strip is still at
 * its old place, and one of them may destroy the pager. initMainSnap must come first, since
 * without panels every index is refused.
 */
#include "engine/scroll_snap.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>

#include "engine/log.h"

namespace engine {
namespace {

constexpr std::string_view kTag = "widgets";
// How far past the first and last panel a drag may pull, in panels.
constexpr float kOverPull = 0.25f;
// A release this far (in panels) from where the drag began moves one panel on.
constexpr float kFlick = 0.15f;

const ScrollSanp*& raising() {
    static const ScrollSanp* current = nullptr;
    return current;
}

}  // namespace

ScrollSanp::ScrollSanp(std::string name) : NestedScrollView(std::move(name)) {
    setAxes(true, false);
    setPaged(true);  // the layout's pages are placed side by side; the wheel leaves a pager alone
}

// Copies the base only. The clone starts with no panels, tweens or click sound, with bttnDistance
// 0 and selected() -1, so it refuses every index until its own initMainSnap.
ScrollSanp::ScrollSanp(const ScrollSanp& other) : NestedScrollView(other) {}

ScrollSanp::~ScrollSanp() = default;

Signal<int>& ScrollSanp::onSelectSubMenu() {
    // Never destroyed: a screen that outlives the statics (one held by another static) still
    // unsubscribes from it as it goes.
    static auto* event = new Signal<int>;
    return *event;
}

const ScrollSanp* ScrollSanp::sender() { return raising(); }

void ScrollSanp::setTweens(Tweens* tweens) {
    // The handle belongs to the old tweens, so the glide is cancelled there before the pointer
    // changes.
    stopGlide();
    tweens_ = tweens;
}

void ScrollSanp::initMainSnap() {
    panels_.clear();
    for (const auto& child : content()->children()) panels_.emplace_back(child.get());
    // Measured before panel 0 is chosen, as restX needs it. Panels at x 0 and 400.7 give 400;
    // fewer than two leave 0.
    bttnDistance = 0;
    if (panels_.size() < 2) {
        log::error(kTag, path() + ": a snap pager needs at least two panels, it has " + std::to_string(panels_.size()));
    } else {
        const double gap = std::fabs(static_cast<double>(panels_[1]->localPosition().x) -
                                     static_cast<double>(panels_[0]->localPosition().x));
        if (!std::isfinite(gap) || gap > static_cast<double>(std::numeric_limits<std::int32_t>::max()))
            log::error(kTag, path() + ": the panels' distance cannot be measured");
        else
            bttnDistance = static_cast<std::int32_t>(gap);  // truncated toward zero
    }
    if (!panels_.empty()) directOptionSelect(0);
}

void ScrollSanp::onScrollValueUpdate(int index) {
    if (clickSound_) clickSound_();
    directOptionSelect(index);
}

bool ScrollSanp::choose(int index) {
    if (index >= 0 && index < panelCount()) return true;
    log::warn(kTag, path() + ": no panel " + std::to_string(index) + " to choose, it has " +
                        std::to_string(panelCount()));
    return false;
}

void ScrollSanp::announce(int index) {
    // Set before the emit so that listeners read the new choice. The outer sender is put back
    // afterwards, as a listener may choose in another pager; no member is touched after the emit,
    // since a listener may have destroyed this one.
    selected_ = index;
    markChanged();
    const ScrollSanp* outer = raising();
    raising() = this;
    onSelectSubMenu().emit(index);
    raising() = outer;
}

bool ScrollSanp::directOptionSelect(int index) {
    if (!choose(index)) return false;
    NodeRef<Node> self(this);
    stopGlide();
    announce(index);
    if (!self) return true;  // a listener closed the screen
    const float to = restX(index);
    if (!tweens_) {
        updateScrollRect(to);
        return true;
    }
    const float from = content()->localPosition().x;
    // Bound to the node's scope, so the captured this is not used once the node is gone.
    glide_ = tweens_->value(
        scope(), from, to, kGlideSeconds, kGlideEase, [this](double x) { updateScrollRect(static_cast<float>(x)); },
        [this] { glide_ = {}; }, TimeBase::Real);
    return true;
}

bool ScrollSanp::jumpTo(int index) {
    if (!choose(index)) return false;
    NodeRef<Node> self(this);
    stopGlide();
    announce(index);
    if (self) updateScrollRect(restX(index));
    return true;
}

void ScrollSanp::updateScrollRect(float value) {
    Node* strip = content();
    strip->setLocalPosition({value, strip->localPosition().y});
}

bool ScrollSanp::gliding() const { return tweens_ && glide_.id != 0 && tweens_->running(glide_); }

void ScrollSanp::stopGlide() {
    if (tweens_ && glide_.id != 0) tweens_->cancel(glide_);
    glide_ = {};
}

void ScrollSanp::ownBeginDrag(const PointerEvent&) {
    stopGlide();  // the finger holds the strip where it is; a tap alone lets the glide go on
    dragStartX_ = content()->localPosition().x;
}

void ScrollSanp::ownDrag(const PointerEvent& e) {
    if (!interactableInHierarchy() || bttnDistance <= 0) return;
    auto inv = worldTransform().inverse();
    if (!inv) return;
    const float dx = inv->applyVector(e.delta).x;
    const float slack = static_cast<float>(bttnDistance) * kOverPull;
    // With three panels 400 apart the strip stays between -900 and 100.
    const float x = std::clamp(content()->localPosition().x + dx, restX(panelCount() - 1) - slack, slack);
    updateScrollRect(x);
}

// Counts in panels, so the distance must be above 0; ownEndDrag sees to that. With a distance of
// 400 and a drag begun at -400 (panel 1), a release at -480 has moved 0.2 and gives panel 2, one
// at -440 only 0.1 and gives panel 1. From half a panel on the nearest one is taken, so a long
// pull can pass several.
int ScrollSanp::releasedPanel(float x) const {
    const float step = static_cast<float>(bttnDistance);
    const float at = -x / step;
    const float from = -dragStartX_ / step;
    const int start = static_cast<int>(std::lround(from));
    const float moved = at - static_cast<float>(start);
    int target = start;
    if (std::fabs(moved) >= 0.5f) target = static_cast<int>(std::lround(at));
    else if (moved > kFlick) target = start + 1;
    else if (moved < -kFlick) target = start - 1;
    return std::clamp(target, 0, panelCount() - 1);
}

void ScrollSanp::ownEndDrag(const PointerEvent&) {
    if (panels_.empty()) return;
    if (bttnDistance <= 0) {
        directOptionSelect(0);
        return;
    }
    directOptionSelect(releasedPanel(content()->localPosition().x));
}

void ScrollSanp::writeSnapshot(nlohmann::json& out) const {
    NestedScrollView::writeSnapshot(out);
    out["page"] = selected_;
    out["pageCount"] = static_cast<int>(panels_.size());
    out["paged"] = true;
    out["bttnDistance"] = bttnDistance;
    out["gliding"] = gliding();
}

}  // namespace engine
