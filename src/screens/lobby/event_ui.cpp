/*
 * Drives the lobby's event page from server messages: getEventDetails sends the request, the
 * handlers put in ctx_.gs.links bring messages back, and init passes a usable event to
 * updateEventDetails. That method copies the message into the page's counters first, since the
 * ladder, the reward pop-up, the loss markers and the buttons are all drawn from them. Gift cells
 * register themselves with the page in ladder order, so one index serves both rewardsList and
 * eventGiftUIs. The number of collected rewards doubles as the index of the next gift to collect.
 * Pop-ups are held by node handles and read through live(), as they can disappear between calls.
 */
#include "screens/lobby/event_ui.h"

#include <algorithm>
#include <cstdio>

#include "core/format.h"
#include "core/gs.h"
#include "engine/log.h"
#include "engine/runtime.h"
#include "engine/widgets.h"
#include "net/field.h"

namespace {

constexpr std::string_view kTag = "event";
// Gifts are spread across this width around a centre of 0, so the ladder runs from x = -260 to x =
// 260.
constexpr float kLadderWidth = 520.0f;
constexpr float kLossSpacing = 60.0f;

bool isDigits(const std::string& s, std::size_t at, std::size_t count) {
    // The bounds test comes first, so callers may probe past the end of a short text and simply
    // get false.
    if (at + count > s.size()) return false;
    for (std::size_t i = at; i < at + count; ++i)
        if (s[i] < '0' || s[i] > '9') return false;
    return true;
}

// Call only after isDigits has accepted the same range: std::stoi throws when it finds no digits.
int digits(const std::string& s, std::size_t at, std::size_t count) { return std::stoi(s.substr(at, count)); }

// The pop-up a handle holds while it is not on its way out.
EventLargePopupUI* live(const engine::NodeRef<EventLargePopupUI>& popup) {
    EventLargePopupUI* node = popup.get();
    // A destroyed node can still be reachable through its handle, so both tests are needed before
    // it counts as open.
    return node && !node->isDestroyed() ? node : nullptr;
}

}  // namespace

// Amounts of zero or below are left out, so a gift that pays nothing gives an empty text. The two
// spaces go in only when a coin part precedes the gems.
std::string giftAmountText(double coins, double diamonds) {
    std::string text;
    if (coins > 0) text = FormatNumber(coins) + " <sprite=1>";
    if (diamonds > 0) text += (text.empty() ? "" : "  ") + FormatNumber(diamonds) + " <sprite=2>";
    return text;
}

std::string eventEndsInText(std::chrono::system_clock::time_point end, std::chrono::system_clock::time_point now) {
    const auto left = std::chrono::duration_cast<std::chrono::seconds>(end - now).count();
    std::string text;
    if (left > 0) {
        // Each unit is taken from the remainder of the larger one: 93784 seconds give 1 day, 2
        // hours and 3 minutes, shown as "1d:2h:3m". Seconds are dropped, so the last 59 seconds
        // show no time at all, the same as an end already past.
        const long long days = left / 86400, hours = left % 86400 / 3600, minutes = left % 3600 / 60;
        if (days > 0) text += std::to_string(days) + "d:";
        if (hours > 0) text += std::to_string(hours) + "h:";
        if (minutes > 0) text += std::to_string(minutes) + "m";
    }
    return "Ends in: " + text;
}

