// The game table's messages. Every payload is read and checked here and
// applied to the table model (GS::table) first; the table screen gets only
// what the model holds and plain values (core/table_view.h). A message that
// does not make sense is refused whole, with one log line, so the model never
// holds half of it.
#include <array>
#include <cmath>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "core/gs.h"
#include "core/ludo_board.h"
#include "core/messages/messages.h"
#include "core/table/table_model.h"
#include "engine/log.h"
#include "net/field.h"

namespace messages {
namespace {

constexpr std::string_view kTag = "table";

using table::wholeNumber;

void refuse(const std::string& en, const std::string& why) { engine::log::warn(kTag, "\"" + en + "\" refused: " + why); }

// Where a table message goes. With a table screen, only while it shows: a late
// message after leaving is dropped. Without one (a replay, a headless model),
// the model takes every message.
struct Target {
    bool apply = false;
    TableView* view = nullptr;
};
Target target(GS& gs, const std::string& en) {
    if (!gs.tableView) return {true, nullptr};
    if (gs.tableView->isTableOpen()) return {true, gs.tableView};
    engine::log::debug(kTag, "\"" + en + "\" dropped: no table screen is open");
    return {};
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

bool isLocal(const GS& gs, const table::SeatRecord& seat) {
    return !seat.playerId.empty() && seat.playerId == gs.session.myProfile.playerId;
}

// Asks the server for the whole table again; its "GT" lays the model anew.
void resync(GS& gs, const std::string& why) {
    engine::log::warn(kTag, "the board is laid again from the server's: " + why);
    gs.rejoinTable(gs.table.detail()._id);
}

void onTableState(GS& gs, const Message& m) {
    const JsonValue& d = m.data;
    const JsonValue pi = field::array(d, "pi");
    std::vector<table::SeatRecord> seats;
    std::string why;
    for (std::size_t i = 0; i < pi.size(); ++i) {
        const JsonValue seat = pi[i];
        if (!seat.has("si")) continue;  // an empty seat
        auto record = table::SeatRecord::read(seat, why);
        if (!record) return refuse(m.en, why);
        seats.push_back(std::move(*record));
    }
    const bool hasTst = d.has("tst");
    const std::string tst = field::string(d, "tst", "");
    const double timer = field::number(d, "Timer", 0);
    const std::int32_t tos = field::integer(d, "tos", 0);
    std::optional<int> rolled;
    if (hasTst && tst == "RoundStarted") {
        if (!ludo::isSeat(tos)) return refuse(m.en, "turn seat " + std::to_string(tos) + " is not 0-3");
        const JsonValue turn = pi[static_cast<std::size_t>(tos)];
        if (field::integer(turn, "MCount", 0) != 0) {
            rolled = wholeNumber(turn["dv"]);
            if (!rolled || !ludo::isDiceValue(*rolled))
                return refuse(m.en, "rolled value " + turn["dv"].dump() + " is not 1-6");
        }
    }

    TableView* view = gs.tableView;
    gs.diceProof.tableLaid(d);
    gs.table.lay(L_TableDetail(d), field::string(d, "privateTableCode", ""), std::move(seats));
    for (int s = 0; s < ludo::kSeats; ++s)
        if (gs.table.seat(s)) gs.playSound(GS::kClipPlayerJoined);
    if (hasTst && tst == "RoundStarted") {
        const auto& seat = gs.table.seat(tos);
        gs.table.startTurn(tos, seat && isLocal(gs, *seat));
        if (rolled) {
            gs.table.turn().rolling();
            gs.table.valueKnown(*rolled);
            if (!view) gs.table.rolled(false);
        }
    }
    if (!view) {
        engine::log::debug(kTag, "\"GT\" kept: no table screen to show it");
        return;
    }
    view->prepareTable();
    // The lobby opens the table (and closes its table pop-ups).
    if (gs.links.loadLudoPlay) gs.links.loadLudoPlay();
    else gs.openScreen("LPlayUI");
    if (!hasTst) return;
    if (tst == "RoundTimerStarted") view->startCountdown(10.0 - timer);
    else if (tst == "RoundStarted") view->roundStarted(timer, rolled.has_value());
}

void onJoin(GS& gs, const Message& m) {
    std::string why;
    auto record = table::SeatRecord::read(m.data, why);
    if (!record) return refuse(m.en, why);
    const Target to = target(gs, m.en);
    if (!to.apply) return;
    const int seat = record->si;
    if (!gs.table.join(std::move(*record))) return;  // the seat is taken: ignored
    gs.playSound(GS::kClipPlayerJoined);
    if (to.view) to.view->playerJoined(seat);
}

void onCollect(GS& gs, const Message& m) {
    const Target to = target(gs, m.en);
    if (!to.apply || gs.table.isInEvent()) return;
    const JsonValue list = field::array(m.data, "s");
    std::vector<int> seats;
    for (std::size_t i = 0; i < list.size(); ++i) {
        const JsonValue v = list[i];
        const auto n = wholeNumber(v);
        if (!n) continue;  // not a seat number: skipped, as ever
        if (!ludo::isSeat(*n)) return refuse(m.en, "seat " + v.dump() + " is not 0-3");
        seats.push_back(*n);
    }
    const double stake = gs.table.detail().tblBootedAmount;
    for (int s : seats)
        if (table::SeatRecord* seat = gs.table.editSeat(s)) seat->chips -= stake;
    if (to.view) to.view->collectStakes(seats);
}

// The turn-start check: the seat's tokens against the server's list, each
// token taking one matching entry (entries read as whole numbers, capped at
// home; extra entries are ignored).
bool boardAgrees(GS& gs, int seat, const JsonValue& dvp) {
    std::vector<int> entries;
    for (std::size_t i = 0; i < dvp.size(); ++i)
        entries.push_back(std::min(field::integerOf(dvp[i]), ludo::kHome));
    if (gs.table.boardsMatch(seat, entries)) return true;
    JsonValue mine = JsonValue::array();
    for (int t = 0; t < ludo::kTokens; ++t) mine.push(gs.table.position(seat, t));
    engine::log::error(kTag, "Pins : " + mine.dump());
    gs.request("errorOnTurn", mine);
    gs.showAlert("Seems like your internet connection is slow OR Server report an exception\nRe-connecting.");
    if (gs.connection) gs.connection->dropConnection();
    gs.logAnalyticsEvent("Error_on_turn");
    return false;
}

void onTurn(GS& gs, const Message& m) {
    std::string why;
    const auto seat = seatOf(m.data, "nt", why);
    if (!seat) return refuse(m.en, why);
    const Target to = target(gs, m.en);
    if (!to.apply) return;
    if (m.data.has("dvp")) {
        const JsonValue& dvp = m.data["dvp"];
        if (!dvp.isArray()) engine::log::warn(kTag, "\"UTS\" with a \"dvp\" that is no list: the board is not checked");
        else if (gs.table.seat(*seat) && !boardAgrees(gs, *seat, dvp)) return;
    }
    const auto& record = gs.table.seat(*seat);
    if (!record) {
        gs.table.turn().end();
        gs.showToast("No user found!");
        return;
    }
    gs.table.startTurn(*seat, isLocal(gs, *record));
    if (to.view) to.view->turnStarted(field::number(m.data, "turnTime", 0));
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
    } else if (!field::boolean(m.data, "auto", false)) {
        view.seatPlaysItself(*seat);
    }
}

void onRollStarted(GS& gs, const Message& m) {
    const Target to = target(gs, m.en);
    if (!to.apply) return;
    gs.table.turn().rolling();
    if (to.view) to.view->rollStarted();
}

void onDiceResult(GS& gs, const Message& m) {
    const auto dv = wholeNumber(m.data["dv"]);
    if (!dv || !ludo::isDiceValue(*dv)) return refuse(m.en, "dice value " + m.data["dv"].dump() + " is not 1-6");
    const Target to = target(gs, m.en);
    if (!to.apply) return;
    const bool autoPlay = field::boolean(m.data, "auto", false);
    gs.table.setAutoPlay(autoPlay);
    // The value is the model's at once; the local player is offered his tokens
    // when the screen shows it, after the roll's frames.
    gs.table.valueKnown(*dv);
    const auto roller = wholeNumber(m.data["si"]);
    gs.diceProof.rolled(m.data, roller && ludo::isSeat(*roller) ? *roller : gs.table.turn().seat());
    if (!to.view) {
        gs.table.rolled(autoPlay);
        return;
    }
    noteAutoTurn(m, *to.view);
    to.view->rollValue(autoPlay);
}

void onMove(GS& gs, const Message& m) {
    std::string why;
    const auto seat = seatOf(m.data, "si", why);
    if (!seat) return refuse(m.en, why);
    const auto token = wholeNumber(m.data["kukari"]);
    if (!token || !ludo::isToken(*token)) return refuse(m.en, "token " + m.data["kukari"].dump() + " is not 0-3");
    const Target to = target(gs, m.en);
    if (!to.apply) return;
    const auto& record = gs.table.seat(*seat);
    if (!record) {
        gs.showToast("No user found!");
        return refuse(m.en, "nobody sits at seat " + std::to_string(*seat));
    }
    const bool autoPlay = field::boolean(m.data, "auto", false);
    gs.table.setAutoPlay(autoPlay);
    if (autoPlay) {
        // The server played the turn: the local player's choice is over, and it
        // wants the move confirmed with exactly what it sent.
        if (to.view) to.view->autoPlayTookOver();
        if (!gs.table.watching()) gs.request("MUK", m.data);  // a replay confirms nothing
    }
    if (to.view) {
        noteAutoTurn(m, *to.view);
        to.view->showRollNow();  // a value still finishing its roll shows now: the move goes by it
    }
    if (isLocal(gs, *record)) {
        if (const auto ours = gs.table.localMove()) {
            // One move a turn, and the server's is the one that counts. Ours, or the
            // same token chosen by the server as the turn ran out, is made already.
            gs.table.clearLocalMove();
            if (*ours == *token) return;
            return resync(gs, "the server moved token " + std::to_string(*token) + " where token " +
                                  std::to_string(*ours) + " was moved here");
        }
    }
    const auto move = gs.table.move(*seat, *token);
    if (!move) {
        return resync(gs, "the server's move of token " + std::to_string(*token) + " of seat " +
                              std::to_string(*seat) + " from " + std::to_string(gs.table.position(*seat, *token)) +
                              " by " + std::to_string(gs.table.turn().dice()) + " cannot be made here");
    }
    if (to.view) to.view->showMove(*move);
}

void onFinished(GS& gs, const Message& m) {
    const Target to = target(gs, m.en);
    if (!to.apply) return;
    const JsonValue user = field::array(m.data, "user")[0];
    const std::string pid = field::string(user, "playerId", "");
    if (pid == gs.session.myProfile.playerId && user.has("chips") && !m.replayed) {
        gs.session.myProfile.chips = field::number(user, "chips", gs.session.myProfile.chips);
        gs.userDataChanged.emit();
    }
    const int rank = field::integer(m.data, "rank", 0);
    const int seat = gs.table.seatOfPlayer(pid);
    if (seat < 0 || !gs.table.finish(pid, rank)) {
        gs.showToast("No user found!");
        engine::log::warn(kTag, "No user found!");
        return;
    }
    if (to.view) to.view->playerFinished(seat, rank);
}

void onResult(GS& gs, const Message& m) {
    const Target to = target(gs, m.en);
    if (!to.apply) return;
    gs.table.turn().end();
    gs.diceProof.reveal(m.data);  // before the result pop-up, which shows the verdict
    // The seats' balances after the payout, as the server's rows give them.
    std::vector<int> paid;
    const JsonValue rows = field::array(m.data, "pi");
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const JsonValue& row = rows[i];
        const std::optional<double> chips = row.get("chips").number();
        const int si = gs.table.seatOfPlayer(field::string(row, "playerId", ""));
        if (!chips || si < 0) continue;
        gs.table.editSeat(si)->chips = *chips;
        paid.push_back(si);
    }
    if (!to.view) return;
    to.view->seatBalancesChanged(paid);
    to.view->openWinUI(m.data);
}

void onLeave(GS& gs, const Message& m) {
    const Target to = target(gs, m.en);
    if (!to.apply) return;
    const std::string uid = field::string(m.data, "uid", "");
    const std::string reason = field::string(m.data, "reason", "");
    const bool local = uid == gs.session.myProfile._id;
    const auto gone = gs.table.leave(uid);
    if (local) {
        gs.table.clear();
        gs.diceProof.clear();
        if (to.view) to.view->localPlayerLeft(reason);
        return;
    }
    if (!gone) gs.showToast("No user found!");
    if (to.view) to.view->playerLeft(gone ? gone->si : -1, gone ? gone->name : std::string());
}

void onChat(GS& gs, const Message& m) {
    std::string why;
    const auto seat = seatOf(m.data, "si", why);
    if (!seat) return refuse(m.en, why);
    const Target to = target(gs, m.en);
    if (!to.view || !gs.table.seat(*seat)) return;  // nobody there: nothing to show
    to.view->chatReceived(*seat, field::string(m.data, "message", ""));
}

}  // namespace

