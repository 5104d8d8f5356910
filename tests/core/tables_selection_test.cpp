// The public-table screen: it shares the lobby's selection per seat count,
// cycles the stake, resets the selection when the seat count changes, and
// sends one join request (or says why it cannot).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/alert_ui.h"
#include "engine/widgets.h"
#include "screens/tables/online_table_selection.h"
#include "tables_fixture.h"

namespace {

// Opens the table choice screen from the lobby, presses its buttons and reads the outcome from its
// labels, from the tableOffers index that it shares with the lobby, and from the requests the
// sender recorded. A Selection loads an offer list, sets the balance and then opens the screen;
// the last test presses the lobby's buttons itself. Fades, removal and the overlay's timeout are
// stepped with advance(). The list below holds three offers for two seats, two for three and one
// for four, so wrapping, separate indexes and a group of one can all be tried.
constexpr const char* kOffers = R"([
    {"_id":"2a","ms":2,"tblBootedAmount":100},{"_id":"2b","ms":2,"tblBootedAmount":500},
    {"_id":"2c","ms":2,"tblBootedAmount":2500.75},
    {"_id":"3a","ms":3,"tblBootedAmount":1000},{"_id":"3b","ms":3,"tblBootedAmount":5000},
    {"_id":"4a","ms":4,"tblBootedAmount":250}])";

// The ui pointer is taken once, in the constructor. A test that closes and reopens the screen has
// to ask shown() again, because the second opening is another node.
struct Selection : TablesFixture {
    OnlineTableSelection* ui = nullptr;

    // The offers go in before the screen opens, so it starts with a stake to show. A null list
    // skips that step. The balance of 10000 covers the dearest offer of the default list, 5000, so
    // a refusal needs a test to lower it.
    explicit Selection(const char* list = kOffers) {
        if (list) offers(list);
        gs().session.myProfile.chips = 10000;
        lobby->onButton("playnow");
        lobby->onButton("online");
        ui = shown<OnlineTableSelection>();
    }
    std::string stake() const { return ui->betAmountTxt->text(); }
    // One flag per seat button in index order: two, three, four seats.
    std::vector<bool> ticks() const {
        std::vector<bool> out;
        for (auto* t : ui->playerSelectTickObjs) out.push_back(t->activeSelf());
        return out;
    }
};

}  // namespace

TEST(TablesSelection, OpensOverTheLobbyFadingInWithTheTwoSeatSelection) {
    Selection s;
    ASSERT_TRUE(s.ui);
    ASSERT_TRUE(s.ui->loaded());
    EXPECT_EQ(s.ui->parent(), s.lobby);
    EXPECT_EQ(s.ui->tableType, OnlineTableSelection::TableType::TwoP);
    // Index 0 of the two-seat group is offer 2a, hence 100.
    EXPECT_EQ(s.ui->bootValue, 100);
    EXPECT_EQ(s.stake(), "100 <sprite=1>");
    EXPECT_EQ(s.ticks(), (std::vector<bool>{true, false, false}));
    EXPECT_TRUE(s.ui->colorSelectTickObjs.empty());  // the seat the server gives is the colour
    EXPECT_EQ(s.ui->winAmountTxt, nullptr);
    EXPECT_EQ(s.ui->alpha(), 0.0f);
    // Bounds instead of an exact alpha leave the shape of the fade open: past half after 0.15 s,
    // complete by 0.35 s.
    s.advance(0.15);
    EXPECT_GT(s.ui->alpha(), 0.5f);
    EXPECT_LT(s.ui->alpha(), 1.0f);
    s.advance(0.2);
    EXPECT_EQ(s.ui->alpha(), 1.0f);

    // The selection it opens on is the lobby's.
    s.ui->closeUI();
    s.advance(0.4);
    // Moves the lobby's two-seat index from 0 to 1, so the screen opened next must show 500 and
    // not the first offer.
    s.lobby->stepStake(2, true);
    s.lobby->onButton("online");
    EXPECT_EQ(s.shown<OnlineTableSelection>()->betAmountTxt->text(), "500 <sprite=1>");
}

