#pragma once
// ProfileUI: one player as the server describes him: picture, status, name,
// level and experience, games played, won and lost with the win percentage;
// for another player, add as a friend or remove. While open it follows the
// lobby's friends list. Actions: "okay", "add", "remove".
#include <cstdint>
#include <memory>
#include <string>

#include "core/popup_node.h"
#include "core/screen_context.h"
#include "screens/lobby/friends_feed.h"
#include "net/json_value.h"
#include "screens/lobby/img_loader.h"

namespace engine {
class Button;
class Image;
class Label;
class Slider;
}  // namespace engine

class ProfileUI : public core::PopupNode {
public:
    static ProfileUI* open(ScreenContext& ctx, engine::Node& parent, FriendsFeed lobby);
    ProfileUI(ScreenContext& ctx, FriendsFeed lobby);
    ~ProfileUI() override;

    void initAlert(const JsonValue& data);
    void updateLevelAndExpDetails(std::int64_t level, std::int64_t exp, std::int64_t maxExp);
    void updateWinSlider(std::int64_t gamesPlayed, std::int64_t gamesWin, std::int64_t gamesLoose);
    void addFriend();
    void removeFriend();
    // The lobby removed that friend.
    void onFriendRemoved(const std::string& playerId);
    void updateFriendsListing();
    void onButton(const std::string& action);
    // Esc closes it, as "okay" does.
    bool onBack() override {
        onButton("okay");
        return true;
    }

    std::string _playerId;
    std::unique_ptr<IMGLoader> profileImage;
    engine::Image* onlineStatusImage = nullptr;
    engine::Label* playerNameText = nullptr;
    engine::Label* levelNumberText = nullptr;
    engine::Slider* levelSlider = nullptr;
    engine::Label* expText = nullptr;
    engine::Slider* winLooseSlider = nullptr;
    engine::Label* winText = nullptr;
    engine::Label* looseText = nullptr;
    engine::Label* gamesPlayerdText = nullptr;
    engine::Label* winPercentageText = nullptr;
    engine::Button* addFriendBtn = nullptr;
    engine::Button* removeFriendBtn = nullptr;

private:
    void showStatus(const JsonValue& record);
    void showButtons(bool friendNow);
    void onClosing() override;
    void unsubscribe();

    ScreenContext& ctx_;
    FriendsFeed lobby_;
};
