#pragma once
// ChatCell: one cell of the chat panel, a stock phrase or an emote. Tapping
// it sends the message to the table and starts the chat cooldown; the
// message is shown only when the server relays it back.
#include <string>

#include "core/layout_node.h"

namespace engine {
class Label;
}

// What a cell asks of the panel it sits in (ChatUI).
class ChatPanel {
public:
    virtual ~ChatPanel() = default;
    virtual void playClick() = 0;
    // Starts the cooldown between two messages; false while one runs.
    virtual bool startCooldown() = 0;
    virtual void sendChat(const std::string& text) = 0;
};

class ChatCell : public core::LayoutNode {
public:
    enum class Kind { Phrase, Emote };
    // The wire forms of a chat message: a phrase's text or an emote's index after the prefix.
    static constexpr const char* kPhrasePrefix = "c-";
    static constexpr const char* kEmotePrefix = "e-";

    // A phrase cell shows `phrase`; an emote cell shows `sprite` and sends `index`.
    static ChatCell* phrase(ChatPanel& panel, engine::Node& parent, const std::string& phrase);
    static ChatCell* emote(ChatPanel& panel, engine::Node& parent, int index, const std::string& sprite);

    ChatCell(ChatPanel& panel, Kind kind, int index);

    void onPhraseTapped();
    void onEmoteTapped(int index);
    void sendChat(const std::string& phrase);
    void sendEmote(int index);

    Kind kind() const { return kind_; }
    int index() const { return index_; }

    engine::Label* chatTxt = nullptr;

private:
    ChatPanel& panel_;
    Kind kind_;
    int index_;
};