TEST(TablesSelection, TheStakeCyclesThroughTheOffersOfTheSeatCountShownSharingTheLobbysIndex) {
    Selection s;
    struct Step {
        const char* press;
        std::int32_t twoIndex;
        const char* shown;
    };
    // The steps build on each other. From index 0, minus wraps to 2 and plus wraps back to 0; an
    // unknown press leaves the index alone. The 2500.75 offer is shortened to 2.5K on the label.
    for (const Step step : {Step{"minus", 2, "2.5K <sprite=1>"}, Step{"plus", 0, "100 <sprite=1>"},
                            Step{"plus", 1, "500 <sprite=1>"}, Step{"plus", 2, "2.5K <sprite=1>"},
                            Step{"plus", 0, "100 <sprite=1>"}, Step{"other", 0, "100 <sprite=1>"}}) {
        s.ui->onStakeArrow(step.press);
        EXPECT_EQ(s.gs().tableOffers.index(2), step.twoIndex) << step.press;
        EXPECT_EQ(s.stake(), step.shown) << step.press;
        EXPECT_EQ(s.lobby->twoTableText->text(), step.shown) << "the lobby's label follows";
    }
    // Eight stops later the three-seat index has not moved: each seat count keeps its own.
    EXPECT_EQ(s.gs().tableOffers.index(3), 0);

    // The arrows of the layout reach it, one click each.
    const auto before = s.sounds();
    ASSERT_TRUE(s.ui->find<engine::Button>("Obj/stake/plus")->performClick());
    EXPECT_EQ(s.gs().tableOffers.index(2), 1);
    EXPECT_EQ(s.sounds(), before + 1);

    // Four seats with a single offer: both arrows keep it.
    s.ui->chooseSeats(2);
    for (const char* press : {"plus", "minus"}) {
        s.ui->onStakeArrow(press);
        EXPECT_EQ(s.gs().tableOffers.index(4), 0);
        EXPECT_EQ(s.stake(), "250 <sprite=1>");
    }
}

TEST(TablesSelection, ChoosingTheSeatCountResetsEverySelectionToTheFirstOffer) {
    Selection s;
    // Both indexes are moved off 0 first, otherwise the reset below could not be seen.
    s.gs().tableOffers.select(2, 2);
    s.gs().tableOffers.select(3, 1);
    // The argument is the button's index, not a number of seats: 0 is two seats, 1 is three.
    s.ui->chooseSeats(1);
    EXPECT_EQ(s.ui->tableType, OnlineTableSelection::TableType::ThreeP);
    EXPECT_EQ(s.ui->choice.players, 3);
    EXPECT_EQ(s.gs().tableOffers.index(2), 0);
    EXPECT_EQ(s.gs().tableOffers.index(3), 0);
    EXPECT_EQ(s.stake(), "1K <sprite=1>");
    EXPECT_EQ(s.ticks(), (std::vector<bool>{false, true, false}));
    s.ui->onStakeArrow("plus");
    EXPECT_EQ(s.gs().tableOffers.index(3), 1);
    EXPECT_EQ(s.gs().tableOffers.index(2), 0);

    // Any index past 1 is four seats.
    for (int index : {2, 7}) {
        s.ui->chooseSeats(index);
        EXPECT_EQ(s.ui->tableType, OnlineTableSelection::TableType::FourP);
        EXPECT_EQ(s.stake(), "250 <sprite=1>");
    }
    EXPECT_EQ(s.ticks(), (std::vector<bool>{false, false, false}));  // tick 7 names no button
    // Pressing the real button also shows that a tick comes back after an index that matched none.
    ASSERT_TRUE(s.ui->find<engine::Button>("Obj/players/players0")->performClick());
    EXPECT_EQ(s.ui->tableType, OnlineTableSelection::TableType::TwoP);
    EXPECT_EQ(s.ticks(), (std::vector<bool>{true, false, false}));
}

