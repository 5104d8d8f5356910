#pragma once
// The Ludo board as plain functions: where a token's position number stands
// for each colour, which squares are safe, which tokens may move with a dice
// value and what a move does. No scene here, so the table screen and the
// server's rules can be checked against the same table of cases
// (tests/fixtures/ludo-rules.json).
#include <array>
#include <optional>
#include <string>
#include <vector>

#include "net/json_value.h"

// Token colour; also the seat number (seat 0 is Blue, 1 Yellow, 2 Red, 3 Green).
enum class UserType { None = -1, Blue = 0, Yellow = 1, Red = 2, Green = 3 };

// What a move does.
enum class MoveType { Normal = 0, Kill = 1, Home = 2 };

namespace ludo {

constexpr int kSeats = 4;
constexpr int kTokens = 4;
// Position numbers: base, the outer track 0–50, the home column 51–55, home.
constexpr int kBase = -1;
constexpr int kLastTrack = 50;
constexpr int kFirstColumn = 51;
constexpr int kHome = 56;
constexpr int kTrackSquares = 52;
constexpr int kColumnSquares = 5;

constexpr bool isSeat(int seat) { return seat >= 0 && seat < kSeats; }
constexpr bool isToken(int token) { return token >= 0 && token < kTokens; }
constexpr bool isPosition(int position) { return position >= kBase && position <= kHome; }
constexpr bool isDiceValue(int dice) { return dice >= 1 && dice <= 6; }

// One square of the board. Outer track squares (0–51) are shared by every
// colour; base slots, home columns and home squares belong to one seat.
struct Square {
    enum class Kind { Base, Track, Column, Home };
    Kind kind = Kind::Base;
    // Track: 0–51. Column: 0–4 up the column. Base: the token number.
    int index = 0;
    // The owning seat; -1 for track squares.
    int seat = -1;
    bool operator==(const Square&) const = default;
};

// The square of a seat's token at a position number (0–50 stand on track
// square (13·seat + 8 + position) mod 52). A token in base stands on the base
// slot of its own token number.
Square squareOf(int seat, int position, int token = 0);

// Safe by the token's own position number: the four start squares, the four
// squares five before a start square, and everything past the outer track.
// A token in base is not safe (and cannot be reached anyway).
bool isSafe(int position);

// Every token's position number, per seat; an empty seat is all in base.
using Positions = std::array<std::array<int, kTokens>, kSeats>;
Positions emptyTable();

struct TokenRef {
    int seat = 0;
    int token = 0;
    bool operator==(const TokenRef&) const = default;
};

// Where a token may go with a dice value: leaving base needs a 6 and lands
// on position 0; otherwise the token walks forward and never past home.
// Nothing when it cannot move (or the dice value is not 1–6).
std::optional<int> destination(int position, int dice);

// The tokens of `seat` that may move with `dice`, in token order.
std::vector<int> candidates(const Positions& table, int seat, int dice);

struct Move {
    TokenRef mover;
    int from = kBase;
    int to = kBase;
    MoveType result = MoveType::Normal;
    // The captured token when the result is Kill.
    std::optional<TokenRef> victim;
};

// The result of moving one token: Home when it reaches 56; Kill when exactly
// one opponent token stands on the target outer square and is not safe by its
// own position (two or more opponents, of any colours, are never captured;
// own tokens never are; leaving base never captures). Nothing when the token
// cannot move.
std::optional<Move> moveResult(const Positions& table, int seat, int token, int dice);

// The layout of the tokens sharing one square: token `index` of `count` sits
// at horizontal offset x and is drawn `width` wide (height stays 40).
struct SharedSlot {
    float x = 0;
    float width = 25;
    bool operator==(const SharedSlot&) const = default;
};
SharedSlot sharedSlot(int count, int index);

// The four start positions carried by a seat's "dvp". Values above home are
// cut to home; anything else that is not a position number (below -1, not an
// integral number, or not an array of four) gives nothing and, when `error`
// is given, says why.
std::optional<std::array<int, kTokens>> startPositions(const JsonValue& dvp, std::string* error = nullptr);

// The board is turned so that the local colour always sits at screen anchor 0:
// 0, 90, 180 or 270 degrees for local seat 0–3.
float boardRotation(int localSeat);
// The seat shown at screen anchor `anchor` (0–3) for the local seat, and back.
int seatAtAnchor(int localSeat, int anchor);
int anchorOfSeat(int localSeat, int seat);

}  // namespace ludo
