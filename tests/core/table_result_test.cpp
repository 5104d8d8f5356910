// The result pop-up and its rows, the leave confirmation, the leave rule and
// the in-game menu.
#include <gtest/gtest.h>

#include "support/open_popup.h"
#include "engine/log.h"
#include "screens/game/ludo_options_ui.h"
#include "screens/game/quit_alert_ui.h"
#include "screens/game/win_cell.h"
#include "screens/game/win_ui.h"
#include "screens/lobby/setting_ui.h"
#include "table_popups_fixture.h"

namespace {

// The two ids differ, so the list of played clips tells a win from a loss and not just that
// something sounded.
constexpr int kWinClip = GS::kClipPlayerJoined, kLossClip = GS::kClipTurn;  // ids the fixture has clips for

// A child that is not a WinCell would come back as a null entry rather than be skipped, so the
// size of the result counts all the children of the list. The order is that of the children, which
// the tests read as top to bottom.
std::vector<WinCell*> rowsOf(WinUI& ui) {
    std::vector<WinCell*> out;
    for (const auto& child : ui.winnerListRect->children()) out.push_back(dynamic_cast<WinCell*>(child.get()));
    return out;
}

// The json has to parse, since the result is dereferenced unchecked. The hooks are, in order, the
// win clip, the loss clip, the advert, leaving and staying; by default the last three are empty,
// so a pop-up opened this way must cope with having nobody to call.
WinUI* showResult(TablePopups& t, const std::string& json, WinUIHooks hooks = {kWinClip, kLossClip, {}, {}, {}}) {
    return WinUI::open(*t.ctx, *t.table, *JsonValue::parse(json), std::move(hooks));
}

}  // namespace

// ---------------------------------------------------------------- result

TEST(WinResult, TheLocalRowDecidesTitleArtAndSound) {
    // One list of finishers and what it should lead to. The pi text is only the array; the loop
    // wraps it into the whole payload.
    struct Case {
        const char* pi;
        const char* title;
        int clip;  // -1: none
        bool winArt;
    };
    // An amount of 0, a negative one and null all count as a loss for the local player. With no
    // "me" row at all the title is neutral and no clip plays, yet the panel and crown use the
    // winning art.
    const std::vector<Case> cases = {
        {R"([{"playerId":"me","rank":1,"name":"Me","wamount":1800},{"playerId":"b","rank":2,"name":"B","wamount":0}])",
         WinUI::kWinTitle, kWinClip, true},
        {R"([{"playerId":"a","rank":1,"name":"A","wamount":1800},{"playerId":"me","rank":2,"name":"Me","wamount":0}])",
         WinUI::kLossTitle, kLossClip, false},
        {R"([{"playerId":"a","rank":1,"name":"A","wamount":900},{"playerId":"me","rank":2,"wamount":-100}])",
         WinUI::kLossTitle, kLossClip, false},
        {R"([{"playerId":"me","rank":2,"wamount":null}])", WinUI::kLossTitle, kLossClip, false},
        {R"([{"playerId":"a","rank":1,"wamount":900},{"playerId":"b","rank":2,"wamount":0}])", "Game Over", -1, true},
    };
    // Each case gets a table of its own, so clips recorded for an earlier case cannot leak into
    // the comparison.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pi);
        TablePopups t;
        WinUI* ui = showResult(t, std::string(R"({"pi":)") + c.pi + "}");
        ASSERT_TRUE(ui->loaded());
        EXPECT_FALSE(ui->closing());
        EXPECT_EQ(ui->titleTxt->text(), c.title);
        EXPECT_EQ(ui->panelBGImg->sprite(), c.winArt ? ui->winPanelSprite : ui->losePanelSprite);
        EXPECT_EQ(ui->crownBGImg->sprite(), c.winArt ? ui->winCrownSprite : ui->loseCrownSprite);
        // The whole list is compared, so a clip played twice, or a second one next to the right
        // one, fails as well.
        EXPECT_EQ(t.f.audio.played(), c.clip < 0 ? std::vector<int>{} : std::vector<int>{c.clip});
    }
    // Sound off: no clip.
    TablePopups t;
    // Sound has to go off before the pop-up opens, because the clip is played during opening: the
    // cases above find it recorded without advancing the clock.
    t.gs().isSound = false;
    showResult(t, R"({"pi":[{"playerId":"me","rank":1,"wamount":10}]})");
    EXPECT_TRUE(t.f.audio.played().empty());
}