// Reads from left to right with `at` as the cursor; each optional part moves it on, and whatever
// is left must be a complete zone or the text is refused. No exception is used for bad input, only
// an empty optional.
std::optional<std::chrono::system_clock::time_point> parseEventTime(const std::string& text) {
    using namespace std::chrono;
    // YYYY-MM-DD, then optionally [T ]HH:MM[:SS[.fraction]], then optionally Z or ±HH:MM.
    if (!isDigits(text, 0, 4) || text.size() < 10 || text[4] != '-' || !isDigits(text, 5, 2) || text[7] != '-' ||
        !isDigits(text, 8, 2))
        return std::nullopt;
    const year_month_day date{year{digits(text, 0, 4)}, month{static_cast<unsigned>(digits(text, 5, 2))},
                              day{static_cast<unsigned>(digits(text, 8, 2))}};
    // Digits alone do not make a date: this refuses month 13 or 30 February.
    if (!date.ok()) return std::nullopt;
    std::size_t at = 10;
    int h = 0, m = 0, s = 0;
    if (at < text.size()) {
        if (text[at] != 'T' && text[at] != ' ') return std::nullopt;
        // isDigits only proves that the two hour digits exist, so the size is tested again before
        // the colon after them is read.
        if (!isDigits(text, at + 1, 2) || at + 3 >= text.size() || text[at + 3] != ':' || !isDigits(text, at + 4, 2))
            return std::nullopt;
        h = digits(text, at + 1, 2);
        m = digits(text, at + 4, 2);
        // Steps over the separator and HH:MM, six characters, which leaves the cursor at 16.
        at += 6;
        if (at < text.size() && text[at] == ':') {
            if (!isDigits(text, at + 1, 2)) return std::nullopt;
            s = digits(text, at + 1, 2);
            at += 3;
            if (at < text.size() && text[at] == '.') {
                ++at;
                const std::size_t start = at;
                while (at < text.size() && text[at] >= '0' && text[at] <= '9') ++at;
                // A point must be followed by at least one digit. The digits are skipped and not
                // kept, so the result is in whole seconds.
                if (at == start) return std::nullopt;
            }
        }
        // Second 60 is let through for leap seconds; the sum at the end carries it into the next
        // minute.
        if (h > 23 || m > 59 || s > 60) return std::nullopt;
    }
    int offsetMinutes = 0;
    if (at < text.size()) {
        // Z must be the last character, and an offset must fill exactly the six characters that
        // remain, so trailing text is refused here.
        if (text[at] == 'Z' && at + 1 == text.size()) {
            ++at;
        } else if ((text[at] == '+' || text[at] == '-') && at + 6 == text.size() && isDigits(text, at + 1, 2) &&
                   text[at + 3] == ':' && isDigits(text, at + 4, 2)) {
            offsetMinutes = digits(text, at + 1, 2) * 60 + digits(text, at + 4, 2);
            if (text[at] == '-') offsetMinutes = -offsetMinutes;
            at += 6;
        } else {
            return std::nullopt;
        }
    }
    if (at != text.size()) return std::nullopt;
    // The offset is subtracted to get UTC: 18:00 at +02:00 is 16:00 UTC, and 18:00 at -05:00 is
    // 23:00 UTC. The sum is on a time point, so crossing midnight changes the date correctly.
    return sys_days{date} + hours{h} + minutes{m} + seconds{s} - minutes{offsetMinutes};
}

// ---------------------------------------------------------------- the gift pop-up

EventLargePopupUI::EventLargePopupUI(ScreenContext& ctx)
    : LayoutNode("EventLargePopupUI"), ctx_(ctx), guard_(ctx.gs, ctx.runtime, scope()) {
    largePopupTransform = require("bubble");
    rewardImage = require<engine::Image>("bubble/rewardImage");
    winText = require<engine::Label>("bubble/winText");
    rewardText = require<engine::Label>("bubble/rewardText");
    collectButton = require<engine::Button>("bubble/collect");
    closeButton = require<engine::Button>("bubble/close");
    setClickHandler([this](const std::string& action) { onButton(action); });
}

EventLargePopupUI::~EventLargePopupUI() = default;

// Called once the node is in the tree, as both callers do. Widgets absent from the layout are
// skipped, while the type is stored regardless because onButton depends on it.
void EventLargePopupUI::init(std::int32_t level, double coins, double diamonds, const engine::Node& holder,
                             LargePopupType type) {
    if (winText) winText->setText("Collect at " + std::to_string(level) + " wins");
    // Every amount with the icon of what it pays (a gift with both shows both).
    if (rewardText) rewardText->setText(giftAmountText(coins, diamonds));
    // There is one picture for two possible amounts, and coins win when a gift pays both.
    if (rewardImage) rewardImage->setSprite(coins > 0 ? coinSprite : diamondSprite);
    // Beside the gift it belongs to, wherever the pop-up itself lives.
    if (largePopupTransform) largePopupTransform->setWorldPosition(holder.worldPosition() + indexPosition);
    largePopupType = type;
    if (collectButton) collectButton->setActive(type == LargePopupType::REWARD);
}

