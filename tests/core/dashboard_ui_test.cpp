// The lobby: showing and hiding by screen name, the profile header, the
// buttons, and the lobby state the message routers hand over.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "screen_openers.h"
#include "core/alert_ui.h"
#include "engine/input.h"
#include "engine/log.h"
#include "engine/nested_scroll_view.h"
#include "engine/scroll_snap.h"
#include "engine/widgets.h"
#include "gs_fixture.h"
#include "screens/lobby/dashboard_ui.h"
#include "screens/tables/online_table_selection.h"

namespace {

// Malformed text is recorded as a failure and an empty JsonValue comes back, so the calling test
// carries on to its other checks. EXPECT is needed here because gtest's ASSERT macros return
// without a value and would not compile in a function that returns one.
JsonValue parse(const std::string& text) {
    auto v = JsonValue::parse(text);
    EXPECT_TRUE(v) << text;
    return v ? *v : JsonValue();
}

// One request as the tests compare it: the "en" and "data" parts of the message, copied when it
// was sent.
struct Sent {
    std::string en;
    JsonValue data;
    std::size_t soundsBefore;  // sounds played before the request left
};

// Stands in for the connection and records requests instead of sending them. The audio pointer
// must be set before the first request, because sendRequest reads through it to note how many
// sounds had already played. That count lets a test prove the click came before the request.
struct Sender : RequestSender {
    const engine::NullAudio* audio = nullptr;
    std::vector<Sent> sent;
    void sendRequest(const JsonValue& message) override {
        sent.push_back({message["en"].text(), message["data"], audio->played().size()});
    }
};

// A lobby built on the shared fixture, with its own parent node for screens and alerts. The node
// tree owns the DashboardUI; `ui` is a plain pointer into that tree and must not be used once the
// lobby has been destroyed. Building it does not open it: a test that needs the visible lobby
// calls openScreen("DashboardUI") itself.
struct Lobby {
    GSFixture f;
    Sender sender;
    engine::Node screens{"screens"};
    std::unique_ptr<ScreenContext> ctx;
    DashboardUI* ui = nullptr;

    Lobby() {
        GS& gs = f.make();
        sender.audio = &f.audio;
        gs.requestSender = &sender;
        // Alerts become children of the same node as the lobby, which is why tests can find a new
        // alert as the last child of `screens`.
        gs.alertParent = &screens;
        screens.setSize({engine::kLogicalWidth, engine::kLogicalHeight});
        ctx = std::make_unique<ScreenContext>(
            ScreenContext{f.runtime, gs, f.browser, f.http, f.toast, nullptr, screens});
        wireOpeners(*ctx);
        ui = static_cast<DashboardUI*>(screens.addChild(std::make_unique<DashboardUI>(*ctx)));
    }
    // Members are destroyed in reverse order, so `ctx` would go before `screens`. Taking the
    // children down in the body removes the lobby while its context, sender and fixture still
    // exist.
    ~Lobby() {
        screens.destroyChildren();
        engine::Node::collectGarbage();
    }
    GS& gs() { return *f.gs; }
    engine::Node& node(const std::string& path) {
        engine::Node* n = ui->find(path);
        EXPECT_TRUE(n) << path;
        return *n;
    }
    // Keeps the order of the list and gives "" for an offer that came without an id, so such
    // offers still count in a comparison.
    std::vector<std::string> ids(const std::vector<TableDetail>& list) {
        std::vector<std::string> out;
        for (const auto& t : list) out.push_back(t._id);
        return out;
    }
    // Reads the lobby's own list, in order. The core keeps a separate one in `friendsList`, which
    // tests check on their own.
    std::vector<std::string> friendIds() {
        std::vector<std::string> out;
        for (const auto& r : ui->friendsListingJSON) out.push_back(r["playerId"].text());
        return out;
    }
};

}  // namespace

// ---------------------------------------------------------------- showing and hiding

TEST(DashboardOpen, ShowsOnItsOwnNameAndHidesOnEveryOtherName) {
    Lobby l;
    ASSERT_TRUE(l.ui->loaded());
    EXPECT_FALSE(l.ui->isShown());  // hidden until opened by name
    EXPECT_EQ(l.gs().screenOpened.count(l.ui), 1u);
    EXPECT_EQ(l.gs().userDataChanged.count(l.ui), 1u);

    engine::Input input(l.screens);
    // The hit test starts at the common parent, so it sees what a real touch would reach. The
    // button's screen position is taken once, while the lobby is still hidden, and reused after it
    // is opened and closed.
    const engine::Vec2 play = engine::worldToScreen(l.node("scrollSnap/content/dashboard/mainUIObj/playnow").worldPosition());

    // Leaves the pager on the last page, so the check for kHomePage can pass only if opening
    // really moves it back.
    l.ui->scrollSnap->jumpTo(4);
    l.gs().openScreen("DashboardUI");
    EXPECT_EQ(l.ui->alpha(), 1.0f);
    EXPECT_TRUE(l.ui->interactable());
    EXPECT_TRUE(l.ui->blocksInput());
    EXPECT_EQ(l.gs().currentGameState, UIState::Dashboard);
    EXPECT_EQ(l.ui->currentPage(), DashboardUI::kHomePage);  // at once, not animated
    EXPECT_FALSE(l.ui->scrollSnap->gliding());
    ASSERT_TRUE(input.hitTest(play));
    EXPECT_EQ(input.hitTest(play)->name(), "playnow");

    // An unknown name and an empty one hide the lobby just as a real screen's name does. It is
    // opened again at the start of each pass, so every name is tried against a visible lobby.
    for (const char* other : {"LoginUI", "LPlayUI", "NoSuchScreen", ""}) {
        l.gs().openScreen("DashboardUI");
        l.gs().openScreen(other);
        EXPECT_EQ(l.ui->alpha(), 0.0f) << other;
        EXPECT_FALSE(l.ui->interactable()) << other;
        EXPECT_FALSE(l.ui->blocksInput()) << other;
        EXPECT_EQ(input.hitTest(play), nullptr) << other;  // touches go to the screen below
        EXPECT_EQ(l.gs().screenOpened.count(l.ui), 1u) << other;   // stays subscribed
        // Hiding does not reset the state: it keeps the value that opening the lobby gave it.
        EXPECT_EQ(l.gs().currentGameState, UIState::Dashboard) << other;
    }
}

