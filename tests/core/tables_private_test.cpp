// Private tables: the pop-up with its two ways, the creation screen with its
// stopping stake and win label, the create request through the mode pop-up,
// the join pop-up's room codes, and the lobby closing the creation screen once
// the table opens.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "support/open_popup.h"
#include "core/alert_ui.h"
#include "engine/widgets.h"
#include "screens/tables/join_table_ui.h"
#include "screens/tables/ludo_selection.h"
#include "screens/tables/mode_ui.h"
#include "screens/tables/private_table_ui.h"
#include "tables_fixture.h"

namespace {

// Starts each test past the lobby's play button, with three private stakes and 100000 chips, so
// that no stake is refused for lack of money unless a test lowers the balance. The openers chain:
// both openCreation and openJoin go through a fresh openPopup, so the private pop-up is closing
// whenever either returns.
struct Private : TablesFixture {
    Private() {
        gs().serverConfig.privateBetList = {100, 500, 2500.5};
        gs().session.myProfile.chips = 100000;
        lobby->onButton("playnow");
    }
    PrivateTableUI* openPopup() {
        lobby->onButton("private");
        // The pop-up scales in; 0.3 s brings it to full size, which the first test checks as a
        // scale of 1.
        advance(0.3);
        return shown<PrivateTableUI>();
    }
    // No time passes after the press, so the creation screen is returned at the start of its fade,
    // and the pop-up that led here is still a closing child of the lobby.
    LudoSelection* openCreation() {
        openPopup()->onButton("create");
        return shown<LudoSelection>();
    }
    JoinTableUI* openJoin() {
        openPopup()->onButton("join");
        advance(0.3);
        return shown<JoinTableUI>();
    }
};

}  // namespace

// ---------------------------------------------------------------- the private-table pop-up

TEST(TablesPrivate, ThePopUpLeadsToCreateOrJoinAndClosesOnEveryPress) {
    struct Case {
        const char* press;
        bool creation, join;
    };
    // "other" stands for an unknown press: it closes the pop-up like the rest but opens nothing.
    for (const Case c : {Case{"create", true, false}, Case{"join", false, true}, Case{"close", false, false},
                         Case{"other", false, false}}) {
        // A new fixture for each case keeps screens, sounds and requests from one press out of the
        // next one's counts.
        Private p;
        PrivateTableUI* popup = p.openPopup();
        ASSERT_TRUE(popup);
        EXPECT_EQ(popup->parent(), p.lobby);
        EXPECT_EQ(popup->Obj->localScale().x, 1.0f);
        const auto sounds = p.sounds();
        popup->onButton(c.press);
        popup->onButton(c.press);  // while it scales out: ignored
        EXPECT_EQ(p.sounds(), sounds + 1) << c.press;
        // shown() skips a closing pop-up at once, while live() counts it until it is destroyed.
        // Counting the opened screens with live() would also catch a second one made by the
        // repeated press.
        EXPECT_EQ(p.shown<PrivateTableUI>(), nullptr);
        EXPECT_EQ(p.live<LudoSelection>(*p.lobby).size(), c.creation ? 1u : 0u) << c.press;
        EXPECT_EQ(p.live<JoinTableUI>(*p.lobby).size(), c.join ? 1u : 0u) << c.press;
        p.advance(0.31);
        EXPECT_TRUE(p.live<PrivateTableUI>(*p.lobby).empty()) << c.press;
        EXPECT_TRUE(p.sender.sent.empty());
    }
}

// ---------------------------------------------------------------- the creation screen

