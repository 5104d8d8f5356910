/*
 * Runs the lobby: it binds the layout's widgets, keeps the header, stake labels, friends list and
 * bottom bar in step with the shared session, and turns button presses into screens or server
 * requests. Data arrives through signals and the callbacks in GS::links; the handlers update state
 * and then redraw or emit a signal. A tab press moves the pager, whose selection signal restyles
 * the bar, so swipes and arrow keys end on the same path. The constructor sets up these hooks and
 * the destructor must undo them, because the callbacks capture the object.
 */
#include "screens/lobby/dashboard_ui.h"

#include <algorithm>
#include <optional>
#include <utility>

#include "core/ads_manager.h"
#include "core/alert_ui.h"
#include "core/format.h"
#include "core/gs.h"
#include "engine/layout.h"
#include "engine/log.h"
#include "engine/nested_scroll_view.h"
#include "engine/node_tween.h"
#include "engine/runtime.h"
#include "engine/scroll_snap.h"
#include "engine/widgets.h"
#include "net/field.h"
#include "net/secrets.h"
#include "platform/browser.h"
#include "screens/lobby/event_ui.h"
#include "screens/lobby/recent_games_ui.h"
#include "screens/lobby/setting_ui.h"
#include "screens/lobby/store_ui.h"
#include "screens/lobby/wallet_popup.h"

namespace {

constexpr std::string_view kTag = "lobby";
constexpr const char* kScreenName = "DashboardUI";
// The leading space separates the tag from the number it follows in the same label text.
constexpr const char* kCoinTag = " <sprite=1>";
constexpr const char* kGemTag = " <sprite=2>";
constexpr double kTabSlideSeconds = 0.18;
constexpr double kDestroyLobbySeconds = 1.0;

// A control whose screen this build does not have yet: a line for the log, a word for the player.
void notAvailable(GS& gs, const std::string& what) {
    engine::log::info(kTag, what + " not available yet");
    gs.showToast("Coming soon!");
}

// The text form of a record's "playerId", or nothing when it has none.
std::optional<std::string> idText(const JsonValue& record) {
    // Nothing, rather than an empty text, keeps a record without an id from matching a status in
    // updateFriendStatus().
    if (!record.has("playerId")) return std::nullopt;
    return record["playerId"].dump();
}

}  // namespace

// Sets absolute values, so selecting a tab twice lifts its icon once. The width is only noted
// here; layoutBottomBar() applies it to the button.
void DashboardUI::BottomTab::select() {
    if (caption) caption->setActive(true);
    if (icon) {
        icon->setLocalPosition({0.0f, kSelectedIconLift});
        icon->setLocalScale(1.0f);
    }
    preferredWidth = kSelectedTabWidth;
}

void DashboardUI::BottomTab::deselect() {
    if (caption) caption->setActive(false);
    if (icon) {
        icon->setLocalPosition({0.0f, 0.0f});
        icon->setLocalScale(kDeselectedIconScale);
    }
    // A value that is not positive puts the tab among those that share the remaining width in
    // layoutBottomBar().
    preferredWidth = -1.0f;
}

