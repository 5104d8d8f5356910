#pragma once
// EventUI: the lobby's event page (page 4). The server runs one timed event at
// a time: a ladder of gifts, one per event game won, a number of attempts
// (losses) and a price in gems for continuing once they are used up. The page
// asks for the current event whenever the lobby is shown, draws the ladder, the
// wins, the losses used and the time left, and offers exactly one of three
// buttons: free entry, battle, or continue for gems. Event games are ordinary
// tables with a stake of 0.
//
// EventGiftUI is one gift of the ladder; EventLargePopupUI the gift pop-up, for
// information (SHOW) or to collect a reward that is due (REWARD).
// Actions: "free-enter-event", "enter-event", "enter-again-event"; a gift's
// "small-popup"; the pop-up's "close" and "collect-reward".
#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/layout_node.h"
#include "core/request_guard.h"
#include "core/screen_context.h"
#include "engine/math.h"
#include "engine/node.h"
#include "net/json_value.h"

namespace engine {
class Button;
class Image;
class Label;
class Slider;
}  // namespace engine

enum class GiftStatus : std::int32_t { COINS = 0, GEMS = 1, COINS_GEMS = 2, COMPLETE = 3 };
enum class LargePopupType : std::int32_t { SHOW = 0, REWARD = 1 };

// A gift's amounts, each with the icon of what it pays: "500 <sprite=1>", "5 <sprite=2>", or both.
std::string giftAmountText(double coins, double diamonds);
// "Ends in: " and the time left until `end` as days "d:", hours "h:" and minutes "m", each only when above 0.
std::string eventEndsInText(std::chrono::system_clock::time_point end, std::chrono::system_clock::time_point now);
// A date-time text as the server writes the event's end ("2026-12-25T18:00:00Z", an offset, or
// no zone for UTC; a date alone is its midnight); nothing when it is not one.
std::optional<std::chrono::system_clock::time_point> parseEventTime(const std::string& text);

class EventLargePopupUI : public core::LayoutNode {
public:
    static constexpr const char* kReplyCode = "eventCollectReward";

    EventLargePopupUI(ScreenContext& ctx);
    ~EventLargePopupUI() override;

    void init(std::int32_t level, double coins, double diamonds, const engine::Node& holder, LargePopupType type);
    // Asks for the due reward; the pop-up stays until the reply removes it.
    void collectReward();
    void onButton(const std::string& id);

    LargePopupType largePopupType = LargePopupType::SHOW;
    engine::Node* largePopupTransform = nullptr;
    engine::Image* rewardImage = nullptr;
    engine::Label* winText = nullptr;
    engine::Label* rewardText = nullptr;
    engine::Button* collectButton = nullptr;
    engine::Button* closeButton = nullptr;
    std::string coinSprite = "icons/coin";
    std::string diamondSprite = "icons/gem";
    engine::Vec2 indexPosition{50.0f, 100.0f};

private:
    ScreenContext& ctx_;
    core::RequestGuard guard_;
};

class EventUI;

class EventGiftUI : public core::LayoutNode {
public:
    static constexpr std::array<const char*, 3> kSprites{"icons/coin", "icons/gem", "event/collected"};

    EventGiftUI(ScreenContext& ctx, EventUI& page);

    void init(const JsonValue& gift, std::int32_t collected);
    void updateStatus();
    void openLargePopup();

    GiftStatus giftStatus = GiftStatus::COINS;
    engine::Button* smallPopupImg = nullptr;
    engine::Image* smallPopupRewardImg = nullptr;
    engine::Image* largeRewardImage = nullptr;
    engine::Label* levelText = nullptr;
    std::int32_t level = 0;
    double coins = 0;
    double diamonds = 0;
    std::int32_t completedLevel = 0;

private:
    ScreenContext& ctx_;
    EventUI& page_;
};

class EventUI : public core::LayoutNode {
public:
    static constexpr const char* kEventStatusKey = "EventStatus";
    static constexpr const char* kInsufficientGems = "Insufficient gems.";

    static EventUI* attach(ScreenContext& ctx, engine::Node& page);

    explicit EventUI(ScreenContext& ctx);
    ~EventUI() override;

    void getEventDetails();
    void init(const JsonValue& message);
    void updateEventDetails(const JsonValue& event);
    void instantiateEventGifts();
    void showRewardCollectionPopup();
    void resetLosses(std::int32_t count);
    void enableDisableButtons();
    void enterInEvent();
    void enterAgainInEvent();
    void enterFromDiamonds(const JsonValue& message);
    void collectReward();
    void onButton(const std::string& id);
    // A gift pop-up in SHOW mode for `gift`, in the pop-up layer.
    EventLargePopupUI* openGiftPopup(const EventGiftUI& gift);
    // The reply removed a gift pop-up: the reward one first.
    void destroyLargePopup();

    // The current UTC time; tests set their own.
    std::function<std::chrono::system_clock::time_point()> now = [] { return std::chrono::system_clock::now(); };

    engine::Node* eventAvailableGO = nullptr;
    engine::Node* eventNotAvailableGO = nullptr;
    std::string eventID;
    std::string eventNameStr;
    std::string eventDescriptionStr;
    std::string eventEndDateStr;
    std::int32_t eventWinIndexStr = 0;
    std::int32_t currentEventLevelStr = 0;
    std::int32_t maxEventLevelStr = 0;
    std::int32_t userAttemptedStr = 0;
    std::int32_t maxUserAttempedStr = 0;
    std::int32_t diamondsRequiredToEnterStr = 0;
    std::int32_t eventCollectedRewardIndexStr = 0;
    bool isEnteredInEvent = false;
    engine::Label* eventName = nullptr;
    engine::Label* eventEndDate = nullptr;
    engine::Label* eventWinIndex = nullptr;
    std::vector<engine::Node*> lossesGO;
    std::vector<engine::Node*> lossSlots;  // the empty places, one per attempt allowed
    engine::Slider* rewardsSlider = nullptr;
    std::vector<JsonValue> rewardsList;
    std::vector<EventGiftUI*> eventGiftUIs;
    engine::Button* freeEventButton = nullptr;
    engine::Button* entryButton = nullptr;
    engine::Button* battleButton = nullptr;
    engine::Node* eventGiftTransform = nullptr;
    engine::Node* largePopupTransform = nullptr;

private:
    friend class EventGiftUI;
    void layOutGifts();
    void setButton(engine::Button* button, const std::string& text);

    ScreenContext& ctx_;
    engine::NodeRef<EventLargePopupUI> rewardPopup_;
    engine::NodeRef<EventLargePopupUI> showPopup_;
};