TEST(TablesPrivate, TheCreationScreenStartsFreshAndItsStakeStopsAtBothEnds) {
    Private p;
    LudoSelection* ui = p.openCreation();
    ASSERT_TRUE(ui);
    ASSERT_TRUE(ui->loaded());
    EXPECT_EQ(ui->choice.players, 2);
    EXPECT_EQ(ui->choice.pinColorIndex, 0);
    EXPECT_EQ(ui->lobbyIndex, 0);
    ASSERT_EQ(ui->colorSelectTickObjs.size(), 4u);
    EXPECT_TRUE(ui->colorSelectTickObjs[0]->activeSelf());
    EXPECT_TRUE(ui->playerSelectTickObjs[0]->activeSelf());
    EXPECT_EQ(ui->betAmountTxt->text(), "100 <sprite=1>");
    // 100 x 2 seats: under the fixture's own config the label shows the whole pot.
    EXPECT_EQ(ui->winAmountTxt->text(), "200");

    struct Step {
        const char* press;
        std::int32_t index;
        const char* stake;
    };
    // Each step starts from the index the last one left, so the order matters. The first minus
    // stays at 0, the second plus at 2 stays at 2, and an unknown press moves nothing. The label
    // shortens 2500.5 to 2.5K.
    for (const Step s : {Step{"minus", 0, "100 <sprite=1>"}, Step{"plus", 1, "500 <sprite=1>"},
                         Step{"plus", 2, "2.5K <sprite=1>"}, Step{"plus", 2, "2.5K <sprite=1>"},
                         Step{"other", 2, "2.5K <sprite=1>"}, Step{"minus", 1, "500 <sprite=1>"}}) {
        ui->onStakeArrow(s.press);
        EXPECT_EQ(ui->lobbyIndex, s.index) << s.press;
        EXPECT_EQ(ui->betAmountTxt->text(), s.stake) << s.press;
    }
    // The choice that will be sent follows the arrows, not only the label: index 1 is 500.
    EXPECT_EQ(ui->choice.entryAmount, 500);

    // Stake 500: four seats win 2000, two seats 1000, and the stake stays.
    ui->chooseSeats(2);
    EXPECT_EQ(ui->winAmountTxt->text(), "2000");
    ui->chooseSeats(0);
    EXPECT_EQ(ui->winAmountTxt->text(), "1000");
    EXPECT_EQ(ui->lobbyIndex, 1);
    ui->onStakeArrow("plus");
    // The argument is a button index, not a seat count: button 1 means three seats, and the arrow
    // has just moved the stake to 2500.5, so 2500.5 x 3 = 7501.5.
    ui->chooseSeats(1);
    EXPECT_EQ(ui->winAmountTxt->text(), "7501.5");  // plain, not shortened
    EXPECT_FALSE(ui->playerSelectTickObjs[0]->activeSelf());
    EXPECT_TRUE(ui->playerSelectTickObjs[1]->activeSelf());

    // The colour row, by its buttons.
    ASSERT_TRUE(ui->find<engine::Button>("Obj/colors/color2")->performClick());
    EXPECT_EQ(ui->choice.pinColorIndex, 2);
    for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(ui->colorSelectTickObjs[i]->activeSelf(), i == 2);
}

TEST(TablesPrivate, TheWinLabelShowsWhatTheServerPaysTheWinner) {
    Private p;
    // The config is replaced before the screen opens, so its very first label already uses the
    // payouts. They are keyed by seat count, and the first percentage in each list is the
    // winner's.
    p.gs().serverConfig = Config(*JsonValue::parse(R"({"privateBet":[100,500],"payout":{"2":[90],"3":[60,30],"4":[50,30,10]}})"));
    LudoSelection* ui = p.openCreation();
    ASSERT_TRUE(ui);
    EXPECT_EQ(ui->winAmountTxt->text(), "180");  // 90 % of 100 x 2
    struct Step { const char* press; const char* win; };
    // Steps build on each other: 100 x 3 at 60 % is 180, 100 x 4 at 50 % is 200, then 500 x 4 at
    // 50 % is 1000, and 500 x 2 at 90 % is 900.
    for (const Step s : {Step{"players1", "180"}, Step{"players2", "200"}, Step{"plus", "1000"}, Step{"players0", "900"}}) {
        ui->sendAction(s.press);
        EXPECT_EQ(ui->winAmountTxt->text(), s.win) << s.press;
    }
    // The stake sent is still the stake, not the prize.
    ui->onButton("ludo");
    ASSERT_EQ(p.sender.payloads("createPrivateTable").size(), 1u);
    EXPECT_EQ(p.sender.payloads("createPrivateTable")[0]["bv"].dump(), "500");
}