DashboardUI::DashboardUI(ScreenContext& ctx) : LayoutNode(kScreenName), ctx_(ctx) {

    userNameTxt = require<engine::Label>("header/userNameTxt");
    usercoinTxt = require<engine::Label>("header/coins/usercoinTxt");
    usergemTxt = require<engine::Label>("header/gems/usergemTxt");
    levelText = require<engine::Label>("header/level/levelText");
    expText = require<engine::Label>("header/exp/expText");
    expSlider = require<engine::Slider>("header/exp/expSlider");
    scrollSnap = require<engine::ScrollSanp>("scrollSnap");
    mainUIObj = require("scrollSnap/content/dashboard/mainUIObj");
    subUIObj = require("scrollSnap/content/dashboard/subUIObj");
    twoTableText = require<engine::Label>("scrollSnap/content/dashboard/subUIObj/panel/two/stake");
    threeTableText = require<engine::Label>("scrollSnap/content/dashboard/subUIObj/panel/three/stake");
    fourTableText = require<engine::Label>("scrollSnap/content/dashboard/subUIObj/panel/four/stake");
    rewardBtn = require<engine::Button>("scrollSnap/content/dashboard/mainUIObj/tiles/daily");
    adsBtn = require<engine::Button>("scrollSnap/content/dashboard/mainUIObj/tiles/video");
    scrollbarSize = require("bottomBar/scrollbar");
    tabHighlight_ = require("bottomBar/highlight");
    shopNotificationIcon = require("bottomBar/tabs/store/dot");
    // The ids serve as page order, layout path and button action at once. Index 2, for example,
    // reads "bottomBar/tabs/dashboard" with its icon and caption, so a changed entry in kPageIds
    // needs the layout to follow.
    for (std::size_t i = 0; i < bottomTabs.size(); ++i) {
        auto& item = bottomTabs[i];
        const std::string path = std::string("bottomBar/tabs/") + kPageIds[i];
        item.button = require<engine::Button>(path);
        item.icon = require(path + "/icon");
        item.caption = require<engine::Label>(path + "/caption");
    }
    if (auto* holder = require("header/profileImg"))
        profileImg = std::make_unique<IMGLoader>(*holder, ctx_.gs, ctx_.http, ctx_.socialLogin);
    if (profileImg)
        profileImg->onLoaded = [this](bool shown) {
            if (!shown) pictureKey_.clear();  // try again at the next refresh
        };

    // The page gets the friends list together with its two signals, so code that changes the list
    // must emit afterwards.
    if (auto* page = find("scrollSnap/content/social")) socialUI = std::make_unique<SocialUI>(ctx_, *page, FriendsFeed{friendsListingJSON, friendListUpdateAction, removeFriendAction});
    // The pages that have a controller of their own take the place of their placeholder card.
    if (auto* page = find("scrollSnap/content/store")) {
        if (auto* card = page->find("card")) card->setActive(false);
        storeUI = StoreUI::attach(ctx_, *page, diamondsToCoinsListing);
    }
    if (auto* page = find("scrollSnap/content/event")) {
        if (auto* card = page->find("card")) card->setActive(false);
        eventUI = EventUI::attach(ctx_, *page);
    }
    // The bar follows the pager's every choice: a tab, a swipe, an arrow key.
    engine::ScrollSanp::onSelectSubMenu().subscribe(this, [this](int page) {
        // The signal is shared by all pagers, so a choice made in another one is filtered out by
        // its sender.
        if (scrollSnap && engine::ScrollSanp::sender() == scrollSnap) styleBottomBar(page);
    });
    if (scrollSnap) {
        // The subscription above already stands, so a choice announced while the pager starts also
        // reaches the bar.
        addPageLists();
        scrollSnap->setTweens(&ctx_.runtime.tweens);
        scrollSnap->initMainSnap();
    }
    if (rewardBtn) rewardTimerTxt = rewardBtn->find<engine::Label>("timer");
    setClickHandler([this](const std::string& action) { onAction(action); });
    ctx_.runtime.scheduler.onFrame(scope(), [this] { updateFrame(); });

    // Jumps without a slide. The bar is styled separately as well, so the home tab is selected
    // even when the layout has no pager.
    styleBottomButton(kHomePage, false);
    styleBottomBar(kHomePage);
    showStakes();
    refreshProfile();
    // Comes after the pages are filled, since setShown() switches just the children present when
    // it runs.
    setShown(false);  // until the lobby is opened by name

    // The screen is active from here on: it follows the two notifications.
    ctx_.gs.screenOpened.subscribe(this, [this](const std::string& name) { onScreenOpened(name); });
    ctx_.gs.userDataChanged.subscribe(this, [this] { refreshProfile(); });
    ctx_.gs.tableOffers.changed.subscribe(this, [this] { showStakes(); });
    ctx_.gs.dailyRewardCounted.subscribe(this, [this] { showDailyReward(); });
    bindLinks();
}

