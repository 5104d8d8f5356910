// The fair dice: the derivation against the vectors both sides share, and
// the live proof over message sequences a server sends (a whole game, a
// rejoin, a cheat, a seed that does not match its commitment, no reveal,
// test dice, a server without the proof), and the client seed "RC" carries.
#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <regex>

#include "core/dice/dice_proof.h"
#include "core/dice/fair_dice.h"
#include "dice_dealer.h"
#include "engine/log.h"

namespace {

using nlohmann::json;
using dice::DiceProof;
using dice::Verdict;

// If the file cannot be read, parse() throws and the test fails, so missing vectors do not pass
// unnoticed.
json vectors() {
    std::ifstream in(std::string(MARIGOLD_SOURCE_DIR) + "/tests/fixtures/fair-dice.json");
    return json::parse(in);
}

dice::Seed seedOf(const json& hex) {
    const auto s = dice::parseSeed(hex.get<std::string>());
    // A function that returns a value cannot use ASSERT. A bad seed is reported here, and the
    // default Seed then avoids dereferencing an empty optional.
    EXPECT_TRUE(s) << hex;
    return s.value_or(dice::Seed{});
}

TEST(FairDice, EveryVectorOfTheSharedFixture) {
    const json v = vectors();
    // An empty list would let the loop below pass without checking anything.
    ASSERT_FALSE(v["commitments"].empty());
    for (const auto& c : v["commitments"]) {
        SCOPED_TRACE(c.dump());
        EXPECT_EQ(dice::commitmentOf(seedOf(c["serverSeed"])), c["commit"]);
    }
    for (const auto& c : v["drawnSeeds"]) {
        SCOPED_TRACE(c.dump());
        EXPECT_EQ(dice::toHex(dice::drawnSeed(seedOf(c["serverSeed"]), c["seat"].get<int>())), c["seed"]);
    }
    ASSERT_FALSE(v["rolls"].empty());
    for (const auto& c : v["rolls"]) {
        SCOPED_TRACE(c.dump());
        std::vector<dice::Seed> seeds;
        // The seeds are handed over in the order of the fixture's list.
        for (const auto& s : c["clientSeeds"]) seeds.push_back(seedOf(s));
        EXPECT_EQ(dice::rollValue(seedOf(c["serverSeed"]), seeds, c["rollNo"].get<std::uint32_t>()), c["value"].get<int>());
    }
}

// Capital digits are accepted and come back in lower case. One digit too few, one too many, a
// letter past f and an empty text are refused.
TEST(FairDice, SeedsAreExactlySixtyFourHexDigits) {
    EXPECT_TRUE(dice::parseSeed(std::string(64, 'a')));
    EXPECT_EQ(dice::toHex(*dice::parseSeed(std::string(64, 'A'))), std::string(64, 'a'));
    for (const std::string& bad : {std::string(63, 'a'), std::string(65, 'a'), std::string(63, 'a') + "g", std::string()})
        EXPECT_FALSE(dice::parseSeed(bad)) << bad;
}

// ---------------------------------------------------------------- the live proof

// Seat 0 (this client) and seat 2 bring their seeds, seat 1 is a bot (drawn); `rolls` rolls in turn.
struct Game {
    // The dealer is the server's side and the proof the client's. The two share nothing except the
    // messages a test passes between them, so a test can also withhold or change one.
    DiceDealer dealer;
    DiceProof proof;
    Game() {
        dealer.brings[0] = DiceDealer::seed(0xa0);
        dealer.brings[2] = DiceDealer::seed(0x2c);
    }
    // The dealer moves on with each roll, whoever gets to see it. Passing another proof as `into`
    // therefore plays rolls that this client misses.
    void play(int rolls, DiceProof* into = nullptr) {
        static constexpr int kOrder[] = {0, 1, 2};
        for (int i = 0; i < rolls; ++i) {
            // The seat follows from the dealer's total and not from i, so the order carries on
            // between calls. After play(7) the next seat is 7 % 3 = 1.
            const int seat = kOrder[dealer.rolls % 3];
            (into ? *into : proof).rolled(dealer.roll(seat), seat);
        }
    }
};

TEST(DiceProof, AWholeGameSeenFromItsCommitmentVerifies) {
    Game g;
    g.proof.newGame(g.dealer.rts());
    EXPECT_EQ(g.proof.status(), DiceProof::Status::Committed);
    EXPECT_EQ(g.proof.shortCommitment(), g.dealer.commit().substr(0, 8));
    g.play(40);
    const Verdict& v = g.proof.reveal(g.dealer.result());
    EXPECT_EQ(v.kind, Verdict::Kind::Verified) << v.detail;
    // All 40 rolls are counted, so none was skipped on the way to the good verdict.
    EXPECT_EQ(v.rollsChecked, 40u);
    EXPECT_EQ(v.text(), "Dice verified");
}

TEST(DiceProof, ARollThatDoesNotFollowFromTheSeedsIsNamed) {
    // The very first roll, seat 1's second and a late one, seat 1's again, all within the 20
    // played.
    for (std::uint32_t cheat : {1u, 5u, 17u}) {
        SCOPED_TRACE(cheat);
        Game g;
        g.dealer.cheatAt = cheat;
        g.proof.newGame(g.dealer.rts());
        g.play(20);
        // The capture starts before reveal(), which is where the mismatch is logged.
        engine::log::Capture log;
        const Verdict& v = g.proof.reveal(g.dealer.result());
        EXPECT_EQ(v.kind, Verdict::Kind::Mismatch);
        EXPECT_EQ(v.roll, cheat);
        EXPECT_EQ(v.text(), "Dice did not match at roll " + std::to_string(cheat));
        EXPECT_TRUE(log.contains("Dice did not match at roll " + std::to_string(cheat)));
    }
}

TEST(DiceProof, ARejoinChecksTheRollsSeenAfterItWithTheSeatsSeedsOfGT) {
    // Rejoining a game another client instance started: what it saw before is not its own.
    Game g;
    DiceProof before;
    before.newGame(g.dealer.rts());
    g.play(7, &before);
    // This proof never saw newGame(), so the commitment and the seats' seeds have to come from the
    // table message.
    g.proof.tableLaid(g.dealer.table());
    g.play(9);
    // A copy and not a reference, because v is assigned again from the other games' proofs below.
    Verdict v = g.proof.reveal(g.dealer.result());
    EXPECT_EQ(v.kind, Verdict::Kind::Verified) << v.detail;
    // The 7 rolls that went to the other proof are not counted.
    EXPECT_EQ(v.rollsChecked, 9u);

    // The same client back in the same game after a drop: the rolls of both stretches count, the missed ones not.
    Game again;
    again.proof.newGame(again.dealer.rts());
    again.play(4);
    DiceProof elsewhere;
    again.play(3, &elsewhere);
    again.proof.tableLaid(again.dealer.table());
    again.play(5);
    v = again.proof.reveal(again.dealer.result());
    EXPECT_EQ(v.kind, Verdict::Kind::Verified) << v.detail;
    // 4 rolls before the drop and 5 after it; the 3 in between went elsewhere. The roll numbers
    // jump from 4 to 8, and that gap must not count as a mismatch.
    EXPECT_EQ(v.rollsChecked, 9u);

    // A seat that rolled first while this client was away: its seed comes from "GT" alone.
    Game late;
    // With no seed of its own, seat 2 plays with one drawn for it.
    late.dealer.brings[2].reset();
    late.proof.newGame(late.dealer.rts());
    late.play(2);  // seats 0 and 1
    late.play(1, &elsewhere);  // seat 2's first roll, drawn, unseen
    late.proof.tableLaid(late.dealer.table());
    // Three rolls have been made, so the cheat is roll 5, the second of the four that follow.
    // Finding it shows that the proof really checks the rolls after the rejoin.
    late.dealer.cheatAt = late.dealer.rolls + 2;
    late.play(4);
    v = late.proof.reveal(late.dealer.result());
    EXPECT_EQ(v.kind, Verdict::Kind::Mismatch);
    EXPECT_EQ(v.roll, late.dealer.cheatAt);
}

// The rolls themselves are honest; just the revealed seed is replaced. The verdict has to name the
// commitment as the reason, and it gives roll 1 because that is the first roll this client saw.
TEST(DiceProof, ASeedThatDoesNotMatchTheCommitmentFailsAtTheFirstRollSeen) {
    Game g;
    g.proof.newGame(g.dealer.rts());
    g.play(6);
    JsonValue result = g.dealer.result();
    result.set("diceSeed", dice::toHex(DiceDealer::seed(1)));
    const Verdict& v = g.proof.reveal(result);
    EXPECT_EQ(v.kind, Verdict::Kind::Mismatch);
    EXPECT_EQ(v.roll, 1u);
    EXPECT_NE(v.detail.find("commitment"), std::string::npos);
}

TEST(DiceProof, WhatCannotBeVerifiedSaysWhyAndAServerWithoutTheProofSaysNothing) {
    struct Case {
        const char* name;
        std::function<void(Game&)> run;
        Verdict::Kind kind;
        const char* text;
    };
    // Takes the dealer's result and removes the revealed seed, leaving the other fields as they
    // were.
    const auto noSeed = [](Game& g) {
        JsonValue r = g.dealer.result();
        r.remove("diceSeed");
        return r;
    };
    // One roll without its number spoils the whole proof, even though the rolls before it were
    // fine, because a gap in the evidence must not read as verified. Such a roll followed by a
    // result marked "off" is put down to test dice instead. Kind None is kept for a server that
    // never offered a proof, and its text is empty so that no line is shown.
    const std::vector<Case> cases = {
        {"the game ends without its seed",
         [&](Game& g) { g.proof.newGame(g.dealer.rts()); g.play(5); g.proof.reveal(noSeed(g)); },
         Verdict::Kind::NotVerifiable, "Dice not verifiable: no seed revealed"},
        {"test dice",
         [&](Game& g) { g.proof.newGame(*JsonValue::parse(R"({"rts":10,"diceProof":"off"})")); g.proof.reveal(*JsonValue::parse(R"({"pi":[],"diceProof":"off"})")); },
         Verdict::Kind::NotVerifiable, "Dice not verifiable: test dice"},
        {"test dice queued mid-game end the proof",
         [&](Game& g) { g.proof.newGame(g.dealer.rts()); g.play(3); g.proof.rolled(*JsonValue::parse(R"({"dv":6,"si":0})"), 0); g.proof.reveal(*JsonValue::parse(R"({"pi":[],"diceProof":"off"})")); },
         Verdict::Kind::NotVerifiable, "Dice not verifiable: test dice"},
        {"a server without the proof",
         [&](Game& g) { g.proof.newGame(*JsonValue::parse(R"({"rts":10})")); g.proof.rolled(*JsonValue::parse(R"({"dv":3,"si":0})"), 0); g.proof.reveal(noSeed(g)); },
         Verdict::Kind::None, ""},
        {"a reveal without a commitment seen",
         [&](Game& g) { g.proof.tableLaid(*JsonValue::parse(R"({"tst":"RoundStarted"})")); g.play(2); g.proof.reveal(g.dealer.result()); },
         Verdict::Kind::NotVerifiable, "Dice not verifiable: no commitment seen"},
        {"a roll without its number",
         [&](Game& g) { g.proof.newGame(g.dealer.rts()); g.play(2); g.proof.rolled(*JsonValue::parse(R"({"dv":3,"si":2})"), 2); g.proof.reveal(g.dealer.result()); },
         Verdict::Kind::NotVerifiable, "Dice not verifiable: a roll came without its proof"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Game g;
        c.run(g);
        // reveal() leaves a verdict in each case, even for a server without the proof; there its
        // kind is None.
        ASSERT_TRUE(g.proof.verdict());
        EXPECT_EQ(g.proof.verdict()->kind, c.kind) << g.proof.verdict()->detail;
        EXPECT_EQ(g.proof.verdict()->text(), c.text);
    }
}

TEST(DiceProof, TheServerCannotSwapTheSeedThisClientSent) {
    Game g;
    g.proof.newGame(g.dealer.rts());
    // Asking for the request also makes the proof remember the seed it put in.
    const JsonValue rc = g.proof.rollRequest(0);
    ASSERT_TRUE(rc.has("clientSeed"));
    // The dealer plays the seat with a seed of its own choosing instead of the client's.
    g.play(6);
    const Verdict& v = g.proof.reveal(g.dealer.result());
    EXPECT_EQ(v.kind, Verdict::Kind::Mismatch);
    // Roll 1 is seat 0's own, so the foreign seed shows at once.
    EXPECT_EQ(v.roll, 1u);

    // Taking it, every roll verifies.
    Game fair;
    fair.proof.newGame(fair.dealer.rts());
    // The seed is taken over before the first roll, the same order a real server has to keep.
    fair.dealer.brings[0] = dice::parseSeed(fair.proof.rollRequest(0)["clientSeed"].text());
    fair.play(6);
    EXPECT_EQ(fair.proof.reveal(fair.dealer.result()).kind, Verdict::Kind::Verified);
}

TEST(DiceProof, RCCarriesAFreshSeedEachGameUntilTheSeatsSeedIsFixed) {
    Game g;
    g.proof.newGame(g.dealer.rts());
    // The seed is random, so its form is checked and not its value.
    const std::string first = g.proof.rollRequest(0)["clientSeed"].text();
    EXPECT_TRUE(std::regex_match(first, std::regex("[0-9a-f]{64}"))) << first;
    EXPECT_EQ(g.proof.rollRequest(0)["clientSeed"].text(), first);  // the same until the seat's first roll
    g.dealer.brings[0] = dice::parseSeed(first);
    // The dealer has not rolled yet, so this one roll belongs to seat 0 and fixes its seed.
    g.play(1);
    EXPECT_FALSE(g.proof.rollRequest(0).has("clientSeed"));  // fixed: nothing more to send
    EXPECT_EQ(g.proof.rollRequest(0).keys().size(), 0u);

    g.proof.reveal(g.dealer.result());
    // A new commitment starts a new game, and the seed of the old one must not be sent again: it
    // is already known to the server.
    g.proof.newGame(DiceDealer(9).rts());
    const std::string next = g.proof.rollRequest(0)["clientSeed"].text();
    EXPECT_EQ(next.size(), 64u);
    EXPECT_NE(next, first);
}

TEST(DiceProof, ACountdownLaidAgainKeepsItsCommitmentAndANewGameDropsTheOld) {
    Game g;
    g.proof.newGame(g.dealer.rts());
    // The table message of a running countdown carries no commitment. The one from "RTS" has to
    // survive it, or the coming game could not be verified.
    g.proof.tableLaid(*JsonValue::parse(R"({"tst":"RoundTimerStarted"})"));
    EXPECT_EQ(g.proof.commitment(), g.dealer.commit());
    g.play(3);
    g.proof.reveal(g.dealer.result());
    // The table laid again for the next game, waiting for players: the old proof is over.
    g.proof.tableLaid(*JsonValue::parse(R"({"pi":[]})"));
    EXPECT_EQ(g.proof.status(), DiceProof::Status::None);
    // The old verdict goes together with the proof, so the last game's result cannot show up in
    // the next one.
    EXPECT_FALSE(g.proof.verdict());
    // A commitment that is too short, and one that is a number and not text. Both are treated as
    // if the server had offered no proof.
    for (const char* bad : {R"({"diceCommit":"abc"})", R"({"diceCommit":12})"}) {
        g.proof.newGame(*JsonValue::parse(bad));
        EXPECT_EQ(g.proof.status(), DiceProof::Status::None) << bad;
    }
}

}  // namespace