TEST(DashboardOpen, TheStoreDotShowsWhenTheDailyRewardIsDue) {
    Lobby l;
    engine::Node* dot = l.ui->shopNotificationIcon;
    ASSERT_TRUE(dot);
    // With 120 seconds left the dot stays off, and at 0 it comes on. The second openScreen call
    // reaches a lobby that is already open, so the dot is worked out again on every opening and
    // not just when the lobby was hidden before.
    l.gs().dailyRewardTimer = 120;
    l.gs().openScreen("DashboardUI");
    EXPECT_FALSE(dot->activeSelf());
    l.gs().dailyRewardTimer = 0;
    l.gs().openScreen("DashboardUI");
    EXPECT_TRUE(dot->activeSelf());
}

TEST(DashboardOpen, TheDailyRewardButtonFollowsTheCountdownInRealTime) {
    Lobby l;
    l.gs().Activate();
    auto* button = l.ui->rewardBtn;
    ASSERT_TRUE(button);
    ASSERT_TRUE(l.ui->rewardTimerTxt);
    // One second passes before the label is read: 90062 becomes 90061, which is 25 * 3600 + 1 * 60
    // + 1. Hours run past 24 and are not turned into days.
    l.gs().dailyRewardTimer = 90062;
    l.f.runtime.clock.setTimeScale(0);  // real time still runs
    l.f.runtime.frame(1.0);
    EXPECT_EQ(l.ui->rewardTimerTxt->text(), "25h:01m:01s");
    EXPECT_FALSE(button->interactable());
    // 3726 less one second is 3725, or 3600 + 2 * 60 + 5. Each part is padded to two digits.
    l.gs().dailyRewardTimer = 3726;
    l.f.runtime.frame(1.0);
    EXPECT_EQ(l.ui->rewardTimerTxt->text(), "01h:02m:05s");
    // A one-second frame overshoots the half second that is left. The label must then switch to
    // its final text, not show a negative time, and the button opens at the same moment.
    l.gs().dailyRewardTimer = 0.5;
    l.f.runtime.frame(1.0);
    l.f.runtime.frame(1.0);
    EXPECT_EQ(l.ui->rewardTimerTxt->text(), "Collect!");
    EXPECT_TRUE(button->interactable());
}

TEST(DashboardOpen, GoingAwayUnsubscribesAndUnlinks) {
    Lobby l;
    // The links are in place as soon as the lobby is built, before it is ever opened, so router
    // messages can reach a hidden lobby.
    EXPECT_TRUE(l.gs().links.removeFriend);
    // The subscriptions are keyed by the lobby's address. One left behind would be called with a
    // dangling pointer by the two emits at the end of this test.
    l.ui->destroy();
    engine::Node::collectGarbage();
    EXPECT_EQ(l.gs().screenOpened.size(), 0u);
    EXPECT_EQ(l.gs().userDataChanged.size(), 0u);
    EXPECT_FALSE(l.gs().links.updateFriendsListing);
    l.gs().openScreen("DashboardUI");  // nobody left to answer: nothing happens
    l.gs().userDataChanged.emit();
}

// ---------------------------------------------------------------- profile header

TEST(DashboardHeader, ShowsTheSignedInPlayer) {
    Lobby l;
    auto& p = l.gs().session.myProfile;
    p.userName = "Asha";
    p.chips = 12345;
    p.diamonds = 250;
    p.level = 0;
    p.experience = 350;
    p.nextExperience = 1000;
    l.gs().userDataChanged.emit();
    EXPECT_EQ(l.ui->userNameTxt->text(), "Asha");
    // 12345 is 12.345 thousands, shown with two decimals as 12.34. The sprite tag after the number
    // is markup that the label turns into an icon.
    EXPECT_EQ(l.ui->usercoinTxt->text(), "12.34K <sprite=1>");
    EXPECT_EQ(l.ui->usergemTxt->text(), "250 <sprite=2>");
    EXPECT_EQ(l.ui->levelText->text(), "1");  // the server counts from 0
    EXPECT_EQ(l.ui->expText->text(), "350/1000");
    // The slider runs on the raw experience values, with the goal as its maximum, so no fraction
    // has to be computed: 350 of 1000.
    EXPECT_EQ(l.ui->expSlider->maxValue(), 1000.0f);
    EXPECT_EQ(l.ui->expSlider->value(), 350.0f);
    EXPECT_FALSE(l.ui->expSlider->interactableInHierarchy());  // a progress bar, not a control
}

TEST(DashboardHeader, FollowsEveryChangeOfTheUsersData) {
    Lobby l;
    struct Case {
        double chips, diamonds;
        std::int32_t level;
        std::string coins, gems, levelText;
    };
    // Amounts get at most two decimals and lose trailing zeros, so 1005 is 1.005 thousands and
    // reads "1K". The unit is chosen before rounding: 999999 is still counted in thousands and
    // rounds up to "1000K", not "1M". The highest 32-bit level checks that adding 1 for display is
    // done in a wider type, since 2147483647 + 1 would overflow std::int32_t.
    const std::vector<Case> cases = {
        {0, 0, 0, "0 <sprite=1>", "0 <sprite=2>", "1"},
        {1500, 1005, 4, "1.5K <sprite=1>", "1K <sprite=2>", "5"},
        {999999, 2500000000, 9, "1000K <sprite=1>", "2.5B <sprite=2>", "10"},
        {1234567, 0.5, 2147483647, "1.23M <sprite=1>", "0.5 <sprite=2>", "2147483648"},
    };
    for (const auto& c : cases) {
        l.gs().session.myProfile.chips = c.chips;
        l.gs().session.myProfile.diamonds = c.diamonds;
        l.gs().session.myProfile.level = c.level;
        // Changing the profile alone does not redraw the header; the labels are read after this
        // signal.
        l.gs().userDataChanged.emit();
        EXPECT_EQ(l.ui->usercoinTxt->text(), c.coins);
        EXPECT_EQ(l.ui->usergemTxt->text(), c.gems);
        EXPECT_EQ(l.ui->levelText->text(), c.levelText);
    }
}

