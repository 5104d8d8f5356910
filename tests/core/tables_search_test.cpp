// The opponent search overlay as the table screen drives it: the group for
// the table size, the room code, one lit slot per seated player (names as
// typed, never as markup), the cancel button's leave rule, and the removal.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/widgets.h"
#include "core/table/leave_request.h"
#include "screens/tables/searching_opponent_ui.h"
#include "tables_fixture.h"

namespace {

struct Search : TablesFixture {
    engine::Node table{"LPlayUI"};  // stands in for the table screen
    bool seated = false;

    Search() { gs().session.myProfile.userName = "Me"; }
    SearchingOpponentUI* open(std::int32_t maxPlayer, const std::string& code = "") {
        auto* ui = SearchingOpponentUI::open(*ctx, table, maxPlayer, code, [this] { return seated; });
        advance(0.3);
        return ui;
    }
    static std::vector<bool> lit(const std::vector<engine::Node*>& slots) {
        std::vector<bool> out;
        for (auto* s : slots) out.push_back(s->activeSelf());
        return out;
    }
    ~Search() {
        table.destroyChildren();
        engine::Node::collectGarbage();
    }
};

}  // namespace

TEST(TablesSearch, ShowsTheGroupOfTheTableSizeWithTheOwnSlotLit) {
    struct Case {
        std::int32_t size;
        bool two, three, four;
    };
    for (const Case c : {Case{2, true, false, false}, Case{3, false, true, false}, Case{4, false, false, true},
                         Case{5, false, false, false}}) {
        Search s;
        SearchingOpponentUI* ui = s.open(c.size);
        ASSERT_TRUE(ui->loaded());
        EXPECT_FALSE(ui->closing());
        EXPECT_EQ(ui->maxPlayer, c.size);
        EXPECT_EQ(ui->Obj->localScale().x, 1.0f);
        EXPECT_EQ(ui->twoPlayerGO->activeSelf(), c.two) << c.size;
        EXPECT_EQ(ui->threePlayerGO->activeSelf(), c.three) << c.size;
        EXPECT_EQ(ui->fourPlayerGO->activeSelf(), c.four) << c.size;
        EXPECT_EQ(ui->twoPlayersObjects[0]->activeSelf(), c.two);
        EXPECT_EQ(ui->threePlayersObjects[0]->activeSelf(), c.three);
        EXPECT_EQ(ui->fourPlayersObjects[0]->activeSelf(), c.four);
        EXPECT_EQ(ui->fourPlayersObjects[0]->find<engine::Label>("name")->text(), "Me");
        EXPECT_FALSE(ui->fourPlayersObjects[1]->activeSelf());
        EXPECT_FALSE(ui->privateTableGO->activeSelf());  // a public table has no code
        ui->showSeated({{"Me", true}, {"Asha", false}});
        if (c.size == 5) {
            EXPECT_FALSE(ui->fourPlayersObjects[1]->activeSelf());  // no group: nothing lit
        }
    }
}

TEST(TablesSearch, APrivateTableShowsItsRoomCode) {
    Search s;
    SearchingOpponentUI* ui = s.open(2, "735100");
    EXPECT_TRUE(ui->privateTableGO->activeSelf());
    EXPECT_EQ(ui->privateTableText->text(), "735100");
    ui->showSeated(4, "");
    EXPECT_FALSE(ui->privateTableGO->activeSelf());
    EXPECT_TRUE(ui->fourPlayerGO->activeSelf());
}