// The marks follow the amount and not the rank: rank 5 with 250 gets the win mark, while rank 2
// with 0 gets the loss mark. The crown needs a picture for the rank as well.
TEST(WinResult, RowsShowRankNameAmountCrownAndMarks) {
    TablePopups t;
    WinUI* ui = showResult(t, R"({"pi":[
        {"playerId":"a","rank":1,"name":"Asha","wamount":1800},
        {"playerId":"me","rank":2,"name":"<b>Me</b>","wamount":0},
        {"playerId":"c","rank":5,"name":"Cy","wamount":250},
        {"playerId":"d","rank":0,"name":null,"wamount":1500000}]})");
    const auto rows = rowsOf(*ui);
    ASSERT_EQ(rows.size(), 4u);
    struct Want {
        const char* rank;
        const char* name;
        const char* amount;
        bool win, crown;
        const char* crownSprite;
    };
    // Amounts are shortened from thousands up: 1800 reads "+ 1.8K" and 1500000 reads "+ 1.5M",
    // while 250 stays whole. A null name turns into "guest", and rank 0 is printed as it came.
    const Want want[] = {
        {"1", "Asha", "+ 1.8K", true, true, "table/crown-1"},
        {"2", "<b>Me</b>", "+ 0", false, false, nullptr},  // a loss: no crown, the loss mark
        {"5", "Cy", "+ 250", true, false, nullptr},       // no crown picture for rank 5
        {"0", "guest", "+ 1.5M", true, false, nullptr},
    };
    for (std::size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(i);
        WinCell* r = rows[i];
        EXPECT_EQ(r->rankText->text(), want[i].rank);
        EXPECT_EQ(r->usernameTxt->text(), want[i].name);
        EXPECT_EQ(r->winAmountTxt->text(), want[i].amount);
        EXPECT_EQ(r->winObj->activeSelf(), want[i].win);
        EXPECT_EQ(r->lossObj->activeSelf(), !want[i].win);
        EXPECT_EQ(r->crownObj->activeSelf(), want[i].crown);
        // Rows without a crown have no expected picture, and a null pointer must not reach the
        // comparison.
        if (want[i].crownSprite) {
            EXPECT_EQ(r->crownObj->sprite(), want[i].crownSprite);
        }
        // Row 1 is the one with the id "me". Comparing the two conditions checks both ways: that
        // row has the local background, and the others do not.
        EXPECT_EQ(r->panelImage->sprite() == r->localPanelSprite, i == 1);
        EXPECT_FALSE(r->usernameTxt->style().rich);  // another player's name, as typed
    }
    // Top down, none overlapping.
    for (std::size_t i = 1; i < rows.size(); ++i)
        EXPECT_GE(rows[i]->screenRect().y, rows[i - 1]->screenRect().y + rows[i - 1]->screenRect().h);
}

// None of these payloads has a "me" row, so the title is "Game Over" whether or not there are
// rows.
TEST(WinResult, TheRowsThatExistAreShownUpToFour) {
    struct Case {
        const char* payload;
        std::size_t rows;
    };
    // The limit of four applies to the entries read, before unusable ones are dropped. In the case
    // with five entries whose first has no playerId, the first four are looked at and b, c and d
    // remain, which gives 3; e does not move up into the gap. A "pi" that is missing or is not an
    // array gives no rows.
    const std::vector<Case> cases = {
        {R"({"pi":[{"playerId":"a","rank":1,"wamount":5}]})", 1},
        {R"({"pi":[{"playerId":"a","rank":1},{"rank":2},{"playerId":"c","rank":3}]})", 2},  // no playerId: no row
        {R"({"pi":[1,"x",null,{"playerId":"d","rank":1}]})", 1},
        {R"({"pi":[{"playerId":"a"},{"playerId":"b"},{"playerId":"c"},{"playerId":"d"},{"playerId":"e"}]})", 4},
        {R"({"pi":[{"rank":1},{"playerId":"b"},{"playerId":"c"},{"playerId":"d"},{"playerId":"e"}]})", 3},
        {R"({"pi":[]})", 0},
        {R"({"pi":{"playerId":"a"}})", 0},
        {R"({})", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.payload);
        TablePopups t;
        engine::log::Capture log;
        WinUI* ui = showResult(t, c.payload);
        // The collected data and the row nodes are counted separately, so an entry kept without a
        // row, or a row without its entry, shows up.
        EXPECT_EQ(ui->winnersList.size(), c.rows);
        EXPECT_EQ(rowsOf(*ui).size(), c.rows);
        EXPECT_EQ(ui->titleTxt->text(), "Game Over");
    }
}