DashboardUI::~DashboardUI() {
    // These subscriptions hold callbacks that capture this object, so none may outlive it. A
    // subscription added in the constructor needs its counterpart here.
    engine::ScrollSanp::onSelectSubMenu().unsubscribeAll(this);
    ctx_.gs.screenOpened.unsubscribeAll(this);
    ctx_.gs.userDataChanged.unsubscribeAll(this);
    ctx_.gs.tableOffers.changed.unsubscribeAll(this);
    ctx_.gs.dailyRewardCounted.unsubscribeAll(this);
    {
        // The same rule holds for the links: each of the six callbacks set in bindLinks() is
        // emptied here.
        auto& links = ctx_.gs.links;
        links.updateFriendsListing = nullptr;
        links.findAndUpdateFriendsListing = nullptr;
        links.removeFriend = nullptr;
        links.updateLevelAndExp = nullptr;
        links.replaceDiamondsToCoinsListing = nullptr;
        links.loadLudoPlay = nullptr;
    }
    // Destroyed by hand because members go in reverse order of declaration: pictureKey_, declared
    // later, would be gone before the loader whose onLoaded callback clears it.
    profileImg.reset();
    socialUI.reset();
}

void DashboardUI::bindLinks() {
    auto& links = ctx_.gs.links;
    links.updateFriendsListing = [this](const JsonValue& data) { showFriends(data); };
    links.findAndUpdateFriendsListing = [this](const JsonValue& data) { updateFriendStatus(data); };
    links.removeFriend = [this](const std::string& playerId) { removeFriend(playerId); };
    links.updateLevelAndExp = [this] { showLevel(); };
    links.replaceDiamondsToCoinsListing = [this](std::vector<JsonValue> offers) {
        diamondsToCoinsListing = std::move(offers);
    };
    links.loadLudoPlay = [this] { openTable(); };
}

// ---------------------------------------------------------------- showing and hiding

bool DashboardUI::isShown() const { return alpha() > 0.0f && interactable(); }

// isShown() reads alpha and interactable back instead of a separate flag, so both must change
// together here.
void DashboardUI::setShown(bool shown) {
    setAlpha(shown ? 1.0f : 0.0f);
    setInteractable(shown);
    setBlocksInput(shown);
    // Hidden, nothing of the lobby may take a touch meant for the screen below it.
    for (const auto& child : children()) child->setActive(shown);
}

void DashboardUI::onScreenOpened(const std::string& name) {
    // Any name but the lobby's own hides it, so one signal serves both opening and leaving.
    if (name != kScreenName) {
        setShown(false);
        return;
    }
    setShown(true);
    ctx_.gs.currentGameState = UIState::Dashboard;
    // Back from a game the header shows the player as the record holds them now (level, experience, balances).
    refreshProfile();
    // Each return starts on the home page, without a slide, wherever the player had left the
    // pager.
    styleBottomButton(kHomePage, false);
    if (eventUI) eventUI->getEventDetails();
    // The store-tab dot: something to collect there.
    const bool videoReady = ctx_.ads && ctx_.ads->isAdReady();
    // Either reason is enough: with no ad ready and the timer at 120 the dot is hidden, at 0 it
    // shows.
    if (shopNotificationIcon) shopNotificationIcon->setActive(videoReady || ctx_.gs.dailyRewardTimer <= 0);
    if (socialUI) socialUI->showPendingInvitation();
}

// ---------------------------------------------------------------- profile header

void DashboardUI::refreshProfile() {
    const UserDetail& user = ctx_.gs.session.myProfile;
    refreshPicture();
    if (userNameTxt) userNameTxt->setText(user.userName);
    if (usercoinTxt) usercoinTxt->setText(FormatNumber(user.chips) + kCoinTag);
    if (usergemTxt) usergemTxt->setText(FormatNumber(user.diamonds) + kGemTag);
    showLevelAndExp(user.level, user.experience, user.nextExperience);
}

