#pragma once
// ChatCell: one cell of the chat panel, a stock phrase or an emote. Tapping
// it sends the message to the table and starts the chat cooldown; the
// message is shown only when the server relays it back.
#include <string>

#include "core/layout_node.h"

namespace engine {
class Label;
}
class ChatUI;

class ChatCell : public core::LayoutNode {
public:
    enum class Kind { Phrase, Emote };

    // A phrase cell shows `phrase`; an emote cell shows `sprite` and sends `index`.
    static ChatCell* phrase(ChatUI& panel, engine::Node& parent, const std::string& phrase);
    static ChatCell* emote(ChatUI& panel, engine::Node& parent, int index, const std::string& sprite);

    ChatCell(ChatUI& panel, Kind kind, int index);

    void OnChatCellClick();
    void OnEmoCellClick(int index);
    void OnChatSent(const std::string& phrase);
    void OnEmoSent(int index);

    Kind kind() const { return kind_; }
    int index() const { return index_; }

    engine::Label* chatTxt = nullptr;

private:
    ChatUI& panel_;
    Kind kind_;
    int index_;
};
