/*
 * Shows a friend request and sends the player's answer to the server. open() hands the pop-up to
 * the parent node, and initFriendRequestUI() must then set the requester's id, which
 * acceptRequest() sends back. Buttons and the back key both go through onButton(), while the
 * timeout destroys the pop-up directly.
 */
#include "screens/lobby/friend_request_ui.h"

#include "core/gs.h"
#include "engine/runtime.h"
#include "engine/widgets.h"

FriendRequestUI* FriendRequestUI::open(ScreenContext& ctx, engine::Node& parent) {
    return static_cast<FriendRequestUI*>(parent.addChild(std::make_unique<FriendRequestUI>(ctx)));
}

FriendRequestUI::FriendRequestUI(ScreenContext& ctx)
    : PopupNode("FriendRequestUI", ctx.runtime, kOpenSeconds), msg(require<engine::Label>("Obj/msg")), ctx_(ctx) {
    // Bound to the pop-up: an answer before the time is up takes the delayed close with it.
    runtime_.scheduler.invoke(scope(), kLifeSeconds, [this] { destroyNow(); });
    setClickHandler([this](const std::string& action) { onButton(action); });
}

void FriendRequestUI::initFriendRequestUI(const std::string& message, const std::string& requester) {
    if (msg) msg->setText(message);
    playerId = requester;
}

void FriendRequestUI::acceptRequest(bool accept) {
    JsonValue data = JsonValue::object();
    data.set("playerId", playerId);
    data.set("accept", accept ? "yes" : "no");
    ctx_.gs.request("addFriendResponse", data);
}

void FriendRequestUI::onButton(const std::string& action) {
    // A second tap during the closing animation stops here, so one pop-up sends at most one answer
    // through its buttons.
    if (closing() || isDestroyed()) return;
    ctx_.gs.playSound(GS::kClipClick);
    if (action == "yes") {
        acceptRequest(true);
        // Asked for after the answer has been sent, so the request for the list follows the
        // acceptance.
        ctx_.gs.requestFriends();
    } else if (action == "no") {
        acceptRequest(false);
    }
    closeAnimated();
}
