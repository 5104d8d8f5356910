/*
 * Shows a player's profile, with level, experience, game results and friendship buttons, and sends
 * requests to add or remove that player. initAlert() must come first, because _playerId decides
 * which button shows and which feed notices count. After that the lobby's feed keeps the status
 * and the buttons up to date, while level and results stay as initAlert() set them. A request only
 * disables its button; the switch between add and remove comes from the feed.
 */
#include "screens/lobby/profile_ui.h"

#include "core/gs.h"
#include "core/social/friends.h"
#include "engine/log.h"
#include "engine/widgets.h"
#include "net/field.h"

namespace {
constexpr std::string_view kTag = "profile";
// Indexed by social::statusOf(), so the order offline, online, at a table must match its values.
constexpr const char* kStatusSprites[3] = {"social/status_offline", "social/status_online", "social/status_table"};
}  // namespace

ProfileUI* ProfileUI::open(ScreenContext& ctx, engine::Node& parent, FriendsFeed lobby) {
    return static_cast<ProfileUI*>(parent.addChild(std::make_unique<ProfileUI>(ctx, lobby)));
}

ProfileUI::ProfileUI(ScreenContext& ctx, FriendsFeed lobby)
    : PopupNode("ProfileUI", ctx.runtime), ctx_(ctx), lobby_(lobby) {
    if (auto* holder = require("Obj/profileImage"))
        profileImage = std::make_unique<IMGLoader>(*holder, ctx_.gs, ctx_.http, ctx_.socialLogin);
    onlineStatusImage = require<engine::Image>("Obj/onlineStatusImage");
    playerNameText = require<engine::Label>("Obj/playerNameText");
    levelNumberText = require<engine::Label>("Obj/level/levelNumberText");
    levelSlider = require<engine::Slider>("Obj/level/levelSlider");
    expText = require<engine::Label>("Obj/level/expText");
    winLooseSlider = require<engine::Slider>("Obj/games/winLooseSlider");
    winText = require<engine::Label>("Obj/games/winText");
    looseText = require<engine::Label>("Obj/games/looseText");
    gamesPlayerdText = require<engine::Label>("Obj/games/gamesPlayerdText");
    winPercentageText = require<engine::Label>("Obj/games/winPercentageText");
    addFriendBtn = require<engine::Button>("Obj/addFriendBtn");
    removeFriendBtn = require<engine::Button>("Obj/removeFriendBtn");
    setClickHandler([this](const std::string& action) { onButton(action); });
    // Subscribed under this pop-up's address, which unsubscribe() uses to drop both. The signals
    // belong to the lobby and must still exist when the destructor runs.
    lobby_.removed.subscribe(this, [this](const std::string& id) { onFriendRemoved(id); });
    lobby_.changed.subscribe(this, [this] { updateFriendsListing(); });
}

ProfileUI::~ProfileUI() { unsubscribe(); }

void ProfileUI::unsubscribe() {
    lobby_.removed.unsubscribeAll(this);
    lobby_.changed.unsubscribeAll(this);
}

// A profile that is closing no longer reacts to the feed; the destructor covers one destroyed
// without closing.
void ProfileUI::onClosing() { unsubscribe(); }

void ProfileUI::initAlert(const JsonValue& data) {
    _playerId = field::string(data, "playerId", "");
    // With neither a Facebook picture nor a server address, nothing is loaded and the icon keeps
    // what it shows.
    if (profileImage) {
        if (field::boolean(data, "isFacebook", false)) profileImage->fetchFacebookPicture(_playerId);
        else if (const std::string pp = field::string(data, "pp", ""); !pp.empty()) profileImage->load(pp);
    }
    if (playerNameText) playerNameText->setText(field::string(data, "name", ""));
    showStatus(data);
    const std::int64_t level = field::integer64(data, "level", 0);
    const std::int64_t exp = field::integer64(data, "exp", 0);
    const auto& levels = ctx_.gs.levelRewardListing;
    // Starts equal to exp, so a level outside the table gives a full bar: 700 points read
    // "700/700".
    std::int64_t maxExp = exp;
    // The negative check has to come first, since the cast would turn -1 into a huge index.
    if (level >= 0 && static_cast<std::size_t>(level) < levels.size()) {
        maxExp = field::integer64(levels[static_cast<std::size_t>(level)], "endExp", 0);
    } else {
        // Beyond the level table the bar shows full.
        engine::log::warn(kTag, "the level table has no entry for level " + std::to_string(level));
    }
    updateLevelAndExpDetails(level, exp, maxExp);
    updateWinSlider(field::integer64(data, "totalGames", 0), field::integer64(data, "totalWinGames", 0),
                    field::integer64(data, "totalLoseGames", 0));
    // Asks for the friendship by _playerId, so it relies on the id stored at the top.
    showButtons(ctx_.gs.isFriend(_playerId));
}

