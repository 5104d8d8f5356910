// The event page: the current event as the server describes it, the one
// button it offers, entering, continuing for gems and collecting a reward.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "core/alert_ui.h"
#include "engine/log.h"
#include "engine/widgets.h"
#include "screens/lobby/event_ui.h"
#include "support/open_popup.h"
#include "tables_fixture.h"

namespace {

using namespace std::chrono;

// The newest gift pop-up below `root` that is not destroyed.
EventLargePopupUI* giftPopup(const engine::Node& root) {
    // Walks the tree depth first and lets later finds replace earlier ones, so the last match in
    // child order wins. That is the newest as long as new nodes are added at the end.
    EventLargePopupUI* found = nullptr;
    for (const auto& child : root.children()) {
        // A destroyed node can still be among its parent's children, so it is skipped together
        // with all that hangs below it.
        if (child->isDestroyed()) continue;
        if (auto* p = dynamic_cast<EventLargePopupUI*>(child.get())) found = p;
        if (EventLargePopupUI* below = giftPopup(*child)) found = below;
    }
    return found;
}

// The default event ends on 26 December at 10:05 UTC, which is one day and five minutes after this
// moment.
const sys_seconds kNow = sys_days{year{2026} / 12 / 25} + hours{10};

// Drives the event page as the server would: messages go in through the game's routing, and the
// tests then read the widgets and what the sender recorded.
struct Event : TablesFixture {
    Event() {
        // The page asks this function for the time, so the "Ends in" texts do not depend on the
        // day the tests run.
        page()->now = [] { return kNow; };
    }
    EventUI* page() { return lobby->eventUI; }
    void route(const std::string& json) {
        auto message = JsonValue::parse(json);
        // A failed ASSERT leaves just this helper, not the calling test. It still marks the test
        // as failed and keeps a null message from being dereferenced.
        ASSERT_TRUE(message) << json;
        gs().routeMessage(*message);
    }
    // A running event; `fields` replaces or adds keys of the event object.
    void event(const std::string& fields = "", const std::string& message = "Successfully") {
        std::string data = R"({"event_id":"e1","event_name":"Diwali Dash","end_hours":"2026-12-26T10:05:00Z",)"
                           R"("event_level":0,"user_attempt":0,"event_attempt":3,"diamonds":20,"event_collect_reward":0,)"
                           R"("event_gifts":[{"level":1,"chips":500},{"level":2,"diamonds":5},{"level":3,"chips":1000,"diamonds":10}])";
        // The new fields go in front and substr(1) drops the old opening brace. With
        // "user_attempt":3 the object holds that key twice, first 3 and later 0, and the parser
        // keeps the 3.
        if (!fields.empty()) data = "{" + fields + "," + data.substr(1);  // first key wins
        // data has no closing brace of its own; the two braces added here close first the event
        // object and then the message.
        route(R"({"en":"getCurrentEvent","message":")" + message + R"(","data":)" + data + "}}");
    }
    // The one button shown, with its text ("" when none).
    std::string button() {
        std::string out;
        // The texts of all visible buttons are joined, so two buttons showing at once give a
        // string that equals no expected value.
        for (engine::Button* b : {page()->freeEventButton, page()->battleButton, page()->entryButton})
            if (b->activeSelf()) out += b->name() + ":" + b->find<engine::Label>("label")->text();
        return out;
    }
    // Looks just below the page's own pop-up parent, where a due reward is placed.
    EventLargePopupUI* rewardPopup() { return giftPopup(*page()->largePopupTransform); }
    std::string alert() {
        AlertUI* a = openPopup<AlertUI>(screens);
        // With no alert open this gives "", so a comparison with the expected text fails instead
        // of crashing.
        return a ? a->msg->text() : "";
    }
};

}  // namespace

// Opening "LPlayUI" sends nothing, while each opening of "DashboardUI" sends a request, even when
// that screen is opened twice in a row.
TEST(EventPage, TheLobbyAsksForTheEventEachTimeItOpens) {
    Event e;
    e.gs().openScreen("LPlayUI");
    e.gs().openScreen("DashboardUI");
    e.gs().openScreen("DashboardUI");
    EXPECT_EQ(e.sender.codes(), (std::vector<std::string>{"getCurrentEvent", "getCurrentEvent"}));
    EXPECT_EQ(e.sender.sent[0]["data"].dump(), "{}");
}

