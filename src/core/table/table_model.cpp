/*
 * Holds the local picture of one table: seat records, token positions, the turn and the table
 * detail. lay replaces the whole picture, join and leave change one seat, and newGame resets the
 * play while keeping the players. During a turn, startTurn, rolled and move follow one another,
 * and the choice of tokens is worked out from the positions and the turn's die. Seats and
 * positions share one index, so changes to a seat must keep both in step.
 */
#include "core/table/table_model.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "net/field.h"

namespace table {
namespace {

// Static storage lets seat() return a reference even for an index outside the table.
const std::optional<SeatRecord> kNoSeat;

}  // namespace

// Accepts a number or a string that is decimal to its end: "2" gives 2, while "2x" and 2.5 give
// nothing. The limit of 1e9 keeps the cast within int and also rejects strings that strtol clamps
// on overflow.
std::optional<int> wholeNumber(const JsonValue& v) {
    std::optional<double> n = v.number();
    if (!n && v.isString()) {
        const std::string text = *v.string();
        char* end = nullptr;
        const long parsed = std::strtol(text.c_str(), &end, 10);
        if (!text.empty() && end && *end == '\0') n = static_cast<double>(parsed);
    }
    if (!n || *n != std::trunc(*n) || std::fabs(*n) > 1e9) return std::nullopt;
    return static_cast<int>(*n);
}

// Only a bad seat number or bad start positions refuse the record, and why is written only then;
// the remaining fields have defaults.
std::optional<SeatRecord> SeatRecord::read(const JsonValue& seat, std::string& why) {
    const JsonValue si = seat.get("si");
    const std::optional<int> n = wholeNumber(si);
    if (!n || !ludo::isSeat(*n)) {
        why = "seat " + si.dump() + " is not 0-3";
        return std::nullopt;
    }
    SeatRecord r;
    r.si = *n;
    // An absent "dvp" is allowed and leaves r.dvp unset, which lay and join take as all tokens in
    // base.
    if (seat.has("dvp")) {
        std::string error;
        r.dvp = ludo::startPositions(seat["dvp"], &error);
        if (!r.dvp) {
            why = "\"dvp\" " + seat["dvp"].dump() + ": " + error;
            return std::nullopt;
        }
    }
    r.userId = field::string(seat, "_id", "");
    r.playerId = field::string(seat, "playerId", "");
    r.name = field::string(seat, "name", "");
    r.pp = field::string(seat, "pp", "");
    r.chips = field::number(seat, "chips", 0);
    r.isFacebook = field::boolean(seat, "isFacebook", false);
    r.isBot = field::boolean(seat, "isBot", false);
    return r;
}

void TableModel::lay(L_TableDetail detail, std::string privateTableCode, std::vector<SeatRecord> seats) {
    detail_ = std::move(detail);
    privateTableCode_ = std::move(privateTableCode);
    seats_ = {};
    positions_ = ludo::emptyTable();
    turn_.end();
    localMove_.reset();
    for (auto& s : seats) {
        const int si = s.si;
        // The first record for a seat wins; later duplicates and seats out of range are skipped.
        if (!ludo::isSeat(si) || seats_[static_cast<std::size_t>(si)]) continue;
        if (s.dvp) positions_[static_cast<std::size_t>(si)] = *s.dvp;
        seats_[static_cast<std::size_t>(si)] = std::move(s);
    }
}

bool TableModel::join(SeatRecord seat) {
    // A taken seat is refused, so a repeated join cannot overwrite the sitting player or the token
    // positions.
    if (!ludo::isSeat(seat.si) || seats_[static_cast<std::size_t>(seat.si)]) return false;
    auto& tokens = positions_[static_cast<std::size_t>(seat.si)];
    tokens = seat.dvp.value_or(std::array<int, ludo::kTokens>{ludo::kBase, ludo::kBase, ludo::kBase, ludo::kBase});
    seats_[static_cast<std::size_t>(seat.si)] = std::move(seat);
    return true;
}

std::optional<SeatRecord> TableModel::leave(const std::string& userId) {
    const int si = seatOfUser(userId);
    if (si < 0) return std::nullopt;
    std::optional<SeatRecord> gone = std::move(seats_[static_cast<std::size_t>(si)]);
    // Moving out of an optional leaves it engaged, so without the reset the seat would still count
    // as taken.
    seats_[static_cast<std::size_t>(si)].reset();
    positions_[static_cast<std::size_t>(si)].fill(ludo::kBase);
    // A turn cannot stay with an empty seat; another player's turn goes on untouched.
    if (turn_.seat() == si) {
        turn_.end();
        localMove_.reset();
    }
    return gone;
}

bool TableModel::finish(const std::string& playerId, int rank) {
    const int si = seatOfPlayer(playerId);
    if (si < 0) return false;
    // A rank other than 0 takes the player out of playingCount while the seat stays occupied.
    seats_[static_cast<std::size_t>(si)]->rank = rank;
    return true;
}

void TableModel::newGame() {
    for (std::size_t si = 0; si < seats_.size(); ++si) {
        positions_[si].fill(ludo::kBase);
        if (seats_[si]) {
            seats_[si]->rank = 0;
            // The start positions belonged to the previous game; the tokens now begin in base.
            seats_[si]->dvp.reset();
        }
    }
    turn_.end();
    localMove_.reset();
    detail_.pv = 0;
}

void TableModel::clear() { lay({}, {}, {}); }

const std::optional<SeatRecord>& TableModel::seat(int si) const {
    return ludo::isSeat(si) ? seats_[static_cast<std::size_t>(si)] : kNoSeat;
}

SeatRecord* TableModel::editSeat(int si) {
    if (!ludo::isSeat(si) || !seats_[static_cast<std::size_t>(si)]) return nullptr;
    return &*seats_[static_cast<std::size_t>(si)];
}

int TableModel::seatOfUser(const std::string& userId) const {
    // A seat read without an id holds "", so an empty search would otherwise match it.
    if (userId.empty()) return -1;
    for (const auto& s : seats_)
        if (s && s->userId == userId) return s->si;
    return -1;
}

int TableModel::seatOfPlayer(const std::string& playerId) const {
    if (playerId.empty()) return -1;
    for (const auto& s : seats_)
        if (s && s->playerId == playerId) return s->si;
    return -1;
}

int TableModel::seatedCount() const {
    return static_cast<int>(std::count_if(seats_.begin(), seats_.end(), [](const auto& s) { return s.has_value(); }));
}

int TableModel::playingCount() const {
    return static_cast<int>(
        std::count_if(seats_.begin(), seats_.end(), [](const auto& s) { return s.has_value() && s->rank == 0; }));
}

int TableModel::position(int si, int token) const {
    if (!ludo::isSeat(si) || !ludo::isToken(token)) return ludo::kBase;
    return positions_[static_cast<std::size_t>(si)][static_cast<std::size_t>(token)];
}

void TableModel::setPosition(int si, int token, int position) {
    if (!ludo::isSeat(si) || !ludo::isToken(token) || !ludo::isPosition(position)) return;
    positions_[static_cast<std::size_t>(si)][static_cast<std::size_t>(token)] = position;
}

bool TableModel::boardsMatch(int si, const std::vector<int>& server) const {
    if (!ludo::isSeat(si)) return false;
    // Compares the tokens regardless of order, removing each match so that duplicates count.
    // Tokens at 5, 5, 9, 12 match a server list of 12, 5, 9, 5, but not 5, 9, 9, 12, where the
    // second 5 finds no partner.
    std::vector<int> left = server;
    for (int position : positions_[static_cast<std::size_t>(si)]) {
        const auto it = std::find(left.begin(), left.end(), position);
        if (it == left.end()) return false;
        left.erase(it);
    }
    return true;
}

void TableModel::startTurn(int si, bool local) {
    // While watching, no turn is local, whatever the caller passes.
    turn_.start(si, local && !watching_);
    localMove_.reset();
}

void TableModel::rolled(bool autoPlay) {
    // The die must already be in turn_, since offered reads it from there. The flag is true only
    // when play is not automatic and at least one token can be offered.
    turn_.rolled(turn_.dice(), !autoPlay && !offered().empty());
}

std::vector<int> TableModel::candidates() const {
    return ludo::candidates(positions_, turn_.seat(), turn_.dice());
}

std::vector<int> TableModel::offered() const {
    std::vector<int> out;
    const int si = turn_.seat();
    for (int token : candidates())
        if (turn_.dice() == 6 || position(si, token) != ludo::kBase) out.push_back(token);
    return out;
}

// Finds the token that leaves no choice: exactly one candidate outside base, with no base token
// competing on a six. With token 0 in base and token 2 out as candidates, a 4 forces token 2, but
// a 6 forces none.
std::optional<int> TableModel::forcedPick() const {
    const int si = turn_.seat();
    int inBase = 0;
    std::vector<int> out;
    for (int token : candidates()) {
        if (position(si, token) == ludo::kBase) ++inBase;
        else out.push_back(token);
    }
    if (out.size() != 1) return std::nullopt;
    if (turn_.dice() == 6 && inBase > 0) return std::nullopt;
    return out.front();
}

std::optional<ludo::Move> TableModel::move(int si, int token) {
    // The result is worked out before any position changes, so a refused move leaves the table as
    // it was.
    const auto m = ludo::moveResult(positions_, si, token, turn_.dice());
    if (!m) return std::nullopt;
    positions_[static_cast<std::size_t>(si)][static_cast<std::size_t>(token)] = m->to;
    if (m->victim)
        positions_[static_cast<std::size_t>(m->victim->seat)][static_cast<std::size_t>(m->victim->token)] = ludo::kBase;
    // Moving a token of another seat updates the board without advancing the current turn.
    if (turn_.seat() == si) turn_.moved();
    return m;
}

}  // namespace table