TEST(WinResult, TheLocalRowSetsTheBalancesThatAreSent) {
    struct Case {
        const char* row;
        double chips, diamonds;
        int updates;
    };
    // The fixture starts with 1000 chips and 5 diamonds. A null or absent value leaves its balance
    // alone without holding back the other one, and a number sent as text is accepted. One change
    // notice is expected even when neither balance moved, as with "x".
    const std::vector<Case> cases = {
        {R"("chips":2500,"diamonds":12)", 2500, 12, 1},
        {R"("chips":null,"diamonds":12)", 1000, 12, 1},
        {R"("chips":null,"diamonds":null)", 1000, 5, 1},
        {R"("chips":"3000")", 3000, 5, 1},
        {R"("x":0)", 1000, 5, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.row);
        TablePopups t;
        int updates = 0;
        // Subscribed before the pop-up opens, since the balances are applied and announced while
        // it opens. The counter's address serves as the subscriber's key.
        t.gs().userDataChanged.subscribe(&updates, [&] { ++updates; });
        // The other player's row comes first with balances of 1, so taking the values from the
        // wrong row would show. The second piece leaves the local row open, the case's fields
        // complete it, and the closing characters end the row, the array and the object.
        showResult(t, std::string(R"({"pi":[{"playerId":"other","rank":1,"wamount":9,"chips":1,"diamonds":1},)") +
                          R"({"playerId":"me","rank":2,"wamount":0,)" + c.row + "}]}");
        EXPECT_DOUBLE_EQ(t.gs().session.myProfile.chips, c.chips);
        EXPECT_DOUBLE_EQ(t.gs().session.myProfile.diamonds, c.diamonds);
        EXPECT_EQ(updates, c.updates);
    }
}

TEST(WinResult, TheLocalRowSetsLevelAndExperienceThatAreSent) {
    // The fields to add to the local row, and the three profile values expected afterwards.
    struct Case {
        const char* row;
        int level, experience, next;
    };
    // The profile starts at level 2 with 40 of 500.
    const std::vector<Case> cases = {
        {R"("level":3,"exp":20,"nexp":1000)", 3, 20, 1000},
        {R"("exp":90)", 2, 90, 500},
        {R"("level":null,"exp":-5,"nexp":"x")", 2, 40, 500},
        {R"("level":2.5,"exp":true)", 2, 40, 500},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.row);
        TablePopups t;
        auto& me = t.gs().session.myProfile;
        // These have to be set before the pop-up opens, because opening it is what writes the new
        // values over them.
        me.level = 2;
        me.experience = 40;
        me.nextExperience = 500;
        showResult(t, std::string(R"({"pi":[{"playerId":"other","rank":1,"wamount":9,"level":9,"exp":9},)") +
                          R"({"playerId":"me","rank":2,"wamount":0,)" + c.row + "}]}");
        EXPECT_EQ(me.level, c.level);
        EXPECT_EQ(me.experience, c.experience);
        EXPECT_EQ(me.nextExperience, c.next);
    }
}

TEST(WinResult, FadesInAndShowsTheAdvert) {
    TablePopups t;
    int adverts = 0;
    // The advert hook runs once during opening, before any time has passed, while the pop-up is
    // still fully transparent.
    WinUI* ui = showResult(t, R"({"pi":[]})", {-1, -1, [&] { ++adverts; }, {}, {}});
    EXPECT_EQ(adverts, 1);
    EXPECT_FLOAT_EQ(ui->_UI->alpha(), 0.0f);
    t.f.runtime.advance(0.25);
    EXPECT_GT(ui->_UI->alpha(), 0.8f);  // ease-out: most of the way at half time
    // Brings the total to 0.51 seconds, just past the half second the fade takes, so that rounding
    // cannot leave it short of 1.
    t.f.runtime.advance(0.26);
    EXPECT_FLOAT_EQ(ui->_UI->alpha(), 1.0f);
}