TEST(TablesPrivate, CreateSendsTheChoiceThroughTheModePopUpAndTheScreenStays) {
    struct Case {
        std::size_t stake;
        int seatsButton, colour;
        const char* sent;
    };
    // The stake is given as a number of plus presses, and a seat button b is sent as "ms" b + 2.
    // So {2, 0, 3} climbs to 2500.5, takes two seats and colour 3. "bv" carries the exact stake,
    // not the shortened label. Payloads are compared as text, so key order and number format count
    // too.
    for (const Case c : {Case{1, 2, 2, R"({"gameType":"ludo","type":"normal","modeType":4,"bv":500,"ms":4,"kukariColor":2})"},
                         Case{2, 0, 3, R"({"gameType":"ludo","type":"normal","modeType":4,"bv":2500.5,"ms":2,"kukariColor":3})"},
                         Case{0, 1, 0, R"({"gameType":"ludo","type":"normal","modeType":4,"bv":100,"ms":3,"kukariColor":0})"}}) {
        Private p;
        LudoSelection* ui = p.openCreation();
        for (std::size_t i = 0; i < c.stake; ++i) ui->onStakeArrow("plus");
        ui->chooseSeats(c.seatsButton);
        ui->chooseColour(c.colour);
        ui->onButton("ludo");
        ASSERT_EQ(p.sender.codes(), std::vector<std::string>{"createPrivateTable"});
        EXPECT_EQ(p.sender.payloads("createPrivateTable")[0].dump(), c.sent);
        EXPECT_TRUE(p.preloader->isShowing());

        // The mode pop-up lives only for its 0.2 s closing; the creation screen stays.
        auto modes = p.live<ModeUI>(*ui);
        // The mode pop-up is a child of the creation screen here, not of the lobby, so it is
        // looked for under ui.
        ASSERT_EQ(modes.size(), 1u);
        EXPECT_TRUE(modes[0]->closing());
        // 0.1 s and then 0.21 s in total bracket the closing time from both sides.
        p.advance(0.1);
        EXPECT_EQ(p.live<ModeUI>(*ui).size(), 1u);
        p.advance(0.11);
        EXPECT_TRUE(p.live<ModeUI>(*ui).empty());
        EXPECT_EQ(p.shown<LudoSelection>(), ui);
        // The end of the closing must not send the request a second time.
        EXPECT_EQ(p.sender.sent.size(), 1u);
    }
}

TEST(TablesPrivate, CreateIsRefusedWithoutEnoughChipsOrWithoutAnyStake) {
    Private p;
    LudoSelection* ui = p.openCreation();
    ui->onStakeArrow("plus");  // 500
    // With a stake of 500, 499 chips are refused and 500 pass. Both tries share one fixture, so
    // exactly one toast and one request prove which try did what.
    for (double chips : {499.0, 500.0}) {
        p.gs().session.myProfile.chips = chips;
        ui->onButton("ludo");
    }
    EXPECT_EQ(p.toasts(), std::vector<std::string>{"You have not enough chips!"});
    EXPECT_EQ(p.sender.codes(), std::vector<std::string>{"createPrivateTable"});  // equal is enough

    // No private stakes from the server: nothing to choose, nothing to send.
    p.gs().serverConfig.privateBetList.clear();
    // Redraws both labels from the emptied list; a dash stands where there is no stake to show.
    ui->showStakeAndPrize();
    EXPECT_EQ(ui->betAmountTxt->text(), "\u2014");
    EXPECT_EQ(ui->winAmountTxt->text(), "\u2014");
    // With an empty list no index is valid, so the arrows must cope without a stake to step to.
    for (const char* press : {"plus", "minus"}) ui->onStakeArrow(press);
    ui->onButton("ludo");
    EXPECT_EQ(p.toasts().back(), "No table available!");
    EXPECT_EQ(p.sender.sent.size(), 1u);
    // No time has passed since the accepted press, so its pop-up is still there; a second one
    // would mean the missing stake was noticed too late.
    EXPECT_EQ(p.live<ModeUI>(*ui).size(), 1u);  // only the first one's, still closing
}

