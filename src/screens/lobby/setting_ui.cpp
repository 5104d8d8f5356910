#include "screens/lobby/setting_ui.h"

#include <cstdlib>

#include "core/gs.h"
#include "engine/dropdown.h"
#include "engine/log.h"
#include "engine/runtime.h"
#include "platform/browser.h"
#include "screens/lobby/kyc_popup.h"

namespace {
constexpr const char* kTag = "settings";
constexpr engine::Color kLevelColour{232, 131, 58};
constexpr engine::Color kLevelText = engine::Color::white();
}

SettingUI* SettingUI::open(ScreenContext& ctx, engine::Node& parent) {
    return static_cast<SettingUI*>(parent.addChild(std::make_unique<SettingUI>(ctx)));
}

SettingUI::SettingUI(ScreenContext& ctx) : PopupNode("SettingUI", ctx.runtime), switches(*this, ctx.gs), ctx_(ctx) {
    setClickHandler([this](const std::string& action) { onButton(action); });
    fillVolumeDropdown();
}

void SettingUI::fillVolumeDropdown() {
    volumeDropdown = require<engine::DropdownController>("Obj/volume/dropdown");
    if (!volumeDropdown) return;
    for (int level : kVolumeLevels)
        volumeDropdown->addDropdownItem(std::to_string(level) + "%", kLevelColour, kLevelText);
    // The stored volume, or the nearest level to it.
    const int volume = ctx_.gs.soundVolume;
    std::size_t shown = 0;
    for (std::size_t i = 1; i < kVolumeLevels.size(); ++i)
        if (std::abs(kVolumeLevels[i] - volume) < std::abs(kVolumeLevels[shown] - volume)) shown = i;
    volumeDropdown->setLabel(static_cast<int>(shown));
    volumeDropdown->setOnChanged([this](const engine::DropdownItem& item) {
        if (item.itemID >= 0 && static_cast<std::size_t>(item.itemID) < kVolumeLevels.size())
            ctx_.gs.setSoundVolume(kVolumeLevels[static_cast<std::size_t>(item.itemID)]);
    });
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

