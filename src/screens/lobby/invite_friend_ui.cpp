/*
 * Shows an invitation to a private table with a countdown and sends the player's answer.
 * initAlert() fills in the texts and starts the clock, which updateFrame() runs down until the
 * pop-up closes. A button stops the clock first, then sends the answer for its action and closes.
 * The room code is kept as text and turned into a number only when the player accepts.
 */
#include "screens/lobby/invite_friend_ui.h"

#include <algorithm>
#include <cmath>

#include "core/format.h"
#include "core/gs.h"
#include "core/social/friends.h"
#include "engine/log.h"
#include "engine/runtime.h"
#include "engine/widgets.h"

InviteFriendUI* InviteFriendUI::open(ScreenContext& ctx, engine::Node& parent) {
    return static_cast<InviteFriendUI*>(parent.addChild(std::make_unique<InviteFriendUI>(ctx)));
}

InviteFriendUI::InviteFriendUI(ScreenContext& ctx)
    : PopupNode("InviteFriendUI", ctx.runtime),
      msg(require<engine::Label>("Obj/msg")),
      amount(require<engine::Label>("Obj/amount")),
      countDownTimerText(require<engine::Label>("Obj/countDownTimerText")),
      ctx_(ctx) {
    setClickHandler([this](const std::string& action) { onButton(action); });
    // Runs from construction on, but does nothing until initAlert() sets isTimerRunning.
    runtime_.scheduler.onFrame(scope(), [this] { updateFrame(); });
}

void InviteFriendUI::initAlert(const std::string& name, const std::string& roomCode, double stake,
                               const std::string& inviter) {
    // Each call starts again from the full maxCountDownTimer, so a different length has to be set
    // before it.
    countDownTimer = maxCountDownTimer;
    if (msg) msg->setText(social::invitationText(name));
    code = roomCode;
    if (amount) amount->setText(FormatNumber(stake) + "<sprite=1>");
    isTimerRunning = true;
    playerID = inviter;
    showSecondsLeft();
}

void InviteFriendUI::showSecondsLeft() {
    // Never below 0, even for the frame that runs it out.
    const auto seconds = static_cast<long>(std::trunc(std::max(0.0f, countDownTimer)));
    if (countDownTimerText) countDownTimerText->setText(std::to_string(seconds));
}

void InviteFriendUI::updateFrame() {
    if (!isTimerRunning || closing()) return;
    // The frame that uses up the time still shows 0, and the next one closes: with 0.01 s left, a
    // frame of 0.016 s gives -0.006 and the text "0".
    if (countDownTimer > 0) {
        countDownTimer -= static_cast<float>(runtime_.clock.gameDelta());
        showSecondsLeft();
        return;
    }
    isTimerRunning = false;
    closeAnimated();
}

void InviteFriendUI::onButton(const std::string& action) {
    if (closing() || isDestroyed()) return;
    ctx_.gs.playSound(GS::kClipClick);
    isTimerRunning = false;
    if (action == "accept") {
        const auto number = social::roomCodeNumber(code);
        // A code that is no whole number sends nothing to the server, yet the pop-up still closes
        // below.
        if (!number) {
            engine::log::info("friends", "an invitation whose room code is not a whole number was refused");
            ctx_.gs.showToast("Please enter a valid code!");
        } else {
            ctx_.gs.showLoading(kOverlaySeconds);
            JsonValue data = JsonValue::object();
            data.set("privateTableCode", *number);
            ctx_.gs.request("joinPrivateTable", data);
        }
    } else if (action == "decline") {
        JsonValue data = JsonValue::object();
        data.set("playerId", playerID);
        ctx_.gs.request("inviteFriendDecline", data);
    }
    closeAnimated();
}