TEST(TablesSelection, PlaySendsOneJoinRequestWithAWholeStakeAndClosesTheScreen) {
    Selection s;
    // Wraps from index 0 to 2. The fraction is dropped on the way out, so 2500.75 is sent as bv
    // 2500.
    s.ui->onStakeArrow("minus");  // 2500.75
    s.ui->chooseColour(3);         // not sent
    s.ui->onButton("ludo");
    ASSERT_EQ(s.sender.codes(), std::vector<std::string>{"selectTableAndJoin"});
    // The whole text is compared, so an added, renamed or reordered field fails here too.
    EXPECT_EQ(s.sender.payloads("selectTableAndJoin")[0].dump(),
              R"({"gameType":"ludo","type":"normal","modeType":4,"bv":2500,"ms":2,"kukariColor":0})");
    EXPECT_TRUE(s.preloader->isShowing());
    // shown() stops reporting the screen as soon as it starts to close, while live() further down
    // still finds it until the fade has ended.
    EXPECT_EQ(s.shown<OnlineTableSelection>(), nullptr);

    // While it fades out, presses change nothing.
    s.ui->find<engine::Button>("Obj/ludo")->performClick();
    // Calls the sending step directly, past the button, so the closing screen itself has to refuse
    // a second request.
    s.ui->sendAction("ludo");
    EXPECT_EQ(s.sender.sent.size(), 1u);
    s.advance(0.31);
    EXPECT_TRUE(s.live<OnlineTableSelection>(*s.lobby).empty());

    // The overlay gives up after ten seconds without an answer.
    s.advance(9.8);
    EXPECT_FALSE(s.preloader->isShowing());
}

TEST(TablesSelection, TheSeatCountReachesTheServerAndAStakeEqualToTheBalanceIsEnough) {
    struct Case {
        int button;
        double chips;
        const char* sent;  // null: refused for want of chips
    };
    // Each button is tried at and below its stake. 999.5 against 1000 is refused, so the balance
    // must not be rounded up before the comparison.
    for (const Case c : {Case{1, 1000, R"({"gameType":"ludo","type":"normal","modeType":4,"bv":1000,"ms":3,"kukariColor":0})"},
                         Case{1, 999.5, nullptr},
                         Case{2, 250, R"({"gameType":"ludo","type":"normal","modeType":4,"bv":250,"ms":4,"kukariColor":0})"},
                         Case{2, 0, nullptr}}) {
        Selection s;
        // Set after the screen has opened with 10000, so the check has to use the balance at the
        // moment of the press.
        s.gs().session.myProfile.chips = c.chips;
        s.ui->chooseSeats(c.button);
        s.ui->onButton("ludo");
        if (c.sent) {
            ASSERT_EQ(s.sender.sent.size(), 1u) << c.chips;
            EXPECT_EQ(s.sender.payloads("selectTableAndJoin")[0].dump(), c.sent);
            EXPECT_TRUE(s.toasts().empty());
        } else {
            EXPECT_TRUE(s.sender.sent.empty()) << c.chips;
            EXPECT_EQ(s.toasts(), std::vector<std::string>{"You have not enough chips!"});
            EXPECT_EQ(s.shown<OnlineTableSelection>(), s.ui);  // stays open
            EXPECT_FALSE(s.preloader->isShowing());
        }
    }
}

TEST(TablesSelection, ASeatCountWithoutOffersShowsADashAndSendsNothing) {
    // Only four seats have an offer, while the screen opens on two.
    Selection s(R"([{"_id":"4a","ms":4,"tblBootedAmount":250}])");
    EXPECT_EQ(s.stake(), "\u2014");
    // With no offers there is nothing to wrap around; the index has to stay 0 so that it fits a
    // list arriving later.
    for (const char* press : {"plus", "minus"}) s.ui->onStakeArrow(press);
    EXPECT_EQ(s.gs().tableOffers.index(2), 0);
    EXPECT_EQ(s.stake(), "\u2014");
    s.gs().session.myProfile.chips = 0;  // the missing table is the reason given, not the balance
    s.ui->onButton("ludo");
    EXPECT_TRUE(s.sender.sent.empty());
    EXPECT_EQ(s.toasts(), std::vector<std::string>{"No table available!"});
    EXPECT_EQ(s.shown<OnlineTableSelection>(), s.ui);
    EXPECT_FALSE(s.preloader->isShowing());

    // A list arriving while the screen is open shows at once.
    s.gs().routeTableMessage("tableList", *JsonValue::parse(R"([{"_id":"2z","ms":2,"tblBootedAmount":40}])"));
    EXPECT_EQ(s.stake(), "40 <sprite=1>");
    // Exactly the new stake, so the press that was refused above now goes through.
    s.gs().session.myProfile.chips = 40;
    s.ui->onButton("ludo");
    EXPECT_EQ(s.sender.codes(), std::vector<std::string>{"selectTableAndJoin"});
}

