/*
 * Fills one friend's cell from a record and sends the requests its buttons ask for. init() runs
 * again on the same cell at each refresh, so the picture and the invite pause are remembered in
 * members to survive it. The buttons change no friend data themselves: they send a request with
 * playerId, and a removed friend's cell is taken away by the list that holds it.
 */
#include "screens/lobby/friends_stats.h"

#include "core/gs.h"
#include "core/social/friends.h"
#include "engine/log.h"
#include "engine/runtime.h"
#include "engine/widgets.h"
#include "net/field.h"

namespace {
constexpr std::string_view kTag = "friends";
}

FriendsStats::FriendsStats(ScreenContext& ctx) : LayoutNode("FriendsStats"), ctx_(ctx) {
    nameText = require<engine::Label>("nameText");
    onlineStatusImg = require<engine::Image>("profileImg/onlineStatusImg");
    inviteButton = require<engine::Button>("inviteButton");
    removeButton = require<engine::Button>("removeButton");
    if (auto* holder = require("profileImg"))
        profileImg = std::make_unique<IMGLoader>(*holder, ctx_.gs, ctx_.http, ctx_.socialLogin);
    setClickHandler([this](const std::string& action) { onButton(action); });
}

FriendsStats::~FriendsStats() = default;

// A negative seat means the player is not sitting at the table, so its code is not offered even if
// the table still has one.
std::string FriendsStats::roomCodeToInvite(const GS& gs) {
    if (gs.table.seatOfUser(gs.session.myProfile._id) < 0) return {};
    return gs.table.privateTableCode();
}

void FriendsStats::init(const JsonValue& record, bool isInGame) {
    if (nameText) nameText->setText(field::string(record, "userName", ""));
    playerId = field::string(record, "playerId", "");
    isFacebook = field::boolean(record, "isFacebook", false);
    const social::Status status = social::statusOf(record);
    // The status is used as an index, so the sprites must stay in the order offline, online, at a
    // table.
    if (onlineStatusImg) onlineStatusImg->setSprite(onlineSprites[status]);
    // A friend at a table cannot be invited to another.
    const bool invite = isInGame && !social::atTable(record);
    if (inviteButton) {
        inviteButton->setActive(invite);
        // Hiding the button drops the pause, so an invite button that comes back is usable at
        // once. While it stays shown, a refresh within the 9 seconds after an invitation leaves it
        // disabled.
        if (!invite) inviteAgain_.cancel();
        inviteButton->setInteractable(invite && !ctx_.runtime.scheduler.isInvoking(inviteAgain_));
    }
    const std::string pp = field::string(record, "pp", "");
    // Remembered before the download ends, so an address that failed is not tried again until the
    // record brings a different one.
    if (!isFacebook && pp != picture_) {
        picture_ = pp;
        if (profileImg && !pp.empty()) profileImg->load(pp);
    }
    loadProfileImage();
}

void FriendsStats::loadProfileImage() {
    if (!profileImg) return;
    if (!isFacebook) {
        if (picture_.empty()) profileImg->load(IMGLoader::Picture{"lobby/default_avatar"});
        return;
    }
    // Once per cell: a refresh while the answer is on its way asks nothing; a failed answer may be asked again.
    if (isFBLoaded || fbAsked_) return;
    // Set before the fetch, because the callback below writes the same flag: success keeps it,
    // failure clears it for the next refresh.
    fbAsked_ = true;
    profileImg->onLoaded = [this](bool shown) {
        isFBLoaded = shown;
        fbAsked_ = shown;
    };
    profileImg->fetchFacebookPicture(playerId);
}

void FriendsStats::onButton(const std::string& action) {
    ctx_.gs.playSound(GS::kClipClick);
    if (action == "viewProfile") viewProfile();
    else if (action == "removeFriend") removeFriend();
    else if (action == "inviteFriend") inviteFriendOnPrivateTable();
}

void FriendsStats::viewProfile() {
    JsonValue data = JsonValue::object();
    data.set("playerId", playerId);
    ctx_.gs.request("viewProfile", data);
}

void FriendsStats::removeFriend() {
    JsonValue data = JsonValue::object();
    data.set("playerId", playerId);
    ctx_.gs.request("removeFriend", data);
}

void FriendsStats::inviteFriendOnPrivateTable() {
    // Read again at the tap, since the player may have left the seat after the list was filled.
    const std::string code = roomCodeToInvite(ctx_.gs);
    if (code.empty()) {
        engine::log::info(kTag, "no private table to invite to");
        return;
    }
    // An older pending call would enable the button too early; the 9 seconds count from the latest
    // invitation.
    inviteAgain_.cancel();
    if (inviteButton) inviteButton->setInteractable(false);
    JsonValue data = JsonValue::object();
    data.set("playerId", playerId);
    data.set("code", code);
    ctx_.gs.request("inviteFriend", data);
    ctx_.runtime.scheduler.invoke(inviteAgain_, kInviteAgainSeconds, [this] { enableButtonInvoke(); });
}

void FriendsStats::enableButtonInvoke() {
    if (inviteButton && !inviteButton->interactable()) inviteButton->setInteractable(true);
}
