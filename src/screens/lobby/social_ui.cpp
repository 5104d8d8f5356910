/*
 * Keeps the friends page in step with the lobby's friends feed and opens the pop-ups about friends
 * on behalf of other code. The constructor subscribes to the feed and puts callbacks into
 * `gs.links`; both capture this object, so the destructor takes both back. A change in the feed
 * redraws the whole list, while a removal takes out one cell. The pop-ups go under `ctx_.screens`,
 * not under the page.
 */
#include "screens/lobby/social_ui.h"

#include <cstdlib>

#include "core/gs.h"
#include "core/social/friends.h"
#include "engine/log.h"
#include "platform/share.h"
#include "screens/lobby/friend_request_ui.h"
#include "screens/lobby/friends_listing.h"
#include "screens/lobby/invite_friend_ui.h"
#include "screens/lobby/profile_ui.h"

namespace {
constexpr std::string_view kTag = "friends";
}

// Members are built in the order the class declares them: `transformObject` has to come before
// `friendsStatsList`, which is given it, and `ctx_` comes later still, so the list takes the `ctx`
// parameter.
SocialUI::SocialUI(ScreenContext& ctx, engine::Node& pageNode, FriendsFeed lobby)
    : page(pageNode),
      transformObject(page.find<engine::NestedScrollView>("card/transformObject")),
      noFriendsFoundGO(page.find("card/noFriendsFoundGO")),
      friendsStatsList(ctx, transformObject),
      ctx_(ctx),
      lobby_(lobby) {
    if (!transformObject) engine::log::error(kTag, "the friends page has no list 'card/transformObject'");
    page.setClickHandler([this](const std::string& action) { onButton(action); });
    lobby_.changed.subscribe(this, [this] { updateFriendsListing(); });
    lobby_.removed.subscribe(this, [this](const std::string& id) { removeFriendsGO(id); });
    bindLinks();
    // The subscriptions report only later changes, so the friends already in the feed are drawn
    // here.
    instantiateFriends();
}

SocialUI::~SocialUI() {
    lobby_.changed.unsubscribeAll(this);
    lobby_.removed.unsubscribeAll(this);
    // Each link is a single slot, so one SocialUI at a time can hold them.
    auto& links = ctx_.gs.links;
    links.showProfile = nullptr;
    links.showInvitation = nullptr;
    links.showFriendRequest = nullptr;
    links.closeFriendsListing = nullptr;
    links.showPendingInvitation = nullptr;
}

void SocialUI::bindLinks() {
    auto& links = ctx_.gs.links;
    links.showProfile = [this](const JsonValue& data) {
        if (auto* profile = ProfileUI::open(ctx_, ctx_.screens, lobby_)) profile->initAlert(data);
    };
    links.showInvitation = [this](const std::string& name, const std::string& code, double stake,
                                  const std::string& playerId) {
        if (auto* invite = InviteFriendUI::open(ctx_, ctx_.screens)) invite->initAlert(name, code, stake, playerId);
    };
    links.showFriendRequest = [this](const std::string& label, const std::string& playerId) {
        if (auto* request = FriendRequestUI::open(ctx_, ctx_.screens)) request->initFriendRequestUI(label, playerId);
    };
    links.closeFriendsListing = [this] { closeFriendsListing(); };
    links.showPendingInvitation = [this] {
        // The dashboard test is in the link only; a direct call to showPendingInvitation is not
        // held to it.
        if (ctx_.gs.currentGameState == UIState::Dashboard) showPendingInvitation();
    };
}

void SocialUI::openSocialUI() { instantiateFriends(); }
void SocialUI::updateFriendsListing() { instantiateFriends(); }

void SocialUI::instantiateFriends() {
    const auto& records = lobby_.records;
    if (noFriendsFoundGO) noFriendsFoundGO->setActive(records.empty());
    friendsStatsList.show(records, false);
}

void SocialUI::removeFriendsGO(const std::string& playerId) {
    friendsStatsList.remove(playerId);
    // Reads the feed's records, not the cells left, so the notice appears only if the last record
    // has already left the feed.
    if (noFriendsFoundGO) noFriendsFoundGO->setActive(lobby_.records.empty());
}

void SocialUI::onButton(const std::string& action) {
    ctx_.gs.playSound(GS::kClipClick);
    if (action != "share") return;
    if (ctx_.share) ctx_.share->shareText(social::installShareText(ctx_.gs.config.storeUrl));
    else engine::log::info(kTag, "no share sheet on this platform");
}

FriendsListing* SocialUI::showFriendsListing() {
    FriendsListing* listing = tempfriendsListing.get();
    // A list that is closing can still be reached through the reference, so it counts as gone and
    // a new one is opened. One that is still open is reused and given the current records, so
    // repeated calls do not stack lists.
    if (!listing || listing->closing() || listing->isDestroyed()) {
        listing = FriendsListing::open(ctx_, ctx_.screens, lobby_);
        tempfriendsListing = listing;
    }
    if (listing) listing->initListing(lobby_.records);
    return listing;
}

void SocialUI::closeFriendsListing() {
    FriendsListing* listing = tempfriendsListing.get();
    if (listing && !listing->closing() && !listing->isDestroyed()) listing->close();
}

void SocialUI::showPendingInvitation() {
    PendingInvitation& pending = ctx_.gs.pendingInvitation;
    if (!pending.complete()) return;
    char* end = nullptr;
    const double coins = std::strtod(pending.coins.c_str(), &end);
    // The whole text has to be a number: "250" passes, "250x" stops at the x and fails. An empty
    // text also ends at the terminator, so the last test checks that something was read. A bad
    // stake is logged and the invitation still goes out, with 0.
    const bool number = end && *end == '\0' && end != pending.coins.c_str();
    if (!number) engine::log::warn(kTag, "an invitation's stake that is not a number shows as 0");
    ctx_.gs.inviteFriendToPrivateTable(pending.username, pending.code, number ? coins : 0.0, pending.playerId);
    // Marked only after the fields have been read and handed over.
    pending.markShown();
}