TEST(DashboardHeader, ANameIsShownAsTypedNotAsMarkup) {
    Lobby l;
    l.gs().session.myProfile.userName = "<size=200>Big</size>";
    l.gs().userDataChanged.emit();
    EXPECT_EQ(l.ui->userNameTxt->text(), "<size=200>Big</size>");
    // Comparing the text is not enough, because the label holds the same string whether or not it
    // interprets tags. Rich text has to be off as well for the tags to appear as typed.
    EXPECT_FALSE(l.ui->userNameTxt->style().rich);
}

TEST(DashboardHeader, UpdateLevelAndExpTakesTheGoalFromTheLevelTable) {
    Lobby l;
    // The third entry has a level but no goal, which is a different case from a level that has no
    // entry at all.
    l.gs().levelRewardListing = {parse(R"({"level":0,"endExp":100})"), parse(R"({"level":1,"endExp":250})"),
                                 parse(R"({"level":2})")};
    auto& p = l.gs().session.myProfile;
    p.experience = 40;

    p.level = 1;
    // showLevel writes the goal it finds back into the profile and then redraws. At level 1 the
    // goal becomes 250, so 40 experience reads "40/250".
    l.ui->showLevel();
    EXPECT_EQ(p.nextExperience, 250);
    EXPECT_EQ(l.ui->expText->text(), "40/250");
    EXPECT_EQ(l.ui->levelText->text(), "2");

    p.level = 2;  // an entry without "endExp" reads 0
    l.ui->showLevel();
    EXPECT_EQ(p.nextExperience, 0);

    engine::log::Capture log;
    // The previous step left the goal at 0. A distinct value makes it visible that a level without
    // an entry leaves the goal alone, where an entry without "endExp" sets it to 0. Both a level
    // past the end and a negative one are tried.
    p.nextExperience = 500;
    for (std::int32_t level : {3, -1}) {  // no entry: the goal stays
        p.level = level;
        l.ui->showLevel();
        EXPECT_EQ(p.nextExperience, 500);
    }
    EXPECT_TRUE(log.contains("no entry for level 3"));
}

// ---------------------------------------------------------------- buttons

TEST(DashboardClicks, EveryButtonPlaysTheClickFirstThenActs) {
    Lobby l;
    l.gs().session.myProfile.playerId = "dev-42";
    l.gs().config.storeUrl = "http://127.0.0.1:9/store";
    l.gs().openScreen("DashboardUI");
    l.sender.sent.clear();  // the current event, asked for whenever the lobby opens

    l.ui->onButton("viewProfileLocal");
    l.ui->onButton("dailyReward");
    // ASSERT, because the indexing below would run past the end if a request were missing.
    ASSERT_EQ(l.sender.sent.size(), 2u);
    EXPECT_EQ(l.sender.sent[0].en, "viewProfile");
    EXPECT_EQ(l.sender.sent[0].data.dump(), R"({"playerId":"dev-42"})");
    // One sound had played when the first request left and two when the second did, so in both
    // cases the click came first. It also shows that opening the lobby plays no sound.
    EXPECT_EQ(l.sender.sent[0].soundsBefore, 1u);
    EXPECT_EQ(l.sender.sent[1].en, "dailyRewards");
    EXPECT_EQ(l.sender.sent[1].data.dump(), "{}");
    EXPECT_EQ(l.sender.sent[1].soundsBefore, 2u);

    l.ui->onButton("rate");
    // The address comes from the configuration and goes to the browser. No request is sent for it,
    // which the total of three below confirms.
    EXPECT_EQ(l.f.browser.opened(), std::vector<std::string>{"http://127.0.0.1:9/store"});

    l.ui->requestAvatar();
    EXPECT_EQ(l.sender.sent.back().en, "updateAvatar");
    EXPECT_EQ(l.sender.sent.back().data.dump(), R"({"avatar":1})");

    const auto before = l.f.audio.played().size();
    // Ids that lead to no request, including unknown and empty ones, still play the click once
    // each and leave the request count unchanged.
    for (const char* nothing : {"profile", "unknown-id", ""}) l.ui->onButton(nothing);
    EXPECT_EQ(l.f.audio.played().size(), before + 3);
    EXPECT_EQ(l.sender.sent.size(), 3u);
    for (int id : l.f.audio.played()) EXPECT_EQ(id, GS::kClipClick);
}

TEST(DashboardClicks, ButtonsReachTheScreenThroughTheirActions) {
    Lobby l;
    l.gs().openScreen("DashboardUI");
    l.sender.sent.clear();  // the current event, asked for whenever the lobby opens
    auto* daily = l.ui->find<engine::Button>("scrollSnap/content/dashboard/mainUIObj/tiles/daily");
    ASSERT_TRUE(daily);
    // Goes through the widget itself, not onButton, so it also proves that the button in the tree
    // is bound to the right id.
    EXPECT_TRUE(daily->performClick());
    ASSERT_EQ(l.sender.sent.size(), 1u);
    EXPECT_EQ(l.sender.sent[0].en, "dailyRewards");
    // The video button stays off while there is no video to show.
    l.f.runtime.advance(0.1);
    EXPECT_FALSE(l.ui->adsBtn->usable());
}

