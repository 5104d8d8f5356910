// The table model on its own: no screen, no clock. A whole game recorded from
// the local server is fed through the message table, and the model must hold
// the server's board at every turn start; the shared rules fixture is played
// through the model's own moves; and the turn's input rule as a table of cases.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fstream>

#include "core/gs.h"
#include "core/table/table_model.h"
#include "gs_fixture.h"

namespace {

using nlohmann::json;

// With exceptions off, a file that is missing or broken gives a discarded value, which callers
// must check before they index it. The readability check is an EXPECT because gtest's ASSERT
// returns without a value and does not compile in a function that returns one.
json loadFixture(const std::string& name) {
    std::ifstream in(std::string(MARIGOLD_SOURCE_DIR) + "/tests/fixtures/" + name);
    EXPECT_TRUE(in.good()) << "tests/fixtures/" << name << " is not readable";
    return json::parse(in, nullptr, /*allow_exceptions=*/false);
}

// Runs the message table with no screen built on it. The player id comes from outside because it
// has to match the local player of the recording, and it is set before activation and the first
// message.
struct Headless : GSFixture {
    RecordingSender sender;
    Headless(const std::string& playerId) {
        GS& g = make();
        g.requestSender = &sender;
        g.session.myProfile.playerId = playerId;
        g.Activate();
    }
    void receive(const json& message) {
        // The recording and the game use different JSON types, so the message passes through its
        // text. A failed ASSERT leaves only this method, not the test that called it.
        auto parsed = JsonValue::parse(message.dump());
        ASSERT_TRUE(parsed);
        gs->receive(*parsed);
    }
};

TEST(TableModel, AWholeRecordedGameHoldsTheServersBoardAtEveryTurn) {
    const json game = loadFixture("recorded-game.json");
    ASSERT_FALSE(game.is_discarded());
    Headless f(game["playerId"].get<std::string>());
    int turns = 0, moves = 0, captures = 0;
    for (const auto& message : game["messages"]) {
        const std::string en = message["en"];
        const json& data = message["data"];
        // The comparison comes before the message is handed on, so the board checked is the one
        // built from the earlier messages, and the "dvp" in this one cannot put a difference right
        // first.
        if (en == "UTS" && data.contains("dvp")) {
            // The server's positions of the seat whose turn starts, token by token.
            const int seat = data["nt"];
            // Stops at the first difference, since every later turn would most likely differ
            // because of it.
            for (int t = 0; t < ludo::kTokens; ++t)
                ASSERT_EQ(f.gs->table.position(seat, t), data["dvp"][t].get<int>())
                    << "turn " << turns << ", seat " << seat << ", token " << t;
            ++turns;
        }
        if (en == "MUK") {
            const int seat = data["si"], token = data["kukari"];
            const int from = f.gs->table.position(seat, token);
            // A copy, taken before the move, because captures are found by comparing the two
            // boards.
            ludo::Positions before = f.gs->table.positions();
            f.receive(message);
            ASSERT_NE(f.gs->table.position(seat, token), from) << "move " << moves << " was not made";
            for (int s = 0; s < ludo::kSeats; ++s)
                for (int t = 0; t < ludo::kTokens; ++t)
                    if (s != seat && before[s][t] != ludo::kBase && f.gs->table.position(s, t) == ludo::kBase) ++captures;
            ++moves;
            // The move has been handed on already; without this it would be received a second time
            // below.
            continue;
        }
        f.receive(message);
    }
    // Guards against a recording whose turns carry no "dvp", with which the comparison above would
    // never run.
    EXPECT_GT(turns, 50);
    // The exact number belongs to this recording and has to change with it.
    EXPECT_EQ(moves, 158);
    RecordProperty("captures", captures);
    // The winner's tokens are all home, and nothing asked the server for the board again.
    std::string first;
    // The first row of the result is taken as the winner's, and his tokens are checked against
    // home.
    for (const auto& message : game["messages"])
        if (message["en"] == "userWinner") first = message["data"]["pi"][0]["playerId"];
    const int winner = f.gs->table.seatOfPlayer(first);
    // A player who is not seated gives a negative seat, which must not be used as an index below.
    ASSERT_GE(winner, 0);
    for (int t = 0; t < ludo::kTokens; ++t) EXPECT_EQ(f.gs->table.position(winner, t), ludo::kHome);
    EXPECT_TRUE(f.sender.payloads("RJT").empty());
    EXPECT_TRUE(f.sender.payloads("errorOnTurn").empty());
}

TEST(TableModel, TheSharedRulesFixturePlaysThroughTheModel) {
    const json rules = loadFixture("ludo-rules.json");
    ASSERT_FALSE(rules.is_discarded());
    for (const auto& c : rules["cases"]) {
        SCOPED_TRACE(c["name"].get<std::string>());
        const int seat = c["seat"];
        for (const auto& m : c["moves"]) {
            // A move changes the board, so each listed move starts from a freshly laid one.
            table::TableModel model;
            std::vector<table::SeatRecord> seats;
            for (const auto& [key, tokens] : c["tokens"].items()) {
                table::SeatRecord r;
                // The fixture keys its tokens by seat number, which JSON can only hold as text.
                r.si = std::stoi(key);
                r.userId = "u" + key;
                r.dvp = std::array<int, 4>{tokens[0], tokens[1], tokens[2], tokens[3]};
                seats.push_back(r);
            }
            model.lay({}, "", seats);
            model.startTurn(seat, false);
            // The candidates depend on both the seat whose turn it is and the value, so the turn
            // has to start first.
            model.valueKnown(c["dice"]);
            EXPECT_EQ(model.candidates(), c["candidates"].get<std::vector<int>>());
            const int token = m["token"];
            const auto move = model.move(seat, token);
            ASSERT_TRUE(move);
            EXPECT_EQ(model.position(seat, token), m["to"].get<int>());
            // A null victim means that the move captures nobody; only a capture has its result
            // checked.
            if (!m["victim"].is_null()) {
                EXPECT_EQ(model.position(m["victim"]["seat"], m["victim"]["token"]), ludo::kBase);
                EXPECT_EQ(move->result, MoveType::Kill);
            }
        }
    }
}

TEST(TableModel, TheTurnTakesARollThenAPickAndNothingElse) {
    struct Case {
        const char* what;
        std::array<int, 4> blue;
        int dice;
        bool autoPlay;
        std::vector<int> offered;
        std::optional<int> forced;
    };
    // A token may not pass home at 56. In the "past home" case 54 + 3 = 57 is too far and 52 + 3 =
    // 55 is not, so only token 1 is offered and, being the only one, is forced. The last case
    // still offers both tokens, but the player may not pick.
    const std::vector<Case> cases = {
        {"a 6 offers every token, base ones included", {7, -1, -1, -1}, 6, false, {0, 1, 2, 3}, std::nullopt},
        {"a 6 with all out and one free moves it", {7, 56, 56, 56}, 6, false, {0}, 0},
        {"no 6: only tokens out", {7, 12, -1, -1}, 3, false, {0, 1}, std::nullopt},
        {"no 6 and one out: it moves", {7, -1, -1, -1}, 3, false, {0}, 0},
        {"nothing can move", {-1, -1, -1, -1}, 3, false, {}, std::nullopt},
        {"past home is no move", {54, 52, -1, -1}, 3, false, {1}, 1},
        {"the server plays it", {7, 12, -1, -1}, 3, true, {0, 1}, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        table::TableModel model;
        table::SeatRecord me;
        me.si = 0;
        me.dvp = c.blue;
        model.lay({}, "", {me});
        model.startTurn(0, true);
        EXPECT_FALSE(model.turn().canRoll());  // the dice is handed after the turn's wait
        model.turn().handDice();
        EXPECT_TRUE(model.turn().canRoll());
        model.turn().setAnimating(true);
        EXPECT_FALSE(model.turn().canRoll());  // never while a token still moves
        model.turn().setAnimating(false);
        // From the request on, the dice is closed, so a second roll cannot be asked for while the
        // first is under way.
        model.turn().rollRequested();
        EXPECT_FALSE(model.turn().canRoll());
        model.turn().rolling();
        model.valueKnown(c.dice);
        EXPECT_FALSE(model.turn().canPick());  // not before the value shows
        // The value is known before it shows; only this step, when the face is up, opens the pick.
        model.rolled(c.autoPlay);
        EXPECT_EQ(model.offered(), c.offered);
        EXPECT_EQ(model.forcedPick(), c.forced);
        EXPECT_EQ(model.turn().canPick(), !c.autoPlay && !c.offered.empty());
        // Where the pick never opened, locking it would prove nothing.
        if (!model.turn().canPick()) continue;
        model.turn().lock();
        EXPECT_FALSE(model.turn().canPick());  // the last tenth of the turn
    }
}

TEST(TableModel, SeatsJoinLeaveAndFinishByTheirRecords) {
    table::TableModel model;
    std::string why;
    auto seat = [&](const char* text) { return table::SeatRecord::read(*JsonValue::parse(text), why); };
    // The reader gives nothing for an object it refuses, so only texts known to be good may be
    // dereferenced like this.
    model.lay({}, "123456", {*seat(R"({"_id":"a","playerId":"pa","si":0,"name":"A","dvp":[5,-1,-1,-1]})")});
    EXPECT_EQ(model.position(0, 0), 5);
    EXPECT_TRUE(model.join(*seat(R"({"_id":"b","playerId":"pb","si":2,"name":"B"})")));
    EXPECT_FALSE(model.join(*seat(R"({"_id":"c","playerId":"pc","si":2,"name":"C"})")));  // taken
    EXPECT_EQ(model.seat(2)->name, "B");
    EXPECT_TRUE(model.finish("pa", 1));
    EXPECT_FALSE(model.join(*seat(R"({"_id":"d","playerId":"pd","si":0})")));  // a finisher keeps his seat
    // The finisher still has his seat but no longer plays, which leaves B alone.
    EXPECT_EQ(model.playingCount(), 1);
    // Leaving goes by the "_id" while finishing above goes by the playerId. The record is handed
    // back because the seat no longer holds it.
    const auto gone = model.leave("b");
    ASSERT_TRUE(gone);
    EXPECT_EQ(gone->si, 2);
    EXPECT_FALSE(model.leave("b"));
    model.newGame();
    EXPECT_EQ(model.position(0, 0), ludo::kBase);
    // A new game clears the rank along with the tokens, so a finisher plays again from the seat he
    // kept.
    EXPECT_EQ(model.seat(0)->rank, 0);
    // Seat objects that make no sense are refused with the reason.
    for (const char* bad : {R"({"si":4})", R"({"si":"x"})", R"({"si":1,"dvp":[0,0]})", R"({"si":1,"dvp":[0,-2,0,0]})"}) {
        // The reason is shared by all reads, so an old one has to go before it can pass for this
        // object's.
        why.clear();
        EXPECT_FALSE(seat(bad)) << bad;
        EXPECT_FALSE(why.empty()) << bad;
    }
}

}  // namespace