TEST(TablesPrivate, TheModePopUpSendsOnlyWithATableChoiceAndOnlyOnce) {
    Private p;
    ModeUI* mode = ModeUI::open(*p.ctx, *p.lobby);
    mode->onModeTypeChoose(4);  // no choice handed over: closes without a request
    EXPECT_TRUE(p.sender.sent.empty());
    EXPECT_TRUE(mode->closing());

    ModeUI* other = ModeUI::open(*p.ctx, *p.lobby);
    other->setChoice(LudoTableChoose{});
    // The first press sends and starts the closing, which makes the second one do nothing.
    other->sendAction("mode4");
    other->sendAction("mode4");
    EXPECT_EQ(p.sender.payloads("createPrivateTable").size(), 1u);
    // 10 is the entry amount a default LudoTableChoose carries.
    EXPECT_EQ(p.sender.payloads("createPrivateTable")[0]["bv"].dump(), "10");

    ModeUI* closed = ModeUI::open(*p.ctx, *p.lobby);
    closed->setChoice(LudoTableChoose{});
    closed->sendAction("close");
    EXPECT_TRUE(closed->closing());
    // Having a choice is not enough: "close" leaves the count at the one request sent above.
    EXPECT_EQ(p.sender.sent.size(), 1u);
    // All three pop-ups were closed without time passing in between, so one wait clears them
    // together.
    p.advance(0.21);
    EXPECT_TRUE(p.live<ModeUI>(*p.lobby).empty());
}

TEST(TablesPrivate, CloseFadesTheCreationScreenOut) {
    Private p;
    LudoSelection* ui = p.openCreation();
    // openCreation returns as the fade starts, so the full alpha has to be waited for.
    p.advance(0.3);
    EXPECT_EQ(ui->alpha(), 1.0f);
    ui->onButton("close");
    EXPECT_EQ(p.shown<LudoSelection>(), nullptr);
    ui->sendAction("ludo");  // fading out: ignored
    p.advance(0.31);
    EXPECT_TRUE(p.live<LudoSelection>(*p.lobby).empty());
    EXPECT_TRUE(p.sender.sent.empty());
}

// ---------------------------------------------------------------- the join pop-up

TEST(TablesPrivate, JoinSendsTheRoomCodeAsAnIntegerAndRefusesWhatIsNotOne) {
    // Leading zeros are dropped and the code is read in base ten: 42, not the 34 that octal would
    // give.
    EXPECT_EQ(JoinTableUI::parseRoomCode("0042"), 42);
    EXPECT_EQ(JoinTableUI::parseRoomCode("2147483647"), 2147483647);
    // The smallest 32-bit value is written as a subtraction because 2147483648 does not fit an
    // int.
    EXPECT_EQ(JoinTableUI::parseRoomCode("-2147483648"), -2147483647 - 1);
    // The whole text must be a number in 32-bit range: one step past either end, a trailing
    // letter, a leading space or a plus sign gives no value.
    for (const char* bad : {"", "-", "2147483648", "99999999999", "-2147483649", "12a", " 12", "+12", "1.5", "0x10"})
        EXPECT_EQ(JoinTableUI::parseRoomCode(bad), std::nullopt) << bad;

    struct Case {
        const char* typed;
        const char* toast;  // null: sent
        const char* sent;
    };
    for (const Case c : {Case{"", "Please enter code!", nullptr}, Case{"0042", nullptr, R"({"privateTableCode":42})"},
                         Case{"735100", nullptr, R"({"privateTableCode":735100})"},
                         Case{"99999999999", "Please enter a valid code!", nullptr},
                         Case{"-", "Please enter a valid code!", nullptr}}) {
        Private p;
        JoinTableUI* ui = p.openJoin();
        ASSERT_TRUE(ui);
        ASSERT_TRUE(ui->joinTableField);
        ui->joinTableField->setText(c.typed);
        // The field filters what it is given, so this makes sure the typed text arrived. Were the
        // lone "-" dropped, the press would test the empty field instead.
        ASSERT_EQ(ui->joinTableField->text(), c.typed);
        ASSERT_TRUE(ui->find<engine::Button>("Obj/joinBtn")->performClick());
        if (c.toast) {
            EXPECT_EQ(p.toasts(), std::vector<std::string>{c.toast}) << c.typed;
            EXPECT_TRUE(p.sender.sent.empty()) << c.typed;
            EXPECT_EQ(p.shown<JoinTableUI>(), ui);  // stays for another try
            EXPECT_FALSE(p.preloader->isShowing());
        } else {
            EXPECT_TRUE(p.toasts().empty()) << c.typed;
            ASSERT_EQ(p.sender.codes(), std::vector<std::string>{"joinPrivateTable"});
            EXPECT_EQ(p.sender.payloads("joinPrivateTable")[0].dump(), c.sent);
            EXPECT_TRUE(p.preloader->isShowing());
            EXPECT_EQ(p.shown<JoinTableUI>(), ui);  // stays with the code until the table opens
            ui->onButton("join");  // while the overlay shows: sent once
            EXPECT_EQ(p.sender.sent.size(), 1u);
            // Long enough for a closing pop-up to be gone, so finding it still live shows that
            // sending did not start a close.
            p.advance(0.31);
            EXPECT_EQ(p.live<JoinTableUI>(*p.lobby).size(), 1u);
            EXPECT_EQ(ui->joinTableField->text(), c.typed);
        }
    }

    // The field takes digits only, as the player types.
    Private p;
    JoinTableUI* ui = p.openJoin();
    ui->joinTableField->setText("12ab34");
    EXPECT_EQ(ui->joinTableField->text(), "1234");
    ui->onButton("close");
    EXPECT_TRUE(p.sender.sent.empty());
    EXPECT_EQ(p.shown<JoinTableUI>(), nullptr);
}