TEST(DashboardClicks, TabsMoveToTheirPageOnlyWhenItIsNotShown) {
    Lobby l;
    l.gs().openScreen("DashboardUI");
    struct Case {
        const char* id;
        int page;
    };
    // The lobby starts on page 2, and each id in this order names a page other than the one
    // showing, so every press has to start a glide. The last one returns to page 2, which the
    // repeated "dashboard" press after the loop relies on.
    for (const Case c : {Case{"social", 3}, Case{"event", 4}, Case{"personalise", 1}, Case{"dashboard", 2}}) {
        l.ui->onButton(c.id);
        // The page number changes at the press, while the strip is still moving. Code that reads
        // currentPage() gets the destination, not the page under the finger.
        EXPECT_EQ(l.ui->currentPage(), c.page) << c.id;
        EXPECT_TRUE(l.ui->scrollSnap->gliding()) << c.id;
        // Longer than the half-second glide, so tab sizes and icon scales are read after they have
        // settled.
        l.f.runtime.advance(0.6);
        // The bar follows: the chosen tab is wide, its caption shows, its icon is full size.
        for (int i = 0; i < DashboardUI::kPageCount; ++i) {
            const auto& item = l.ui->bottomTabs[static_cast<std::size_t>(i)];
            EXPECT_EQ(item.caption->activeSelf(), i == c.page) << c.id << " " << i;
            EXPECT_EQ(item.icon->localScale().x, i == c.page ? 1.0f : DashboardUI::kDeselectedIconScale);
            EXPECT_EQ(item.button->size().x, i == c.page ? DashboardUI::kSelectedTabWidth : 130.0f);
        }
        // The handle's size does not depend on the page; only its position along the track does.
        EXPECT_EQ(l.ui->scrollbarHandleSize, DashboardUI::kScrollbarHandleSize);
    }
    // The tab of the page already shown: only the click.
    const auto sounds = l.f.audio.played().size();
    l.ui->onButton("dashboard");
    EXPECT_FALSE(l.ui->scrollSnap->gliding());
    EXPECT_EQ(l.f.audio.played().size(), sounds + 1);

    // Brings the dot up first, then shows that visiting the store clears it even though the
    // countdown is still at 0. The next opening of the lobby would show it again.
    l.gs().dailyRewardTimer = 0;
    l.gs().openScreen("DashboardUI");
    ASSERT_TRUE(l.ui->shopNotificationIcon->activeSelf());
    l.ui->onButton("store");
    EXPECT_EQ(l.ui->currentPage(), 0);
    EXPECT_FALSE(l.ui->shopNotificationIcon->activeSelf());
}

TEST(DashboardClicks, DraggingToAPageRestylesTheBar) {
    Lobby l;
    l.gs().openScreen("DashboardUI");
    // jumpTo does not pass through onButton, so the bar has to follow the pager's own page change
    // and not the tab press.
    l.ui->scrollSnap->jumpTo(3);  // what a drag ends in
    EXPECT_TRUE(l.ui->bottomTabs[3].caption->activeSelf());
    EXPECT_FALSE(l.ui->bottomTabs[2].caption->activeSelf());
    l.f.runtime.advance(0.5);
    // The scrollbar handle sits three quarters along its track.
    engine::Node* handle = l.ui->scrollbarSize->find("handle");
    const float track = l.ui->scrollbarSize->size().x;
    EXPECT_NEAR(handle->size().x, track * DashboardUI::kScrollbarHandleSize, 0.01);
    // Positions are centres measured from the middle of the track. The handle's leftmost centre is
    // -track/2 + handle/2 and it can travel track - handle; page 3 of 0 to 4 is 3/4 of that. With
    // a track of 100 and a handle of 20, for example, x is -50 + 10 + 80 * 0.75 = 20.
    EXPECT_NEAR(handle->localPosition().x, -track / 2 + handle->size().x / 2 + (track - handle->size().x) * 0.75f, 0.5);
}

TEST(DashboardPager, ATabGlidesToItsPageInHalfASecond) {
    Lobby l;
    l.gs().openScreen("DashboardUI");
    engine::Node* strip = l.ui->scrollSnap->scrollPanel();
    // Pages lie 720 apart and the strip moves left to show later ones, so its x is -720 times the
    // page: -1440 for page 2 and -2160 for page 3.
    ASSERT_EQ(l.ui->scrollSnap->bttnDistance, 720);
    ASSERT_FLOAT_EQ(strip->localPosition().x, -1440);
    l.ui->onButton("social");
    EXPECT_TRUE(l.ui->bottomTabs[3].caption->activeSelf());  // the bar is told at once
    // After 0.1 s the strip must lie strictly between the two pages, which rules out a jump. The
    // further 0.45 s makes 0.55 s in all, just past the length of the glide.
    l.f.runtime.advance(0.1);
    EXPECT_LT(strip->localPosition().x, -1440);
    EXPECT_GT(strip->localPosition().x, -2160);
    l.f.runtime.advance(0.45);
    EXPECT_FLOAT_EQ(strip->localPosition().x, -2160);
    EXPECT_FALSE(l.ui->scrollSnap->gliding());
}

TEST(DashboardPager, ASwipeMovesOnePageFromAButtonOrFromAPagesList) {
    Lobby l;
    l.gs().openScreen("DashboardUI");
    l.sender.sent.clear();  // the current event, asked for whenever the lobby opens
    engine::Input input(l.screens);
    // Plays a finger moving sideways in five equal steps with a constant drift of 8 in y, as a
    // real swipe is never level. It then waits 0.6 s for the strip to settle, so each case starts
    // from rest.
    auto swipe = [&](engine::Vec2 from, float dx) {
        input.pointerDown(from);
        for (int i = 1; i <= 5; ++i) input.pointerMove(from + engine::Vec2{dx * static_cast<float>(i) / 5.0f, 8});
        input.pointerUp(from + engine::Vec2{dx, 8});
        l.f.runtime.advance(0.6);
    };
    const engine::Vec2 play = engine::worldToScreen(l.node("scrollSnap/content/dashboard/mainUIObj/playnow").worldPosition());
    // Touches here land on the page's vertical list, which has to pass a sideways drag on to the
    // pager. The ASSERT makes sure the point really hits a list, since otherwise these cases would
    // prove nothing about that.
    const engine::Vec2 empty{360, 300};  // nothing but the page's list under it
    ASSERT_TRUE(dynamic_cast<engine::NestedScrollView*>(input.hitTest(empty))) << input.hitTest(empty)->path();
    struct Case {
        engine::Vec2 from;
        float dx;
        int page;
    };
    // Starting on page 2: two swipes to the left reach 3 and 4, a third stays on 4 because there
    // is no page after it, and 200 to the right goes back to 3. The last moves just 60, too little
    // to turn the page, so the strip returns to 3.
    const Case cases[] = {{play, -300, 3}, {empty, -300, 4}, {empty, -300, 4}, {empty, 200, 3}, {play, 60, 3}};
    for (const auto& c : cases) {
        swipe(c.from, c.dx);
        EXPECT_EQ(l.ui->currentPage(), c.page) << c.dx;
        EXPECT_TRUE(l.ui->bottomTabs[static_cast<std::size_t>(c.page)].caption->activeSelf());
        EXPECT_FLOAT_EQ(l.ui->scrollSnap->scrollPanel()->localPosition().x, -720.0f * static_cast<float>(c.page));
    }
    EXPECT_TRUE(l.sender.sent.empty());  // a swipe is no click
}

