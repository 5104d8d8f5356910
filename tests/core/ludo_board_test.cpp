/*
 * Checks the Ludo board rules: where a seat's position lies on the board, which tokens a dice roll
 * can move, and what a move does. A position counts steps along a seat's own path: -1 is the base,
 * 0 to 50 the shared track, 51 to 55 the seat's column and 56 home. Two tests read squares and
 * whole turns from a JSON fixture, which small helpers turn into the board's own types before
 * comparing. The others work out their expectations in place, covering the path, safe squares, bad
 * input, board rotation, parsing of start positions and the layout of tokens that share a square.
 */
#include "core/ludo_board.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <fstream>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace {

using nlohmann::json;

// Parsing without exceptions turns bad text into a discarded value, so callers must check
// `is_discarded()` before reading from it. The file check is an `EXPECT` because gtest's `ASSERT`
// macros return without a value and do not compile in a function that returns one.
json loadRules() {
    std::ifstream in(std::string(MARIGOLD_SOURCE_DIR) + "/tests/fixtures/ludo-rules.json");
    EXPECT_TRUE(in.good()) << "tests/fixtures/ludo-rules.json is not readable";
    return json::parse(in, nullptr, /*allow_exceptions=*/false);
}

// The key present decides the kind: `{"column": 2, "index": 3}` becomes column square 3 of seat 2.
// Track squares get seat -1 because all colours share them, and `squareOf` must return the same
// for the two to compare equal.
ludo::Square squareFromFixture(const json& sq) {
    using Kind = ludo::Square::Kind;
    if (sq.contains("track")) return {Kind::Track, sq["track"].get<int>(), -1};
    if (sq.contains("column")) return {Kind::Column, sq["index"].get<int>(), sq["column"].get<int>()};
    if (sq.contains("home")) return {Kind::Home, 0, sq["home"].get<int>()};
    return {Kind::Base, 0, sq.at("base").get<int>()};
}

// Words a square for failure messages. The names are looked up by the enum's numeric value, so
// their order must follow the order of `Kind`.
std::string describe(const ludo::Square& s) {
    static const char* kKinds[] = {"base", "track", "column", "home"};
    return std::string(kKinds[static_cast<int>(s.kind)]) + " " + std::to_string(s.index) + " of seat " +
           std::to_string(s.seat);
}

// An unknown name fails the test here but still returns `Normal`, so the rest of the case goes on
// and reports its own differences.
MoveType resultFromFixture(const std::string& name) {
    if (name == "Kill") return MoveType::Kill;
    if (name == "Home") return MoveType::Home;
    EXPECT_EQ(name, "Normal");
    return MoveType::Normal;
}

TEST(LudoBoard, FixtureSquares) {
    const json rules = loadRules();
    ASSERT_FALSE(rules.is_discarded());
    // An empty list would let the loop below pass without checking anything.
    ASSERT_FALSE(rules["squares"].empty());
    for (const auto& entry : rules["squares"]) {
        const int seat = entry["seat"].get<int>();
        const int position = entry["position"].get<int>();
        const ludo::Square expected = squareFromFixture(entry["square"]);
        ludo::Square actual = ludo::squareOf(seat, position);
        if (actual.kind == ludo::Square::Kind::Base) actual.index = 0;  // the fixture names the base, not the slot
        EXPECT_EQ(actual, expected) << "seat " << seat << " position " << position << ": got " << describe(actual)
                                    << ", expected " << describe(expected);
    }
}

