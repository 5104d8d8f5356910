#include "screens/game/chat_tooltip.h"

#include "engine/log.h"
#include "engine/node_tween.h"
#include "engine/runtime.h"
#include "engine/widgets.h"

ChatToolTip::ChatToolTip(engine::Runtime& runtime, std::vector<std::string> chatEmotes)
    : LayoutNode("ChatToolTip"), runtime_(runtime), chatEmotes_(std::move(chatEmotes)) {
    chatRect_text = require<engine::Image>("text");
    chatMsg = require<engine::Label>("text/msg");
    chatRect_emo = require<engine::Image>("emo");
    emoteImage = require<engine::Image>("emo/img");
    if (chatMsg) chatMsg->setRich(false);  // what another player sends is shown as typed
    for (auto* rect : {chatRect_text, chatRect_emo})
        if (rect) rect->setLocalScale(0.0f);
}

// The bubble's tail sits at the anchor (this node's origin): a bubble for a
// panel on the left grows to the right of it, and the other way round. The
// right-facing art stands in for a mirrored bubble, so its content reads normally.
void ChatToolTip::face(bool left) {
    auto place = [](engine::Image* bubble, engine::Node* content, const Art& art) {
        if (!bubble) return;
        bubble->setPivot(art.pivot);
        bubble->setSprite(art.sprite);
        if (!content) return;
        content->setLocalScale(1.0f);
        content->setLocalPosition(art.content);
    };
    place(chatRect_text, chatMsg, left ? textLeft : textRight);
    place(chatRect_emo, emoteImage, left ? emoLeft : emoRight);
}

void ChatToolTip::showPhrase(const std::string& text, bool left) {
    face(left);
    if (chatMsg) chatMsg->setText(text);
    if (chatRect_text) engine::tweenScale(runtime_.tweens, *chatRect_text, {1, 1}, kPopSeconds, engine::Ease::OutBack);
    if (chatRect_emo) engine::tweenScale(runtime_.tweens, *chatRect_emo, {0, 0}, kSnapSeconds, engine::Ease::Linear);
    scheduleHide();
}

bool ChatToolTip::showEmote(int index, bool left) {
    if (index < 0 || static_cast<std::size_t>(index) >= chatEmotes_.size()) {
        engine::log::warn("chat", "no emote " + std::to_string(index) + "; the message is not shown");
        return false;
    }
    face(left);
    if (emoteImage) emoteImage->setSprite(chatEmotes_[static_cast<std::size_t>(index)]);
    if (chatMsg) chatMsg->setText("");
    if (chatRect_text) engine::tweenScale(runtime_.tweens, *chatRect_text, {0, 0}, kSnapSeconds, engine::Ease::Linear);
    if (chatRect_emo) engine::tweenScale(runtime_.tweens, *chatRect_emo, {1, 1}, kPopSeconds, engine::Ease::OutBack);
    scheduleHide();
    return true;
}

void ChatToolTip::scheduleHide() {
    runtime_.scheduler.cancelInvoke(scope());  // a bubble filled again starts its life again
    runtime_.scheduler.invoke(scope(), kShownSeconds, [this] { hideBubble(); });
}

void ChatToolTip::hideBubble() {
    if (chatRect_text) engine::tweenScale(runtime_.tweens, *chatRect_text, {0, 0}, kShrinkSeconds, engine::Ease::InBack);
    runtime_.scheduler.invoke(scope(), kRemoveAfterHideSeconds, [this] { destroyBubble(); });
}

void ChatToolTip::destroyBubble() { destroy(); }
