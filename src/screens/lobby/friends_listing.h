#pragma once
// FriendsListing: the friends list over the table (also opened from the
// lobby's "viewFriends"): the room code, one cell per friend with its invite
// button, and the room-code share. It follows the lobby's friends list while
// open. Actions: "close", "sharecode".
#include <string>
#include <vector>

#include "core/popup_node.h"
#include "core/screen_context.h"
#include "net/json_value.h"
#include "screens/lobby/friend_list_view.h"

namespace engine {
class Label;
}
class DashboardUI;

class FriendsListing : public core::PopupNode {
public:
    static FriendsListing* open(ScreenContext& ctx, engine::Node& parent, DashboardUI& lobby);
    FriendsListing(ScreenContext& ctx, DashboardUI& lobby);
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
    DashboardUI& lobby_;
};