// Each case sets up a table, then compares the candidates for one roll and the result of moving
// each of them.
TEST(LudoBoard, FixtureCases) {
    const json rules = loadRules();
    ASSERT_FALSE(rules.is_discarded());
    ASSERT_FALSE(rules["cases"].empty());
    for (const auto& c : rules["cases"]) {
        const std::string name = c["name"].get<std::string>();
        SCOPED_TRACE(name);
        const int seat = c["seat"].get<int>();
        const int dice = c["dice"].get<int>();
        // Starts with an empty table because a case fills in just the seats it lists.
        ludo::Positions table = ludo::emptyTable();
        for (const auto& [key, tokens] : c["tokens"].items()) {
            const int s = std::stoi(key);
            // JSON object keys are text, so the seat is converted and checked before it is used as
            // an index.
            ASSERT_TRUE(ludo::isSeat(s));
            ASSERT_EQ(tokens.size(), 4u);
            for (int t = 0; t < ludo::kTokens; ++t) table[s][t] = tokens[t].get<int>();
        }

        const auto expectedCandidates = c["candidates"].get<std::vector<int>>();
        EXPECT_EQ(ludo::candidates(table, seat, dice), expectedCandidates);

        std::vector<int> moved;
        for (const auto& m : c["moves"]) {
            const int token = m["token"].get<int>();
            moved.push_back(token);
            const auto move = ludo::moveResult(table, seat, token, dice);
            ASSERT_TRUE(move.has_value()) << "token " << token;
            EXPECT_EQ(move->mover, (ludo::TokenRef{seat, token}));
            EXPECT_EQ(move->from, table[seat][token]);
            EXPECT_EQ(move->to, m["to"].get<int>()) << "token " << token;
            EXPECT_EQ(move->result, resultFromFixture(m["result"].get<std::string>())) << "token " << token;
            // A null victim means that the move captures nobody; otherwise seat and token must
            // both match.
            if (m["victim"].is_null()) {
                EXPECT_FALSE(move->victim.has_value()) << "token " << token;
            } else {
                const ludo::TokenRef victim{m["victim"]["seat"].get<int>(), m["victim"]["token"].get<int>()};
                EXPECT_EQ(move->victim, std::optional<ludo::TokenRef>(victim)) << "token " << token;
            }
        }
        // Compares order as well as content, so the fixture must list its moves in the order
        // `candidates` returns them.
        EXPECT_EQ(moved, expectedCandidates) << "the case lists one move per candidate";

        // A token that is not a candidate has no move at all.
        for (int t = 0; t < ludo::kTokens; ++t) {
            if (std::find(expectedCandidates.begin(), expectedCandidates.end(), t) != expectedCandidates.end()) continue;
            EXPECT_FALSE(ludo::moveResult(table, seat, t, dice).has_value()) << "token " << t;
        }
    }
}

// Each seat's path built the way the board is laid out: quarter q's 13 outer
// squares are track squares 13q … 13q + 12; a seat walks squares 8–12 of its
// own quarter, the next three quarters whole, squares 0–6 of its own quarter,
// then its column.
TEST(LudoBoard, TrackSquaresFollowThePathSlices) {
    for (int seat = 0; seat < ludo::kSeats; ++seat) {
        std::vector<int> path;
        for (int i = 8; i <= 12; ++i) path.push_back(13 * seat + i);
        for (int q = 1; q <= 3; ++q) {
            // The remainder wraps the quarters round the board. Seat 2 starts on 34 to 38, then
            // walks quarters 3, 0 and 1, and ends on 26 to 32 of its own quarter.
            for (int i = 0; i <= 12; ++i) path.push_back(13 * ((seat + q) % 4) + i);
        }
        for (int i = 0; i <= 6; ++i) path.push_back(13 * seat + i);
        // 5 + 3 × 13 + 7 = 51 squares, one for each position from 0 to 50. The size is asserted
        // because `path` is indexed by position below.
        ASSERT_EQ(path.size(), 51u);
        for (int p = 0; p <= ludo::kLastTrack; ++p) {
            EXPECT_EQ(ludo::squareOf(seat, p), (ludo::Square{ludo::Square::Kind::Track, path[p], -1}))
                << "seat " << seat << " position " << p;
        }
        // Column squares are numbered from 0 again, so position 51 is index 0 and position 55 is
        // index 4, and they belong to the seat.
        for (int p = 51; p <= 55; ++p) {
            EXPECT_EQ(ludo::squareOf(seat, p), (ludo::Square{ludo::Square::Kind::Column, p - 51, seat}));
        }
        EXPECT_EQ(ludo::squareOf(seat, 56), (ludo::Square{ludo::Square::Kind::Home, 0, seat}));
        for (int token = 0; token < ludo::kTokens; ++token) {
            // All tokens in the base share position -1, so the token number is what tells their
            // slots apart.
            EXPECT_EQ(ludo::squareOf(seat, -1, token), (ludo::Square{ludo::Square::Kind::Base, token, seat}));
        }
    }
}

