/*
 * Builds a modal alert as a tree of nodes under the layer: a dimmed blocker, a panel, two labels
 * and a row of buttons. Each button carries its index in its action name, and one click handler on
 * the blocker turns that name back into a number. The first valid press removes the tree and then
 * reports the index. Nothing is kept in the object, so several alerts can be open, each with its
 * own answered flag.
 */
#include "platform/scene_alert_dialog.h"

#include <memory>

#include "engine/widgets.h"

namespace platform {

void SceneAlertDialog::show(std::string title, std::string message, std::vector<std::string> buttons,
                            AlertChoice onChoice) {
    // Without a button nothing could dismiss the blocker; this one reports index 0.
    if (buttons.empty()) buttons.emplace_back("OK");

    auto* root = layer_.emplaceChild<engine::Image>(kNodeName);
    root->setColor({0, 0, 0, 150});
    root->setSize({engine::kLogicalWidth, engine::kLogicalHeight});
    root->setBlocksInput(true);  // modal: nothing below takes the pointer

    // The game's own panel and buttons, so a dialog looks like the rest of the game.
    const engine::Color ink{61, 31, 10, 255};
    auto* panel = root->emplaceChild<engine::Image>("panel");
    panel->setSprite("ui/panel");
    panel->setSize({620.0f, 500.0f});

    auto* titleLabel = panel->emplaceChild<engine::Label>("title", std::move(title));
    titleLabel->setSize({560.0f, 60.0f});
    titleLabel->setLocalPosition({0.0f, 170.0f});
    titleLabel->setFontSize(34.0f);
    titleLabel->setBold(true);
    titleLabel->setColor(ink);
    titleLabel->setRich(false);

    auto* messageLabel = panel->emplaceChild<engine::Label>("message", std::move(message));
    messageLabel->setSize({540.0f, 250.0f});
    messageLabel->setLocalPosition({0.0f, 15.0f});
    messageLabel->setFontSize(26.0f);
    messageLabel->setColor(ink);
    messageLabel->setWrap(true);
    messageLabel->setRich(false);  // server texts are shown as they are

    const float gap = 20.0f;
    const float rowWidth = 540.0f;
    const auto count = static_cast<float>(buttons.size());
    // The buttons and the gaps between them fill the row exactly. Two buttons get (540 - 20) / 2 =
    // 260 each, centred at x = -140 and 140; a single one gets 540 at x = 0.
    const float width = (rowWidth - gap * (count - 1.0f)) / count;
    for (std::size_t i = 0; i < buttons.size(); ++i) {
        auto* button = panel->emplaceChild<engine::Button>("button" + std::to_string(i), "button" + std::to_string(i));
        button->setSprite("ui/button");
        button->setSize({width, 88.0f});
        button->setLocalPosition({-rowWidth / 2 + width / 2 + static_cast<float>(i) * (width + gap), -175.0f});
        auto* text = button->emplaceChild<engine::Label>("label", buttons[i]);
        text->setSize({width - 20.0f, 70.0f});
        text->setLocalPosition({0.0f, 4.0f});
        text->setFontSize(32.0f);
        text->setBold(true);
        text->setRich(false);
    }

    // The buttons' actions stop here, so they never reach a screen's handler.
    const std::size_t buttonCount = buttons.size();
    engine::NodeRef<engine::Node> ref = root;
    // Shared by pointer so the handler, whose captures are const, can set it and any copies of the
    // handler see the same value.
    auto answered = std::make_shared<bool>(false);
    root->setClickHandler([ref, answered, buttonCount, onChoice = std::move(onChoice)](const std::string& action) {
        if (*answered || action.rfind("button", 0) != 0) return;
        std::size_t index = 0;
        try {
            // "button1" gives 1. A name with no number after the prefix makes stoul throw, and the
            // press is ignored.
            index = std::stoul(action.substr(6));
        } catch (...) {
            return;
        }
        if (index >= buttonCount) return;
        *answered = true;
        // Copied to the stack before destroy(), since the captured callback goes with the handler.
        // Calling it last means it can open another alert with this one already dismissed.
        AlertChoice done = onChoice;  // the handler dies with the node
        if (ref) ref->destroy();
        if (done) done(static_cast<int>(index));
    });
}

}  // namespace platform