void DashboardUI::refreshPicture() {
    if (!profileImg) return;
    const UserDetail& user = ctx_.gs.session.myProfile;
    std::string key;
    // The key names both source and picture, so a switch of source counts as a change. Player 77
    // signed in through Facebook gives "facebook:77"; without that sign-in, the login service or
    // an id, the server's pp decides, and an empty pp leaves the key empty.
    if (ctx_.gs.signedInWithFacebook() && ctx_.socialLogin && !user.playerId.empty()) key = "facebook:" + user.playerId;
    else if (!user.pp.empty()) key = "server:" + user.pp;
    // An empty key is never taken as already shown, so the default picture is loaded again on such
    // a refresh.
    if (key == pictureKey_ && !key.empty()) return;
    pictureKey_ = key;
    // Another player's picture must neither stay nor arrive late.
    profileImg->stop();
    // The default fills the gap until the player's picture arrives, and is the final choice when
    // the key is empty.
    profileImg->load(IMGLoader::Picture{kDefaultPicture});
    if (key.empty()) return;
    if (key.starts_with("facebook:")) profileImg->fetchFacebookPicture(user.playerId);
    else profileImg->load(user.pp);
}

// Level 0 with 50 of 200 experience shows 1, a slider from 0 to 200 set at 50, and "50/200". The
// level is widened before 1 is added, so the largest 32-bit value does not overflow.
void DashboardUI::showLevelAndExp(std::int32_t level, std::int32_t exp, std::int32_t maxExp) {
    // The server counts levels from 0, the player from 1.
    if (levelText) levelText->setText(std::to_string(static_cast<std::int64_t>(level) + 1));
    if (expSlider) {
        expSlider->setRange(0.0f, static_cast<float>(maxExp));
        expSlider->setValue(static_cast<float>(exp), false);
    }
    if (expText) expText->setText(std::to_string(exp) + "/" + std::to_string(maxExp));
}

// Writes the goal for the current level into the shared profile first, then redraws the header
// from it. The profile is taken by reference for that reason; a copy would lose the new goal.
void DashboardUI::showLevel() {
    UserDetail& user = ctx_.gs.session.myProfile;
    const auto& levels = ctx_.gs.levelRewardListing;
    // The level serves as a zero-based index: with 10 entries, 0 to 9 are valid. Outside that
    // range the old goal is kept and the header is still redrawn.
    if (user.level < 0 || static_cast<std::size_t>(user.level) >= levels.size()) {
        engine::log::warn(kTag, "the level table has no entry for level " + std::to_string(user.level) +
                                    "; the experience goal stays " + std::to_string(user.nextExperience));
    } else {
        user.nextExperience = field::integer(levels[static_cast<std::size_t>(user.level)], "endExp", 0);
    }
    refreshProfile();
}

// ---------------------------------------------------------------- public table offers

void DashboardUI::showStakes() {
    // One signal covers all seat counts, so the three labels are rewritten whichever offer
    // changed.
    const auto& offers = ctx_.gs.tableOffers;
    if (twoTableText) twoTableText->setText(offers.stakeLabel(2));
    if (threeTableText) threeTableText->setText(offers.stakeLabel(3));
    if (fourTableText) fourTableText->setText(offers.stakeLabel(4));
}

void DashboardUI::stepStake(int seats, bool increase) {
    ctx_.gs.playSound(GS::kClipClick);
    // The labels are left to showStakes(), which runs on tableOffers.changed.
    ctx_.gs.tableOffers.step(seats, increase);
}

// ---------------------------------------------------------------- friends list

void DashboardUI::notifyFriendsChanged() { friendListUpdateAction.emit(); }

void DashboardUI::showFriends(const JsonValue& data) {
    // Input that is not an array leaves the old list standing and emits nothing.
    if (!data.isArray()) {
        engine::log::warn(kTag, "a friends list that is not an array was ignored");
        return;
    }
    friendsListingJSON.clear();
    for (std::size_t i = 0; i < data.size(); ++i) {
        const JsonValue info = data[i]["uInfo"];
        // Only the first element of "uInfo" is kept, and it must be an object. The tests run left
        // to right, so info[0] is read only from an array that has one. Of three entries, one with
        // an empty "uInfo", two friends remain.
        if (!info.isArray() || info.size() == 0 || !info[0].isObject()) {
            engine::log::warn(kTag, "a friends-list entry without a friend record was skipped");
            continue;
        }
        friendsListingJSON.push_back(info[0]);
    }
    // Emitted for an empty result too, so listeners learn that the former friends are gone.
    notifyFriendsChanged();
}