void EventLargePopupUI::collectReward() {
    // When the guard refuses to begin, nothing is sent, so repeated clicks do not each become a
    // request. The guard is given both buttons because in REWARD mode either of them leads here.
    if (!guard_.begin(kReplyCode, {collectButton, closeButton})) return;
    ctx_.gs.request("eventCollectReward", JsonValue::object());
}

void EventLargePopupUI::onButton(const std::string& id) {
    // A click may still be delivered after destroy() has marked the node; it must not play a sound
    // or send a request.
    if (isDestroyed()) return;
    ctx_.gs.playSound(GS::kClipClick);
    if (largePopupType == LargePopupType::REWARD) {
        // Closing a reward pop-up collects too, so a due reward cannot be dismissed unclaimed. The
        // node is not destroyed here; the page does that in destroyLargePopup.
        if (id == "close" || id == "collect-reward") collectReward();
        return;
    }
    if (id == "close") destroy();
}

// ---------------------------------------------------------------- one gift

EventGiftUI::EventGiftUI(ScreenContext& ctx, EventUI& page) : LayoutNode("EventGiftUI"), ctx_(ctx), page_(page) {
    smallPopupImg = require<engine::Button>("smallPopupImg");
    smallPopupRewardImg = require<engine::Image>("smallPopupImg/reward");
    largeRewardImage = require<engine::Image>("largeRewardImage");
    levelText = require<engine::Label>("levelText");
    setClickHandler([this](const std::string& action) {
        if (action != "small-popup") return;
        ctx_.gs.playSound(GS::kClipClick);
        if (giftStatus != GiftStatus::COMPLETE) openLargePopup();
    });
}

// Must run once per cell and in ladder order, because the cell adds itself to the page's list here
// and the page later finds it by position.
void EventGiftUI::init(const JsonValue& gift, std::int32_t collected) {
    level = field::integer(gift, "level", 0);
    coins = field::number(gift, "chips", 0);
    diamonds = field::number(gift, "diamonds", 0);
    completedLevel = collected;
    page_.eventGiftUIs.push_back(this);
    if (levelText) levelText->setText(std::to_string(level));
    auto pictures = [this](const char* bubble, const char* second) {
        if (smallPopupRewardImg) smallPopupRewardImg->setSprite(bubble);
        if (second && largeRewardImage) largeRewardImage->setSprite(second);
    };
    // Levels count from 1: with 2 collected, levels 1 and 2 are complete and level 3 is still
    // open. The subtraction is done in 64 bits so that an extreme level from the server cannot
    // overflow.
    if (static_cast<std::int64_t>(level) - 1 < collected) {
        giftStatus = GiftStatus::COMPLETE;
        // A null second picture leaves the large image as the layout has it.
        pictures(kSprites[2], nullptr);
    } else if (coins > 0 && diamonds <= 0) {
        giftStatus = GiftStatus::COINS;
        pictures(kSprites[0], kSprites[0]);
    } else if (coins <= 0 && diamonds > 0) {
        giftStatus = GiftStatus::GEMS;
        pictures(kSprites[1], kSprites[1]);
    } else if (coins > 0 && diamonds > 0) {
        // Both amounts get the coin picture, matching the choice in the pop-up; the full amounts
        // appear in its text. A gift with neither amount matches no branch and keeps its default
        // status and pictures.
        giftStatus = GiftStatus::COINS_GEMS;
        pictures(kSprites[0], kSprites[0]);
    }
    if (smallPopupImg) smallPopupImg->setInteractable(giftStatus != GiftStatus::COMPLETE);
}

