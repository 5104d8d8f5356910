#include "screens/lobby/setting_ui.h"

#include "core/gs.h"
#include "engine/log.h"
#include "engine/runtime.h"
#include "platform/browser.h"
#include "screens/lobby/dashboard_ui.h"
#include "screens/login/change_password_ui.h"

SettingUI* SettingUI::Inst = nullptr;

namespace {
constexpr const char* kTag = "settings";
}

SettingUI* SettingUI::Open(ScreenContext& ctx, engine::Node& parent) {
    return static_cast<SettingUI*>(parent.addChild(std::make_unique<SettingUI>(ctx)));
}

SettingUI::SettingUI(ScreenContext& ctx) : PopupNode("SettingUI", ctx.runtime), switches(*this, ctx.gs), ctx_(ctx) {
    Inst = this;
    setClickHandler([this](const std::string& action) { onButton(action); });
}

SettingUI::~SettingUI() {
    if (Inst == this) Inst = nullptr;
}

void SettingUI::onButton(const std::string& id) {
    if (closing() || isDestroyed()) return;  // a press while it goes changes nothing
    // Before the switch flips: turning sound off still clicks, turning it on does not.
    ctx_.gs.PlaySFX(GS::kClipClick);
    if (switches.onClick(id)) {
        return;
    } else if (id == "logout") {
        ctx_.gs.showLoading(kOverlaySeconds);
        ctx_.gs.SocketHandler_OnSocketEmit("appLogout", JsonValue::object());
        closeAnimated();
    } else if (id == "close") {
        closeAnimated();
    } else if (id == "kyc") {
        engine::log::info(kTag, "KYC details are not available yet");
        CloseUI();
    } else if (id == "changepassword") {
        ChangePasswordUI::Open(ctx_, popupParent());
        CloseUI();
    } else if (id == "privacy") {
        // The address is a setting; the browser opens only http and https addresses.
        if (!ctx_.browser.open(ctx_.gs.scene.privacyPolicyUrl))
            engine::log::warn(kTag, "the privacy page address is not a web address; not opened");
    }
}

engine::Node& SettingUI::popupParent() {
    // A hidden lobby (at the table) would hide and disable what is put in it.
    if (DashboardUI::Inst && !DashboardUI::Inst->isDestroyed() && DashboardUI::Inst->isShown())
        return *DashboardUI::Inst;
    if (parent()) return *parent();
    return ctx_.screens;
}

void SettingUI::onClosing() {
    if (Inst == this) Inst = nullptr;
}
