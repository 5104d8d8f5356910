#pragma once
// InviteFriendUI: a friend invites the player to a private table. The
// inviter, the stake and the seconds left; "accept" joins the table by its
// code, "decline" answers no, any other action closes. At 0 it closes
// without answering.
#include <string>

#include "core/popup_node.h"
#include "core/screen_context.h"

namespace engine {
class Label;
}

class InviteFriendUI : public core::PopupNode {
public:
    static constexpr double kOverlaySeconds = 10;

    static InviteFriendUI* open(ScreenContext& ctx, engine::Node& parent);
    explicit InviteFriendUI(ScreenContext& ctx);

    void initAlert(const std::string& name, const std::string& roomCode, double stake, const std::string& inviter);
    void onButton(const std::string& action);
    // Esc closes it without an answer.
    bool onBack() override {
        onButton("back");
        return true;
    }

    engine::Label* msg = nullptr;
    engine::Label* amount = nullptr;
    engine::Label* countDownTimerText = nullptr;
    bool isTimerRunning = false;
    float countDownTimer = 0;
    float maxCountDownTimer = 9;
    std::string code;
    std::string playerID;

private:
    void updateFrame();
    void showSecondsLeft();

    ScreenContext& ctx_;
};