// The lobby and GS each keep a friends list; both must lose the record or they disagree. In each
// the first match goes, and the signal follows even when neither had the player.
void DashboardUI::removeFriend(const std::string& playerId) {
    auto removeFirst = [&](std::vector<JsonValue>& list) {
        auto it = std::find_if(list.begin(), list.end(), [&](const JsonValue& record) {
            // The has() test keeps a record without an id from matching an empty playerId, since
            // the fallback text is empty too.
            return record.has("playerId") && field::string(record, "playerId", "") == playerId;
        });
        if (it != list.end()) list.erase(it);
    };
    removeFirst(friendsListingJSON);
    removeFirst(ctx_.gs.friendsList);
    removeFriendAction.emit(playerId);
}

void DashboardUI::updateFriendStatus(const JsonValue& data) {
    // An empty list ends the call before the emit, unlike an unknown player, for whom listeners
    // are still told.
    if (friendsListingJSON.empty()) return;
    if (!data.isObject()) {
        engine::log::warn(kTag, "a friend's status that is not an object was ignored");
        return;
    }
    // A status without a player id names nobody.
    if (const auto wanted = idText(data)) {
        auto it = std::find_if(friendsListingJSON.begin(), friendsListingJSON.end(),
                               [&](const JsonValue& record) { return idText(record) == wanted; });
        if (it != friendsListingJSON.end()) {
            const JsonValue tbid = data["tbid"];
            // A null and an empty "tbid" both mean that the friend sits at no table.
            const bool atTable = !(tbid.isNull() || (tbid.isString() && tbid.string()->empty()));
            if (!atTable) {
                // Away from a table the message's own online value counts, or 0 when it has none;
                // the old table id is cleared so that it does not linger.
                it->set("tbid", nullptr);
                it->set("isOnline", data.has("isOnline") ? data["isOnline"] : JsonValue(0));
            } else {
                // A table overrides whatever online value the message holds: tbid "t9" with
                // isOnline 1 is stored as 2.
                it->set("isOnline", 2);
                it->set("tbid", tbid);
            }
        }
    }
    notifyFriendsChanged();
}

void DashboardUI::showFriendList() {
    if (socialUI) socialUI->showFriendsListing();
    else notAvailable(ctx_.gs, "the friends pop-up is");
}

// ---------------------------------------------------------------- controls

void DashboardUI::onAction(const std::string& action) {
    // The stake arrows play their own click.
    if (action == "twoTableMinus") return stepStake(2, false);
    if (action == "twoTablePlus") return stepStake(2, true);
    if (action == "threeTableMinus") return stepStake(3, false);
    if (action == "threeTablePlus") return stepStake(3, true);
    if (action == "fourTableMinus") return stepStake(4, false);
    if (action == "fourTablePlus") return stepStake(4, true);
    // Stake arrows have returned by now, so no press is clicked twice.
    onButton(action);
}

bool DashboardUI::gamesStopped() {
    if (ctx_.gs.gameStatus != "stop") return false;
    // The alert goes beside the lobby under its parent; the screens node stands in when the lobby
    // has none.
    engine::Node* where = parent() ? parent() : &ctx_.screens;
    ctx_.gs.showAlertIn(*where, ctx_.gs.gameStopMsg);
    return true;
}