// Gives a standing cell the same look as the complete branch of init, so collecting a reward needs
// no rebuild of the ladder.
void EventGiftUI::updateStatus() {
    giftStatus = GiftStatus::COMPLETE;
    if (smallPopupRewardImg) smallPopupRewardImg->setSprite(kSprites[2]);
    if (smallPopupImg) smallPopupImg->setInteractable(false);
}

void EventGiftUI::openLargePopup() { page_.openGiftPopup(*this); }

// ---------------------------------------------------------------- the page

EventUI* EventUI::attach(ScreenContext& ctx, engine::Node& page) {
    // The parent node takes ownership; the returned pointer is only for access and is valid as
    // long as the page's node lives.
    return static_cast<EventUI*>(page.addChild(std::make_unique<EventUI>(ctx)));
}

EventUI::EventUI(ScreenContext& ctx) : LayoutNode("EventUI"), ctx_(ctx) {
    eventAvailableGO = require("available");
    eventNotAvailableGO = require("notAvailable");
    eventName = require<engine::Label>("available/eventName");
    eventEndDate = require<engine::Label>("available/eventEndDate");
    eventWinIndex = require<engine::Label>("available/wins/eventWinIndex");
    rewardsSlider = require<engine::Slider>("available/rewardsSlider");
    eventGiftTransform = require("available/gifts");
    largePopupTransform = require("largePopups");
    freeEventButton = require<engine::Button>("available/buttons/free");
    entryButton = require<engine::Button>("available/buttons/continue");
    battleButton = require<engine::Button>("available/buttons/battle");
    // The layout decides how many markers and slots exist. resetLosses only shows, hides and
    // places them, so it can never draw more than these lists hold.
    if (engine::Node* losses = require("available/losses"))
        for (const auto& marker : losses->children()) lossesGO.push_back(marker.get());
    if (engine::Node* slots = require("available/lossSlots"))
        for (const auto& slot : slots->children()) lossSlots.push_back(slot.get());
    // Both panels stay hidden until a message says which one applies.
    if (eventAvailableGO) eventAvailableGO->setActive(false);
    if (eventNotAvailableGO) eventNotAvailableGO->setActive(false);
    setClickHandler([this](const std::string& action) { onButton(action); });

    auto& links = ctx_.gs.links;
    // These handlers capture `this`, so each one set here must also be cleared in the destructor.
    links.eventInit = [this](const JsonValue& message) { init(message); };
    links.eventEnterFromDiamonds = [this](const JsonValue& message) { enterFromDiamonds(message); };
    links.eventCollectReward = [this] { collectReward(); };
    links.destroyLargeEventPopup = [this] { destroyLargePopup(); };
}

EventUI::~EventUI() {
    auto& links = ctx_.gs.links;
    // Cleared before the members go, otherwise a later message would call into a destroyed page.
    links.eventInit = nullptr;
    links.eventEnterFromDiamonds = nullptr;
    links.eventCollectReward = nullptr;
    links.destroyLargeEventPopup = nullptr;
    // The SHOW pop-ups live in the pop-up layer, not under the page.
    if (EventLargePopupUI* popup = live(showPopup_)) popup->destroy();
}

void EventUI::getEventDetails() { ctx_.gs.request("getCurrentEvent", JsonValue::object()); }

// Hides both panels before looking at the message, so an unknown text or a malformed event leaves
// neither showing. "Attempt Finished" is drawn like a normal event, since the page then has to
// offer the paid continue.
void EventUI::init(const JsonValue& message) {
    if (eventAvailableGO) eventAvailableGO->setActive(false);
    if (eventNotAvailableGO) eventNotAvailableGO->setActive(false);
    const std::string text = field::string(message, "message", "");
    if (text == "Event Not Available") {
        if (eventNotAvailableGO) eventNotAvailableGO->setActive(true);
        return;
    }
    if (text != "Successfully" && text != "Attempt Finished") return;
    const JsonValue& event = message["data"];
    if (!event.isObject() || !event["event_gifts"].isArray()) {
        engine::log::warn(kTag, "an event without a gift list was not shown");
        return;
    }
    updateEventDetails(event);
    if (eventAvailableGO) eventAvailableGO->setActive(true);
}