TEST(WinMenu, MenuLeavesPlayAgainAndEscStayAndEachClosesOnce) {
    // One way of closing the result, with the number of calls each hook should get from it.
    struct Case {
        const char* what;
        std::function<void(WinUI&)> act;
        int leaves, stays;
    };
    // The buttons are clicked through the node tree, so their wiring is tested along with the
    // choice itself. Esc counts as staying, the same answer as playing again.
    const std::vector<Case> cases = {
        {"menu", [](WinUI& ui) { ASSERT_TRUE(ui.find<engine::Button>("_UI/panel/menuBtn")->performClick()); }, 1, 0},
        {"play again", [](WinUI& ui) { ASSERT_TRUE(ui.find<engine::Button>("_UI/panel/againBtn")->performClick()); }, 0, 1},
        {"Esc", [](WinUI& ui) { EXPECT_TRUE(ui.closeByKey()); }, 0, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TablePopups t;
        int leaves = 0, stays = 0;
        WinUIHooks hooks{-1, -1, {}, [&] { ++leaves; }, [&] { ++stays; }};
        WinUI* ui = showResult(t, R"({"pi":[{"playerId":"me","rank":1,"wamount":5}]})", hooks);
        // An unknown choice is ignored and must not use up the one answer: the real action after
        // it still has to work.
        ui->onChoice("other");
        EXPECT_FALSE(ui->isDestroyed());
        c.act(*ui);
        EXPECT_EQ(leaves, c.leaves);
        EXPECT_EQ(stays, c.stays);
        // The pop-up is still read through its pointer from here on. This relies on destroying a
        // node only marking it at first, with its memory released later.
        EXPECT_TRUE(ui->isDestroyed());
        EXPECT_TRUE(ui->closing());
        // Nothing more once it went.
        ui->onChoice("menu");
        ui->onChoice("playAgain");
        EXPECT_FALSE(ui->closeByKey());
        // Both hooks are summed, so a late call to the other hook is caught as well as a repeat of
        // the first.
        EXPECT_EQ(leaves + stays, 1);
        EXPECT_TRUE(t.opened.empty());  // the lobby is the leave hook's to open
    }
}

TEST(WinMenu, DismissedItAnswersNothing) {
    TablePopups t;
    // Both hooks feed one counter, since neither leaving nor staying may be reported when the
    // table itself takes the pop-up away.
    int answers = 0;
    WinUIHooks hooks{-1, -1, {}, [&] { ++answers; }, [&] { ++answers; }};
    WinUI* ui = showResult(t, R"({"pi":[{"playerId":"me","rank":1,"wamount":5}],"nextIn":15})", hooks);
    ui->dismiss();
    EXPECT_TRUE(ui->isDestroyed());
    EXPECT_TRUE(ui->closing());
    // Runs past the 15 seconds of the countdown, so that its end would have had the chance to
    // answer.
    t.f.runtime.advance(20);
    EXPECT_EQ(answers, 0);
}

TEST(WinMenu, TheServersWaitForAnAnswerIsCountedDown) {
    TablePopups t;
    WinUI* ui = showResult(t, R"({"pi":[{"playerId":"me","rank":1,"wamount":5}],"nextIn":3})");
    EXPECT_EQ(ui->nextGameTxt->text(), std::string(WinUI::kStayText) + "3");
    // The extra 0.05 puts the clock clearly past a whole second. After 1.05 seconds the text shows
    // 2, and after 3.05 in total the wait of 3 is over and the closing sentence replaces it.
    t.f.runtime.advance(1.05);
    EXPECT_EQ(ui->nextGameTxt->text(), std::string(WinUI::kStayText) + "2");
    t.f.runtime.advance(2.0);
    EXPECT_EQ(ui->nextGameTxt->text(), "The next game is starting without you.");
    EXPECT_FALSE(ui->isDestroyed());  // the server unseats the player; the table closes the pop-up then
    // Without the key, or with a wait that makes no sense, no countdown.
    for (const char* extra : {"", R"(,"nextIn":-4)", R"(,"nextIn":"soon")", R"(,"nextIn":1e12)"}) {
        SCOPED_TRACE(extra);
        TablePopups u;
        WinUI* plain = showResult(u, std::string(R"({"pi":[{"playerId":"me","rank":1,"wamount":5}])") + extra + "}");
        EXPECT_EQ(plain->nextGameTxt->text(), "");
    }
}

// ---------------------------------------------------------------- leaving

TEST(LeaveRule, TheRequestFollowsWhetherTheLocalPlayerHoldsASeat) {
    // All four pairings are run, as the menu and the confirmation must apply the same rule and
    // send the same request.
    for (bool seated : {true, false})
        for (bool fromMenu : {true, false}) {
            SCOPED_TRACE(std::string(seated ? "seated" : "not seated") + (fromMenu ? ", menu" : ", confirmation"));
            TablePopups t;
            // Starts as the opposite of the answer wanted. For the seated case it is false when
            // the pop-up opens and turns true just before the press, so a value remembered from
            // opening would send "leaveClubRoom" instead of "leaveTable". The lambdas capture it
            // by reference, which lets them see the change.
            bool holds = !seated;  // asked when leaving, not when opened
            if (fromMenu) {
                LudoOptionsUI* menu = LudoOptionsUI::open(*t.ctx, *t.table, [&] { return holds; });
                menu->toggleMenu();
                t.f.runtime.advance(0.3);
                holds = seated;
                menu->onButton("leave");
                // The menu counts as shut at once, while its panel still needs a moment to fold
                // up; the scale is therefore checked only after 0.2 seconds.
                EXPECT_FALSE(menu->isOpen());
                t.f.runtime.advance(0.2);
                EXPECT_NEAR(menu->menuPanel->localScale().y, 0.0f, 1e-4);
            } else {
                QuitAlertUI* ui = QuitAlertUI::open(*t.ctx, *t.table, [&] { return holds; });
                t.f.runtime.advance(0.3);
                holds = seated;
                ui->onButton("yes");
                EXPECT_TRUE(ui->isDestroyed());  // at once
            }
            // The full list is compared, so a single press must send exactly one request.
            EXPECT_EQ(t.sender.codes(), std::vector<std::string>{seated ? "leaveTable" : "leaveClubRoom"});
            EXPECT_EQ(t.sender.sent[0]["data"].dump(), "{}");
            EXPECT_TRUE(t.preloader->isShowing());
            // Stands in for a server that never replies: after a little over ten seconds the
            // overlay has to be gone, or the player would stay stuck behind it.
            t.f.runtime.advance(10.05);
            EXPECT_FALSE(t.preloader->isShowing());  // no reply: it hides itself
        }
}

TEST(QuitAlert, SwitchesActOnTheAppStateAndNoOrEscAnimateOut) {
    TablePopups t;
    // Changed before opening, so the two switches start out different and one that ignored the app
    // state, or read the wrong setting, would show.
    t.gs().isVibrate = false;
    QuitAlertUI* ui = QuitAlertUI::open(*t.ctx, *t.table, [] { return true; });
    ASSERT_TRUE(ui->loaded());
    EXPECT_TRUE(ui->switches.soundOnObj->activeSelf());
    EXPECT_FALSE(ui->switches.vibrateOnObj->activeSelf());
    ui->onButton("vibrate");
    EXPECT_TRUE(t.gs().isVibrate);
    EXPECT_TRUE(ui->switches.vibrateOnObj->activeSelf());
    ui->onButton("sound");
    EXPECT_FALSE(t.gs().isSound);
    EXPECT_FALSE(ui->switches.soundOnObj->activeSelf());
    EXPECT_EQ(t.f.audio.played().size(), 2u);  // the second click played while sound was still on
    // A button name it does not know neither closes the pop-up nor sends anything.
    ui->onButton("maybe");
    EXPECT_FALSE(ui->closing());

    // Refusing only starts the closing animation: the pop-up reports closing at once but is
    // destroyed about 0.3 seconds later. In between it no longer takes Esc, and "yes" must not
    // send a leave request.
    ui->onButton("no");
    EXPECT_TRUE(ui->closing());
    EXPECT_FALSE(ui->closeByKey());
    ui->onButton("yes");  // while it goes: nothing
    t.f.runtime.advance(0.31);
    EXPECT_TRUE(ui->isDestroyed());
    EXPECT_TRUE(t.sender.sent.empty());

    // The seat question can be left empty here because this pop-up is only closed with Esc and
    // never gets to ask it.
    QuitAlertUI* again = QuitAlertUI::open(*t.ctx, *t.table, {});
    EXPECT_FALSE(again->switches.soundOnObj->activeSelf());  // the switch as it was left
    EXPECT_TRUE(again->closeByKey());
    t.f.runtime.advance(0.31);
    EXPECT_TRUE(again->isDestroyed());
    EXPECT_TRUE(t.sender.sent.empty());
}

// ---------------------------------------------------------------- in-game menu

TEST(OptionsMenu, TheMenuButtonOpensAndShutsItEvenWithinOneFrame) {
    TablePopups t;
    LudoOptionsUI* menu = LudoOptionsUI::open(*t.ctx, *t.table, [] { return true; });
    ASSERT_TRUE(menu->loaded());
    ASSERT_EQ(menu->optionsList.size(), 4u);
    // A shut menu is folded by its vertical scale, which is what the later checks measure; its
    // size stays the same.
    EXPECT_EQ(menu->menuPanel->localScale().y, 0.0f);
    // Switched off by hand so that finding them active below proves that opening the menu turns
    // them on.
    for (auto* option : menu->optionsList) option->setActive(false);

    menu->toggleMenu();
    EXPECT_TRUE(menu->isOpen());
    t.f.runtime.advance(0.3);
    EXPECT_FLOAT_EQ(menu->menuPanel->localScale().y, 1.0f);
    EXPECT_EQ(menu->menuPanel->size(), LudoOptionsUI::kPanelSize);
    for (auto* option : menu->optionsList) EXPECT_TRUE(option->activeSelf());
    menu->toggleMenu();
    t.f.runtime.advance(0.2);
    EXPECT_NEAR(menu->menuPanel->localScale().y, 0.0f, 1e-4);

    // Two presses before a frame has run: open, then shut.
    menu->toggleMenu();
    menu->toggleMenu();
    EXPECT_FALSE(menu->isOpen());
    t.f.runtime.advance(0.3);
    EXPECT_NEAR(menu->menuPanel->localScale().y, 0.0f, 1e-4);
    // Two presses a frame apart: the same.
    menu->toggleMenu();
    // Lets the opening get under way, so that this time the shutting starts from a partly unfolded
    // panel.
    t.f.runtime.advance(1.0 / 60);
    menu->toggleMenu();
    t.f.runtime.advance(0.3);
    EXPECT_NEAR(menu->menuPanel->localScale().y, 0.0f, 1e-4);
    // A menu that is already shut does not claim the key.
    EXPECT_FALSE(menu->closeByKey());
}

TEST(OptionsMenu, SettingsOpenOverTheMenuAndEscClosesTheTopmost) {
    TablePopups t;
    LudoOptionsUI* menu = LudoOptionsUI::open(*t.ctx, *t.table, [] { return true; });
    menu->toggleMenu();
    t.f.runtime.advance(0.3);
    menu->onButton("share");  // nothing of its own: the room code has its own button
    EXPECT_TRUE(menu->isOpen());
    int shared = 0;
    // Set only after the first press, so that the share button is tried both with and without a
    // listener; the count of 1 comes from the click below.
    menu->onShare = [&] { ++shared; };
    ASSERT_TRUE(menu->find<engine::Button>("panel/options/share")->performClick());
    EXPECT_EQ(shared, 1);
    EXPECT_TRUE(menu->isOpen());
    ASSERT_TRUE(menu->find<engine::Button>("panel/options/tablesetting")->performClick());
    ASSERT_TRUE(openPopup<SettingUI>(t.screens));
    // The settings are a child of the menu, and the menu stays open beneath them. The Esc checks
    // below go through the menu alone and still reach the settings first.
    EXPECT_EQ(openPopup<SettingUI>(t.screens)->parent(), menu);
    EXPECT_TRUE(menu->isOpen());
    t.f.runtime.advance(0.3);

    SettingUI* settings = openPopup<SettingUI>(t.screens);
    // Reports the key as used although the menu itself stays open, because the settings took it.
    EXPECT_TRUE(menu->closeByKey());  // the settings first
    EXPECT_TRUE(menu->isOpen());
    t.f.runtime.advance(0.31);
    EXPECT_TRUE(settings->isDestroyed());
    EXPECT_TRUE(menu->closeByKey());  // then the menu
    EXPECT_FALSE(menu->isOpen());
    EXPECT_FALSE(menu->closeByKey());

    menu->toggleMenu();
    menu->onButton("close");
    EXPECT_FALSE(menu->isOpen());
    // By this count, toggling the menu and shutting it with Esc make no click sound.
    EXPECT_EQ(t.f.audio.played().size(), 5u);  // share twice, settings, the settings' own close, close: each clicks
    EXPECT_TRUE(t.sender.sent.empty());
}

// The last argument says whether a game is running. The question opens the text either way, and
// the warning about the stake is there only when it is true; comparing the search result with the
// flag checks both its presence and its absence.
TEST(LeaveConfirmation, SaysTheStakeIsLostWhileAGameRuns) {
    for (bool running : {false, true}) {
        SCOPED_TRACE(running);
        TablePopups t;
        QuitAlertUI* ui = QuitAlertUI::open(*t.ctx, *t.table, [] { return true; }, running);
        const std::string text = ui->find<engine::Label>("Obj/msg")->text();
        EXPECT_TRUE(text.starts_with(QuitAlertUI::kAskText)) << text;
        EXPECT_EQ(text.find(QuitAlertUI::kStakeLostText) != std::string::npos, running) << text;
    }
}
