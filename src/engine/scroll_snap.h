#pragma once
// ScrollSanp: a snap pager. A horizontal strip (the view's content) of
// equally spaced panels glides so that the chosen panel is in view, and every
// choice is announced on the class-wide onSelectSubMenu event.
//
// The distance between panels (bttnDistance) is measured once, from the first
// two panels, by initMainSnap(); a re-layout of the panels needs another call.
// Choosing panel i glides the strip to x = -(i * bttnDistance) over 0.5 s
// (ease out-expo, real time). A new choice cancels the running glide and
// starts from where the strip is; choosing the shown panel glides again.
//
// A swipe drags the strip; on release the pager chooses the panel the strip
// was flicked or pulled to. Inside, vertical NestedScrollViews hand it their
// horizontal drags.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "engine/nested_scroll_view.h"
#include "engine/signal.h"
#include "engine/tween.h"

namespace engine {

class ScrollSanp : public NestedScrollView {
public:
    static constexpr double kGlideSeconds = 0.5;
    static constexpr Ease kGlideEase = Ease::OutExpo;

    explicit ScrollSanp(std::string name = {});
    ~ScrollSanp() override;
    const char* typeName() const override { return "ScrollSanp"; }

    // The glide runs on these tweens (the runtime's); without them a choice jumps at once.
    void setTweens(Tweens* tweens);
    // Played by onScrollValueUpdate before it chooses (the click sound).
    void setClickSound(std::function<void()> play) { clickSound_ = std::move(play); }

    // The moving strip and the panels on it, in order.
    Node* scrollPanel() { return content(); }
    const std::vector<NodeRef<Node>>& panels() const { return panels_; }
    int panelCount() const { return static_cast<int>(panels_.size()); }

    // Distance between neighbouring panels, truncated toward zero; 0 until measured.
    std::int32_t bttnDistance = 0;

    // Takes the strip's panels, measures bttnDistance and chooses panel 0.
    void initMainSnap();
    // The click sound, then directOptionSelect (bound to the controls that pick a panel).
    void onScrollValueUpdate(int index);
    // Announces the choice, then glides to it. An index that names no panel is logged and ignored.
    bool directOptionSelect(int index);
    // Announces the choice and shows the panel at once (no glide).
    bool jumpTo(int index);
    // Sets the strip's x, keeping its y (each step of the glide).
    void updateScrollRect(float value);

    // The panel chosen last (-1 before the first choice), and whether the strip glides to it.
    int selected() const { return selected_; }
    bool gliding() const;
    // The scroll view's paging calls, answered as this pager's choices.
    int page() const { return selected_; }
    void setPage(int index, bool animate = true) { animate ? directOptionSelect(index) : jumpTo(index); }
    bool animating() const { return gliding(); }
    // Where the strip rests for panel `index`.
    float restX(int index) const { return -static_cast<float>(index) * static_cast<float>(bttnDistance); }

    // Raised with every chosen index by every snap pager; sender() is the pager raising it.
    static Signal<int>& onSelectSubMenu();
    static const ScrollSanp* sender();

    void writeSnapshot(nlohmann::json& out) const override;

protected:
    ScrollSanp(const ScrollSanp& other);
    std::unique_ptr<Node> cloneSelf() const override { return std::unique_ptr<Node>(new ScrollSanp(*this)); }

    // A press alone neither stops the glide nor moves the panels.
    void ownPotentialDrag(const PointerEvent&) override {}
    void ownBeginDrag(const PointerEvent& e) override;
    void ownDrag(const PointerEvent& e) override;
    void ownEndDrag(const PointerEvent& e) override;

private:
    bool choose(int index);
    void announce(int index);
    void stopGlide();
    // The panel a drag released with the strip at x settles on.
    int releasedPanel(float x) const;

    Tweens* tweens_ = nullptr;
    TweenHandle glide_{};
    std::function<void()> clickSound_;
    std::vector<NodeRef<Node>> panels_;
    int selected_ = -1;
    float dragStartX_ = 0.0f;
};

}  // namespace engine
