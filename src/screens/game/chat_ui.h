#pragma once
// ChatUI: the table's chat panel of stock phrases and emotes, and the
// showing of the chat messages the server relays to the table.
//
// Wire form of "tableChat"'s `message`: "c-" and a phrase, or "e-" and an
// emote's index. Only the first "-" separates the kind, so a phrase may
// itself contain hyphens. Nothing is shown when sending: every bubble comes
// from a received message. After each message sent the table's chat button
// (and the open panel's cells) rest for 5 s.
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/layout_node.h"
#include "core/screen_context.h"
#include "engine/math.h"
#include "engine/tween.h"
#include "net/json_value.h"
#include "screens/game/chat_cell.h"

class ChatToolTip;

// The stock phrases and emote pictures, from the assets.
struct ChatStock {
    std::vector<std::string> phrases;
    std::vector<std::string> emotes;  // sprite names; an emote is sent as its index here
    // An unreadable file gives empty lists and an error line.
    static ChatStock load(std::string_view file = "config/chat.json");
};

// A received `message` read: a phrase to show, or an emote index (not yet checked against the pictures).
struct ChatMessage {
    enum class Kind { Phrase, Emote };
    Kind kind = Kind::Phrase;
    std::string text;
    int index = -1;
};
// Nothing when the text has no "-", an empty phrase, or an emote that is not a decimal number.
std::optional<ChatMessage> parseChatMessage(std::string_view message);

// What the table screen tells the chat about a seat: which half its panel is
// on and the world positions of the panel's two bubble anchors.
struct ChatSeat {
    bool onLeft = false;
    engine::Vec2 chatLeft;   // chatTransform_Left
    engine::Vec2 chatRight;  // chatTransform_Right
};
// The seated player at a seat number, if any.
using ChatSeatLookup = std::function<std::optional<ChatSeat>(int seat)>;

class ChatUI : public core::LayoutNode, public ChatPanel {
public:
    static constexpr const char* kEvent = "tableChat";
    static constexpr const char* kPhrasePrefix = ChatCell::kPhrasePrefix;
    static constexpr const char* kEmotePrefix = ChatCell::kEmotePrefix;
    static constexpr double kCooldownSeconds = 5.0;
    static constexpr double kSlideSeconds = 0.5;
    static constexpr int kSeats = 4;

    // The panel open under `parent` (not closing), or null: there is one at a time.
    static ChatUI* openIn(const engine::Node& parent);

    // Opens the panel under `parent` (or gives the one already open); `chatBtn`
    // is the table's button that opened it, rested during the cooldown.
    static ChatUI* open(ScreenContext& ctx, engine::Node& parent, engine::Node& chatBtn, ChatStock stock = ChatStock::load());

    // "tableChat" received: a bubble at the sender's seat under `parent`, or
    // nothing (and a log line) when the seat or the message is not one.
    static ChatToolTip* showReceived(ScreenContext& ctx, engine::Node& parent, const JsonValue& data,
                                     const ChatSeatLookup& seats, const ChatStock& stock = ChatStock::load());

    ChatUI(ScreenContext& ctx, engine::Node& chatBtn, ChatStock stock);

    // Plays the click, then "sent" or "close".
    void onButton(const std::string& action);
    // Sends `text` as the table chat message.
    void sendChat(const std::string& text) override;
    // Slides the panel out and fades it, then hidePanel.
    void closeChat();
    void hidePanel();
    // Esc: closes the panel. True when it was open.
    bool closeByKey();

    // Starts the cooldown; false (nothing to send) while one runs.
    bool startCooldown() override;
    void playClick() override;
    bool coolingDown() const;

    GS& gs() { return ctx_.gs; }
    const ChatStock& stock() const { return stock_; }

    engine::Node* _UI = nullptr;
    engine::Node* panelRect = nullptr;
    engine::Node* panelRectRef = nullptr;
    engine::Node* phraseGrid = nullptr;
    engine::Node* emoteGrid = nullptr;
    engine::Vec2 originalPos, refPos;

private:
    void opening();
    void fillCells();
    void restCells(bool usable);  // the panel's cells follow the chat button during a cooldown

    ScreenContext& ctx_;
    engine::NodeRef<engine::Node> chatBtn_;
    ChatStock stock_;
    bool closing_ = false;
    engine::TweenHandle sliding_, fading_;
};
