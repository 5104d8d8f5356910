#pragma once
// FriendsListing: the friends list over the table (also opened from the
// lobby's "viewFriends"): the room code, one cell per friend with its invite
// button, and the room-code share. It follows the lobby's friends list while
// open. Actions: "close", "sharecode".
#include <string>
#include <vector>

#include "core/popup_node.h"
#include "core/screen_context.h"
#include "screens/lobby/friends_feed.h"
#include "net/json_value.h"
#include "screens/lobby/friend_list_view.h"

namespace engine {
class Label;
}

class FriendsListing : public core::PopupNode {
public:
    static FriendsListing* open(ScreenContext& ctx, engine::Node& parent, FriendsFeed lobby);
    FriendsListing(ScreenContext& ctx, FriendsFeed lobby);
    ~FriendsListing() override;

    void initListing(const std::vector<JsonValue>& records);
    void updateFriendsListing();
    void onButton(const std::string& action);
    void close() { closeAnimated(); }

    engine::Label* roomCodeText = nullptr;
    engine::Node* noFriendsGO = nullptr;
    engine::Node* parentTransform = nullptr;
    FriendListView friendsStatsList;

private:
    void onClosing() override;
    void unsubscribe();

    ScreenContext& ctx_;
    FriendsFeed lobby_;
};