void EventUI::updateEventDetails(const JsonValue& event) {
    // Kept before eventID is overwritten; the comparison further down needs both values to notice
    // a change of event.
    const std::string previousId = eventID;
    eventID = field::string(event, "event_id", "");
    eventNameStr = field::string(event, "event_name", "");
    eventDescriptionStr = field::string(event, "description", "");
    eventEndDateStr = field::string(event, "end_hours", "");
    eventWinIndexStr = currentEventLevelStr = field::integer(event, "event_level", 0);
    const JsonValue& gifts = event["event_gifts"];
    // One gift per win, so the length of the gift list is also the highest level.
    maxEventLevelStr = static_cast<std::int32_t>(gifts.size());
    userAttemptedStr = field::integer(event, "user_attempt", 0);
    maxUserAttempedStr = field::integer(event, "event_attempt", 0);
    diamondsRequiredToEnterStr = field::integer(event, "diamonds", 0);
    eventCollectedRewardIndexStr = field::integer(event, "event_collect_reward", 0);

    if (eventEndDate) {
        const auto end = parseEventTime(eventEndDateStr);
        if (!end) engine::log::warn(kTag, "the event's end is not a date-time: " + eventEndDateStr);
        eventEndDate->setText(end ? eventEndsInText(*end, now()) : "Ends in: ");
    }
    if (eventName) eventName->setText(eventNameStr);
    // The level can be negative (enterInEvent tests for -1), and the player sees that as 0 wins.
    if (eventWinIndex) eventWinIndex->setText(currentEventLevelStr <= 0 ? "0" : std::to_string(currentEventLevelStr));
    if (rewardsSlider) {
        rewardsSlider->setRange(0.0f, static_cast<float>(maxEventLevelStr));
        rewardsSlider->setValue(static_cast<float>(currentEventLevelStr), false);
    }
    // The ladder is the event's: built on the first event seen, and again only for another event.
    if (rewardsList.empty() || eventID != previousId) {
        rewardsList.clear();
        for (std::size_t i = 0; i < gifts.size(); ++i) rewardsList.push_back(gifts[i]);
        instantiateEventGifts();
    }
    // Three wins with two collected leaves index 2, the third gift, to offer. This has to follow
    // the ladder step, as the pop-up reads the gift's amounts and its cell's position from there.
    if (eventCollectedRewardIndexStr < currentEventLevelStr) showRewardCollectionPopup();
    resetLosses(userAttemptedStr);
    enableDisableButtons();
}

void EventUI::instantiateEventGifts() {
    // eventGiftUIs holds plain pointers to nodes owned by the tree, so it is emptied straight
    // after they are destroyed.
    for (EventGiftUI* cell : eventGiftUIs) cell->destroy();
    eventGiftUIs.clear();
    // An open reward pop-up was filled from the old ladder and placed beside one of its cells, so
    // it goes with them.
    if (EventLargePopupUI* popup = live(rewardPopup_)) popup->destroy();
    if (!eventGiftTransform) return;
    for (const JsonValue& gift : rewardsList) {
        auto* cell = static_cast<EventGiftUI*>(eventGiftTransform->addChild(std::make_unique<EventGiftUI>(ctx_, *this)));
        // init is what adds the cell to eventGiftUIs; adding it here as well would list it twice
        // and shift every later index.
        cell->init(gift, eventCollectedRewardIndexStr);
    }
    layOutGifts();
}

void EventUI::layOutGifts() {
    const std::size_t n = eventGiftUIs.size();
    for (std::size_t i = 0; i < n; ++i) {
        // Five gifts stand at -260, -130, 0, 130 and 260. A single gift is centred separately,
        // because n - 1 would be a division by zero.
        const float x = n == 1 ? 0.0f : -kLadderWidth * 0.5f + kLadderWidth * static_cast<float>(i) / static_cast<float>(n - 1);
        eventGiftUIs[i]->setLocalPosition({x, 0.0f});
    }
}

