/*
 * Shows a message pop-up and handles its button. Show adds the node under the parent, fills in the
 * text and then tells onShown; a button press and Esc both end in onButton, which closes the
 * alert.
 */
#include "core/alert_ui.h"

#include "engine/log.h"
#include "engine/widgets.h"
#include "platform/browser.h"

std::function<void(const std::string&, const std::string&)> AlertUI::onShown;

AlertUI* AlertUI::Show(engine::Node& parent, engine::Runtime& runtime, platform::Browser& browser,
                       const std::string& message, const std::string& url) {
    // The parent owns the alert; the returned pointer is only borrowed and dies with the node.
    auto* alert = static_cast<AlertUI*>(parent.addChild(std::make_unique<AlertUI>(runtime, browser)));
    alert->showSearching(message, url);
    if (onShown) onShown(message, url);
    return alert;
}

AlertUI::AlertUI(engine::Runtime& runtime, platform::Browser& browser)
    : PopupNode("AlertUI", runtime), browser_(browser) {
    msg = require<engine::Label>("Obj/msg");
    setClickHandler([this](const std::string& action) { onButton(action); });
}

void AlertUI::onClosing() {  // gone from now on, though freed only after the frame
}

void AlertUI::showSearching(const std::string& message, const std::string& url) {
    if (msg) msg->setText(message);
    apkUrl = url;
}

bool AlertUI::onBack() {
    if (closing()) return false;
    // Any name but "okay" skips the update branch, so this only closes.
    onButton("close");
    return true;
}

void AlertUI::onButton(const std::string& name) {
    if (closing()) return;  // a second press while it closes changes nothing
    if (playClick) playClick();
    // The message text decides: only an alert that contains kUpdateText opens apkUrl, others just
    // close.
    if (name == "okay" && msg && msg->text().find(kUpdateText) != std::string::npos) {
        if (showLoading) showLoading(LoadingOverlay::kForever, "Please Download & Install new Version!");
        // The address comes from the server: only web addresses are opened.
        if (!browser_.open(apkUrl)) engine::log::warn("alert", "the update address is not a web address; not opened");
    }
    closeAnimated();
}
