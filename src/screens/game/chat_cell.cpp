/*
 * Builds a tappable chat entry, a stock phrase or an emote, and sends it through the ChatPanel.
 * The static factories add the cell to a parent and fill in its text or picture; the click handler
 * then chooses the route by kind. Both routes play the click, ask the panel's cooldown and only
 * then send.
 */
#include "screens/game/chat_cell.h"

#include "engine/widgets.h"

ChatCell* ChatCell::phrase(ChatPanel& panel, engine::Node& parent, const std::string& phrase) {
    // The parent owns the cell, and the returned pointer is borrowed. The name below counts the
    // new cell too, so the first child is ChatCell0.
    auto* cell = static_cast<ChatCell*>(parent.addChild(std::make_unique<ChatCell>(panel, Kind::Phrase, -1)));
    // Each cell has a name of its own, so a path reaches every one of them.
    cell->setName("ChatCell" + std::to_string(parent.children().size() - 1));
    if (cell->chatTxt) cell->chatTxt->setText(phrase);
    return cell;
}

ChatCell* ChatCell::emote(ChatPanel& panel, engine::Node& parent, int index, const std::string& sprite) {
    auto* cell = static_cast<ChatCell*>(parent.addChild(std::make_unique<ChatCell>(panel, Kind::Emote, index)));
    cell->setName("ChatEmoteCell" + std::to_string(index));
    if (auto* picture = cell->find<engine::Image>("btn/img")) picture->setSprite(sprite);
    return cell;
}

ChatCell::ChatCell(ChatPanel& panel, Kind kind, int index)
    : LayoutNode(kind == Kind::Phrase ? "ChatCell" : "ChatEmoteCell"), panel_(panel), kind_(kind), index_(index) {
    // Our own stock phrases: plain text all the same, like every chat text.
    if (kind_ == Kind::Phrase) chatTxt = require<engine::Label>("btn/label");
    if (chatTxt) chatTxt->setRich(false);
    setClickHandler([this](const std::string&) {
        if (kind_ == Kind::Phrase) onPhraseTapped();
        else onEmoteTapped(index_);
    });
}

void ChatCell::onPhraseTapped() {
    panel_.playClick();
    // A false here drops the message, though the click has already sounded.
    if (!panel_.startCooldown()) return;
    sendChat(chatTxt ? chatTxt->text() : std::string());
}

void ChatCell::onEmoteTapped(int index) {
    panel_.playClick();
    if (!panel_.startCooldown()) return;
    sendEmote(index);
}

void ChatCell::sendChat(const std::string& phrase) { panel_.sendChat(std::string(kPhrasePrefix) + phrase); }

// An emote travels as its index in decimal after the prefix, not as a picture.
void ChatCell::sendEmote(int index) { panel_.sendChat(std::string(kEmotePrefix) + std::to_string(index)); }