void EventUI::showRewardCollectionPopup() {
    // One reward pop-up at a time: the one open already offers the same gift.
    if (live(rewardPopup_)) return;
    const auto index = eventCollectedRewardIndexStr;
    // The negative test must come before the casts, which would turn -1 into a huge index. Both
    // lists are checked because the ladder has no cells when its parent node is absent.
    if (index < 0 || static_cast<std::size_t>(index) >= rewardsList.size() ||
        static_cast<std::size_t>(index) >= eventGiftUIs.size() || !largePopupTransform) {
        engine::log::warn(kTag, "no gift " + std::to_string(index) + " to offer; the ladder has " +
                                    std::to_string(rewardsList.size()));
        return;
    }
    auto* popup =
        static_cast<EventLargePopupUI*>(largePopupTransform->addChild(std::make_unique<EventLargePopupUI>(ctx_)));
    const JsonValue& gift = rewardsList[static_cast<std::size_t>(index)];
    popup->init(currentEventLevelStr, field::number(gift, "chips", 0), field::number(gift, "diamonds", 0),
                *eventGiftUIs[static_cast<std::size_t>(index)], LargePopupType::REWARD);
    rewardPopup_ = popup;
}

EventLargePopupUI* EventUI::openGiftPopup(const EventGiftUI& gift) {
    if (EventLargePopupUI* open = live(showPopup_)) open->destroy();
    // Level 3 belongs to cell 2. Levels below 1 are held at cell 0, and a level beyond the ladder
    // falls back to the position of the gift that was clicked.
    const auto holder = static_cast<std::size_t>(std::max(0, gift.level - 1));
    const engine::Node& at = holder < eventGiftUIs.size() ? *eventGiftUIs[holder] : gift;
    // In the screen the page belongs to, above the pages: it hides with the lobby.
    engine::Node* layer = this;
    while (layer->parent() && layer->parent() != &ctx_.screens) layer = layer->parent();
    auto* popup = static_cast<EventLargePopupUI*>(layer->addChild(std::make_unique<EventLargePopupUI>(ctx_)));
    popup->init(gift.level, gift.coins, gift.diamonds, at, LargePopupType::SHOW);
    showPopup_ = popup;
    return popup;
}

void EventUI::destroyLargePopup() {
    // Returns after the first one found, so one call removes at most one pop-up and an information
    // pop-up stays open behind a reward.
    if (EventLargePopupUI* popup = live(rewardPopup_)) return popup->destroy();
    if (EventLargePopupUI* popup = live(showPopup_)) popup->destroy();
}

// `count` is the attempts used; zero or a negative number hides every marker. The slots depend on
// maxUserAttempedStr, which must be up to date before the call.
void EventUI::resetLosses(std::int32_t count) {
    for (std::size_t i = 0; i < lossesGO.size(); ++i) lossesGO[i]->setActive(static_cast<std::int64_t>(i) < count);
    // One place per attempt allowed, centred; the markers stand on them.
    const auto places = static_cast<std::size_t>(std::clamp<std::int64_t>(maxUserAttempedStr, 0, static_cast<std::int64_t>(lossSlots.size())));
    for (std::size_t i = 0; i < lossSlots.size(); ++i) {
        lossSlots[i]->setActive(i < places);
        // Three places stand at -60, 0 and 60; four at -90, -30, 30 and 90. Raising zero places to
        // 1 keeps the unsigned subtraction from wrapping round.
        const float x = kLossSpacing * (static_cast<float>(i) - static_cast<float>(std::max<std::size_t>(places, 1) - 1) * 0.5f);
        lossSlots[i]->setLocalPosition({x, 0.0f});
        if (i < lossesGO.size()) lossesGO[i]->setLocalPosition({x, 0.0f});
    }
}

void EventUI::setButton(engine::Button* button, const std::string& text) {
    if (!button) return;
    button->setActive(true);
    if (auto* label = button->find<engine::Label>("label")) label->setText(text);
}