// Tab ids are tried first and end the call; the other ids follow as one chain, where an unknown id
// does nothing but click.
void DashboardUI::onButton(const std::string& id) {
    ctx_.gs.playSound(GS::kClipClick);
    for (int page = 0; page < kPageCount; ++page) {
        if (id != kPageIds[static_cast<std::size_t>(page)]) continue;
        // A press on the tab already open leaves the pager, the dot and the store alone.
        if (currentPage() == page) return;
        if (page == 0 && shopNotificationIcon) shopNotificationIcon->setActive(false);
        // The bar is not restyled here; the pager's choice comes back through onSelectSubMenu to
        // styleBottomBar().
        styleBottomButton(page, true);
        if (page == 0 && storeUI) storeUI->openStoreUI();
        return;
    }
    if (id == "playnow") {
        // Checked before the panels swap, so the tiles stay in place when games are stopped.
        // "playclose" has no such check, which lets the player back out at any time.
        if (gamesStopped()) return;
        if (mainUIObj) mainUIObj->setActive(false);
        if (subUIObj) subUIObj->setActive(true);
    } else if (id == "playclose") {
        if (mainUIObj) mainUIObj->setActive(true);
        if (subUIObj) subUIObj->setActive(false);
    } else if (id == "online") {
        // Games may have been stopped after "playnow" let the player through, so both table
        // entries ask again.
        if (gamesStopped()) return;
        open(ctx_.opens.onlineTables, "the public-table screen");
    } else if (id == "private") {
        if (gamesStopped()) return;
        open(ctx_.opens.privateTables, "the private-table pop-up");
    } else if (id == "wallet") {
        WalletPopup::open(ctx_, *this);
    } else if (id == "setting") {
        SettingUI::open(ctx_, *this);
    } else if (id == "recentGames") {
        RecentGamesUI::open(ctx_, *this);
    } else if (id == "viewFriends") {
        showFriendList();
    } else if (id == "viewProfileLocal") {
        JsonValue data = JsonValue::object();
        data.set("playerId", ctx_.gs.localPlayerId());
        ctx_.gs.request("viewProfile", data);
    } else if (id == "dailyReward") {
        requestDailyReward();
    } else if (id == "videoSeen") {
        showRewardedVideo();
    } else if (id == "rate") {
        ctx_.browser.open(ctx_.gs.config.storeUrl);
    }
}

void DashboardUI::showRewardedVideo() {
    // The ads pointer is optional, so every use of it in the lobby is preceded by a test.
    if (!ctx_.ads) {
        notAvailable(ctx_.gs, "the rewarded video is");
        return;
    }
    ctx_.ads->showRewardedVideoAd([this](const platform::AdResult& result) { onVideoAdShowComplete(result); });
}

// Only a finished video leads to a reward request; a skipped one is just logged, and a failed one
// does nothing here. No balance is changed on the spot.
void DashboardUI::onVideoAdShowComplete(const platform::AdResult& result) {
    switch (result.outcome) {
        case platform::AdOutcome::Skipped: ctx_.gs.logAnalyticsEvent("normal_video_skipped"); break;
        case platform::AdOutcome::Finished: {
            // The finished ad's token is the server's proof that it was watched.
            JsonValue data = JsonValue::object();
            // Without a token the request still goes out, with no adToken field.
            if (!result.token.empty()) data.set("adToken", result.token);
            ctx_.gs.request("videoSeenRewards", data);
            ctx_.gs.logAnalyticsEvent("normal_video_finished");
            break;
        }
        case platform::AdOutcome::Failed: break;
    }
}

// Only asks; the button and its label change when dailyRewardCounted next runs showDailyReward().
void DashboardUI::requestDailyReward() { ctx_.gs.request("dailyRewards", JsonValue::object()); }

void DashboardUI::requestAvatar() {
    JsonValue data = JsonValue::object();
    data.set("avatar", 1);
    ctx_.gs.request("updateAvatar", data);
}

void DashboardUI::open(const std::function<void(engine::Node&)>& opener, const std::string& what) {
    // Calling an empty std::function would throw, so a missing opener becomes a toast instead.
    if (opener) opener(*this);
    else notAvailable(ctx_.gs, what + " is");
}

void DashboardUI::openTable() {
    // The table screen is asked for before the lobby's table screens are closed, so the player
    // does not see the bare lobby in between.
    ctx_.gs.openScreen("LPlayUI");
    ctx_.runtime.scheduler.invoke(scope(), kDestroyLobbySeconds, [this] { closeTableScreens(); });
}

