#pragma once
// A pop-up: the root of its layout, whose panel "Obj" scales in when the
// pop-up is created and out when it is closed, after which the pop-up destroys
// itself. While it closes it takes no more presses.
#include <string_view>

#include "core/layout_node.h"

namespace engine {
class Runtime;
}

namespace core {

class PopupNode : public LayoutNode {
public:
    static constexpr double kAnimationSeconds = 0.3;

    PopupNode(std::string_view layoutName, engine::Runtime& runtime, double openSeconds = kAnimationSeconds);

    bool closing() const { return closing_; }

    engine::Node* Obj = nullptr;  // the panel, scaled in and out

protected:
    // Scales the panel to zero (in-back), then destroys the pop-up.
    void closeAnimated(double seconds = kAnimationSeconds);
    // Destroys the pop-up at once, without the animation.
    void destroyNow();
    // Once, when the closing starts (either way): the place to let go of what the pop-up holds.
    virtual void onClosing() {}

    engine::Runtime& runtime_;

private:
    bool beginClosing();
    bool closing_ = false;
};

}  // namespace core
