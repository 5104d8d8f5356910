/*
 * Fills a seat's panel from a player record and fetches the player's picture, which arrives later
 * through a callback. showPlayer sets the texts at once and compares the player and picture source
 * with the last ones; a change puts up the default picture and may start a new load. Both download
 * routes end in showDownloaded, which registers the bytes under this panel's own sprite name. Part
 * positions are taken once in the constructor, and layOutForSide mirrors from them according to
 * onLeft. A background moved to another layer no longer follows the panel by itself, so
 * syncBackground copies the panel's scale, alpha and place to it.
 */
#include "screens/game/lsub_player.h"

#include <vector>

#include "core/format.h"
#include "core/gs.h"
#include "core/picture_address.h"
#include "engine/assets.h"
#include "engine/log.h"
#include "engine/widgets.h"
#include "platform/http.h"
#include "platform/social_login.h"
#include "screens/game/table_art.h"

namespace {
constexpr std::string_view kTag = "table";
using table_art::paint;
using table_art::show;
}  // namespace

LSubPlayer::LSubPlayer(engine::Node& node, platform::SocialLogin* social, platform::Http* http, const GS* gs)
    : panel(node), social_(social), http_(http), gs_(gs) {
    // The counter gives each panel its own sprite name, seat-0, seat-1 and so on, so one panel's
    // download does not replace another's in the shared assets.
    static int counter = 0;
    pictureName_ = "downloaded/seat-" + std::to_string(counter++);
    leftBg = panel.find("leftBg");
    leftProfileImg = panel.find<engine::Image>("leftProfileImg");
    rightProfileImg = panel.find<engine::Image>("rightProfileImg");
    playerName = panel.find<engine::Label>("playerName");
    playerChips = panel.find<engine::Label>("playerChips");
    timerImg = panel.find<engine::Image>("timerImg");
    leftDiceRef = panel.find("leftDiceRef");
    robotBadge = panel.find("robot");
    autoTxt = panel.find<engine::Label>("autoTxt");
    if (autoTxt) autoTxt->setActive(false);
    chatTransform_Left = panel.find("chatLeft");
    chatTransform_Right = panel.find("chatRight");
    // Other players' names are theirs, not markup.
    if (playerName) playerName->setRich(false);
    if (timerImg) {
        timerImg->setFillMethod(engine::Image::FillMethod::Radial);
        timerImg->setFillAmount(0);
    }
    // Records the x of each part as drawn for the left half; parts the layout lacks are skipped.
    // This is the unmirrored base, so it must be taken before layOutForSide first moves anything.
    for (engine::Node* part : {static_cast<engine::Node*>(timerImg), static_cast<engine::Node*>(leftProfileImg),
                               static_cast<engine::Node*>(playerName), static_cast<engine::Node*>(playerChips),
                               robotBadge, panel.find("crown"), leftDiceRef, static_cast<engine::Node*>(autoTxt),
                               panel.find("viewProfileBtn"), panel.find("addFriendBtn")})
        if (part) leftX_.emplace_back(part, part->localPosition().x);
    // The right-hand picture sits where the left one would, mirrored.
    if (rightProfileImg && leftProfileImg) rightProfileImg->setLocalPosition(leftProfileImg->localPosition());
    // Entered with the left picture's x, so that one sign flip serves both: with the left picture
    // at -60, the right one goes to 60 when the panel changes sides.
    if (rightProfileImg) leftX_.emplace_back(rightProfileImg, leftProfileImg ? leftProfileImg->localPosition().x : 0.0f);
}

std::string LSubPlayer::getTrimName(const std::string& name) {
    // Counted in characters, not bytes, so a name is never cut inside a letter.
    std::vector<std::size_t> starts;
    // A UTF-8 continuation byte has 10 as its top bits; a byte without them begins a character,
    // and its index is kept.
    for (std::size_t i = 0; i < name.size(); ++i)
        if ((static_cast<unsigned char>(name[i]) & 0xC0) != 0x80) starts.push_back(i);
    if (starts.size() <= 14) return name;
    // starts[13] is where the fourteenth character begins, so 13 characters stay and two dots
    // follow: "abcdefghijklmno" becomes "abcdefghijklm..", while a name of 14 passes unchanged.
    return name.substr(0, starts[13]) + "..";
}

void LSubPlayer::showPlayer(const LUDOPlayerData& record, bool devServer) {
    const std::string name = getTrimName(record.userName);
    if (playerName) playerName->setText(devServer ? std::to_string(record.seatIndex) + " = " + name : name);
    shownPlayerId = record.playerId;
    if (playerChips) playerChips->setText(FormatNumber(record.userchips));
    if (robotBadge) robotBadge->setActive(record.isBot);
    // Another player in the seat never shows the last one's face, not even while
    // the new picture is on its way or when it cannot be fetched.
    const std::string source = record.isFacebook ? "facebook" : record.userPP;
    // A Facebook player's source is a fixed word, so a change of userPP alone reloads nothing; for
    // other players a new path counts as a new picture.
    const std::string whose = record.playerId + "\n" + source;
    if (whose != pictureOf_) {
        // The old load goes first, so that a late answer for the previous player cannot land on
        // this one. The new key is stored before loading starts: showing the same record again
        // neither restarts a running download nor retries a failed one.
        pictureLoad_.cancel();
        pictureOf_ = whose;
        showPicture(kDefaultPicture);
        if (record.playerId.empty()) return;
        if (record.isFacebook && social_) fetchFacebookPicture(record.playerId);
        else if (!record.isFacebook && !record.userPP.empty()) loadServerPicture(record.userPP);
    }
}

