#pragma once
// NestedScrollView: a scroll view that hands a drag to the scroll views around
// it when the drag runs across its own direction, so a horizontal pager can
// hold vertical lists (and a vertical list horizontal pagers).
//
// The drag is judged once, at its start, by the movement since the press:
// a view that does not scroll horizontally gives away a drag that is more
// horizontal than vertical, one that does not scroll vertically a drag that
// is more vertical than horizontal. An exactly diagonal drag stays inside.
// A drag given away goes to every drag-handling ancestor until it ends.
//
// NestedScrollViewContainer names the four layouts these views are built
// from (assets/layouts/NestedScrollViewContainer/).
#include <string>
#include <string_view>

#include "engine/widgets.h"

namespace engine {

class NestedScrollView : public ScrollView {
public:
    explicit NestedScrollView(std::string name = {});
    const char* typeName() const override { return "NestedScrollView"; }

    // The current drag belongs to the enclosing views; false at rest.
    bool routeToParent = false;

    void onInitializePotentialDrag(const PointerEvent& e) override;
    void onBeginDrag(const PointerEvent& e) override;
    void onDrag(const PointerEvent& e) override;
    void onEndDrag(const PointerEvent& e) override;

    // Whether a drag that moved by `delta` since the press belongs to the enclosing views.
    bool givesAway(Vec2 delta) const;

    void writeSnapshot(nlohmann::json& out) const override;

protected:
    NestedScrollView(const NestedScrollView& other);
    std::unique_ptr<Node> cloneSelf() const override {
        return std::unique_ptr<Node>(new NestedScrollView(*this));
    }

    // The view's own handling of each step, without any routing. A drag
    // handed up from a nested view reaches an enclosing nested view here, so
    // it is not handed up a second time.
    virtual void ownPotentialDrag(const PointerEvent& e) { ScrollView::onInitializePotentialDrag(e); }
    virtual void ownBeginDrag(const PointerEvent& e) { ScrollView::onBeginDrag(e); }
    virtual void ownDrag(const PointerEvent& e) { ScrollView::onDrag(e); }
    virtual void ownEndDrag(const PointerEvent& e) { ScrollView::onEndDrag(e); }

private:
    enum class Step { PotentialDrag, BeginDrag, Drag, EndDrag };
    // Hands one step to every drag-handling ancestor, nearest first.
    void toAncestors(Step step, const PointerEvent& e);
};

// The four templates of nested views, as layout names under assets/layouts/.
struct NestedScrollViewContainer {
    static constexpr std::string_view ExternScrollView = "NestedScrollViewContainer/ExternScrollView";
    static constexpr std::string_view NestedScrollView = "NestedScrollViewContainer/NestedScrollView";
    static constexpr std::string_view ExternWithSnapScrollView = "NestedScrollViewContainer/ExternWithSnapScrollView";
    static constexpr std::string_view NestedWithSnapScrollView = "NestedScrollViewContainer/NestedWithSnapScrollView";
};

}  // namespace engine
