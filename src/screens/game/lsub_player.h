#pragma once
// LSubPlayer: a seat's info panel: the picture (the seat's own from the image
// server or Facebook, else the default), the name fitted to its box, the
// chips, the timer ring, the robot badge, the automatic-play mark and the
// crown.
#include <string>
#include <utility>
#include <vector>

#include "core/ludo_board.h"
#include "core/table/table_model.h"
#include "engine/math.h"
#include "engine/scope.h"

namespace engine {
class Image;
class Label;
class Node;
}  // namespace engine
namespace platform {
class Http;
class SocialLogin;
}  // namespace platform
class GS;
// The record of a seat view.
struct LUDOPlayerData {
    std::string userID, userName, playerId, userPP;
    bool isFacebook = false;
    bool isBot = false;
    int seatIndex = -1;
    double userchips = 0;
    UserType userType = UserType::None;

    void setFromSeat(const table::SeatRecord& seat);
    void reset();
};

class LSubPlayer {
public:
    static constexpr int kFacebookPicturePixels = 256;
    static constexpr const char* kDefaultPicture = "lobby/default_avatar";

    // `social` may be null: Facebook players then keep the default picture. With `http`
    // and `gs`, other players' pictures come from the image server ("pp" of the seat).
    explicit LSubPlayer(engine::Node& panel, platform::SocialLogin* social = nullptr, platform::Http* http = nullptr,
                        const GS* gs = nullptr);
    ~LSubPlayer();
    LSubPlayer(const LSubPlayer&) = delete;
    LSubPlayer& operator=(const LSubPlayer&) = delete;

    engine::Node& panel;
    engine::Image* leftProfileImg = nullptr;
    engine::Image* rightProfileImg = nullptr;
    engine::Label* playerName = nullptr;
    engine::Label* playerChips = nullptr;
    engine::Image* timerImg = nullptr;
    engine::Node* leftBg = nullptr;
    engine::Node* leftDiceRef = nullptr;
    engine::Node* robotBadge = nullptr;
    engine::Label* autoTxt = nullptr;  // "Auto" while the server plays this seat's turns
    engine::Node* chatTransform_Left = nullptr;
    engine::Node* chatTransform_Right = nullptr;
    std::string shownPlayerId;
    bool onLeft = true;

    void showPlayer(const LUDOPlayerData& record, bool devServer);
    // Empty hides the automatic-play mark.
    void showAutoPlay(const std::string& text);
    // Fetches that Facebook player's picture for both images; on an error
    // logs "Error FB Profile" and leaves the pictures as they are.
    void fetchFacebookPicture(const std::string& playerId);
    // Downloads the picture at that path of the image server for both images;
    // on an error the default stays.
    void loadServerPicture(const std::string& path);
    // The sprite both pictures show.
    std::string pictureSprite() const;
    // Lays the panel out for its side of the screen.
    void layOutForSide();
    // Shows or hides the panel (scale 0), its background with it.
    void setShown(bool shown);
    // The background is drawn in the table's unchanging layer (under the
    // tokens, which never reach the panels), following the panel.
    void keepBackgroundIn(engine::Node& layer);
    engine::Vec2 getDicePosition() const;
    static std::string getTrimName(const std::string& name);

private:
    void showPicture(const std::string& sprite);
    void showDownloaded(const std::string& bytes, const std::string& from);
    void syncBackground();

    std::vector<std::pair<engine::Node*, float>> leftX_;  // where each part sits on a left-half panel
    platform::SocialLogin* social_;
    platform::Http* http_;
    const GS* gs_;
    std::string pictureName_;  // this panel's downloaded picture
    std::string pictureOf_;    // whose picture is shown (or on its way): the player and where it comes from
    engine::Scope pictureLoad_;
};