// "Successfully" and "Attempt Finished" both show the event, "Event Not Available" shows the other
// panel, and an unknown message hides both.
TEST(EventPage, TheReplysMessageDecidesWhichPanelShows) {
    Event e;
    e.event("", "Event Not Available");
    EXPECT_TRUE(e.page()->eventNotAvailableGO->activeSelf());
    EXPECT_FALSE(e.page()->eventAvailableGO->activeSelf());
    e.event("", "Something else");
    EXPECT_FALSE(e.page()->eventNotAvailableGO->activeSelf());
    EXPECT_FALSE(e.page()->eventAvailableGO->activeSelf());
    e.event("", "Attempt Finished");
    EXPECT_TRUE(e.page()->eventAvailableGO->activeSelf());
    EXPECT_EQ(e.page()->eventName->text(), "Diwali Dash");
    // 24 hours and 5 minutes are left: one day, no full hours, five minutes. The hours are zero
    // and are left out.
    EXPECT_EQ(e.page()->eventEndDate->text(), "Ends in: 1d:5m");
    EXPECT_EQ(e.page()->eventWinIndex->text(), "0");
    EXPECT_EQ(e.page()->eventGiftUIs.size(), 3u);
    // An event without its gift list is not shown; the page keeps nothing half-read from it.
    e.route(R"({"en":"getCurrentEvent","message":"Successfully","data":{"event_id":"e9"}})");
    // The panel is hidden, yet the ID stays "e1": the gift list has to be checked before anything
    // of "e9" is stored.
    EXPECT_FALSE(e.page()->eventAvailableGO->activeSelf());
    EXPECT_EQ(e.page()->eventID, "e1");
}

TEST(EventPage, TimeLeftShowsOnlyTheComponentsAboveZero) {
    // Days and hours bring their own colon, so exactly two hours reads "2h:" with nothing after
    // it. Seconds are dropped: 2:30:59.250 gives "2h:30m". The end with +05:30 is 10:00 UTC, which
    // is now, so no time is left. A text that is no date, or a day that does not exist such as 30
    // February, also leaves the bare "Ends in: ".
    struct Case {
        const char* end;
        const char* text;
    } cases[] = {
        {"2026-12-26T10:05:00Z", "Ends in: 1d:5m"},
        {"2026-12-25T12:00:00Z", "Ends in: 2h:"},
        {"2026-12-25T12:30:59.250Z", "Ends in: 2h:30m"},
        {"2026-12-27 13:07", "Ends in: 2d:3h:7m"},       // no zone: UTC
        {"2026-12-25T15:30:00+05:30", "Ends in: "},       // 10:00 UTC: now
        {"2026-12-25T09:00:00Z", "Ends in: "},            // over
        {"2026-12-25T10:00:30Z", "Ends in: "},            // under a minute
        {"tomorrow", "Ends in: "},
        {"2026-02-30T00:00:00Z", "Ends in: "},
        {"", "Ends in: "},
    };
    for (const auto& c : cases) {
        Event e;
        e.event(std::string(R"("end_hours":")") + c.end + "\"");
        EXPECT_EQ(e.page()->eventEndDate->text(), c.text) << c.end;
    }
}

TEST(EventPage, ExactlyOneButtonShowsByTheAttemptsAndTheFreeEntry) {
    // The default event allows 3 attempts and asks 20 gems. Below 3 used attempts the battle
    // shows; at 3 or more the paid continue does. An attempt count of -1 offers the free entry
    // unless the settings say it was used. With all 3 gifts collected no button is left.
    struct Case {
        const char* fields;
        bool freeEntryUsed;
        const char* shown;
    } cases[] = {
        {R"("user_attempt":0)", false, "battle:Battle"},
        {R"("user_attempt":2)", false, "battle:Battle"},
        {R"("user_attempt":3)", false, "continue:Continue\n20 <sprite=2>"},
        {R"("user_attempt":4)", true, "continue:Continue\n20 <sprite=2>"},
        {R"("user_attempt":-1)", false, "free:Free\nEntry"},
        {R"("user_attempt":-1)", true, "battle:Battle"},
        {R"("user_attempt":0,"event_level":3,"event_collect_reward":3)", false, ""},  // the ladder is finished
    };
    for (const auto& c : cases) {
        Event e;
        // The setting is stored before the reply arrives, because the button is chosen while the
        // reply is handled.
        if (c.freeEntryUsed) e.gs().services().settings.setInt(EventUI::kEventStatusKey, 1);
        e.event(c.fields);
        EXPECT_EQ(e.button(), c.shown) << c.fields;
    }
}

