// The game table's messages. Every payload is read and checked here; the
// table screen gets only values that make sense (core/table_view.h). A
// message that does not make sense is refused whole, with one log line, so
// the board never holds half of it.
#include <array>
#include <cmath>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "core/gs.h"
#include "core/ludo_board.h"
#include "core/messages/messages.h"
#include "engine/log.h"
#include "net/kq_utility.h"

namespace messages {
namespace {

constexpr std::string_view kTag = "table";
using K = KQUtility;

void refuse(const std::string& en, const std::string& why) { engine::log::warn(kTag, "\"" + en + "\" refused: " + why); }

// The table screen when it is showing; a late message after leaving is dropped.
TableView* openTable(GS& gs, const std::string& en) {
    if (gs.tableView && gs.tableView->isTableOpen()) return gs.tableView;
    engine::log::debug(kTag, "\"" + en + "\" dropped: no table screen is open");
    return nullptr;
}

// A whole number sent as a number or as its decimal text; nothing otherwise.
std::optional<int> wholeNumber(const JsonValue& v) {
    std::optional<double> n = v.number();
    if (!n && v.isString()) {
        const std::string t = *v.string();
        char* end = nullptr;
        const long parsed = std::strtol(t.c_str(), &end, 10);
        if (!t.empty() && end && *end == '\0') n = static_cast<double>(parsed);
    }
    if (!n || *n != std::trunc(*n) || std::fabs(*n) > 1e9) return std::nullopt;
    return static_cast<int>(*n);
}

// A seat number, or nothing (and the reason) when it is not 0–3.
std::optional<int> seatOf(const JsonValue& data, std::string_view key, std::string& why) {
    const JsonValue v = data.get(key);
    const auto n = wholeNumber(v);
    if (!n || !ludo::isSeat(*n)) {
        why = "seat " + v.dump() + " is not 0-3";
        return std::nullopt;
    }
    return n;
}

// A seat object of "GT" or "JT" that can be seated: its seat 0–3 and, when
// it has one, a "dvp" of four positions.
bool seatObjectValid(const JsonValue& seat, std::string& why) {
    if (!seatOf(seat, "si", why)) return false;
    if (seat.has("dvp") && !ludo::startPositions(seat["dvp"], &why)) {
        why = "\"dvp\" " + seat["dvp"].dump() + ": " + why;
        return false;
    }
    return true;
}

bool seatTaken(const GS& gs, int seat) {
    for (const auto& info : gs.ludoplayerInfoList)
        if (K::INT_ParseAndGetValue(info.data, "si", 0) == seat) return true;
    return false;
}

void onTableState(GS& gs, const Message& m) {
    const JsonValue& d = m.data;
    const JsonValue pi = K::JSONObjectArr_ParseAndGetValue(d, "pi");
    std::vector<JsonValue> seats;
    std::string why;
    for (std::size_t i = 0; i < pi.size(); ++i) {
        JsonValue seat = pi[i];
        if (!seat.has("si")) continue;  // an empty seat
        if (!seatObjectValid(seat, why)) return refuse(m.en, why);
        seats.push_back(std::move(seat));
    }
    const bool hasTst = d.has("tst");
    const std::string tst = K::STRING_ParseAndGetValue(d, "tst", "");
    const double timer = K::DOUBLE_ParseAndGetValue(d, "Timer", 0);
    const std::int32_t tos = K::INT_ParseAndGetValue(d, "tos", 0);
    if (hasTst && tst == "RoundStarted") {
        if (!ludo::isSeat(tos)) return refuse(m.en, "turn seat " + std::to_string(tos) + " is not 0-3");
        const JsonValue turn = pi[static_cast<std::size_t>(tos)];
        const auto dv = wholeNumber(turn["dv"]);
        if (K::INT_ParseAndGetValue(turn, "MCount", 0) != 0 && !(dv && ludo::isDiceValue(*dv)))
            return refuse(m.en, "rolled value " + turn["dv"].dump() + " is not 1-6");
    }

    TableView* view = gs.tableView;
    gs.L_Table = L_TableDetail(d);
    gs.ludoplayerInfoList.clear();
    gs.isInEvent = gs.L_Table.tblBootedAmount == 0;
    gs.privateTableCode = K::STRING_ParseAndGetValue(d, "privateTableCode", "");
    for (auto& seat : seats) {
        gs.ludoplayerInfoList.emplace_back(std::move(seat));
        gs.PlaySFX(GS::kClipPlayerJoined);
    }
    if (!view) {
        engine::log::debug(kTag, "\"GT\" kept: no table screen to show it");
        return;
    }
    view->prepareTable();
    // The lobby opens the table (and closes its table pop-ups).
    if (gs.links.loadLudoPlay) gs.links.loadLudoPlay();
    else GS::OpenScreenUI("LPlayUI");
    if (!hasTst) return;
    if (tst == "RoundTimerStarted") view->LudoRoundTimer(10.0 - timer);
    else if (tst == "RoundStarted") view->roundStarted(tos, timer, d);
}

void onJoin(GS& gs, const Message& m) {
    std::string why;
    if (!seatObjectValid(m.data, why)) return refuse(m.en, why);
    TableView* view = openTable(gs, m.en);
    if (!view) return;
    if (seatTaken(gs, K::INT_ParseAndGetValue(m.data, "si", 0))) return;
    gs.ludoplayerInfoList.emplace_back(m.data);
    gs.PlaySFX(GS::kClipPlayerJoined);
    view->playerJoined();
}

void onCollect(GS& gs, const Message& m) {
    TableView* view = openTable(gs, m.en);
    if (!view || gs.isInEvent) return;
    const JsonValue list = K::JSONObjectArr_ParseAndGetValue(m.data, "s");
    std::vector<int> seats;
    for (std::size_t i = 0; i < list.size(); ++i) {
        const JsonValue v = list[i];
        const auto n = wholeNumber(v);
        if (!n) continue;  // not a seat number: skipped, as ever
        if (!ludo::isSeat(*n)) return refuse(m.en, "seat " + v.dump() + " is not 0-3");
        seats.push_back(*n);
    }
    view->CollectBootAmount(seats);
}

void onTurn(GS& gs, const Message& m) {
    std::string why;
    const auto seat = seatOf(m.data, "nt", why);
    if (!seat) return refuse(m.en, why);
    std::optional<std::array<int, 4>> dvp;
    if (m.data.has("dvp")) {
        dvp = ludo::startPositions(m.data["dvp"], &why);
        if (!dvp) return refuse(m.en, "\"dvp\" " + m.data["dvp"].dump() + ": " + why);
    }
    if (TableView* view = openTable(gs, m.en))
        view->PlayerTurn(*seat, K::DOUBLE_ParseAndGetValue(m.data, "turnTime", 0), dvp);
}

// A turn the server played for a seat carries how many in a row and the limit;
// a roll or move of the player's own carries neither and ends the run.
void noteAutoTurn(const Message& m, TableView& view) {
    std::string why;
    const auto seat = seatOf(m.data, "si", why);
    if (!seat) return;  // an older server's roll names no seat
    const auto count = wholeNumber(m.data["autoTurns"]);
    const auto limit = wholeNumber(m.data["maxAutoTurns"]);
    if (count && limit && *count >= 1 && *limit >= *count && *limit <= 100) {
        view.autoTurnPlayed(*seat, *count, *limit);
    } else if (m.data.has("autoTurns")) {
        engine::log::warn(kTag, "\"" + m.en + "\": automatic turn count " + m.data["autoTurns"].dump() + " of " +
                                    m.data["maxAutoTurns"].dump() + " is not a count within its limit; not shown");
    } else if (!K::BOOL_ParseAndGetValue(m.data, "auto", false)) {
        view.seatPlaysItself(*seat);
    }
}

void onDiceResult(GS& gs, const Message& m) {
    const auto dv = wholeNumber(m.data["dv"]);
    if (!dv || !ludo::isDiceValue(*dv)) return refuse(m.en, "dice value " + m.data["dv"].dump() + " is not 1-6");
    const int value = *dv;
    TableView* view = openTable(gs, m.en);
    if (!view) return;
    gs._isAutoPlay = K::BOOL_ParseAndGetValue(m.data, "auto", false);
    noteAutoTurn(m, *view);
    view->ShowDiceResult(value, gs._isAutoPlay);
}

void onMove(GS& gs, const Message& m) {
    std::string why;
    const auto seat = seatOf(m.data, "si", why);
    if (!seat) return refuse(m.en, why);
    const auto token = wholeNumber(m.data["kukari"]);
    if (!token || !ludo::isToken(*token)) return refuse(m.en, "token " + m.data["kukari"].dump() + " is not 0-3");
    TableView* view = openTable(gs, m.en);
    if (!view) return;
    const int kukari = *token;
    switch (view->findToken(*seat, kukari)) {
        case TableView::TokenLookup::Found: break;
        case TableView::TokenLookup::NoSeat:
            gs.ShowToastMsg("No user found!");
            return refuse(m.en, "nobody sits at seat " + std::to_string(*seat));
        case TableView::TokenLookup::NoToken:
            return refuse(m.en, "no token " + std::to_string(kukari) + " of seat " + std::to_string(*seat) + " on the table");
    }

    gs._isAutoPlay = K::BOOL_ParseAndGetValue(m.data, "auto", false);
    if (gs._isAutoPlay) {
        // The server played the turn: the local player's choice is over, and it
        // wants the move confirmed with exactly what it sent.
        view->autoPlayTookOver();
        gs.SocketHandler_OnSocketEmit("MUK", m.data);
    }
    noteAutoTurn(m, *view);
    view->OpponentPlayerMoveKukari(*seat, kukari, gs._isAutoPlay);
}

void onTmpWinner(GS& gs, const Message& m) {
    TableView* view = openTable(gs, m.en);
    if (!view) return;
    const JsonValue user = K::JSONObjectArr_ParseAndGetValue(m.data, "user")[0];
    if (K::STRING_ParseAndGetValue(user, "playerId", "") == gs.myProfile.playerId && user.has("chips")) {
        gs.myProfile.chips = K::DOUBLE_ParseAndGetValue(user, "chips", gs.myProfile.chips);
        GS::OnUpdateUserData();
    }
    view->UserTmpWinner(m.data);
}

void onChat(GS& gs, const Message& m) {
    std::string why;
    const auto seat = seatOf(m.data, "si", why);
    if (!seat) return refuse(m.en, why);
    if (TableView* view = openTable(gs, m.en))
        view->OnChatMessageSent(*seat, K::STRING_ParseAndGetValue(m.data, "message", ""));
}

}  // namespace

void registerTable(GS& gs) {
    auto& table = gs.messages;
    // The answer to a capture probe; only tallied.
    table.general("check_kukari", [&gs](const Message& m) {
        gs.killresponseList.push_back(1);
        (KQUtility::BOOL_ParseAndGetValue(m.data, "IsKill", false) ? gs.killCountList : gs.killNonCountList).push_back(1);
    });
    // A balance changed outside a reply.
    table.table("UC", [&gs](const Message& m) {
        gs.myProfile.takeBalances(m.data);
        GS::OnUpdateUserData();
    });
    table.table("GT", [&gs](const Message& m) { onTableState(gs, m); });
    table.table("JT", [&gs](const Message& m) { onJoin(gs, m); });
    table.table("CBV", [&gs](const Message& m) { onCollect(gs, m); });
    table.table("RTS", [&gs](const Message& m) {
        if (TableView* view = openTable(gs, m.en)) view->newRound(K::DOUBLE_ParseAndGetValue(m.data, "rts", 0));
    });
    table.table("UTS", [&gs](const Message& m) { onTurn(gs, m); });
    table.table("AD", [&gs](const Message& m) {
        if (TableView* view = openTable(gs, m.en)) view->RotateOtherUserDice();
    });
    table.table("RD", [&gs](const Message& m) { onDiceResult(gs, m); });
    table.table("TUT", [&gs](const Message& m) {
        if (TableView* view = openTable(gs, m.en)) view->ResetDiceInit();
    });
    table.table("MUK", [&gs](const Message& m) { onMove(gs, m); });
    table.table("userTmpWinner", [&gs](const Message& m) { onTmpWinner(gs, m); });
    table.table("userWinner", [&gs](const Message& m) {
        if (TableView* view = openTable(gs, m.en)) view->OpenWinUI(m.data);
    });
    for (const char* en : {"leaveTable", "leaveClubRoom"}) {
        table.table(en, [&gs](const Message& m) {
            if (TableView* view = openTable(gs, m.en))
                view->LeaveUser(K::STRING_ParseAndGetValue(m.data, "uid", ""), K::STRING_ParseAndGetValue(m.data, "reason", ""));
        });
    }
    table.table("tableChat", [&gs](const Message& m) { onChat(gs, m); });
}

}  // namespace messages
