#include "screens/lobby/contact_ui.h"

#include "core/gs.h"
#include "engine/node_tween.h"
#include "engine/runtime.h"
#include "engine/widgets.h"
#include "platform/app_info.h"

ContactUI* ContactUI::Inst = nullptr;

ContactUI* ContactUI::Open(ScreenContext& ctx, engine::Node& parent, const platform::AppInfo* info) {
    return static_cast<ContactUI*>(parent.addChild(std::make_unique<ContactUI>(ctx, info)));
}

ContactUI::ContactUI(ScreenContext& ctx, const platform::AppInfo* info) : LayoutNode("ContactUI"), ctx_(ctx) {
    Inst = this;
    Obj = require("Obj");
    versionTxt = require<engine::Label>("Obj/versionTxt");
    mailTxt = require<engine::Label>("Obj/details/mail/mailTxt");
    fbTxt = require<engine::Label>("Obj/details/fb/fbTxt");
    twitterTxt = require<engine::Label>("Obj/details/twitter/twitterTxt");
    msgTxt = require<engine::Label>("Obj/msgTxt");
    setBlocksInput(true);
    setClickHandler([this](const std::string& action) { onUIClick(action); });
    if (Obj) {
        Obj->setLocalScale(0.0f);
        engine::tweenScale(ctx_.runtime.tweens, *Obj, {1, 1}, kAnimationSeconds, engine::Ease::OutBack);
    }
    const std::string version = info ? info->version() : platform::BuildAppInfo().version();
    if (versionTxt) versionTxt->setText("Ver : " + version);
}

ContactUI::~ContactUI() {
    if (Inst == this) Inst = nullptr;
}

void ContactUI::onUIClick(const std::string& id) {
    if (closing_ || isDestroyed()) return;  // a press while it goes changes nothing
    ctx_.gs.PlaySFX(GS::kClipClick);
    if (id != "close") return;
    closing_ = true;
    if (Inst == this) Inst = nullptr;
    setInteractable(false);
    if (!Obj) return CloseUI();
    engine::tweenScale(ctx_.runtime.tweens, *Obj, {0, 0}, kAnimationSeconds, engine::Ease::InBack,
                       [this] { CloseUI(); });
}

void ContactUI::CloseUI() {
    closing_ = true;
    if (Inst == this) Inst = nullptr;
    destroy();
}
