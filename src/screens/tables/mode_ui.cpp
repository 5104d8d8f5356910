/*
 * Turns a table choice and a mode number into the create request, then closes. The mode can come
 * from a press or straight from the screen that opened the pop-up, and both take the same path
 * through onModeTypeChoose(). Once closing has begun, later presses are ignored.
 */
#include "screens/tables/mode_ui.h"

#include "core/gs.h"

ModeUI* ModeUI::open(ScreenContext& ctx, engine::Node& parent) {
    return static_cast<ModeUI*>(parent.addChild(std::make_unique<ModeUI>(ctx)));
}

ModeUI::ModeUI(ScreenContext& ctx) : PopupNode("ModeUI", ctx.runtime), ctx_(ctx) {
    setClickHandler([this](const std::string& action) { onAction(action); });
}

void ModeUI::onAction(const std::string& action) {
    if (action == "mode4") onModeTypeChoose(4);
    else if (action == "close") onClose();
}

void ModeUI::onModeTypeChoose(int type) {
    if (closing() || isDestroyed()) return;  // one request per pop-up
    ctx_.gs.playSound(GS::kClipClick);
    // An unset choice skips the overlay too, so no loading screen waits for a reply to a request
    // that wasn't sent.
    if (choice) {
        ctx_.gs.showLoading(tables::kOverlaySeconds);
        JsonValue data = JsonValue::object();
        data.set("gameType", "ludo");
        data.set("type", "normal");
        data.set("modeType", type);
        data.set("bv", choice->entryAmount);  // exact: 500 goes as 500, 2.5 as 2.5
        data.set("ms", choice->players);
        data.set("kukariColor", choice->pinColorIndex);
        ctx_.gs.request("createPrivateTable", data);
    }
    closeAnimated(kCloseSeconds);
}

void ModeUI::onClose() {
    // A press during the closing animation would otherwise click again and restart it.
    if (closing() || isDestroyed()) return;
    ctx_.gs.playSound(GS::kClipClick);
    closeAnimated(kCloseSeconds);
}
