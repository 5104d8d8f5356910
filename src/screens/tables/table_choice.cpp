/*
 * Builds a table-choice screen from its layout: the constructor gathers tick marks and labels and
 * sends control presses through onAction to the screen's handlers. The opening and closing fades
 * share one tween handle, and the closing flag, set by closeUI or hidePanel, stops further presses
 * and keeps onClosing to a single call.
 */
#include "screens/tables/table_choice.h"

#include <charconv>

#include "core/gs.h"
#include "engine/node_tween.h"
#include "engine/runtime.h"
#include "engine/widgets.h"

namespace tables {

namespace {
constexpr float kRise = 60.0f;
}

std::int32_t seatsForButton(int playerIndex) {
    if (playerIndex == 0) return 2;
    if (playerIndex == 1) return 3;
    return 4;
}

int actionIndex(std::string_view action, std::string_view prefix) {
    if (!action.starts_with(prefix)) return -1;
    // The whole rest must be a number: "players2" gives 2, while "players", "players2x",
    // "players-1" and a value too big for int give -1.
    const std::string_view digits = action.substr(prefix.size());
    int value = -1;
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (ec != std::errc() || end != digits.data() + digits.size() || value < 0) return -1;
    return value;
}

TableChoiceScreen::TableChoiceScreen(std::string_view layoutName, ScreenContext& ctx)
    : LayoutNode(layoutName), ctx_(ctx) {
    Obj = require("Obj");
    setClickHandler([this](const std::string& action) { onAction(action); });
    setBlocksInput(true);  // the lobby under it takes no touches
    // Buttons are numbered from 0 without gaps, since the first missing number ends the loop; a
    // tick's place in the list is thus its button's number.
    for (int i = 0; find("Obj/players/players" + std::to_string(i)); ++i)
        playerSelectTickObjs.push_back(require("Obj/players/players" + std::to_string(i) + "/on"));
    for (int i = 0; find("Obj/colors/color" + std::to_string(i)); ++i)
        colorSelectTickObjs.push_back(require("Obj/colors/color" + std::to_string(i) + "/on"));
    betAmountTxt = require<engine::Label>("Obj/stake/betAmountTxt");
    winAmountTxt = find<engine::Label>("Obj/win/winAmountTxt");  // the public screen has none
}

void TableChoiceScreen::playOpening() {
    setAlpha(0.0f);
    fade_ = ctx_.runtime.tweens.value(scope(), 0.0, 1.0, kFadeSeconds, engine::Ease::OutExpo,
                                      [this](double v) { setFade(static_cast<float>(v)); });
    if (Obj) {
        // The resting place is read before the panel is moved, as the tween must end there.
        const engine::Vec2 at = Obj->localPosition();
        Obj->setLocalPosition({at.x, at.y - kRise});
        engine::tweenPosition(ctx_.runtime.tweens, *Obj, at, kFadeSeconds, engine::Ease::OutBack);
    }
}

void TableChoiceScreen::closeUI() {
    if (closing_) return;
    closing_ = true;
    setInteractable(false);
    onClosing();
    // A close during the opening would leave two tweens writing the opacity, so the first is
    // stopped and the new one starts from the current value, say 0.4, not from 1.
    ctx_.runtime.tweens.cancel(fade_);
    fade_ = ctx_.runtime.tweens.value(scope(), alpha(), 0.0, kFadeSeconds, engine::Ease::OutExpo,
                                      [this](double v) { setFade(static_cast<float>(v)); },
                                      [this] { hidePanel(); });
}

void TableChoiceScreen::hidePanel() {
    // Called directly, without closeUI, this still runs onClosing once; after a fade-out the flag
    // is already set.
    if (!closing_) {
        closing_ = true;
        onClosing();
    }
    destroy();
}

void TableChoiceScreen::showTick(const std::vector<engine::Node*>& ticks, int chosen) {
    for (std::size_t i = 0; i < ticks.size(); ++i)
        if (ticks[i]) ticks[i]->setActive(static_cast<int>(i) == chosen);
}

void TableChoiceScreen::onAction(const std::string& action) {
    if (closing() || isDestroyed()) return;
    if (action == "minus" || action == "plus") return onStakeArrow(action);
    // An action that is not a prefix plus a number, such as "close", gives -1 in both rows and
    // falls through to onButton.
    if (const int players = actionIndex(action, "players"); players >= 0) return chooseSeats(players);
    if (const int colour = actionIndex(action, "color"); colour >= 0) return chooseColour(colour);
    onButton(action);
}

void TableChoiceScreen::chooseColour(int pinColorIndex) {
    ctx_.gs.playSound(GS::kClipClick);
    choice.pinColorIndex = pinColorIndex;
    showTick(colorSelectTickObjs, pinColorIndex);
}

}  // namespace tables