void ProfileUI::showStatus(const JsonValue& record) {
    if (onlineStatusImage) onlineStatusImage->setSprite(kStatusSprites[social::statusOf(record)]);
}

// The player's own profile shows neither button, a friend's shows remove, and anyone else's shows
// add. It also sets whether they can be pressed, which is how a button disabled by a request
// becomes usable again.
void ProfileUI::showButtons(bool friendNow) {
    const bool own = _playerId == ctx_.gs.localPlayerId();
    const bool showAdd = !own && !friendNow, showRemove = !own && friendNow;
    if (addFriendBtn) {
        addFriendBtn->setActive(showAdd);
        addFriendBtn->setInteractable(showAdd);
    }
    if (removeFriendBtn) {
        removeFriendBtn->setActive(showRemove);
        removeFriendBtn->setInteractable(showRemove);
    }
}

void ProfileUI::updateLevelAndExpDetails(std::int64_t level, std::int64_t exp, std::int64_t maxExp) {
    // Levels count from 0 in the data and from 1 on screen: level 4 uses entry 4 of the table and
    // shows "5".
    if (levelNumberText) levelNumberText->setText(std::to_string(level + 1));
    if (levelSlider) {
        // Floats hold whole numbers exactly only up to 16,777,216; the text below is made from the
        // integers and stays exact.
        levelSlider->setRange(0.0f, static_cast<float>(maxExp));
        levelSlider->setValue(static_cast<float>(exp), false);
    }
    if (expText) expText->setText(std::to_string(exp) + "/" + std::to_string(maxExp));
}

// The texts and the slider's range and value all come from one gameStats() result, so they agree
// with each other.
void ProfileUI::updateWinSlider(std::int64_t gamesPlayed, std::int64_t gamesWin, std::int64_t gamesLoose) {
    const social::GameStats stats = social::gameStats(gamesPlayed, gamesWin, gamesLoose);
    if (winLooseSlider) {
        winLooseSlider->setRange(0.0f, stats.sliderMax);
        winLooseSlider->setValue(stats.sliderValue, false);
    }
    if (winText) winText->setText(stats.won);
    if (looseText) looseText->setText(stats.lost);
    if (gamesPlayerdText) gamesPlayerdText->setText(stats.played);
    if (winPercentageText) winPercentageText->setText(stats.percentage);
}

void ProfileUI::addFriend() {
    JsonValue data = JsonValue::object();
    data.set("playerId", _playerId);
    ctx_.gs.request("addFriend", data);
    // Tells that the request was sent, not that the server or the other player accepted it.
    ctx_.gs.showToast("Friend Request Sent!");
    // Stays disabled until showButtons() or onFriendRemoved() enables it, so repeated taps do not
    // send more requests.
    if (addFriendBtn) addFriendBtn->setInteractable(false);
}

void ProfileUI::removeFriend() {
    JsonValue data = JsonValue::object();
    data.set("playerId", _playerId);
    ctx_.gs.request("removeFriend", data);
    if (removeFriendBtn) removeFriendBtn->setInteractable(false);
}

void ProfileUI::onFriendRemoved(const std::string& playerId) {
    // The notice itself says the friendship is over, so false is passed without asking isFriend().
    if (playerId == _playerId) return showButtons(false);
    // For someone else's removal, the button that is shown becomes usable and the hidden one stays
    // disabled.
    for (engine::Button* button : {addFriendBtn, removeFriendBtn})
        if (button) button->setInteractable(button->activeSelf());
}

void ProfileUI::updateFriendsListing() {
    for (const auto& record : lobby_.records) {
        // A player who is not in the friends list matches no record, so the status and buttons
        // stay as they are.
        if (field::string(record, "playerId", "") != _playerId) continue;
        showStatus(record);
        showButtons(ctx_.gs.isFriend(_playerId));
    }
}

void ProfileUI::onButton(const std::string& action) {
    // Taps during the closing animation are dropped, so they send no request.
    if (closing() || isDestroyed()) return;
    ctx_.gs.playSound(GS::kClipClick);
    if (action == "okay") closeAnimated();
    else if (action == "add") addFriend();
    else if (action == "remove") removeFriend();
}