TEST(DashboardPager, EachPageHasAVerticalListThatKeepsItsVerticalDrags) {
    Lobby l;
    l.gs().openScreen("DashboardUI");
    for (int page = 0; page < DashboardUI::kPageCount; ++page) {
        engine::NestedScrollView* list = l.ui->pageList(page);
        ASSERT_TRUE(list) << page;
        EXPECT_EQ(list->parent(), l.ui->pageNode(page));
        EXPECT_EQ(list->siblingIndex(), 0u);  // under the page's own nodes
        EXPECT_FALSE(list->horizontal());
        EXPECT_TRUE(list->vertical());
    }
    // Page numbers outside 0 to 4 give null, so a caller with an unchecked number must test the
    // result.
    EXPECT_EQ(l.ui->pageList(5), nullptr);
    EXPECT_EQ(l.ui->pageList(-1), nullptr);

    // A page controller fills the store's list with rows taller than the view.
    l.ui->onButton("store");
    l.f.runtime.advance(0.6);
    engine::NestedScrollView* list = l.ui->pageList(0);
    engine::Node* rows = list->content();
    // The rows are centred on their position, so with a height of 2000 and y at -505 their top
    // edge is at -505 + 1000 = 495.
    rows->setSize({720, 2000});
    rows->setLocalPosition({0, -505});  // its top at the list's top
    engine::Input input(l.screens);
    const engine::Vec2 at{360, 300};
    input.pointerDown(at);
    // A drag of 300 up the screen with 10 of sideways drift. Screen y grows downwards and node y
    // upwards, so the rows rise from -505 to -205, while the drift must not move the pager off
    // page 0.
    for (int i = 1; i <= 5; ++i) input.pointerMove(at + engine::Vec2{10, -60.0f * static_cast<float>(i)});
    input.pointerUp(at + engine::Vec2{10, -300});
    l.f.runtime.advance(0.6);
    EXPECT_FLOAT_EQ(rows->localPosition().y, -205);
    EXPECT_EQ(l.ui->currentPage(), 0);
    EXPECT_FLOAT_EQ(l.ui->scrollSnap->scrollPanel()->localPosition().x, 0);
}

TEST(DashboardPager, TheArrowsMoveOnePageWhileTheLobbyIsOnTop) {
    Lobby l;
    // The return value says whether the lobby took the key. A hidden lobby returns false and
    // leaves it to others.
    EXPECT_FALSE(l.ui->onArrowKey(1));  // hidden
    l.gs().openScreen("DashboardUI");
    struct Case {
        int step, page;
    };
    // Starts on page 2 and walks to both ends. At pages 4 and 0 a further step stays put but still
    // returns true: the lobby claims the key even when it has nowhere to go.
    for (const Case c : {Case{1, 3}, Case{1, 4}, Case{1, 4}, Case{-1, 3}, Case{-1, 2}, Case{-1, 1}, Case{-1, 0},
                         Case{-1, 0}}) {
        EXPECT_TRUE(l.ui->onArrowKey(c.step));
        EXPECT_EQ(l.ui->currentPage(), c.page);
        l.f.runtime.advance(0.6);
        EXPECT_FLOAT_EQ(l.ui->scrollSnap->scrollPanel()->localPosition().x, -720.0f * static_cast<float>(c.page));
    }
    // Under the settings pop-up the keys are not the lobby's.
    l.ui->onButton("setting");
    EXPECT_FALSE(l.ui->onArrowKey(1));
    EXPECT_EQ(l.ui->currentPage(), 0);
}

TEST(DashboardClicks, PlayNowAndPlayCloseSwapThePanels) {
    Lobby l;
    l.gs().openScreen("DashboardUI");
    // The two panels exclude each other: at each stage one is active and the other is not, with
    // the main one first after opening.
    EXPECT_TRUE(l.ui->mainUIObj->activeSelf());
    EXPECT_FALSE(l.ui->subUIObj->activeSelf());
    l.ui->onButton("playnow");
    EXPECT_FALSE(l.ui->mainUIObj->activeSelf());
    EXPECT_TRUE(l.ui->subUIObj->activeSelf());
    l.ui->onButton("playclose");
    EXPECT_TRUE(l.ui->mainUIObj->activeSelf());
    EXPECT_FALSE(l.ui->subUIObj->activeSelf());
}

