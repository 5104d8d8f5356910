/*
 * Shows the friends list as a pop-up and keeps it in step with the lobby's feed. A change refills
 * the whole list through initListing(), while a removal takes out just one cell. open() only
 * builds the pop-up: the cells appear with the first initListing() call or change notice. The feed
 * holds references, so the lobby's records and signals must outlive this pop-up.
 */
#include "screens/lobby/friends_listing.h"

#include "core/gs.h"
#include "core/social/friends.h"
#include "engine/log.h"
#include "engine/widgets.h"
#include "platform/share.h"
#include "screens/lobby/friends_stats.h"

FriendsListing* FriendsListing::open(ScreenContext& ctx, engine::Node& parent, FriendsFeed lobby) {
    return static_cast<FriendsListing*>(parent.addChild(std::make_unique<FriendsListing>(ctx, lobby)));
}

// friendsStatsList is built from parentTransform, so that member has to stay declared before it. A
// plain node is passed, not a scroll view, so the cells are placed within the height the container
// already has.
FriendsListing::FriendsListing(ScreenContext& ctx, FriendsFeed lobby)
    : PopupNode("FriendsListing", ctx.runtime),
      roomCodeText(require<engine::Label>("Obj/roomCodeText")),
      noFriendsGO(require("Obj/noFriendsGO")),
      parentTransform(require("Obj/parentTransform")),
      friendsStatsList(ctx, parentTransform),
      ctx_(ctx),
      lobby_(lobby) {
    setClickHandler([this](const std::string& action) { onButton(action); });
    lobby_.changed.subscribe(this, [this] { updateFriendsListing(); });
    lobby_.removed.subscribe(this, [this](const std::string& id) {
        friendsStatsList.remove(id);
        // The notice follows the lobby's records, not the number of cells left here.
        if (noFriendsGO) noFriendsGO->setActive(lobby_.records.empty());
    });
}

FriendsListing::~FriendsListing() { unsubscribe(); }

void FriendsListing::unsubscribe() {
    lobby_.changed.unsubscribeAll(this);
    lobby_.removed.unsubscribeAll(this);
}

// Updates stop as soon as closing starts; the destructor unsubscribes again for a pop-up that is
// destroyed without closing first.
void FriendsListing::onClosing() { unsubscribe(); }

void FriendsListing::initListing(const std::vector<JsonValue>& records) {
    const std::string code = FriendsStats::roomCodeToInvite(ctx_.gs);
    if (roomCodeText) roomCodeText->setText(code);
    if (noFriendsGO) noFriendsGO->setActive(records.empty());
    // Invitations go to the private table the player sits at; without one there is nothing to invite to.
    friendsStatsList.show(records, !code.empty());
}

void FriendsListing::updateFriendsListing() { initListing(lobby_.records); }

void FriendsListing::onButton(const std::string& action) {
    if (closing() || isDestroyed()) return;
    ctx_.gs.playSound(GS::kClipClick);
    if (action == "close") {
        closeAnimated();
    } else if (action == "sharecode") {
        const std::string text = social::roomCodeShareText(ctx_.gs.config.storeUrl, ctx_.gs.table.privateTableCode());
        if (ctx_.share) ctx_.share->shareText(text);
        else engine::log::info("friends", "no share sheet on this platform");
    }
}