void LSubPlayer::loadServerPicture(const std::string& path) {
    if (!http_ || !gs_) return;
    // The chosen server's number picks its image root; a server without an entry in the list
    // leaves the picture as it is.
    const auto index = static_cast<std::size_t>(gs_->config.server);
    if (index >= gs_->config.uploadImagePaths.size()) return;
    const auto url = pictureAddress(gs_->config.uploadImagePaths[index], path);
    if (!url) {
        engine::log::warn(kTag, "refused a seat's picture path that is not a plain path: " + path);
        return;
    }
    // The callback holds a bare pointer to this panel, so the request is tied to pictureLoad_,
    // which the destructor cancels.
    http_->get(pictureLoad_, *url, [this](const platform::HttpResponse& response) {
        if (!response.ok()) {
            engine::log::warn(kTag, "a seat's picture did not download: " +
                                        (response.error.empty() ? "HTTP " + std::to_string(response.status) : response.error));
            return;
        }
        showDownloaded(response.body, "the picture server");
    });
}

void LSubPlayer::showDownloaded(const std::string& bytes, const std::string& from) {
    // Empty, too large or not a picture: refused (and logged) by the assets.
    if (!engine::Assets::get().registerImage(pictureName_, bytes.data(), bytes.size())) {
        engine::log::warn(kTag, "the picture from " + from + " could not be used");
        return;
    }
    showPicture(pictureName_);
}

void LSubPlayer::showAutoPlay(const std::string& text) {
    if (!autoTxt) return;
    autoTxt->setText(text);
    autoTxt->setActive(!text.empty());
}

LSubPlayer::~LSubPlayer() {
    // Cancelled before the name is removed: a callback arriving in between would use a dying panel
    // and register the picture again.
    pictureLoad_.cancel();
    engine::Assets::get().unregisterImage(pictureName_);
}

void LSubPlayer::fetchFacebookPicture(const std::string& playerId) {
    if (!social_) return;
    // A direct call must also drop a load still running, whose later result would otherwise
    // overwrite this one.
    pictureLoad_.cancel();
    social_->picture(pictureLoad_, playerId, kFacebookPicturePixels, kFacebookPicturePixels,
                     [this](const platform::PictureResult& result) {
                         if (!result.ok()) {
                             engine::log::warn(kTag, "Error FB Profile: " + result.error);
                             return;
                         }
                         showDownloaded(result.bytes, "Facebook");
                     });
}

void LSubPlayer::showPicture(const std::string& sprite) {
    for (auto* img : {leftProfileImg, rightProfileImg}) {
        if (sprite != pictureName_) {
            paint(img, sprite, {200, 200, 200, 255});
        } else if (img) {
            img->setSprite(sprite);  // a registered picture, not a file of the art
            // White, so that no colour left from the default picture tints the download.
            img->setColor({255, 255, 255, 255});
        }
    }
}

std::string LSubPlayer::pictureSprite() const {
    // The left picture speaks for both, as showPicture gives them the same sprite; without a left
    // picture the answer is empty.
    return leftProfileImg ? leftProfileImg->sprite() : std::string();
}

void LSubPlayer::layOutForSide() {
    // The layout is drawn for the left half; on the right everything swaps sides,
    // so the picture stays at the outer edge and the dice well faces the middle.
    const float side = onLeft ? 1.0f : -1.0f;
    // Works from the stored x, not the current one, so repeated calls do not flip a part back: one
    // stored at -40 is at 40 on the right however often this runs.
    for (const auto& [node, x] : leftX_) {
        const engine::Vec2 at = node->localPosition();
        node->setLocalPosition({side * x, at.y});
    }
    if (auto* bg = dynamic_cast<engine::Image*>(leftBg)) {
        bg->setActive(true);
        paint(bg, onLeft ? "table/seat-panel-left" : "table/seat-panel-right", {58, 36, 92, 255});
    }
    if (leftProfileImg) leftProfileImg->setActive(onLeft);
    if (rightProfileImg) rightProfileImg->setActive(!onLeft);
    syncBackground();
}

void LSubPlayer::setShown(bool shownNow) {
    show(&panel, shownNow);
    syncBackground();
}

void LSubPlayer::keepBackgroundIn(engine::Node& layer) {
    // The move happens once: afterwards the parent is no longer the panel, and a second call
    // returns here.
    if (!leftBg || leftBg->parent() != &panel) return;
    // Takes the panel's name along, since backgrounds of several panels can share the layer.
    leftBg->setName(panel.name() + "_bg");
    leftBg->setParent(layer);
    syncBackground();
}

void LSubPlayer::syncBackground() {
    // While it is still the panel's child it moves and scales with it, and copying the scale would
    // apply it twice.
    if (!leftBg || leftBg->parent() == &panel) return;
    leftBg->setLocalScale(panel.localScale());
    leftBg->setAlpha(panel.alpha());
    leftBg->setWorldPosition(panel.worldPosition());
}

engine::Vec2 LSubPlayer::getDicePosition() const {
    return leftDiceRef ? leftDiceRef->worldPosition() : panel.worldPosition();
}

// Leaves userType alone: LPlayer's constructor sets it once for the colour, and the seat's record
// does not change it.
void LUDOPlayerData::setFromSeat(const table::SeatRecord& seat) {
    userID = seat.userId;
    seatIndex = seat.si;
    userName = seat.name;
    userchips = seat.chips;
    playerId = seat.playerId;
    isFacebook = seat.isFacebook;
    isBot = seat.isBot;
    userPP = seat.pp;
}

void LUDOPlayerData::reset() {
    seatIndex = -1;
    userchips = 0;
    userID.clear();
    userName.clear();
    userPP.clear();
    isBot = false;
}
