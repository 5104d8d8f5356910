#pragma once
// DashboardUI: the lobby the player lands on after sign-in and returns to
// after every game. A horizontally paged view of five pages (store,
// personalise, home, social, event) with a bottom bar of five tabs, and a
// profile header with the picture, name, balances, level and experience.
//
// It also keeps lobby state that other screens read: the public table offers
// by seat count with the selected offer of each, the friends list as the
// lobby shows it (with two notifications about it), and the gem-for-coin
// exchange offers. The message routers hand over to it through GS::links.
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/layout_node.h"
#include "core/screen_context.h"
#include "engine/signal.h"
#include "net/json_value.h"
#include "platform/ads.h"
#include "screens/lobby/img_loader.h"
#include "screens/lobby/social_ui.h"

class EventUI;
class StoreUI;

namespace engine {
class Button;
class Label;
class NestedScrollView;
class ScrollSanp;
class Slider;
}  // namespace engine

class DashboardUI : public core::LayoutNode {
public:

    static constexpr int kPageCount = 5;
    static constexpr int kHomePage = 2;
    // The tab ids (button actions) in page order.
    static constexpr std::array<const char*, kPageCount> kPageIds{"store", "personalise", "dashboard", "social",
                                                                  "event"};
    static constexpr float kScrollbarHandleSize = 0.31f;
    // Bottom bar: the selected tab is wider, its icon full size and raised, its caption shown.
    static constexpr float kSelectedTabWidth = 200.0f;
    static constexpr float kDeselectedIconScale = 0.6f;
    static constexpr float kSelectedIconLift = 16.0f;
    static constexpr const char* kDefaultPicture = "lobby/default_avatar";

    // One bottom-bar item.
    struct BottomTab {
        engine::Button* button = nullptr;  // the item; its preferred width sizes it
        engine::Node* icon = nullptr;   // the tab icon
        engine::Label* caption = nullptr; // the tab caption
        float preferredWidth = -1.0f;                    // -1: an equal share of what is left

        void select();
        void deselect();
    };

    explicit DashboardUI(ScreenContext& ctx);
    ~DashboardUI() override;

    // ---- showing and hiding (ctx_.gs.screenOpened) ----
    void onScreenOpened(const std::string& name);
    bool isShown() const;

    // ---- profile header (ctx_.gs.userDataChanged) ----
    void refreshProfile();

    // ---- controls ----
    // Every button of the lobby; plays the click sound first.
    void onButton(const std::string& id);
    // Stake arrows: the click, then the next or previous offer of that seat count (GS::tableOffers).
    void stepStake(int seats, bool increase);
    // Restyles the bottom bar for page `index` (runs on every choice of the pager, onSelectSubMenu).
    void styleBottomBar(int index);
    // The keyboard's arrows: the neighbouring page's tab, while the lobby is the topmost screen; true when used.
    bool onArrowKey(int step);
    void requestAvatar();
    int currentPage() const;
    // The page nodes of the pager, and each page's vertical list that its page controller fills
    // (rows under list->content(), whose height the controller sets); null for an index out of range.
    engine::Node* pageNode(int page) const;
    engine::NestedScrollView* pageList(int page) const;

    // ---- what the message routers hand over ----
    // The three stake labels show the selected offer of each seat count (GS::tableOffers changed).
    void showStakes();
    void showLevel();
    void showFriends(const JsonValue& data);
    void removeFriend(const std::string& playerId);
    void updateFriendStatus(const JsonValue& data);
    void notifyFriendsChanged();
    // The server seated the player: the table screen opens, and a second later the lobby's table screens go.
    void openTable();

    // ---- lobby state ----
    std::vector<JsonValue> friendsListingJSON;
    std::vector<JsonValue> diamondsToCoinsListing;
    engine::Signal<> friendListUpdateAction;
    engine::Signal<const std::string&> removeFriendAction;

    // ---- widgets ----
    std::unique_ptr<IMGLoader> profileImg;
    std::unique_ptr<SocialUI> socialUI;  // page 3
    engine::Label* userNameTxt = nullptr;
    engine::Label* usercoinTxt = nullptr;
    engine::Label* usergemTxt = nullptr;
    engine::Label* levelText = nullptr;
    engine::Label* expText = nullptr;
    engine::Slider* expSlider = nullptr;
    engine::Label* twoTableText = nullptr;
    engine::Label* threeTableText = nullptr;
    engine::Label* fourTableText = nullptr;
    engine::Node* mainUIObj = nullptr;
    engine::Node* subUIObj = nullptr;
    engine::ScrollSanp* scrollSnap = nullptr;
    engine::Node* scrollbarSize = nullptr;  // the page scrollbar's track; its child "handle" moves
    float scrollbarHandleSize = kScrollbarHandleSize;
    std::array<BottomTab, kPageCount> bottomTabs{};
    engine::Node* shopNotificationIcon = nullptr;
    engine::Button* adsBtn = nullptr;
    engine::Button* rewardBtn = nullptr;
    engine::Label* rewardTimerTxt = nullptr;  // the daily-reward countdown
    StoreUI* storeUI = nullptr;  // page 0
    EventUI* eventUI = nullptr;  // page 4

private:
    void styleBottomButton(int index, bool animate);
    void showLevelAndExp(std::int32_t level, std::int32_t exp, std::int32_t maxExp);
    void showFriendList();
    void requestDailyReward();
    void showRewardedVideo();
    void onVideoAdShowComplete(const platform::AdResult& result);
    void closeTableScreens();

    void setShown(bool shown);
    // Opens a screen of another folder through ScreenContext::opens; without one, "not available".
    void open(const std::function<void(engine::Node&)>& opener, const std::string& what);
    void onAction(const std::string& action);
    // The game-stop check of the play buttons: true (and the stop message shown) when games are stopped.
    bool gamesStopped();
    void layoutBottomBar();
    void updateFrame();
    // The daily-reward button: usable once the countdown is over, its label the time left.
    void showDailyReward();
    void refreshPicture();
    void bindLinks();
    // Gives every page a vertical list slot, drawn under the page's own nodes.
    void addPageLists();
    bool onTop() const;

    ScreenContext& ctx_;
    engine::Node* tabHighlight_ = nullptr;
    std::string pictureKey_;  // what the header picture shows, so a balance change does not download it again
};
