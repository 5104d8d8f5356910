/*
 * Computes board squares, legal moves and token placement from its arguments alone, with no stored
 * state. Token positions count from each seat's own start, with base below 0, so squareOf()
 * translates them before tokens of different seats are compared. destination() decides whether a
 * roll is legal, and both candidates() and moveResult() rely on it. moveResult() only describes a
 * move: the table it reads stays unchanged.
 */
#include "core/ludo_board.h"

#include <algorithm>
#include <cmath>

namespace ludo {
namespace {

// Each colour's quarter of the outer track is 13 squares; a colour starts on
// square 8 of its own quarter.
constexpr int kQuarter = 13;
constexpr int kStartInQuarter = 8;

// The % operator keeps the sign of a negative value, so -1 with modulus 4 first gives -1; adding 4
// and reducing again gives 3.
constexpr int wrap(int value, int modulus) { return ((value % modulus) + modulus) % modulus; }

}  // namespace

Square squareOf(int seat, int position, int token) {
    if (position <= kBase) return {Square::Kind::Base, token, seat};
    if (position <= kLastTrack) {
        // Seat 1 at position 0 and seat 0 at position 13 both add up to 21, the same square. The
        // owner is -1 here, as a track square belongs to no seat.
        return {Square::Kind::Track, wrap(kQuarter * seat + kStartInQuarter + position, kTrackSquares), -1};
    }
    if (position < kHome) return {Square::Kind::Column, position - kFirstColumn, seat};
    return {Square::Kind::Home, 0, seat};
}

// The track positions listed repeat every 13 steps, one quarter, so the answer for a shared square
// is the same whichever seat's position is passed. Base is not safe by this test.
bool isSafe(int position) {
    if (position > kLastTrack) return true;
    switch (position) {
        case 0: case 8: case 13: case 21: case 26: case 34: case 39: case 47: return true;
        default: return false;
    }
}

Positions emptyTable() {
    Positions table;
    for (auto& seat : table) seat.fill(kBase);
    return table;
}

std::optional<int> destination(int position, int dice) {
    if (!isDiceValue(dice) || !isPosition(position)) return std::nullopt;
    if (position == kBase) return dice == 6 ? std::optional<int>(0) : std::nullopt;
    // Home needs an exact roll: two steps short of it, a 3 is refused. A token already home can't
    // move for the same reason.
    if (position + dice > kHome) return std::nullopt;
    return position + dice;
}

std::vector<int> candidates(const Positions& table, int seat, int dice) {
    std::vector<int> out;
    if (!isSeat(seat)) return out;
    for (int token = 0; token < kTokens; ++token) {
        if (destination(table[seat][token], dice)) out.push_back(token);
    }
    return out;
}

std::optional<Move> moveResult(const Positions& table, int seat, int token, int dice) {
    if (!isSeat(seat) || !isToken(token)) return std::nullopt;
    const int from = table[seat][token];
    const auto to = destination(from, dice);
    if (!to) return std::nullopt;

    Move move{{seat, token}, from, *to, MoveType::Normal, std::nullopt};
    if (*to == kHome) {
        move.result = MoveType::Home;
        return move;
    }
    // Leaving base never captures; home column squares are never shared.
    if (from == kBase || *to > kLastTrack) return move;

    const Square target = squareOf(seat, *to);
    int found = 0;
    TokenRef lone;
    for (int other = 0; other < kSeats; ++other) {
        if (other == seat) continue;
        for (int t = 0; t < kTokens; ++t) {
            const int p = table[other][t];
            if (p < 0 || p > kLastTrack || squareOf(other, p) != target) continue;
            ++found;
            lone = {other, t};
        }
    }
    // Two or more opposing tokens on the square, even of different seats, protect each other and
    // the move stays Normal. The mover's own tokens were skipped in the count, so they neither
    // block nor protect.
    if (found == 1 && !isSafe(table[lone.seat][lone.token])) {
        move.result = MoveType::Kill;
        move.victim = lone;
    }
    return move;
}

SharedSlot sharedSlot(int count, int index) {
    // Together with the std::min calls below, this keeps the table lookups in bounds for any
    // index.
    index = std::max(index, 0);
    if (count <= 1) return {0, 25};
    if (count == 2) return {index == 0 ? -8.0f : 8.0f, 20};
    if (count == 3) {
        constexpr float kX[] = {-8, 0, 8};
        return {kX[std::min(index, 2)], 16};
    }
    // From the fourth token on, every further one sits at the right edge.
    constexpr float kX[] = {-10, -3.5f, 3.5f, 10};
    return {kX[std::min(index, 3)], count == 4 ? 14.0f : 12.0f};
}

std::optional<std::array<int, kTokens>> startPositions(const JsonValue& dvp, std::string* error) {
    auto fail = [&](std::string why) {
        if (error) *error = std::move(why);
        return std::nullopt;
    };
    if (!dvp.isArray() || dvp.size() != kTokens) return fail("\"dvp\" is not an array of four positions");
    std::array<int, kTokens> out{};
    for (int i = 0; i < kTokens; ++i) {
        const auto value = dvp.at(i).number();
        if (!value || !std::isfinite(*value)) return fail("\"dvp\" entry " + std::to_string(i) + " is not a number");
        // Tested before the whole-number check, so any finite value beyond home, even a fractional
        // one, becomes home instead of an error.
        if (*value > kHome) {
            out[i] = kHome;
            continue;
        }
        if (*value < kBase) return fail("\"dvp\" entry " + std::to_string(i) + " is below -1");
        if (*value != std::floor(*value)) return fail("\"dvp\" entry " + std::to_string(i) + " is not a whole number");
        out[i] = static_cast<int>(*value);
    }
    return out;
}

float boardRotation(int localSeat) { return 90.0f * static_cast<float>(wrap(localSeat, kSeats)); }

// The inverse of anchorOfSeat(): with four seats and local seat 3, anchor 2 gives 5, wrapped to
// seat 1, and seat 1 gives -2, wrapped back to anchor 2.
int seatAtAnchor(int localSeat, int anchor) { return wrap(localSeat + anchor, kSeats); }

int anchorOfSeat(int localSeat, int seat) { return wrap(seat - localSeat, kSeats); }

}  // namespace ludo