TEST(TablesSelection, ASelectionBeyondAShorterListGoesBackToTheFirstOffer) {
    Selection s;
    s.ui->onStakeArrow("minus");
    ASSERT_EQ(s.gs().tableOffers.index(2), 2);
    // The new list has two offers in each of these groups, so only 0 and 1 remain valid: the
    // two-seat index 2 falls back to 0, the three-seat index 1 survives.
    s.gs().tableOffers.select(3, 1);
    s.offers(R"([{"_id":"x","ms":2,"tblBootedAmount":10},{"_id":"y","ms":2,"tblBootedAmount":20},
                 {"_id":"t","ms":3,"tblBootedAmount":7},{"_id":"u","ms":3,"tblBootedAmount":8}])");
    EXPECT_EQ(s.gs().tableOffers.index(2), 0);
    EXPECT_EQ(s.gs().tableOffers.index(3), 1);  // still names an offer: kept
    EXPECT_EQ(s.stake(), "10 <sprite=1>");
    // Enough for the new first offer of 10 but not for the second of 20 or the old stakes, so a
    // stale stake would be refused.
    s.gs().session.myProfile.chips = 10;
    s.ui->onButton("ludo");
    EXPECT_EQ(s.sender.payloads("selectTableAndJoin")[0]["bv"].dump(), "10");
}

TEST(TablesSelection, CloseFadesOutAndGoesAndEveryPressClicksFirst) {
    Selection s;
    // Lets the fade-in run first, so the low alpha measured later comes from closing.
    s.advance(0.3);
    const auto before = s.sounds();
    // An id the screen does not know still makes the click sound, which is why two presses give
    // two sounds.
    for (const char* id : {"nothing", "close"}) s.ui->onButton(id);
    EXPECT_EQ(s.sounds(), before + 2);
    EXPECT_EQ(s.f.audio.played().back(), GS::kClipClick);
    EXPECT_EQ(s.shown<OnlineTableSelection>(), nullptr);
    // Input is cut off at once, although the node lives on until the fade is over.
    EXPECT_FALSE(s.ui->interactable());
    s.advance(0.15);
    EXPECT_LT(s.live<OnlineTableSelection>(*s.lobby).front()->alpha(), 0.5f);
    s.advance(0.16);
    EXPECT_TRUE(s.live<OnlineTableSelection>(*s.lobby).empty());
    EXPECT_TRUE(s.sender.sent.empty());
}

TEST(TablesSelection, TheLobbysButtonsOpenTheTableScreensUnlessGamesAreStopped) {
    TablesFixture t;
    t.lobby->onButton("playnow");
    t.gs().gameStatus = "stop";
    t.gs().gameStopMsg = "Back soon.";
    // Each press raises its own alert instead of a screen, hence two alerts.
    for (const char* id : {"online", "private"}) t.lobby->onButton(id);
    EXPECT_EQ(t.live<AlertUI>(t.screens).size(), 2u);
    EXPECT_EQ(t.shown<OnlineTableSelection>(), nullptr);
    EXPECT_TRUE(t.toasts().empty());

    t.gs().gameStatus = "";
    t.lobby->onButton("online");
    ASSERT_TRUE(t.shown<OnlineTableSelection>());
    EXPECT_EQ(t.shown<OnlineTableSelection>()->parent(), t.lobby);
    EXPECT_EQ(t.shown<OnlineTableSelection>()->betAmountTxt->text(), "\u2014");  // no list yet
}