TEST(EventPage, FreeEntryIsStoredAndRevealsTheBattleWhichSendsTheEntry) {
    Event e;
    e.event(R"("user_attempt":-1)");
    ASSERT_TRUE(e.page()->freeEventButton->performClick());
    // The default of -1 tells a value that was never stored from the expected 1.
    EXPECT_EQ(e.gs().services().settings.getInt(EventUI::kEventStatusKey, -1), 1);
    EXPECT_EQ(e.button(), "battle:Battle");
    EXPECT_TRUE(e.sender.sent.empty());  // the free entry is local
    ASSERT_TRUE(e.page()->battleButton->performClick());
    ASSERT_EQ(e.sender.payloads("enterInEvent").size(), 1u);
    // The entry names the event by the ID kept from the last reply.
    EXPECT_EQ(e.sender.payloads("enterInEvent")[0].dump(), R"({"event_id":"e1"})");
    EXPECT_TRUE(e.preloader->isShowing());
}

TEST(EventPage, ADueRewardIsOfferedOnceAndBlocksTheEntryUntilCollectedOnce) {
    Event e;
    e.gs().session.myProfile.chips = 100;
    e.gs().session.myProfile.diamonds = 7;
    // Level 2 is reached and one reward collected, so the second gift is due: index 1 in the
    // ladder, which pays 5 gems.
    e.event(R"("event_level":2,"event_collect_reward":1)");
    EventLargePopupUI* popup = e.rewardPopup();
    ASSERT_TRUE(popup);
    EXPECT_EQ(popup->largePopupType, LargePopupType::REWARD);
    EXPECT_EQ(popup->winText->text(), "Collect at 2 wins");
    EXPECT_EQ(popup->rewardText->text(), "5 <sprite=2>");
    EXPECT_EQ(popup->rewardImage->sprite(), "icons/gem");

    // Another reply for the same state adds no second pop-up.
    e.event(R"("event_level":2,"event_collect_reward":1)");
    int rewardPopups = 0;
    // Destroyed children are left out, since they can linger in the list.
    for (const auto& child : e.page()->largePopupTransform->children()) rewardPopups += !child->isDestroyed();
    EXPECT_EQ(rewardPopups, 1);

    // The battle does nothing while the reward waits.
    ASSERT_TRUE(e.page()->battleButton->performClick());
    EXPECT_TRUE(e.sender.payloads("enterInEvent").empty());

    // Collect: one request for two presses, and the close control collects as well.
    ASSERT_TRUE(popup->collectButton->performClick());
    // After the first press both controls refuse, so a quick double tap cannot ask for the same
    // reward twice.
    EXPECT_FALSE(popup->collectButton->performClick());
    EXPECT_FALSE(popup->closeButton->performClick());
    EXPECT_EQ(e.sender.payloads("eventCollectReward").size(), 1u);
    EXPECT_EQ(e.sender.payloads("eventCollectReward")[0].dump(), "{}");

    // gifts_diamonds is the amount won and diamonds the new balance. The profile had 7 gems and
    // the reply says 12, which must be taken over as it stands and not added to the 7.
    e.route(R"({"en":"eventCollectReward","data":{"gifts_chips":0,"gifts_diamonds":5,"diamonds":12}})");
    EXPECT_TRUE(popup->isDestroyed());
    EXPECT_EQ(e.toasts().back(), "5 gems added successfully");
    EXPECT_EQ(e.gs().session.myProfile.diamonds, 12);
    EXPECT_EQ(e.gs().session.myProfile.chips, 100);  // a balance the reply lacks is kept
    // The gift just paid is marked and can no longer be pressed. The collected count goes from 1
    // to 2, and with the level also at 2 nothing more is due.
    EXPECT_EQ(e.page()->eventGiftUIs[1]->giftStatus, GiftStatus::COMPLETE);
    EXPECT_FALSE(e.page()->eventGiftUIs[1]->smallPopupImg->usable());
    EXPECT_EQ(e.page()->eventCollectedRewardIndexStr, 2);

    // Nothing waits now: the battle sends the entry.
    ASSERT_TRUE(e.page()->battleButton->performClick());
    EXPECT_EQ(e.sender.payloads("enterInEvent").size(), 1u);
}

