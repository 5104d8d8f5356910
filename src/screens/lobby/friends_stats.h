#pragma once
// FriendsStats: one friend's cell, on the lobby's friends page and in the
// friends list over the table: picture (a tap asks for the profile), status
// picture, name, the invite button (in the table's list) and remove.
// Actions: "viewProfile", "removeFriend", "inviteFriend".
#include <array>
#include <memory>
#include <string>

#include "core/layout_node.h"
#include "core/screen_context.h"
#include "engine/scope.h"
#include "net/json_value.h"
#include "screens/lobby/img_loader.h"

class GS;
namespace engine {
class Button;
class Image;
class Label;
}  // namespace engine

class FriendsStats : public core::LayoutNode {
public:
    static constexpr double kInviteAgainSeconds = 9;
    static constexpr float kHeight = 104;

    explicit FriendsStats(ScreenContext& ctx);
    // The room code of the private table the player sits at, or "" (no table, a public one, or one he left).
    static std::string roomCodeToInvite(const GS& gs);
    ~FriendsStats() override;

    // Fills the cell from a friend record; `isInGame`: the table's list, whose cells invite.
    void init(const JsonValue& record, bool isInGame);
    void loadProfileImage();
    void onButton(const std::string& action);
    void viewProfile();
    void removeFriend();
    void inviteFriendOnPrivateTable();
    void enableButtonInvoke();

    std::string playerId;
    bool isFacebook = false;
    bool isFBLoaded = false;
    engine::Label* nameText = nullptr;
    engine::Image* onlineStatusImg = nullptr;
    engine::Button* inviteButton = nullptr;
    engine::Button* removeButton = nullptr;
    std::unique_ptr<IMGLoader> profileImg;
    std::array<std::string, 3> onlineSprites{"social/status_offline", "social/status_online", "social/status_table"};

private:
    ScreenContext& ctx_;
    std::string picture_;       // the server picture shown, so a refresh does not fetch it again
    bool fbAsked_ = false;      // the Facebook picture was asked for and no answer said it failed
    engine::Scope inviteAgain_;  // the pending re-enable; goes with the cell
};