void DashboardUI::closeTableScreens() {
    // The table is open: the lobby's table screens have done their work.
    if (ctx_.opens.closeTableScreens) ctx_.opens.closeTableScreens();
}

// ---------------------------------------------------------------- pages and bottom bar

int DashboardUI::currentPage() const { return scrollSnap ? scrollSnap->selected() : kHomePage; }

engine::Node* DashboardUI::pageNode(int page) const {
    // The negative test keeps -1 from becoming a huge unsigned index in the cast below.
    if (!scrollSnap || page < 0) return nullptr;
    return scrollSnap->find("content")->child(static_cast<std::size_t>(page));
}

engine::NestedScrollView* DashboardUI::pageList(int page) const {
    engine::Node* node = pageNode(page);
    return node ? node->find<engine::NestedScrollView>("list") : nullptr;
}

void DashboardUI::addPageLists() {
    // Each new list goes into a page, not into the strip, so the children walked here stay
    // unchanged.
    engine::Node* strip = scrollSnap->scrollPanel();
    for (const auto& page : strip->children()) {
        if (page->find("list")) continue;
        auto list = engine::Layouts::build(engine::NestedScrollViewContainer::NestedScrollView);
        // Ends the whole loop, so later pages get no list from here either, and callers of
        // pageList() must expect null.
        if (!list) return;  // logged by the layouts
        list->setName("list");
        list->setSize(page->size());
        list->setLocalPosition({0.0f, 0.0f});
        // The content starts as large as the page, until the page's controller sets a height for
        // its rows.
        if (auto* view = dynamic_cast<engine::ScrollView*>(list.get())) view->content()->setSize(page->size());
        page->insertChild(0, std::move(list));
    }
}

// Moves the pager; the tabs themselves change in styleBottomBar() once the pager reports its
// choice.
void DashboardUI::styleBottomButton(int index, bool animate) {
    if (scrollSnap) {
        if (animate) scrollSnap->directOptionSelect(index);
        else scrollSnap->jumpTo(index);
    }
    scrollbarHandleSize = kScrollbarHandleSize;
}

// Works outwards: the lobby's own state, then its child screens, then the siblings after it. One
// hit is enough to give the keys away.
bool DashboardUI::onTop() const {
    if (!isShown() || isDestroyed()) return false;
    // Only exact zeros or an inactive node count as hidden; a pop-up partly faded or scaled still
    // counts as shown.
    auto shown = [](const engine::Node& n) { return n.activeSelf() && n.alpha() > 0.0f && n.localScale().x != 0.0f; };
    // A pop-up of the lobby (settings, the table screens) is one of its own screens.
    for (const auto& child : children())
        if (dynamic_cast<const core::LayoutNode*>(child.get()) && shown(*child)) return false;
    // Whatever shows above the lobby and takes touches (an alert, the loading overlay) keeps the keys too.
    if (const engine::Node* layer = parent())
        for (std::size_t i = siblingIndex() + 1; i < layer->childCount(); ++i)
            if (const engine::Node* above = layer->child(i); shown(*above) && above->blocksInput()) return false;
    return true;
}

// On the last page, 4, a step of +1 is clamped to 4: nothing is pressed and no click sounds, yet
// the key counts as used. Otherwise the tab's own action runs, so an arrow does what a press on
// that tab does.
bool DashboardUI::onArrowKey(int step) {
    if (!scrollSnap || !onTop()) return false;
    const int target = std::clamp(currentPage() + step, 0, kPageCount - 1);
    if (target != currentPage()) onButton(kPageIds[static_cast<std::size_t>(target)]);
    return true;
}

// Runs however the page was reached, so work tied to arrival belongs here, such as opening the
// social page.
void DashboardUI::styleBottomBar(int index) {
    if (index == 0 && shopNotificationIcon) shopNotificationIcon->setActive(false);
    if (index == 3 && socialUI) socialUI->openSocialUI();
    // All tabs are reset before one is raised, so at most one is wide. An index out of range
    // leaves all of them with equal shares.
    for (auto& item : bottomTabs) item.deselect();
    scrollbarHandleSize = kScrollbarHandleSize;
    if (index >= 0 && index < kPageCount) bottomTabs[static_cast<std::size_t>(index)].select();
    // Comes last because it reads the widths that select() and deselect() have just set.
    layoutBottomBar();
}

