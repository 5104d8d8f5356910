#pragma once
// SocialUI: the lobby's friends page (page 3). One cell per friend with the
// picture, status and name, to view the profile or remove the friend; the
// install text to share. It also opens the pop-ups of friends that the
// message handlers hand over (profile, friend request, invitation) and the
// friends list over the table, and shows a pending invitation from a tapped
// notification. Lives as long as the lobby. Action: "share". The cells are
// rows of a vertical list, `card/transformObject`, under its `content`: a
// mostly vertical drag scrolls it, a mostly horizontal one moves the pager.
#include <string>
#include <vector>

#include "core/screen_context.h"
#include "screens/lobby/friends_feed.h"
#include "engine/nested_scroll_view.h"
#include "engine/node.h"
#include "net/json_value.h"
#include "screens/lobby/friend_list_view.h"

class FriendsListing;

class SocialUI {
public:
    SocialUI(ScreenContext& ctx, engine::Node& page, FriendsFeed lobby);
    ~SocialUI();
    SocialUI(const SocialUI&) = delete;
    SocialUI& operator=(const SocialUI&) = delete;

    // The bottom bar selected the page.
    void openSocialUI();
    void updateFriendsListing();
    void removeFriendsGO(const std::string& playerId);
    void instantiateFriends();
    void onButton(const std::string& action);

    // The friends list pop-up: made when none is open, then given the list.
    FriendsListing* showFriendsListing();
    void closeFriendsListing();
    // The invitation from a tapped notification, when all of it is there; once.
    void showPendingInvitation();

    engine::Node& page;
    engine::NestedScrollView* transformObject = nullptr;
    engine::Node* noFriendsFoundGO = nullptr;
    FriendListView friendsStatsList;
    engine::NodeRef<FriendsListing> tempfriendsListing;

private:
    void bindLinks();

    ScreenContext& ctx_;
    FriendsFeed lobby_;
};