TEST(LudoBoard, SafePositionsAreTheSameEightSquaresForEveryColour) {
    const std::set<int> safePositions = {0, 8, 13, 21, 26, 34, 39, 47};
    for (int p = -1; p <= 56; ++p) {
        // Column and home positions, those above 50, count as safe as well, while the base at -1
        // does not.
        EXPECT_EQ(ludo::isSafe(p), safePositions.count(p) == 1 || p > 50) << p;
    }
    // The four start squares and the four five squares before them.
    const std::set<int> safeSquares = {8, 21, 34, 47, 3, 16, 29, 42};
    for (int seat = 0; seat < ludo::kSeats; ++seat) {
        std::set<int> squares;
        // Turns path positions into shared track squares. Position 0 is square 8 for seat 0 and 21
        // for seat 1, yet the full sets agree because the pattern repeats every 13 squares.
        for (int p : safePositions) squares.insert(ludo::squareOf(seat, p).index);
        EXPECT_EQ(squares, safeSquares) << "seat " << seat;
    }
}

TEST(LudoBoard, BadInputMovesNothing) {
    ludo::Positions table = ludo::emptyTable();
    // Token 0 stands on 10, well clear of home, so a valid roll could move it and the refusals
    // below come from the dice value alone.
    table[0] = {10, -1, 56, 20};
    for (int dice : {0, 7, -1, 100}) {
        EXPECT_FALSE(ludo::destination(10, dice).has_value()) << dice;
        EXPECT_TRUE(ludo::candidates(table, 0, dice).empty()) << dice;
        EXPECT_FALSE(ludo::moveResult(table, 0, 0, dice).has_value()) << dice;
    }
    for (int position : {-2, 57, 1000}) EXPECT_FALSE(ludo::destination(position, 1).has_value()) << position;
    // The roll of 3 is valid from here on, so what is refused is the seat or token number: -1 and
    // 4 lie just outside 0 to 3.
    EXPECT_TRUE(ludo::candidates(table, 4, 3).empty());
    EXPECT_TRUE(ludo::candidates(table, -1, 3).empty());
    EXPECT_FALSE(ludo::moveResult(table, 4, 0, 3).has_value());
    EXPECT_FALSE(ludo::moveResult(table, 0, 4, 3).has_value());
    EXPECT_FALSE(ludo::moveResult(table, 0, -1, 3).has_value());
}

TEST(LudoBoard, BoardTurnsForTheLocalColour) {
    struct Case { int local; float degrees; std::array<int, 4> seatAtAnchor; };
    const Case cases[] = {
        {0, 0, {0, 1, 2, 3}},
        {1, 90, {1, 2, 3, 0}},
        {2, 180, {2, 3, 0, 1}},  // Red local: Red, Green, Blue, Yellow from anchor 0
        {3, 270, {3, 0, 1, 2}},
    };
    // The board turns 90 degrees per local seat, and an anchor shows seat (local + anchor) % 4:
    // with local seat 2, anchor 3 shows seat 1. `anchorOfSeat` must undo `seatAtAnchor`, so the
    // pair is checked in both directions.
    for (const auto& c : cases) {
        EXPECT_EQ(ludo::boardRotation(c.local), c.degrees) << c.local;
        for (int anchor = 0; anchor < 4; ++anchor) {
            EXPECT_EQ(ludo::seatAtAnchor(c.local, anchor), c.seatAtAnchor[anchor]) << c.local << " " << anchor;
            EXPECT_EQ(ludo::anchorOfSeat(c.local, c.seatAtAnchor[anchor]), anchor) << c.local << " " << anchor;
        }
    }
}