// Lays the tabs out from the left edge, with x = 0 in the middle of the bar. If the logical width
// were 720, the selected tab would take 200 and the other four 130 each; with home selected, two
// tabs fill -360 to -100 and home spans -100 to 100.
void DashboardUI::layoutBottomBar() {
    float fixed = 0.0f;
    int shares = 0;
    for (const auto& item : bottomTabs) {
        if (item.preferredWidth > 0.0f) fixed += item.preferredWidth;
        else ++shares;
    }
    // The lower bound of 0 holds if fixed widths exceed the bar, and the test on shares avoids a
    // division by zero.
    const float share = shares > 0 ? std::max(0.0f, engine::kLogicalWidth - fixed) / static_cast<float>(shares) : 0.0f;
    float left = -engine::kLogicalWidth * 0.5f;
    for (std::size_t i = 0; i < bottomTabs.size(); ++i) {
        auto& item = bottomTabs[i];
        engine::Button* tab = item.button;
        const float width = item.preferredWidth > 0.0f ? item.preferredWidth : share;
        if (tab) {
            // The position is that of the tab's centre, so half its width is added to the left
            // edge.
            const engine::Vec2 at{left + width * 0.5f, tab->localPosition().y};
            // The size changes at once, while the position slides.
            tab->setSize({width, tab->size().y});
            engine::tweenPosition(ctx_.runtime.tweens, *tab, at, kTabSlideSeconds, engine::Ease::OutExpo, {},
                                  engine::TimeBase::Real);
            // The highlight slides to the same x as the current tab but keeps its own y.
            if (tabHighlight_ && static_cast<int>(i) == currentPage())
                engine::tweenPosition(ctx_.runtime.tweens, *tabHighlight_, {at.x, tabHighlight_->localPosition().y},
                                      kTabSlideSeconds, engine::Ease::OutExpo, {}, engine::TimeBase::Real);
        }
        // Advances even for a tab missing from the layout, so the others keep their places.
        left += width;
    }
}

void DashboardUI::showDailyReward() {
    const double left = ctx_.gs.dailyRewardTimer;
    // Button and label are decided by the same value, so "Collect!" goes with a button that can be
    // pressed.
    if (rewardBtn) rewardBtn->setInteractable(left <= 0);
    if (rewardTimerTxt) rewardTimerTxt->setText(left > 0 ? formatCountdown(left) : "Collect!");
}

void DashboardUI::updateFrame() {
    // Polled each frame, since no signal subscribed here tells when an ad becomes ready.
    if (adsBtn) adsBtn->setInteractable(ctx_.ads && ctx_.ads->isAdReady());
    // The page scrollbar follows the paged view.
    engine::Node* handle = scrollbarSize ? scrollbarSize->find("handle") : nullptr;
    if (!handle || !scrollSnap) return;
    // With a track of 300 the handle is 93 wide. Five pages of 720 give a span of 2880; on the
    // home page the content stands at -1440, so t is 0.5 and the handle sits at -150 + 46.5 +
    // 103.5 = 0, the middle.
    const float track = scrollbarSize->size().x;
    const float width = track * scrollbarHandleSize;
    // Counting at least one step between pages keeps a single page from making the divisor zero.
    const float span = scrollSnap->size().x * static_cast<float>(std::max(1, scrollSnap->pageCount() - 1));
    // The content moves left as pages advance, hence the minus sign. The clamp holds the handle
    // inside its track if the view is pulled past either end.
    const float t = std::clamp(-scrollSnap->content()->localPosition().x / span, 0.0f, 1.0f);
    handle->setSize({width, handle->size().y});
    handle->setLocalPosition({-track * 0.5f + width * 0.5f + (track - width) * t, handle->localPosition().y});
}