TEST(DashboardClicks, StoppedGamesShowTheStopMessageInsteadOfPlaying) {
    Lobby l;
    l.gs().openScreen("DashboardUI");
    l.sender.sent.clear();  // the current event, asked for whenever the lobby opens
    // This status value is what blocks play; gameStopMsg supplies the text of the alert.
    l.gs().gameStatus = "stop";
    l.gs().gameStopMsg = "Games are paused for an update.";
    engine::log::Capture log;
    for (const char* id : {"playnow", "online", "private"}) {
        // Counted afresh for each button, because the alerts are not closed and pile up under
        // `screens`.
        const auto alerts = l.screens.childCount();
        l.ui->onButton(id);
        ASSERT_EQ(l.screens.childCount(), alerts + 1) << id;
        auto* alert = dynamic_cast<AlertUI*>(l.screens.child(l.screens.childCount() - 1));
        ASSERT_TRUE(alert) << id;
        EXPECT_EQ(alert->msg->text(), "Games are paused for an update.");
    }
    EXPECT_TRUE(l.ui->mainUIObj->activeSelf());  // "playnow" did not act
    // The block comes before the button's own action, so that action leaves no trace in the log
    // either.
    EXPECT_FALSE(log.contains("not available yet"));

    // Other buttons are not blocked.
    const auto alerts = l.screens.childCount();
    l.ui->onButton("dailyReward");
    l.ui->onButton("playclose");
    EXPECT_EQ(l.screens.childCount(), alerts);
    // The one request is from "dailyReward"; "playclose" sends nothing.
    EXPECT_EQ(l.sender.sent.size(), 1u);

    // The status is read at each press, so clearing it lets the same button work at once. The
    // table selection then appears beneath the lobby's own node, where ui->find can reach it.
    l.gs().gameStatus = "";
    l.ui->onButton("online");
    EXPECT_TRUE(l.ui->find("OnlineTableSelection"));
}

TEST(DashboardClicks, ScreensThatDoNotExistYetSayNotAvailable) {
    Lobby l;
    l.gs().openScreen("DashboardUI");
    l.sender.sent.clear();  // the current event, asked for whenever the lobby opens
    engine::log::Capture log;
    l.ui->onButton("videoSeen");
    // Lines are counted, not just searched for, so that a message logged twice fails the test.
    int lines = 0;
    for (const auto& line : log.lines())
        if (line.text.find("not available yet") != std::string::npos) ++lines;
    EXPECT_EQ(lines, 1);
    EXPECT_EQ(l.f.toast.shown(), (std::vector<std::string>(1, "Coming soon!")));  // the player is told too
    EXPECT_TRUE(l.sender.sent.empty());
}

// ---------------------------------------------------------------- public table offers

TEST(DashboardTables, OffersAreSplitBySeatsInTheirOrder) {
    Lobby l;
    // A seat count may arrive as a number or as numeric text, so "3" is accepted, as is the stake
    // "250". Offers with 5 seats, 2.5 seats or no count land in none of the three lists, and
    // entries that are not objects are skipped. The last entry has only a seat count and is still
    // kept, with an empty id and a stake of 0.
    l.gs().tableOffers.replace(parse(R"([
        {"_id":"t2a","ms":2,"tblBootedAmount":500},
        {"_id":"t4a","ms":4,"tblBootedAmount":100},
        {"_id":"t3a","ms":"3","tblBootedAmount":"250"},
        {"_id":"t5","ms":5,"tblBootedAmount":1},
        {"_id":"none","tblBootedAmount":1},
        {"_id":"half","ms":2.5},
        {"_id":"t2b","ms":2,"tblBootedAmount":1500},
        "not an object", 7, null,
        {"ms":4}
    ])"));
    EXPECT_EQ(l.ids(l.gs().tableOffers.offers(2)), (std::vector<std::string>{"t2a", "t2b"}));
    EXPECT_EQ(l.ids(l.gs().tableOffers.offers(3)), (std::vector<std::string>{"t3a"}));
    EXPECT_EQ(l.ids(l.gs().tableOffers.offers(4)), (std::vector<std::string>{"t4a", ""}));
    EXPECT_EQ(l.gs().tableOffers.offers(3)[0].tblBootedAmount, 250);
    EXPECT_EQ(l.gs().tableOffers.offers(2)[1].ms, 2);
    EXPECT_EQ(l.gs().tableOffers.offers(4)[1].tblBootedAmount, 0);
    EXPECT_EQ(l.gs().tableOffers.offers(4)[1].modeType, 4);
    EXPECT_EQ(TableDetail().modeType, 4);
    // The labels show the selected offer of each seat count, which at the start is the first one:
    // 500 from "t2a", not 1500 from "t2b".
    EXPECT_EQ(l.ui->twoTableText->text(), "500 <sprite=1>");
    EXPECT_EQ(l.ui->threeTableText->text(), "250 <sprite=1>");
    EXPECT_EQ(l.ui->fourTableText->text(), "100 <sprite=1>");

    // A new list replaces the old one; a payload that is not a list changes nothing.
    engine::log::Capture log;
    l.gs().tableOffers.replace(parse(R"({"ms":2})"));
    EXPECT_EQ(l.gs().tableOffers.offers(2).size(), 2u);
    EXPECT_TRUE(log.contains("not an array"));
    l.gs().tableOffers.replace(parse(R"([{"_id":"only3","ms":3,"tblBootedAmount":1000}])"));
    EXPECT_TRUE(l.gs().tableOffers.offers(2).empty());
    EXPECT_EQ(l.ids(l.gs().tableOffers.offers(3)), (std::vector<std::string>{"only3"}));
    // A seat count left without offers shows a dash in place of a stake.
    EXPECT_EQ(l.ui->twoTableText->text(), "\u2014");
    EXPECT_EQ(l.ui->threeTableText->text(), "1K <sprite=1>");
}

