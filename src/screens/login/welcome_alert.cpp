/*
 * Builds a modal message from the WelcomeUI layout and turns its one template button into a row
 * with one button per caption. The row is measured and filled first, then the panel scales in and
 * a click handler is set on the root. The first valid press reports its index to the caller and
 * starts the closing animation, whose end destroys the root. The handler's state lives in its
 * captures, so several alerts can be open without sharing any.
 */
#include "screens/login/welcome_alert.h"

#include <memory>

#include "core/gs.h"
#include "engine/layout.h"
#include "engine/log.h"
#include "engine/node_tween.h"
#include "engine/widgets.h"

void WelcomeAlert::show(std::string title, std::string message, std::vector<std::string> buttons,
                        platform::AlertChoice onChoice) {
    // Without a button there would be no way to close the message, so an empty list gets one,
    // reported as index 0.
    if (buttons.empty()) buttons.emplace_back("OK");
    engine::Node* root = engine::Layouts::instantiate("WelcomeUI", layer_);
    engine::Node* panel = root ? root->find("Obj") : nullptr;
    auto* first = panel ? panel->find<engine::Button>("button0") : nullptr;
    if (!panel || !first) {
        engine::log::error("login", "the WelcomeUI layout is missing; the message is not shown");
        if (root) root->destroy();
        return;
    }
    if (auto* label = panel->find<engine::Label>("title")) label->setText(std::move(title));
    if (auto* label = panel->find<engine::Label>("message")) {
        // Rich text goes off before the text is set, so markup characters in the message show as
        // written.
        label->setRich(false);
        label->setText(std::move(message));
    }

    // One row of equal buttons, centred where the layout put the first.
    const float gap = 24.0f;
    // Several buttons share a row 1.6 times the template's width. With a template of 200 and two
    // buttons the row is 320 and each button (320 - 24) / 2 = 148 wide. A single button keeps the
    // template's width.
    const float rowWidth = first->size().x * (buttons.size() > 1 ? 1.6f : 1.0f);
    const auto count = static_cast<float>(buttons.size());
    const float width = buttons.size() > 1 ? (rowWidth - gap * (count - 1)) / count : first->size().x;
    // Read before the loop, because its first pass resizes and moves the template itself.
    const engine::Vec2 centre = first->localPosition();
    for (std::size_t i = 0; i < buttons.size(); ++i) {
        engine::Button* button = first;
        if (i > 0) button = static_cast<engine::Button*>(panel->addChild(first->clone()));
        button->setName("button" + std::to_string(i));
        button->setAction("button" + std::to_string(i));
        button->setSize({width, first->size().y});
        // Offset of the button's centre from the row's centre. In the example above, -160 + 74
        // gives -86 for the first, and adding 148 + 24 gives 86 for the second.
        const float x = -rowWidth / 2 + width / 2 + static_cast<float>(i) * (width + gap);
        button->setLocalPosition({buttons.size() > 1 ? centre.x + x : centre.x, centre.y});
        if (auto* label = button->find<engine::Label>("label")) {
            label->setRich(false);
            label->setSize({width - 16, label->size().y});
            label->setText(buttons[i]);
        }
    }

    panel->setLocalScale(0.0f);
    engine::tweenScale(runtime_.tweens, *panel, {1, 1}, kAnimationSeconds, engine::Ease::OutBack);

    // The buttons' actions stop here and never reach a screen's handler.
    engine::NodeRef<engine::Node> rootRef = root;
    engine::NodeRef<engine::Node> panelRef = panel;
    // Shared because the handler is a const lambda: it can't change a captured bool, but it can
    // write through the pointer.
    auto answered = std::make_shared<bool>(false);
    const std::size_t buttonCount = buttons.size();
    engine::Runtime* runtime = &runtime_;
    root->setClickHandler([=, playClick = playClick, onChoice = std::move(onChoice)](const std::string& action) {
        if (*answered || action.rfind("button", 0) != 0) return;
        const std::string digits = action.substr(6);
        // At most three digits pass, so stoul can neither throw on text nor overflow; "button" and
        // "button1x" are ignored.
        if (digits.empty() || digits.size() > 3 || digits.find_first_not_of("0123456789") != std::string::npos) return;
        const std::size_t index = std::stoul(digits);
        if (index >= buttonCount) return;
        *answered = true;
        if (playClick) playClick();
        auto close = [rootRef] {
            if (rootRef) rootRef->destroy();
        };
        // The root stays until the panel has shrunk; if the panel is already gone there is nothing
        // to animate and the root goes at once.
        if (panelRef) engine::tweenScale(runtime->tweens, *panelRef, {0, 0}, kAnimationSeconds, engine::Ease::InBack, close);
        else close();
        platform::AlertChoice done = onChoice;  // the handler dies with the node
        if (done) done(static_cast<int>(index));
    });
}
