#pragma once
// What the table's message handlers (core/messages/table.cpp) ask of the
// table screen. The handlers read and check every payload, keep the table
// state on GS, and hand over only values already checked; the screen
// (screens/game/lplay_ui.h) implements this and sets GS::tableView while it
// lives. Without one, table messages only update GS.
#include <array>
#include <optional>
#include <string>
#include <vector>

#include "net/json_value.h"

class TableView {
public:
    virtual ~TableView() = default;

    // The screen is showing: a table message is meant for it.
    virtual bool isTableOpen() const = 0;
    // "GT", before the screen is opened by name: the waiting panel and the stake.
    virtual void prepareTable() = 0;
    // The start countdown of a game ("RTS", "GT" with "RoundTimerStarted").
    virtual void LudoRoundTimer(double seconds) = 0;
    // "GT" with "RoundStarted": the running game resumes at seat `tos`.
    virtual void roundStarted(int tos, double turnSeconds, const JsonValue& payload) = 0;
    // "JT": the newest entry of GS::ludoplayerInfoList sits down.
    virtual void playerJoined() = 0;
    // "CBV": these seats pay the stake.
    virtual void CollectBootAmount(const std::vector<int>& seats) = 0;
    // "RTS": a new game on the same table, starting in `seconds`.
    virtual void newRound(double seconds) = 0;
    // "UTS": a turn starts; `dvp` the server's positions of that seat's tokens.
    virtual void PlayerTurn(int seat, double turnSeconds, const std::optional<std::array<int, 4>>& dvp) = 0;
    // "AD", "RD", "TUT".
    virtual void RotateOtherUserDice() = 0;
    virtual void ShowDiceResult(int value, bool isAutoPlay) = 0;
    virtual void ResetDiceInit() = 0;
    // "MUK": whether a token of that seat and number stands on the table, and its replay.
    enum class TokenLookup { Found, NoSeat, NoToken };
    virtual TokenLookup findToken(int seat, int token) const = 0;
    virtual void OpponentPlayerMoveKukari(int seat, int token, bool isAutoPlay) = 0;
    // Losing the input to the server's automatic move.
    virtual void autoPlayTookOver() = 0;
    // The server played a turn of `seat` for it: `count` in a row, removed after `limit`.
    virtual void autoTurnPlayed(int seat, int count, int limit) = 0;
    // `seat` rolled or moved itself again.
    virtual void seatPlaysItself(int seat) = 0;
    // "userTmpWinner", "userWinner", "leaveTable"/"leaveClubRoom", "tableChat".
    virtual void UserTmpWinner(const JsonValue& data) = 0;
    virtual void OpenWinUI(const JsonValue& data) = 0;
    // `reason`: empty for a plain leave, "autoTurns" or "notBack" when the server unseated the player.
    virtual void LeaveUser(const std::string& uid, const std::string& reason) = 0;
    virtual void OnChatMessageSent(int seat, const std::string& message) = 0;
};