TEST(TablesPrivate, ARefusedCodeLeavesThePopUpOpenWithTheCodeForAnotherTry) {
    Private p;
    JoinTableUI* ui = p.openJoin();
    ui->joinTableField->setText("123465");
    ui->onButton("join");
    // The server's refusal, through the router: an alert, the overlay gone, the pop-up and its code kept.
    auto refusal = JsonValue::parse(
        R"({"en":"joinPrivateTable","status":"error","message":"No table has this room code.","data":{}})");
    p.gs().routeMessage(*refusal);
    EXPECT_FALSE(p.preloader->isShowing());
    // Alerts open under the fixture's screens node, its alertParent, not under the lobby. This
    // openPopup is the shared helper, not the method of Private.
    ASSERT_NE(openPopup<AlertUI>(p.screens), nullptr);
    EXPECT_EQ(openPopup<AlertUI>(p.screens)->msg->text(), "No table has this room code.");
    p.advance(0.5);
    ASSERT_EQ(p.live<JoinTableUI>(*p.lobby).size(), 1u);
    EXPECT_EQ(p.shown<JoinTableUI>(), ui);
    EXPECT_EQ(ui->joinTableField->text(), "123465");

    // A join is ignored while the overlay shows, so this second try gets through only because the
    // refusal hid it.
    ui->joinTableField->setText("123456");
    ui->onButton("join");
    ASSERT_EQ(p.sender.payloads("joinPrivateTable").size(), 2u);
    EXPECT_EQ(p.sender.payloads("joinPrivateTable")[1].dump(), R"({"privateTableCode":123456})");
}

// ---------------------------------------------------------------- the table opens

TEST(TablesPrivate, TheTableOpeningClosesTheLobbysTableScreensASecondLater) {
    Private p;
    ASSERT_TRUE(p.gs().links.loadLudoPlay);
    LudoSelection* ui = p.openCreation();
    ui->onButton("ludo");
    std::vector<std::string> opened;
    // Subscribed after the creation screen opened, so the list holds only what the table's opening
    // announces.
    p.gs().screenOpened.subscribe(&opened, [&](const std::string& name) { opened.push_back(name); });

    p.gs().links.loadLudoPlay();  // what "GT" does
    EXPECT_EQ(opened, std::vector<std::string>{"LPlayUI"});
    EXPECT_FALSE(p.lobby->isShown());
    // 0.9 s and then 1.05 s in total bracket the one-second delay.
    p.advance(0.9);
    EXPECT_EQ(p.live<LudoSelection>(*p.lobby).size(), 1u);
    p.advance(0.15);
    EXPECT_TRUE(p.live<LudoSelection>(*p.lobby).empty());
    EXPECT_EQ(p.shown<LudoSelection>(), nullptr);

    // Any other of the lobby's table screens goes too; with none open, nothing happens.
    JoinTableUI* join = p.openJoin();
    ASSERT_TRUE(join);
    p.lobby->openTable();
    p.advance(1.05);
    EXPECT_TRUE(p.live<JoinTableUI>(*p.lobby).empty());
    p.lobby->openTable();
    p.advance(1.05);
    // The handler holds a reference to `opened`, which is destroyed before the fixture, so it must
    // be detached before the test ends.
    p.gs().screenOpened.unsubscribeAll(&opened);

    p.lobby->destroy();
    // destroy() only marks the node; collection frees it. From here p.lobby must not be used, nor
    // the openers and the shown() that go through it.
    engine::Node::collectGarbage();
    EXPECT_FALSE(p.gs().links.loadLudoPlay);
}
