/*
 * Runs the table's in-game menu, a panel that stays in the tree and is scaled between 0 and 1.
 * Presses reach onButton through the handler set in the constructor, and open_ holds what was last
 * asked for, whatever the tween is showing. A settings pop-up opened from here is remembered, so
 * that closeByKey can close it before the menu beneath.
 */
#include "screens/game/ludo_options_ui.h"

#include "core/gs.h"
#include "engine/node_tween.h"
#include "engine/runtime.h"
#include "screens/game/quit_alert_ui.h"
#include "core/popup_node.h"
#include "engine/log.h"

LudoOptionsUI* LudoOptionsUI::open(ScreenContext& ctx, engine::Node& parent, std::function<bool()> holdsSeat) {
    // The parent owns the menu; the returned pointer is valid only while that node lives.
    return static_cast<LudoOptionsUI*>(parent.addChild(std::make_unique<LudoOptionsUI>(ctx, std::move(holdsSeat))));
}

LudoOptionsUI::LudoOptionsUI(ScreenContext& ctx, std::function<bool()> holdsSeat)
    : LayoutNode("LudoOptionsUI"), ctx_(ctx), holdsSeat_(std::move(holdsSeat)) {
    menuPanel = require("panel");
    if (auto* options = require("panel/options"))
        for (const auto& option : options->children()) optionsList.push_back(option.get());
    // Scale 0 agrees with open_ starting false, so the first toggle opens the menu.
    if (menuPanel) menuPanel->setLocalScale(0.0f);
    setClickHandler([this](const std::string& action) { onButton(action); });
}

void LudoOptionsUI::setMenuOpen(bool isEnable) {
    open_ = isEnable;
    if (!menuPanel) return;
    ctx_.runtime.tweens.cancel(scaling_);  // the last press wins over a scaling still running
    if (isEnable) {
        for (auto* option : optionsList) option->setActive(true);
        menuPanel->setSize(kPanelSize);
        scaling_ = engine::tweenScale(ctx_.runtime.tweens, *menuPanel, {1, 1}, kOpenSeconds, engine::Ease::OutExpo);
    } else {
        scaling_ = engine::tweenScale(ctx_.runtime.tweens, *menuPanel, {0, 0}, kCloseSeconds, engine::Ease::OutExpo);
    }
}

// By what was asked last, not by the panel's scale: a second press before
// the first frame of the opening must shut the menu, not open it again.
void LudoOptionsUI::toggleMenu() { setMenuOpen(!open_); }

void LudoOptionsUI::onButton(const std::string& id) {
    ctx_.gs.playSound(GS::kClipClick);
    if (id == "tablesetting") {
        // Over the menu, which stays open.
        if (ctx_.opens.settings) settings_ = ctx_.opens.settings(*this);
        else engine::log::warn("table", "no settings pop-up is wired in");
    } else if (id == "share") {
        if (onShare) onShare();
    } else if (id == "close") {
        setMenuOpen(false);
    } else if (id == "leave") {
        setMenuOpen(false);
        // The seat is asked for at this moment, since it can change while the menu exists; without
        // a callback the player counts as holding none.
        QuitAlertUI::leaveTable(ctx_.gs, holdsSeat_ && holdsSeat_());
    }
}

void LudoOptionsUI::placeUnder(const engine::Node& menuButton) {
    if (!menuPanel) return;
    const engine::Rect r = menuButton.localRect();
    // For a button rect with x = -20, y = -15 and w = 40 the point is (0, -15). It goes through
    // world space because button and panel need not share a parent.
    menuPanel->setWorldPosition(menuButton.localToWorld({r.x + r.w * 0.5f, r.y}));
}

bool LudoOptionsUI::closeByKey() {
    // A pop-up already closing no longer counts, so a second key press goes on to the menu.
    if (settings_ && !settings_->closing() && !settings_->isDestroyed()) {
        settings_->sendAction("close");
        return true;
    }
    if (!open_) return false;
    setMenuOpen(false);
    return true;
}
