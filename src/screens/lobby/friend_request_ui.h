#pragma once
// FriendRequestUI: someone asks to become a friend. "yes" accepts (and asks
// for the friends list again), "no" declines; any other action closes. It
// opens at once and goes by itself after 9 s, answering nothing.
#include <string>

#include "core/popup_node.h"
#include "core/screen_context.h"

namespace engine {
class Label;
}

class FriendRequestUI : public core::PopupNode {
public:
    static constexpr double kOpenSeconds = 0.01;
    static constexpr double kLifeSeconds = 9;

    static FriendRequestUI* open(ScreenContext& ctx, engine::Node& parent);
    explicit FriendRequestUI(ScreenContext& ctx);

    // The label's markup (the requester's name already escaped) and who asked.
    void initFriendRequestUI(const std::string& message, const std::string& requester);
    void acceptRequest(bool accept);
    void onButton(const std::string& action);
    // Esc closes it without an answer.
    bool onBack() override {
        onButton("back");
        return true;
    }

    engine::Label* msg = nullptr;
    std::string playerId;

private:
    ScreenContext& ctx_;
};
