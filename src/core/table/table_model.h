#pragma once
// The table as the client plays it: the seats as typed records, every
// token's position, whose turn it is and the dice. Moves go only through the
// board's functions (core/ludo_board.h), so the rules the client plays by are
// the ones the shared rules fixture checks. No scene and no clock: the table
// screen animates what the model hands it, and a replay can feed the same
// model.
#include <array>
#include <optional>
#include <string>
#include <vector>

#include "core/ludo_board.h"
#include "core/records.h"
#include "core/table/turn_state.h"
#include "net/json_value.h"

namespace table {

// A whole number sent as a number or as its decimal text; nothing otherwise.
std::optional<int> wholeNumber(const JsonValue& v);

// One filled seat, read once from a seat object of "GT" or "JT".
struct SeatRecord {
    int si = -1;
    std::string userId;  // "_id"
    std::string playerId, name, pp;
    double chips = 0;
    bool isFacebook = false, isBot = false;
    // The positions the seat object carried ("dvp"), when it did.
    std::optional<std::array<int, ludo::kTokens>> dvp;
    // Set once the seat brought all its tokens home this game ("userTmpWinner").
    int rank = 0;

    // Nothing (and why) when the seat number is not 0-3 or "dvp" is not four positions.
    static std::optional<SeatRecord> read(const JsonValue& seat, std::string& why);
};

class TableModel {
public:
    // ---- the table and its seats ----
    // "GT": the table as the server has it, seats and tokens included.
    void lay(L_TableDetail detail, std::string privateTableCode, std::vector<SeatRecord> seats);
    // "JT": false (and nothing changes) when the seat is taken.
    bool join(SeatRecord seat);
    // A player left: his seat, now empty, or nothing when he sat nowhere.
    std::optional<SeatRecord> leave(const std::string& userId);
    // A player brought all tokens home; false when he sits nowhere.
    bool finish(const std::string& playerId, int rank);
    // "RTS": a new game on the same table: every token in base, no turn, no ranks.
    void newGame();
    // Leaves the table: nothing seated, nothing held.
    void clear();

    const L_TableDetail& detail() const { return detail_; }
    L_TableDetail& detail() { return detail_; }
    const std::string& privateTableCode() const { return privateTableCode_; }
    // An event table: no stakes are collected.
    bool isInEvent() const { return detail_.tblBootedAmount == 0; }
    const std::optional<SeatRecord>& seat(int si) const;
    // The record of a filled seat, to change; null for an empty or unknown seat.
    SeatRecord* editSeat(int si);
    int seatOfUser(const std::string& userId) const;      // -1 when nowhere
    int seatOfPlayer(const std::string& playerId) const;  // -1 when nowhere
    int seatedCount() const;
    // Seated and not finished: the players the next re-lay would show.
    int playingCount() const;

    // ---- tokens ----
    const ludo::Positions& positions() const { return positions_; }
    int position(int si, int token) const;
    // Puts a token somewhere outside the rules: for laying out a board in tools and benchmarks.
    void setPosition(int si, int token, int position);
    // The board check at a turn's start: the seat's positions against the
    // server's, as multisets (each entry matches one token).
    bool boardsMatch(int si, const std::vector<int>& server) const;

    // ---- the turn ----
    TurnState& turn() { return turn_; }
    const TurnState& turn() const { return turn_; }
    void startTurn(int si, bool local);
    // "RD": the server's value, before it shows.
    void valueKnown(int dice) { turn_.setDice(dice); }
    // The value shows: unless the server plays the turn, the local player is offered the tokens that may move.
    void rolled(bool autoPlay);
    // The "auto" flag of the last "RD" or "MUK".
    bool autoPlay() const { return autoPlay_; }
    void setAutoPlay(bool autoPlay) { autoPlay_ = autoPlay; }
    // The tokens of the turn's seat that may move with the value shown.
    std::vector<int> candidates() const;
    // The tokens the local player is offered: with a 6 every candidate, else
    // the ones already out (a token in base leaves with a 6 only anyway).
    std::vector<int> offered() const;
    // The token moved for the player without a choice: with a 6 the only token
    // out when none is in base, else the only token out. Nothing otherwise.
    std::optional<int> forcedPick() const;
    // Moves a token of `si` by the value shown, the capture included. Nothing
    // (and no change) when it cannot move.
    std::optional<ludo::Move> move(int si, int token);
    // The local player's move of this turn, until the server's confirms it.
    std::optional<int> localMove() const { return localMove_; }
    void setLocalMove(int token) { localMove_ = token; }
    void clearLocalMove() { localMove_.reset(); }
    // A replay only watches: no turn is the local player's to play, whoever sits there.
    void setWatching(bool watching) { watching_ = watching; }
    bool watching() const { return watching_; }

private:
    L_TableDetail detail_;
    std::string privateTableCode_;
    std::array<std::optional<SeatRecord>, ludo::kSeats> seats_{};
    ludo::Positions positions_ = ludo::emptyTable();
    TurnState turn_;
    std::optional<int> localMove_;
    bool autoPlay_ = false;
    bool watching_ = false;
};

}  // namespace table