TEST(EventPage, GiftsShowWhatTheyPayAndCollectedOnesDoNotOpen) {
    Event e;
    // Level and collected count are equal here, so no reward pop-up opens by itself and the ones
    // found below come from pressing a gift.
    e.event(R"("event_level":1,"event_collect_reward":1)");
    const auto& gifts = e.page()->eventGiftUIs;
    ASSERT_EQ(gifts.size(), 3u);
    EXPECT_EQ(gifts[0]->giftStatus, GiftStatus::COMPLETE);
    EXPECT_EQ(gifts[1]->giftStatus, GiftStatus::GEMS);
    EXPECT_EQ(gifts[1]->smallPopupRewardImg->sprite(), "icons/gem");
    // A gift that pays both kinds has its own status, but there is room for one picture, and the
    // coin is the one shown.
    EXPECT_EQ(gifts[2]->giftStatus, GiftStatus::COINS_GEMS);
    EXPECT_EQ(gifts[2]->smallPopupRewardImg->sprite(), "icons/coin");
    EXPECT_FALSE(gifts[0]->smallPopupImg->performClick());

    ASSERT_TRUE(gifts[1]->smallPopupImg->performClick());
    // The search starts at the root of the screens, so the pop-up is found wherever it was
    // attached.
    auto* info = giftPopup(e.screens);
    ASSERT_TRUE(info);
    EXPECT_EQ(info->largePopupType, LargePopupType::SHOW);
    EXPECT_EQ(info->winText->text(), "Collect at 2 wins");
    EXPECT_EQ(info->rewardText->text(), "5 <sprite=2>");
    EXPECT_EQ(info->rewardImage->sprite(), "icons/gem");
    // A pop-up of type SHOW only informs: it has no collect button, and closing it destroys it at
    // once. Closing a REWARD pop-up sends the collect request instead.
    EXPECT_FALSE(info->collectButton->activeSelf());
    ASSERT_TRUE(info->closeButton->performClick());
    EXPECT_TRUE(info->isDestroyed());

    // A gift of both shows both amounts, each with its icon.
    ASSERT_TRUE(gifts[2]->smallPopupImg->performClick());
    info = giftPopup(e.screens);
    ASSERT_TRUE(info);
    // Chips are shortened, so 1000 reads "1K", and chips come before gems.
    EXPECT_EQ(info->rewardText->text(), "1K <sprite=1>  10 <sprite=2>");
    EXPECT_EQ(info->rewardImage->sprite(), "icons/coin");
    // Looking at gifts sends nothing to the server, not even on closing.
    EXPECT_TRUE(e.sender.sent.empty());
}

TEST(EventPage, TheLadderIsRebuiltForAnotherEventOnly) {
    Event e;
    e.event();
    // The address is kept to show later that the same widget is still there. Equal contents would
    // not prove that the ladder was left alone.
    const EventGiftUI* first = e.page()->eventGiftUIs[0];
    // The same event with other gifts keeps its ladder.
    e.route(R"({"en":"getCurrentEvent","message":"Successfully","data":{"event_id":"e1","event_level":0,)"
            R"("event_gifts":[{"level":1,"chips":1}]}})");
    ASSERT_EQ(e.page()->eventGiftUIs.size(), 3u);
    EXPECT_EQ(e.page()->eventGiftUIs[0], first);
    // Another event brings its own.
    e.route(R"({"en":"getCurrentEvent","message":"Successfully","data":{"event_id":"e2","event_level":0,)"
            R"("event_gifts":[{"level":1,"diamonds":3},{"level":2,"chips":9}]}})");
    // The tree gets a turn to drop the old ladder's nodes before childCount() is read. Otherwise
    // the three old gifts could still be counted beside the two new ones.
    e.advance(0);
    ASSERT_EQ(e.page()->eventGiftUIs.size(), 2u);
    EXPECT_EQ(e.page()->eventGiftUIs[0]->giftStatus, GiftStatus::GEMS);
    EXPECT_EQ(e.page()->eventGiftTransform->childCount(), 2u);
}