TEST(DashboardTables, TheStakeArrowsCycleThroughEveryOffer) {
    Lobby l;
    l.gs().tableOffers.replace(parse(R"([
        {"_id":"a","ms":3,"tblBootedAmount":100},{"_id":"b","ms":3,"tblBootedAmount":200},
        {"_id":"c","ms":3,"tblBootedAmount":300},{"_id":"solo","ms":4,"tblBootedAmount":50}])"));
    struct Step {
        bool increase;
        std::int32_t index;
        const char* label;
    };
    // The selection starts at index 0 of three offers. A step down wraps to 2, a step up from
    // there wraps to 0, and the rest run forward through a full round. The label must follow every
    // step.
    for (const Step s : {Step{false, 2, "300 <sprite=1>"}, Step{true, 0, "100 <sprite=1>"}, Step{true, 1, "200 <sprite=1>"},
                         Step{true, 2, "300 <sprite=1>"}, Step{true, 0, "100 <sprite=1>"}}) {
        l.ui->stepStake(3, s.increase);
        EXPECT_EQ(l.gs().tableOffers.index(3), s.index);
        EXPECT_EQ(l.ui->threeTableText->text(), s.label);
    }
    for (bool increase : {true, false}) {  // one offer stays selected
        l.ui->stepStake(4, increase);
        EXPECT_EQ(l.gs().tableOffers.index(4), 0);
    }
    for (bool increase : {true, false}) {  // no offer: nothing to select
        l.ui->stepStake(2, increase);
        EXPECT_EQ(l.gs().tableOffers.index(2), 0);
        EXPECT_EQ(l.ui->twoTableText->text(), "\u2014");
    }
    // Five steps for three seats, two for four seats and two for two seats make 9, so an arrow
    // that changes nothing still plays the click.
    EXPECT_EQ(l.f.audio.played().size(), 9u);  // each arrow plays the click once

    // The arrow buttons reach them too.
    auto* plus = l.ui->find<engine::Button>("scrollSnap/content/dashboard/subUIObj/panel/three/plus");
    ASSERT_TRUE(plus);
    l.gs().openScreen("DashboardUI");
    // The arrows sit in subUIObj, which is inactive until this press. The press also adds the
    // tenth sound and the arrow the eleventh.
    l.ui->onButton("playnow");
    EXPECT_TRUE(plus->performClick());
    EXPECT_EQ(l.gs().tableOffers.index(3), 1);
    EXPECT_EQ(l.f.audio.played().size(), 11u);
}

TEST(DashboardTables, ANewListKeepsTheSelectionWhereItStillNamesAnOffer) {
    Lobby l;
    l.gs().tableOffers.replace(parse(R"([{"_id":"a","ms":2,"tblBootedAmount":1},{"_id":"b","ms":2,"tblBootedAmount":2},
        {"_id":"c","ms":2,"tblBootedAmount":3}])"));
    // The selection is kept as a position, not as an id. Index 1 named "b" and names "y" once the
    // new list is in, although no id is shared.
    l.gs().tableOffers.select(2, 1);
    l.gs().tableOffers.replace(parse(R"([{"_id":"x","ms":2,"tblBootedAmount":10},{"_id":"y","ms":2,"tblBootedAmount":20},
        {"_id":"z","ms":2,"tblBootedAmount":30}])"));
    EXPECT_EQ(l.gs().tableOffers.index(2), 1);  // not reset by a new list
    EXPECT_EQ(l.ui->twoTableText->text(), "20 <sprite=1>");
    l.gs().tableOffers.select(2, 2);
    l.gs().tableOffers.replace(parse(R"([{"_id":"x","ms":2,"tblBootedAmount":10},{"_id":"y","ms":2,"tblBootedAmount":20}])"));
    // Index 2 does not exist in a list of two. The selection goes back to 0 and is not cut to the
    // last valid index, 1.
    EXPECT_EQ(l.gs().tableOffers.index(2), 0);  // beyond the shorter list: its first offer
    EXPECT_EQ(l.ui->twoTableText->text(), "10 <sprite=1>");
}

TEST(DashboardTables, TheRouterHandsTheTableListOver) {
    Lobby l;
    // The lobby has not been opened here; its label is updated all the same, so a list that
    // arrives early is not lost.
    l.gs().routeTableMessage("tableList", parse(R"([{"_id":"r","ms":4,"tblBootedAmount":2500}])"));
    EXPECT_EQ(l.ids(l.gs().tableOffers.offers(4)), (std::vector<std::string>{"r"}));
    EXPECT_EQ(l.ui->fourTableText->text(), "2.5K <sprite=1>");
}

// ---------------------------------------------------------------- friends list

TEST(DashboardFriends, UpdateFriendsListingTakesTheFirstRecordOfEachEntry) {
    Lobby l;
    int raised = 0;
    // The counter's address serves as the subscriber key, in the place where a screen would pass
    // itself.
    l.ui->friendListUpdateAction.subscribe(&raised, [&] { ++raised; });
    struct Case {
        const char* data;
        std::vector<std::string> ids;
        int raised;
    };
    // Within an entry just the first "uInfo" record counts. An entry is skipped when it has no
    // such list, an empty one, or a first record that is not an object. The lobby is shared
    // between cases, so the last one expects no ids because the case before it emptied the list.
    const std::vector<Case> cases = {
        {R"([{"uInfo":[{"playerId":"a"},{"playerId":"ignored"}]},{"uInfo":[{"playerId":"b"}]}])", {"a", "b"}, 1},
        {R"([{"uInfo":[{"playerId":"c"}]},{"uInfo":[]},{"nouInfo":1},{"uInfo":"x"},{"uInfo":[5]},7])", {"c"}, 1},
        {R"([])", {}, 1},         // empty: the list is emptied and the listeners told
        {R"({"uInfo":[]})", {}, 0},  // not a list: nothing changes
    };
    for (const auto& c : cases) {
        raised = 0;
        l.ui->showFriends(parse(c.data));
        EXPECT_EQ(l.friendIds(), c.ids) << c.data;
        EXPECT_EQ(raised, c.raised) << c.data;
    }
}

