#include "screens/lobby/setting_ui.h"

#include "core/gs.h"
#include "engine/log.h"
#include "engine/runtime.h"
#include "platform/browser.h"
#include "screens/lobby/kyc_popup.h"

namespace {
constexpr const char* kTag = "settings";
}

SettingUI* SettingUI::open(ScreenContext& ctx, engine::Node& parent) {
    return static_cast<SettingUI*>(parent.addChild(std::make_unique<SettingUI>(ctx)));
}

SettingUI::SettingUI(ScreenContext& ctx) : PopupNode("SettingUI", ctx.runtime), switches(*this, ctx.gs), ctx_(ctx) {
    setClickHandler([this](const std::string& action) { onButton(action); });
}

void SettingUI::onButton(const std::string& id) {
    if (closing() || isDestroyed()) return;  // a press while it goes changes nothing
    // Before the switch flips: turning sound off still clicks, turning it on does not.
    ctx_.gs.playSound(GS::kClipClick);
    if (switches.onClick(id)) {
        return;
    } else if (id == "logout") {
        ctx_.gs.showLoading(kOverlaySeconds);
        ctx_.gs.request("appLogout", JsonValue::object());
        closeAnimated();
    } else if (id == "close") {
        closeAnimated();
    } else if (id == "kyc") {
        KYCPopup::open(ctx_, popupParent());
        close();
    } else if (id == "changepassword") {
        if (ctx_.opens.changePassword) ctx_.opens.changePassword(popupParent());
        else engine::log::warn(kTag, "no password form is wired in");
        close();
    } else if (id == "privacy") {
        // The address is a setting; the browser opens only http and https addresses.
        if (!ctx_.browser.open(ctx_.gs.config.privacyPolicyUrl))
            engine::log::warn(kTag, "the privacy page address is not a web address; not opened");
    }
}

engine::Node& SettingUI::popupParent() {
    // Beside this pop-up: in the lobby when it was opened there, at the table's menu otherwise
    // (a hidden lobby would hide and disable what is put in it).
    if (parent()) return *parent();
    return ctx_.screens;
}