// The gem balance is compared with the event's price of 20 before anything is sent. The server's
// answer can still refuse, so both ways to the alert are tried.
TEST(EventPage, ContinuingForGemsIsCheckedHereAndByTheServer) {
    Event e;
    // One gem short of the price, to test the edge: 19 is refused without a request, while exactly
    // 20 below goes through.
    e.gs().session.myProfile.diamonds = 19;
    e.event(R"("user_attempt":3)");
    ASSERT_TRUE(e.page()->entryButton->performClick());
    EXPECT_EQ(e.alert(), "Insufficient gems.");
    EXPECT_TRUE(e.sender.payloads("buyEventDiamonds").empty());
    e.advance(1);

    e.gs().session.myProfile.diamonds = 20;
    ASSERT_TRUE(e.page()->entryButton->performClick());
    ASSERT_EQ(e.sender.payloads("buyEventDiamonds").size(), 1u);
    EXPECT_EQ(e.sender.payloads("buyEventDiamonds")[0].dump(), R"({"event_id":"e1"})");

    e.route(R"({"en":"buyEventDiamonds","message":"Insufficient Diamonds","data":{}})");
    EXPECT_EQ(e.alert(), "Insufficient gems.");
    // A refusal must not touch the balance. No gems are taken when the request is sent, so there
    // is nothing to give back.
    EXPECT_EQ(e.gs().session.myProfile.diamonds, 20);

    // The success reply carries the new balance and the attempts set back to 0. The profile, the
    // lobby's gem label, the button and the loss markers must all follow from this one message.
    e.route(R"({"en":"buyEventDiamonds","message":"Successfully","data":{"user_attempt":0,"diamonds":0}})");
    EXPECT_EQ(e.gs().session.myProfile.diamonds, 0);
    EXPECT_EQ(e.lobby->usergemTxt->text(), "0 <sprite=2>");
    EXPECT_EQ(e.button(), "battle:Battle");
    for (engine::Node* marker : e.page()->lossesGO) EXPECT_FALSE(marker->activeSelf());
}

TEST(EventPage, LossMarkersCountTheAttemptsUsed) {
    // None, some and more than there are markers. The last value checks that a large count from
    // the server lights the markers there are and does not run past the end of the list.
    for (int used : {0, 2, 9}) {
        Event e;
        e.event(R"("user_attempt":)" + std::to_string(used));
        int shown = 0;
        // activeSelf() is a bool and adds 0 or 1.
        for (engine::Node* marker : e.page()->lossesGO) shown += marker->activeSelf();
        EXPECT_EQ(shown, std::min<int>(used, static_cast<int>(e.page()->lossesGO.size()))) << used;
    }
}

TEST(EventPage, AnEventThatDoesNotAddUpChangesNothingBeyondALogLine) {
    Event e;
    // The capture has to exist before the first message, since the lines it looks for are logged
    // while the messages are handled.
    engine::log::Capture log;
    // More gifts collected than the ladder has, and a level beyond it: nothing to offer.
    e.event(R"("event_level":9,"event_collect_reward":7)");
    EXPECT_FALSE(e.rewardPopup());
    // Seven gifts count as collected, so the next one would have index 7, but the ladder ends at
    // index 2. The page has to check the range before it reads the gift.
    EXPECT_TRUE(log.contains("no gift 7 to offer"));
    EXPECT_EQ(e.button(), "");
    // A reward reply with nothing left to mark only moves the count on.
    e.route(R"({"en":"eventCollectReward","data":{"gifts_chips":5}})");
    // The collected count is past the ladder, so there is no gift to mark as complete, and the
    // reply must not index into the list.
    EXPECT_TRUE(log.contains("a collected reward beyond the ladder"));
    // Gifts that are not objects read as empty gifts; text where numbers belong reads as 0.
    e.route(R"({"en":"getCurrentEvent","message":"Successfully","data":{"event_id":"odd","event_level":"x",)"
            R"("user_attempt":"many","event_gifts":["a",7,null]}})");
    // The three odd entries still make three gifts, so the positions in the ladder stay in step
    // with the server's list.
    ASSERT_EQ(e.page()->eventGiftUIs.size(), 3u);
    EXPECT_EQ(e.page()->currentEventLevelStr, 0);
    EXPECT_EQ(e.page()->eventWinIndex->text(), "0");
    // "many" reads as 0, and the attempt limit and the price are absent and read as 0 too. Zero
    // used of zero allowed counts as used up, hence the continue button with a price of 0.
    EXPECT_EQ(e.button(), "continue:Continue\n0 <sprite=2>");
    EXPECT_TRUE(e.sender.sent.empty());
}