TEST(LudoBoard, StartPositionsFromDvp) {
    const auto dvp = JsonValue::parse("[0, 5, 56, -1]");
    ASSERT_TRUE(dvp);
    const auto positions = ludo::startPositions(*dvp);
    ASSERT_TRUE(positions);
    EXPECT_EQ(*positions, (std::array<int, 4>{0, 5, 56, -1}));
    // Red's tokens: its start square, square 0 of Green's quarter, home, base.
    using Kind = ludo::Square::Kind;
    // Seat 2 starts at 13 × 2 + 8 = 34, and five steps further is 39, the first square of quarter
    // 3.
    EXPECT_EQ(ludo::squareOf(2, (*positions)[0], 0), (ludo::Square{Kind::Track, 34, -1}));
    EXPECT_EQ(ludo::squareOf(2, (*positions)[1], 1), (ludo::Square{Kind::Track, 39, -1}));
    EXPECT_EQ(ludo::squareOf(2, (*positions)[2], 2), (ludo::Square{Kind::Home, 0, 2}));
    EXPECT_EQ(ludo::squareOf(2, (*positions)[3], 3), (ludo::Square{Kind::Base, 3, 2}));

    struct Accepted { const char* text; std::array<int, 4> positions; };
    // Whole numbers written as 50.0 are accepted. 1e30 does not fit an `int`, so it has to be cut
    // to 56 before it is converted.
    const Accepted accepted[] = {
        {"[57, 1000, 1e30, 56]", {56, 56, 56, 56}},  // above home is cut to home
        {"[-1, -1, -1, -1]", {-1, -1, -1, -1}},
        {"[50.0, 51, 0, 13]", {50, 51, 0, 13}},
    };
    for (const auto& a : accepted) {
        const auto value = JsonValue::parse(a.text);
        ASSERT_TRUE(value) << a.text;
        EXPECT_EQ(ludo::startPositions(*value), std::optional(a.positions)) << a.text;
    }

    // Each text is valid JSON, so the refusal comes from `startPositions` and not from the parser.
    // One bad element refuses the whole list, and values below -1 are refused rather than raised,
    // unlike those above 56.
    for (const char* text : {"[-2, 0, 0, 0]", "[0, 0, 0, -100]", "[0, 0, 0]", "[0, 0, 0, 0, 0]", "[]", "{}",
                             "\"0,0,0,0\"", "null", "5", "[0, null, 0, 0]", "[0, \"5\", 0, 0]", "[0, true, 0, 0]",
                             "[2.5, 0, 0, 0]", "[[0], 0, 0, 0]"}) {
        const auto value = JsonValue::parse(text);
        ASSERT_TRUE(value) << text;
        std::string error;
        EXPECT_FALSE(ludo::startPositions(*value, &error).has_value()) << text;
        // The message has to name the field, so that a reader can tell which part of the data was
        // bad.
        EXPECT_NE(error.find("\"dvp\""), std::string::npos) << text << ": " << error;
    }
}

TEST(LudoBoard, SharedSquareLayout) {
    struct Case { int count; std::vector<float> x; float width; };
    // `x` needs one entry per token, as it is indexed up to `count`. Tokens get narrower as more
    // share the square, down to 12 from five on, and those after the fourth pile up on its place
    // at 10.
    const Case cases[] = {
        {1, {0}, 25},
        {2, {-8, 8}, 20},
        {3, {-8, 0, 8}, 16},
        {4, {-10, -3.5f, 3.5f, 10}, 14},
        {5, {-10, -3.5f, 3.5f, 10, 10}, 12},
        {8, {-10, -3.5f, 3.5f, 10, 10, 10, 10, 10}, 12},
    };
    for (const auto& c : cases) {
        for (int i = 0; i < c.count; ++i) {
            EXPECT_EQ(ludo::sharedSlot(c.count, i), (ludo::SharedSlot{c.x[i], c.width})) << c.count << " " << i;
        }
    }
}

}  // namespace