TEST(DashboardFriends, AStatusChangeUpdatesTheMatchingFriend) {
    struct Case {
        const char* status;
        const char* expected;  // the friend "b" afterwards
        bool raised;
    };
    // A "tbid" that is empty, null or absent is stored as null and "isOnline" is taken as sent. A
    // non-empty one is stored and sets "isOnline" to 2, whatever the message says: 1 with "T9"
    // becomes 2. A message with an unknown or missing id changes no friend but still notifies the
    // listeners; one that is not an object does neither.
    const std::vector<Case> cases = {
        {R"({"playerId":"b","isOnline":1,"tbid":""})", R"({"playerId":"b","isOnline":1,"tbid":null})", true},
        {R"({"playerId":"b","isOnline":0})", R"({"playerId":"b","isOnline":0,"tbid":null})", true},
        {R"({"playerId":"b","isOnline":1,"tbid":"T9"})", R"({"playerId":"b","isOnline":2,"tbid":"T9"})", true},
        {R"({"playerId":"b","isOnline":0,"tbid":null})", R"({"playerId":"b","isOnline":0,"tbid":null})", true},
        {R"({"playerId":"zz","isOnline":1,"tbid":"T1"})", R"({"playerId":"b","isOnline":0,"tbid":"old"})", true},
        {R"({"isOnline":1,"tbid":"T1"})", R"({"playerId":"b","isOnline":0,"tbid":"old"})", true},
        {R"(["b"])", R"({"playerId":"b","isOnline":0,"tbid":"old"})", false},
    };
    for (const auto& c : cases) {
        // A new lobby for each case, because an update alters the stored records and would spoil
        // the starting values of the next case.
        Lobby l;
        int raised = 0;
        l.ui->friendListUpdateAction.subscribe(&raised, [&] { ++raised; });
        l.ui->showFriends(parse(
            R"([{"uInfo":[{"playerId":"a","isOnline":1,"tbid":""}]},{"uInfo":[{"playerId":"b","isOnline":0,"tbid":"old"}]},
                {"uInfo":[{"playerId":"b","isOnline":0,"tbid":"second"}]}])"));
        // showFriends has already notified once, so the counter is cleared to measure the status
        // change alone.
        raised = 0;
        l.ui->updateFriendStatus(parse(c.status));
        EXPECT_EQ(l.ui->friendsListingJSON[1].dump(), c.expected) << c.status;
        EXPECT_EQ(l.ui->friendsListingJSON[0].dump(), R"({"playerId":"a","isOnline":1,"tbid":""})") << c.status;
        EXPECT_EQ(l.ui->friendsListingJSON[2]["tbid"].text(), "second") << c.status;  // only the first match
        EXPECT_EQ(raised, c.raised ? 1 : 0) << c.status;
    }
}

TEST(DashboardFriends, IdsMatchByTheirJsonTextAndAnEmptyListIsLeftAlone) {
    Lobby l;
    int raised = 0;
    l.ui->friendListUpdateAction.subscribe(&raised, [&] { ++raised; });
    l.ui->updateFriendStatus(parse(R"({"playerId":"a","isOnline":1})"));
    EXPECT_EQ(raised, 0);  // no friends yet: no notification

    l.ui->showFriends(parse(R"([{"uInfo":[{"playerId":123,"isOnline":0}]}])"));
    raised = 0;
    l.ui->updateFriendStatus(parse(R"({"playerId":"123","isOnline":1})"));
    EXPECT_EQ(l.ui->friendsListingJSON[0]["isOnline"].dump(), "0");  // "123" is not 123
    l.ui->updateFriendStatus(parse(R"({"playerId":123,"isOnline":1})"));
    EXPECT_EQ(l.ui->friendsListingJSON[0]["isOnline"].dump(), "1");
    // Both updates notified, including the first, which matched nobody. Listeners cannot take the
    // signal as proof that a record changed.
    EXPECT_EQ(raised, 2);
}

TEST(DashboardFriends, RemovingAFriendDropsItFromBothListsAndTellsTheListeners) {
    Lobby l;
    l.ui->showFriends(parse(
        R"([{"uInfo":[{"playerId":"a"}]},{"uInfo":[{"playerId":"b"}]},{"uInfo":[{"playerId":"b"}]},{"uInfo":[{"playerId":"c"}]}])"));
    // The core's list differs on purpose: "b" is in both lists and "d" in this one alone, so each
    // removal shows which list it touched.
    l.gs().friendsList = {parse(R"({"playerId":"b"})"), parse(R"({"playerId":"d"})")};
    std::vector<std::string> removed;
    l.ui->removeFriendAction.subscribe(&removed, [&](const std::string& id) { removed.push_back(id); });

    l.ui->removeFriend("b");
    EXPECT_EQ(l.friendIds(), (std::vector<std::string>{"a", "b", "c"}));  // the first one only
    ASSERT_EQ(l.gs().friendsList.size(), 1u);
    EXPECT_EQ(l.gs().friendsList[0]["playerId"].text(), "d");

    l.ui->removeFriend("d");  // only in the core's list
    EXPECT_TRUE(l.gs().friendsList.empty());
    EXPECT_EQ(l.friendIds(), (std::vector<std::string>{"a", "b", "c"}));
    l.ui->removeFriend("nobody");
    // Listeners receive the id on every call, even for "nobody", who was in neither list. They
    // must cope with an id they do not know.
    EXPECT_EQ(removed, (std::vector<std::string>{"b", "d", "nobody"}));

    // Through the router, as the server's "removeFriend" reply.
    l.gs().routeTableMessage("removeFriend", parse(R"({"playerId":"c"})"));
    EXPECT_EQ(l.friendIds(), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(removed.back(), "c");
}

TEST(DashboardFriends, TheExchangeOffersAreKeptForTheStore) {
    Lobby l;
    // The offers are stored as they came, and the lobby need not be open to receive them.
    l.gs().routeTableMessage("diamondPurchaseChipsStore", parse(R"([{"_id":"o1","chips":1000,"diamonds":10}])"));
    ASSERT_EQ(l.ui->diamondsToCoinsListing.size(), 1u);
    EXPECT_EQ(l.ui->diamondsToCoinsListing[0]["_id"].text(), "o1");
}

TEST(DashboardTable, LoadLudoPlayOpensTheTableAndHidesTheLobby) {
    Lobby l;
    l.gs().openScreen("DashboardUI");
    std::vector<std::string> opened;
    // Subscribed after the lobby's own opening, so the list holds just the names that openTable
    // causes. The lobby hides through the same signal, since the name announced is not its own.
    l.gs().screenOpened.subscribe(&opened, [&](const std::string& name) { opened.push_back(name); });
    l.ui->openTable();
    EXPECT_EQ(opened, std::vector<std::string>{"LPlayUI"});
    EXPECT_FALSE(l.ui->isShown());
}