void EventUI::enableDisableButtons() {
    // All are hidden first, so at most one button shows whichever branch follows, and none does
    // once the ladder is complete.
    for (engine::Button* b : {freeEventButton, entryButton, battleButton})
        if (b) b->setActive(false);
    // The ladder is finished.
    if (currentEventLevelStr >= maxEventLevelStr) return;
    // -1 is the default for a key never stored; onButton stores 1 when the free entry is taken.
    isEnteredInEvent = ctx_.gs.services().settings.getInt(kEventStatusKey, -1) != -1;
    if (userAttemptedStr >= 0 || isEnteredInEvent) {
        // With 3 attempts allowed, 2 used still gives the battle button, and 3 used gives the paid
        // continue with its price.
        if (userAttemptedStr < maxUserAttempedStr) setButton(battleButton, "Battle");
        else setButton(entryButton, "Continue\n" + std::to_string(diamondsRequiredToEnterStr) + " <sprite=2>");
    } else {
        setButton(freeEventButton, "Free\nEntry");
    }
}

void EventUI::enterInEvent() {
    // Not while a reward is waiting to be collected.
    if (currentEventLevelStr != -1 && currentEventLevelStr != eventCollectedRewardIndexStr) return;
    JsonValue data = JsonValue::object();
    data.set("event_id", eventID);
    ctx_.gs.showLoading(GS::kRequestOverlaySeconds);
    ctx_.gs.request("enterInEvent", data);
}

void EventUI::enterAgainInEvent() {
    // Checked against the balance held locally to spare a pointless request. The server may still
    // refuse, and enterFromDiamonds then shows the same alert.
    if (ctx_.gs.session.myProfile.diamonds < diamondsRequiredToEnterStr) {
        ctx_.gs.showAlert(kInsufficientGems);
        return;
    }
    JsonValue data = JsonValue::object();
    data.set("event_id", eventID);
    ctx_.gs.request("buyEventDiamonds", data);
}

void EventUI::enterFromDiamonds(const JsonValue& message) {
    const std::string text = field::string(message, "message", "");
    if (text == "Insufficient Diamonds") {
        ctx_.gs.showAlert(kInsufficientGems);
        return;
    }
    if (text != "Successfully") return;
    const JsonValue& data = message["data"];
    userAttemptedStr = field::integer(data, "user_attempt", 0);
    // The balances are stored before the signal goes out, so that listeners reading the profile
    // see the new amounts.
    ctx_.gs.session.myProfile.takeBalances(data);
    ctx_.gs.userDataChanged.emit();
    // Markers and buttons are both drawn from the new attempt count, so a successful purchase can
    // bring back the battle button without asking for the event again.
    resetLosses(userAttemptedStr);
    enableDisableButtons();
}

// The reply carries no data, so the gift is the one the counter points at: with 2 collected, cell
// 2 is marked and the counter becomes 3. The cell must be marked before the increment. Removing
// the pop-up is left to destroyLargePopup, which has its own link.
void EventUI::collectReward() {
    const auto index = eventCollectedRewardIndexStr;
    if (index >= 0 && static_cast<std::size_t>(index) < eventGiftUIs.size())
        eventGiftUIs[static_cast<std::size_t>(index)]->updateStatus();
    else engine::log::warn(kTag, "a collected reward beyond the ladder (" + std::to_string(index) + ")");
    ++eventCollectedRewardIndexStr;
}

void EventUI::onButton(const std::string& id) {
    ctx_.gs.playSound(GS::kClipClick);
    if (id == "free-enter-event") {
        // Free entry is only recorded in the local settings, with no request sent; redrawing the
        // buttons then reads it back and replaces the free button.
        ctx_.gs.services().settings.setInt(kEventStatusKey, 1);
        enableDisableButtons();
    } else if (id == "enter-event") {
        enterInEvent();
    } else if (id == "enter-again-event") {
        enterAgainInEvent();
    }
}