TEST(TablesSearch, EachSeatedPlayerLightsASlotOwnFirstAndNamesAreNotMarkup) {
    Search s;
    SearchingOpponentUI* ui = s.open(3);
    const std::string sneaky = "<b>Bob</b>";
    // "GT" seated someone before us, then us.
    ui->showSeated({{sneaky, false}, {"Me", true}});
    EXPECT_EQ(Search::lit(ui->threePlayersObjects), (std::vector<bool>{true, true, false}));
    EXPECT_FALSE(ui->twoPlayerGO->activeSelf());
    EXPECT_FALSE(ui->fourPlayerGO->activeSelf());
    EXPECT_EQ(ui->threePlayersObjects[0]->find<engine::Label>("name")->text(), "Me");
    auto* name = ui->threePlayersObjects[1]->find<engine::Label>("name");
    EXPECT_EQ(name->text(), sneaky);
    EXPECT_FALSE(name->style().rich);

    // Lit slots stay lit, even if a later list is shorter; more players than slots light them all.
    ui->showSeated({{"Me", true}});
    EXPECT_EQ(Search::lit(ui->threePlayersObjects), (std::vector<bool>{true, true, false}));
    ui->showSeated({{"Me", true}, {"A", false}, {"B", false}, {"C", false}, {"D", false}});
    EXPECT_EQ(Search::lit(ui->threePlayersObjects), (std::vector<bool>{true, true, true}));
    EXPECT_EQ(ui->threePlayersObjects[2]->find<engine::Label>("name")->text(), "B");

    // A name longer than the plate is cut at a whole character, with an ellipsis.
    SearchingOpponentUI* four = s.open(4);
    four->showSeated({{"Me", true}, {"Ünïcödé_Nâmé_Löng", false}, {"Exactly_14_chr", false}});
    EXPECT_EQ(four->fourPlayersObjects[1]->find<engine::Label>("name")->text(), "Ünïcödé_Nâmé_L\u2026");
    EXPECT_EQ(four->fourPlayersObjects[2]->find<engine::Label>("name")->text(), "Exactly_14_chr");
}

TEST(TablesSearch, CancelLeavesByTheSeatRuleOnce) {
    struct Case {
        bool seated;
        const char* sent;
    };
    for (const Case c : {Case{false, "leaveClubRoom"}, Case{true, "leaveTable"}}) {
        Search s;
        s.seated = c.seated;
        SearchingOpponentUI* ui = s.open(4);
        const auto sounds = s.sounds();
        ui->onButton("other");
        EXPECT_TRUE(s.sender.sent.empty());
        ASSERT_TRUE(ui->cancelBtn->performClick());
        EXPECT_EQ(ui->cancelCaption->text(), "Cancelling");
        EXPECT_FALSE(ui->cancelBtn->interactable());
        EXPECT_TRUE(s.preloader->isShowing());
        EXPECT_FALSE(ui->cancelBtn->performClick());  // disabled
        ui->onButton("cancel");
        EXPECT_EQ(s.sender.codes(), std::vector<std::string>{c.sent});
        EXPECT_EQ(s.sender.payloads(c.sent)[0].dump(), "{}");
        EXPECT_EQ(s.sounds(), sounds + 3);  // every press clicks
        // No reply: the overlay goes after ten seconds, the screen stays "Cancelling".
        s.advance(10.0);
        EXPECT_FALSE(s.preloader->isShowing());
        EXPECT_FALSE(ui->closing());
        EXPECT_EQ(ui->cancelCaption->text(), "Cancelling");
    }
    // Without a table screen to ask, nobody holds a seat.
    Search s;
    auto* ui = SearchingOpponentUI::open(*s.ctx, s.table, 2, "");
    ui->onButton("cancel");
    EXPECT_EQ(s.sender.codes(), std::vector<std::string>{"leaveClubRoom"});
    EXPECT_STREQ(table::leaveRequestCode(true), "leaveTable");
}

TEST(TablesSearch, RemovalWaitsHalfASecondAndIsSafeTwiceOrWhenAlreadyGone) {
    Search s;
    SearchingOpponentUI* ui = s.open(2);
    ui->removeSoon();  // the countdown
    ui->removeSoon();  // and the leave reply
    s.advance(0.45);
    EXPECT_EQ(s.live<SearchingOpponentUI>(s.table).size(), 1u);
    s.advance(0.06);
    EXPECT_TRUE(s.live<SearchingOpponentUI>(s.table).empty());

    // Destroyed before the half second is up: the removal does not fire on a dead screen.
    SearchingOpponentUI* again = s.open(3);
    again->removeSoon();
    again->close();
    s.advance(0.6);
    EXPECT_TRUE(s.live<SearchingOpponentUI>(s.table).empty());

    // A new search while the old one goes: the new one is the live one.
    SearchingOpponentUI* old = s.open(2);
    old->removeSoon();
    SearchingOpponentUI* fresh = s.open(4);
    s.advance(0.5);
    ASSERT_EQ(s.live<SearchingOpponentUI>(s.table).size(), 1u);
    EXPECT_EQ(s.live<SearchingOpponentUI>(s.table).front(), fresh);
}
