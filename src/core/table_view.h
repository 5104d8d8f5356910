#pragma once
// What the table's message handlers (core/messages/table.cpp) ask of the
// table screen. The handlers read and check every payload and apply it to the
// table model (GS::table, core/table/table_model.h) first; the screen only
// shows what the model holds, and animates the plain values handed to it.
// The screen (screens/game/lplay_ui.h) implements this and sets
// GS::tableView while it lives. Without one, table messages only change the
// model.
#include <string>
#include <vector>

#include "core/ludo_board.h"
#include "net/json_value.h"

class TableView {
public:
    virtual ~TableView() = default;

    // The screen is showing: a table message is meant for it.
    virtual bool isTableOpen() const = 0;
    // "GT", before the screen is opened by name: the waiting panel and the stake.
    virtual void prepareTable() = 0;
    // The start countdown of a game ("RTS", "GT" with "RoundTimerStarted").
    virtual void startCountdown(double seconds) = 0;
    // "GT" with "RoundStarted": the running game resumes at the model's turn; `rolled` when
    // that seat has rolled already (the value is the model's dice).
    virtual void roundStarted(double turnSeconds, bool rolled) = 0;
    // "JT": the model's seat `seat` sat down.
    virtual void playerJoined(int seat) = 0;
    // "CBV": these seats pay the stake.
    virtual void collectStakes(const std::vector<int>& seats) = 0;
    // The model's balances of these seats changed (the payout): their panels show them.
    virtual void seatBalancesChanged(const std::vector<int>& seats) = 0;
    // "RTS": a new game on the same table, starting in `seconds`.
    virtual void newRound(double seconds) = 0;
    // "UTS": the model's turn started; the ring runs `turnSeconds`.
    virtual void turnStarted(double turnSeconds) = 0;
    // "AD", "RD", "TUT": the roll starts, its value (the model's dice) is known, the dice goes idle.
    virtual void rollStarted() = 0;
    virtual void rollValue(bool autoPlay) = 0;
    virtual void resetDice() = 0;
    // A move follows: a value still finishing its roll shows at once, offering nothing.
    virtual void showRollNow() = 0;
    // A move the model made (the server's, or the local pick): animate it.
    virtual void showMove(const ludo::Move& move) = 0;
    // Losing the input to the server's automatic move.
    virtual void autoPlayTookOver() = 0;
    // The server played a turn of `seat` for it: `count` in a row, removed after `limit`.
    virtual void autoTurnPlayed(int seat, int count, int limit) = 0;
    // `seat` rolled or moved itself again.
    virtual void seatPlaysItself(int seat) = 0;
    // "userTmpWinner": the seat brought all its tokens home with that rank.
    virtual void playerFinished(int seat, int rank) = 0;
    // "userWinner": the result.
    virtual void openWinUI(const JsonValue& data) = 0;
    // "leaveTable"/"leaveClubRoom": the local player left (to the lobby), or another one did
    // (`seat` is where he sat, already empty in the model; -1 when he sat nowhere).
    // `reason`: empty for a plain leave, "autoTurns" or "notBack" when the server unseated the player.
    virtual void localPlayerLeft(const std::string& reason) = 0;
    virtual void playerLeft(int seat, const std::string& name) = 0;
    // "tableChat" from a seated player.
    virtual void chatReceived(int seat, const std::string& message) = 0;
};