void registerTable(GS& gs) {
    auto& table = gs.messages;
    // The answer to a capture probe; only counted.
    table.general("check_kukari", [&gs](const Message& m) {
        ++gs.captureProbeReplies;
        if (field::boolean(m.data, "IsKill", false)) ++gs.captureProbeKills;
    });
    // A balance changed outside a reply.
    table.table("UC", [&gs](const Message& m) {
        if (m.replayed) return;  // a recorded balance is not the account's today
        gs.session.myProfile.takeBalances(m.data);
        gs.userDataChanged.emit();
    });
    table.table("GT", [&gs](const Message& m) { onTableState(gs, m); });
    table.table("JT", [&gs](const Message& m) { onJoin(gs, m); });
    table.table("CBV", [&gs](const Message& m) { onCollect(gs, m); });
    table.table("RTS", [&gs](const Message& m) {
        const Target to = target(gs, m.en);
        if (!to.apply) return;
        gs.table.newGame();
        gs.diceProof.newGame(m.data);
        if (gs.links.closeFriendsListing) gs.links.closeFriendsListing();
        if (to.view) to.view->newRound(field::number(m.data, "rts", 0));
    });
    table.table("UTS", [&gs](const Message& m) { onTurn(gs, m); });
    table.table("AD", [&gs](const Message& m) { onRollStarted(gs, m); });
    table.table("RD", [&gs](const Message& m) { onDiceResult(gs, m); });
    table.table("TUT", [&gs](const Message& m) {
        const Target to = target(gs, m.en);
        if (!to.apply) return;
        gs.table.turn().settleRoll();
        if (to.view) to.view->resetDice();
    });
    table.table("MUK", [&gs](const Message& m) { onMove(gs, m); });
    table.table("userTmpWinner", [&gs](const Message& m) { onFinished(gs, m); });
    table.table("userWinner", [&gs](const Message& m) { onResult(gs, m); });
    for (const char* en : {"leaveTable", "leaveClubRoom"}) table.table(en, [&gs](const Message& m) { onLeave(gs, m); });
    // A game that stopped without a result reveals its seed to those still at the table.
    table.table("diceReveal", [&gs](const Message& m) {
        if (target(gs, m.en).apply) gs.diceProof.reveal(m.data);
    });
    table.table("tableChat", [&gs](const Message& m) { onChat(gs, m); });
}

}  // namespace messages
