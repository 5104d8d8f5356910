/*
 * Builds the contact pop-up, writes the app version into its layout and, on "close", clicks and
 * scales it away; the press handler is set in the constructor and ignores presses once closing has
 * begun.
 */
#include "screens/lobby/contact_ui.h"

#include "core/gs.h"
#include "engine/runtime.h"
#include "engine/widgets.h"
#include "platform/app_info.h"

ContactUI* ContactUI::open(ScreenContext& ctx, engine::Node& parent, const platform::AppInfo* info) {
    return static_cast<ContactUI*>(parent.addChild(std::make_unique<ContactUI>(ctx, info)));
}

ContactUI::ContactUI(ScreenContext& ctx, const platform::AppInfo* info)
    : PopupNode("ContactUI", ctx.runtime), ctx_(ctx) {
    versionTxt = require<engine::Label>("Obj/versionTxt");
    mailTxt = require<engine::Label>("Obj/details/mail/mailTxt");
    fbTxt = require<engine::Label>("Obj/details/fb/fbTxt");
    twitterTxt = require<engine::Label>("Obj/details/twitter/twitterTxt");
    msgTxt = require<engine::Label>("Obj/msgTxt");
    setClickHandler([this](const std::string& action) { onButton(action); });
    // With no info given, a temporary BuildAppInfo supplies the version; the text is held in a
    // string, so it outlives that temporary.
    const std::string version = info ? info->version() : platform::BuildAppInfo().version();
    if (versionTxt) versionTxt->setText("Ver : " + version);
}

void ContactUI::onButton(const std::string& id) {
    if (closing() || isDestroyed()) return;  // a press while it goes changes nothing
    ctx_.gs.playSound(GS::kClipClick);
    if (id == "close") closeAnimated();
}

