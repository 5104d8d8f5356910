// The dice proof at the table: the commitment label, the client seed in the
// first "RC", the verdict worked out from the table's messages, and the
// result pop-up's line.
#include <gtest/gtest.h>

#include <regex>

#include "dice_dealer.h"
#include "engine/widgets.h"
#include "screens/game/win_ui.h"
#include "table_fixture.h"
#include "table_popups_fixture.h"

namespace {

using dice::Verdict;

// Plays a short game through the real table screen, with the dealer acting as the server. The
// client's seed is picked out of the sent "RC" and handed to the dealer, as a fair server would
// use it.
TEST(FairDiceTable, TheCommitmentShowsAndTheFirstRCCarriesThisGamesSeed) {
    TableFixture f;
    DiceDealer dealer;
    f.table({TableFixture::seat(0, "me"), TableFixture::seat(2, "bob")});
    ASSERT_NE(f.ui->diceCommitTxt, nullptr);
    EXPECT_EQ(f.ui->diceCommitTxt->text(), "");  // no proof yet
    f.receive("RTS", dealer.rts().dump());
    // The label shows just the first eight characters of the commitment.
    EXPECT_EQ(f.ui->diceCommitTxt->text(), "Dice #" + dealer.commit().substr(0, 8));
    f.runtime.advance(10.5);

    f.turn(0);
    f.ui->onButton("dice");
    ASSERT_EQ(f.sent("RC").size(), 1u);
    const JsonValue rc = f.sent("RC")[0];
    const std::string seed = rc["clientSeed"].text();
    EXPECT_TRUE(std::regex_match(seed, std::regex("[0-9a-f]{64}"))) << rc.dump();
    EXPECT_EQ(rc.keys(), std::vector<std::string>{"clientSeed"});  // nothing else in "RC"
    // This must come before the dealer's first roll for seat 0. Rolling with any other seed would
    // end in a mismatch, because the proof remembers the seed it sent.
    dealer.brings[0] = dice::parseSeed(seed);
    f.receive("AD", "{}");
    f.receive("RD", dealer.roll(0).dump());
    f.runtime.advance(2.0);
    // Five more turns, for seats 2, 0, 2, 0, 2.
    for (int i = 0; i < 5; ++i) {
        const int seat = i % 2 ? 0 : 2;
        f.turn(seat);
        if (seat == 0) {
            f.ui->onButton("dice");
            EXPECT_FALSE(f.sent("RC").back().has("clientSeed"));  // the seat's seed is fixed
        }
        f.receive("AD", "{}");
        f.receive("RD", dealer.roll(seat).dump());
        f.runtime.advance(2.0);
    }
    f.receive("userWinner", dealer.result().dump());
    ASSERT_TRUE(f.gs->diceProof.verdict());
    EXPECT_EQ(f.gs->diceProof.verdict()->kind, Verdict::Kind::Verified) << f.gs->diceProof.verdict()->detail;
    // One roll before the loop and five in it.
    EXPECT_EQ(f.gs->diceProof.verdict()->rollsChecked, 6u);

    // The next game brings its own commitment and seed; a table without the proof shows none.
    DiceDealer next(3);
    f.receive("RTS", next.rts().dump());
    EXPECT_EQ(f.ui->diceCommitTxt->text(), "Dice #" + next.commit().substr(0, 8));
    // Laying a table with no "RTS" after it clears the label left by the game before.
    f.table({TableFixture::seat(0, "me"), TableFixture::seat(2, "bob")});
    EXPECT_EQ(f.ui->diceCommitTxt->text(), "");
}

// Feeds messages straight to the game state's table routing and opens the result pop-up itself, so
// no table has to be played.
struct Result : TablePopups {
    void receive(const std::string& en, const JsonValue& data) {
        gs().routeTableMessage(en, data);
    }
    // The body passed here has no dice fields, so the line shown has to come from the proof kept
    // in the game state.
    WinUI* show() { return WinUI::open(*ctx, *table, *JsonValue::parse(R"({"pi":[]})")); }
};

TEST(FairDiceTable, TheResultSaysWhetherTheDiceWereVerified) {
    // off means the server says it uses test dice; noProof means that it never mentions a proof.
    // The first gets a line with the reason, the second an empty text.
    struct Case {
        const char* name;
        std::uint32_t cheatAt;
        bool off, noProof;
        const char* text;
        bool tick;
    };
    const std::vector<Case> cases = {
        {"verified", 0, false, false, "Dice verified", true},
        {"a cheat", 4, false, false, "Dice did not match at roll 4", false},
        {"test dice", 0, true, false, "Dice not verifiable: test dice", false},
        {"no proof", 0, false, true, "", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Result r;
        DiceDealer dealer;
        dealer.cheatAt = c.cheatAt;
        JsonValue rts = dealer.rts();
        if (c.off) rts = *JsonValue::parse(R"({"rts":10,"diceProof":"off"})");
        if (c.noProof) rts = *JsonValue::parse(R"({"rts":10})");
        r.receive("RTS", rts);
        // Rolls 1 to 8 with seats 0 and 2 in turn. The cheat at roll 4 falls on i = 3, seat 2.
        for (int i = 0; i < 8; ++i) {
            JsonValue rd = dealer.roll(i % 2 ? 2 : 0);
            // These rolls carry no roll number, as the dealer's proof does not take part.
            if (c.off || c.noProof) rd = *JsonValue::parse(R"({"dv":3,"si":0})");
            r.receive("RD", rd);
        }
        JsonValue result = dealer.result();
        if (c.off) result = *JsonValue::parse(R"({"pi":[],"diceProof":"off"})");
        if (c.noProof) result = *JsonValue::parse(R"({"pi":[]})");
        // The result must be routed before the pop-up opens, because the verdict is worked out
        // from it.
        r.receive("userWinner", result);
        WinUI* ui = r.show();
        ASSERT_NE(ui->diceTxt, nullptr);
        EXPECT_EQ(ui->diceTxt->text(), c.text);
        ASSERT_NE(ui->diceTick, nullptr);
        // The tick exists in each case and is hidden by a scale of 0, so a test for null would not
        // tell the cases apart.
        EXPECT_EQ(ui->diceTick->localScale().x, c.tick ? 1.0f : 0.0f);
    }
}

}  // namespace
