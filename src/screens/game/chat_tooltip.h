#pragma once
// ChatToolTip: the speech bubble of one received chat message, beside the
// sender's seat panel. A phrase shows in the text bubble, an emote in the
// emote bubble; either way the bubble lives 4 s: 3 s shown, then the text
// bubble shrinks, and 1 s later the bubble is removed.
#include <string>
#include <vector>

#include "core/layout_node.h"
#include "engine/math.h"

namespace engine {
class Image;
class Label;
class Runtime;
}  // namespace engine

class ChatToolTip : public core::LayoutNode {
public:
    static constexpr double kPopSeconds = 0.3;      // the bubble growing in
    static constexpr double kSnapSeconds = 0.01;    // the other bubble put away
    static constexpr double kShownSeconds = 3.0;
    static constexpr double kShrinkSeconds = 0.2;
    static constexpr double kRemoveAfterHideSeconds = 1.0;

    // `chatEmotes`: the emote pictures, by the index a message sends.
    ChatToolTip(engine::Runtime& runtime, std::vector<std::string> chatEmotes);

    // `left`: the sender's panel is on the left half, so the bubble points left, towards it.
    void showPhrase(const std::string& text, bool left);
    // False (and nothing shown) when the index has no picture.
    bool showEmote(int index, bool left);
    void hideBubble();
    void destroyBubble();

    engine::Label* chatMsg = nullptr;
    engine::Image* emoteImage = nullptr;
    engine::Image* chatRect_text = nullptr;
    engine::Image* chatRect_emo = nullptr;
    // One bubble picture: its tail tip is the pivot, its content sits at an offset from there.
    struct Art {
        std::string sprite;
        engine::Vec2 pivot;
        engine::Vec2 content;
    };
    Art textLeft{"table/chat-bubble-left", {0.004f, 0.146f}, {128, 37}};
    Art textRight{"table/chat-bubble-right", {0.996f, 0.146f}, {-128, 37}};
    Art emoLeft{"table/emote-bubble-left", {0.009f, 0.125f}, {63, 46}};
    Art emoRight{"table/emote-bubble-right", {0.991f, 0.125f}, {-63, 46}};

private:
    void face(bool left);
    void scheduleHide();

    engine::Runtime& runtime_;
    std::vector<std::string> chatEmotes_;
};
