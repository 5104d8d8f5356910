/*
 * Follows the messages of the table and writes each game to its own file as it happens. Until a
 * game begins, the last table message and the seat changes after it are held in memory; opening a
 * file writes the start line, then those held lines, and from then on messages go straight to
 * disk. A non-null file_ is the sign that a game is being recorded, and it is tested again and
 * again because a failed write closes it at any point. Ending a game appends the result, has the
 * dice checked from the file itself, appends that verdict and closes.
 */
#include "core/replay/game_recorder.h"

#include "core/dice/record_check.h"

#include <algorithm>

#include "core/dice/record_check.h"
#include "core/replay/game_record.h"
#include "engine/log.h"
#include "net/field.h"
#include "net/secrets.h"

namespace replay {
namespace {

constexpr std::string_view kTag = "records";

bool isLeave(const std::string& en) { return en == "leaveTable" || en == "leaveClubRoom"; }

}  // namespace

GameRecorder::GameRecorder(std::filesystem::path folder, Hooks hooks)
    : folder_(std::move(folder)), hooks_(std::move(hooks)) {}

GameRecorder::~GameRecorder() {
    // The game goes on without us (the app quits): the record stays open-ended, as after a crash.
    if (file_) std::fclose(file_);
}

// Keeps seats_ in step with the table, during a game too: GT replaces all seats, JT fills one, a
// leave frees the one with that "_id". Seat numbers outside 0 to 3 are passed over. The whole seat
// object is kept because open() takes names and ids from it.
void GameRecorder::noteSeats(const std::string& en, const JsonValue& data) {
    if (en == "GT") {
        seats_.clear();
        const JsonValue& pi = data["pi"];
        for (std::size_t i = 0; i < pi.size(); ++i) {
            const auto si = pi[i]["si"].integer();
            if (si && *si >= 0 && *si <= 3) seats_[static_cast<int>(*si)] = pi[i];
        }
    } else if (en == "JT") {
        const auto si = data["si"].integer();
        if (si && *si >= 0 && *si <= 3) seats_[static_cast<int>(*si)] = data;
    } else if (isLeave(en)) {
        const std::string uid = field::string(data, "uid", "");
        for (auto it = seats_.begin(); it != seats_.end(); ++it)
            if (field::string(it->second, "_id", "") == uid) {
                // Erasing invalidates the iterator, so the loop has to end here.
                seats_.erase(it);
                break;
            }
    }
}

void GameRecorder::received(const JsonValue& message) {
    const std::string en = field::string(message, "en", "");
    if (!hooks_.isTableCode || !hooks_.isTableCode(en)) return;
    const std::string status = message.has("status") ? field::string(message, "status", "") : "";
    const JsonValue& data = message["data"];
    // Read once, so that a start line and the message that caused it bear the same time.
    const std::int64_t t = hooks_.nowMs ? hooks_.nowMs() : 0;
    const bool refused = status == "error";
    // A refused leave does not count, and without a userId hook no leave is taken for the player's
    // own.
    const bool localLeave = isLeave(en) && !refused && hooks_.userId &&
                            field::string(data, "uid", "") == hooks_.userId();

    if (en == "GT" && !refused) {
        const std::string id = field::string(data, "_id", "");
        // Another table: the game at the last one is over for the player.
        if (file_ && id != tableId_) finish(JsonValue("left"));
        // A GT of the same table during a game is just another line; stake and table id stay those
        // the record opened with. Outside a game a GT lays the table anew, so lines held before it
        // are dropped.
        if (!file_) {
            tableLines_.clear();
            tableId_ = id;
            stake_ = field::number(data, "tblBootedAmount", 0);
            privateTable_ = !field::string(data, "privateTableCode", "").empty();
        }
    }
    // Before any open() below, so that the start line lists the seats with this message applied.
    if (!refused) noteSeats(en, data);

    if (!file_) {
        if (refused) return;
        // A seat change before any GT has no table to apply to and is not held.
        if (en == "GT" || ((en == "JT" || isLeave(en)) && !tableLines_.empty())) {
            if (localLeave) {
                tableLines_.clear();
                return;
            }
            // Past 256 lines newer ones are not held, though seats_ still follows them.
            if (tableLines_.size() < kMostTableLines) tableLines_.push_back({t, en, data});
            // A game already counting down or running (a rejoin, a seat taken late) starts its record here.
            const std::string tst = field::string(data, "tst", "");
            // This GT is already among the held lines, so open() writes it, and the return below
            // keeps it from being written twice.
            if (en == "GT" && (tst == "RoundStarted" || tst == "RoundTimerStarted")) open(t);
            return;
        }
        // With no held table lines RTS starts nothing. open() empties them and none are added
        // while a file is open, so after a game the next record waits for a new GT.
        if (en != "RTS" || tableLines_.empty()) return;
        open(t);
        // When open() succeeded, RTS itself is written next, after the lines that lay its table.
        if (!file_) return;
    }
    writeMessage(true, t, en, data, status);
    // A refusal is kept in the record with its status, but it neither ends the game nor moves a
    // seat.
    if (refused) return;
    if (en == "userWinner") {
        const std::string me = hooks_.playerId ? hooks_.playerId() : std::string();
        JsonValue result("left");
        const JsonValue& rows = data["pi"];
        // Without a row of the player's own that holds a rank, the result stays "left".
        for (std::size_t i = 0; i < rows.size(); ++i)
            if (!me.empty() && field::string(rows[i], "playerId", "") == me && rows[i]["rank"].integer())
                result = JsonValue(*rows[i]["rank"].integer());
        finish(result);
    } else if (localLeave) {
        finish(JsonValue("left"));
        tableLines_.clear();
    }
}

// Requests made before a record is open are not kept.
void GameRecorder::sent(const JsonValue& message) {
    if (!file_) return;
    // Whatever secret a request holds (an automatic sign-in mid-game) stays out of a file meant to be shared.
    writeMessage(false, hooks_.nowMs ? hooks_.nowMs() : 0, field::string(message, "en", ""),
                 net::maskSecrets(message["data"]), "");
}

// One failure to create a file sets failed_, and this recorder tries no later game.
void GameRecorder::open(std::int64_t t) {
    if (failed_) return;
    std::error_code ec;
    std::filesystem::create_directories(folder_, ec);
    // The name comes from the clock alone: nothing the server sends reaches a path.
    for (int attempt = 0; attempt < 100 && !file_; ++attempt) {
        path_ = folder_ / recordFileName(t, attempt);
        // Two games can start on the same millisecond; up to 100 names are tried, the first plain,
        // then with -1 to -99.
        if (std::filesystem::exists(path_, ec)) continue;
        // The x makes fopen fail if the file has appeared since the check, rather than overwrite a
        // record.
        file_ = std::fopen(path_.c_str(), "wbx");
    }
    if (!file_) {
        failed_ = true;
        engine::log::error(kTag, "games are not recorded: cannot write in " + folder_.string());
        // currentFile() must not name a file that was never made.
        path_.clear();
        return;
    }
    JsonValue start = JsonValue::object();
    start.set("kind", "start");
    start.set("v", kRecordVersion);
    start.set("t", t);
    start.set("tableId", tableId_);
    start.set("stake", stake_);
    start.set("private", privateTable_);
    const std::string me = hooks_.playerId ? hooks_.playerId() : std::string();
    int mine = -1;
    JsonValue seats = JsonValue::array();
    // The map runs by rising seat number; a player found in no seat leaves mine at -1.
    for (const auto& [si, seat] : seats_) {
        JsonValue entry = JsonValue::object();
        entry.set("si", si);
        entry.set("playerId", field::string(seat, "playerId", ""));
        entry.set("name", field::string(seat, "name", ""));
        entry.set("isBot", field::boolean(seat, "isBot", false));
        if (!me.empty() && field::string(seat, "playerId", "") == me) mine = si;
        seats.push(std::move(entry));
    }
    start.set("me", mine);
    start.set("seats", std::move(seats));
    // First in the file, since GameRecord::parse refuses a record that begins with anything else.
    write(start);
    // Held lines keep their arrival times, so they may be older than the start line: GT at 1000
    // and RTS at 9000 give a start of 9000 followed by a GT line of 1000.
    for (const Pending& line : tableLines_) writeMessage(true, line.t, line.ev, line.data, "");
    tableLines_.clear();
    // Called once the new file exists, so that it counts among the kept ones.
    keepNewest();
}

void GameRecorder::finish(const JsonValue& result) {
    if (!file_) return;
    JsonValue end = JsonValue::object();
    end.set("kind", "end");
    end.set("t", hooks_.nowMs ? hooks_.nowMs() : 0);
    end.set("result", result);
    write(end);
    if (file_) std::fflush(file_);
    // Before the close, as the verdict goes through the same handle. The check reads the file by
    // its path and finds the end line there because it was flushed.
    writeVerdict();
    if (file_) std::fclose(file_);
    // Clears the way for the next game; path_ stays, so currentFile() still names the finished
    // record.
    file_ = nullptr;
    engine::log::info(kTag, "game recorded: " + path_.filename().string());
}

// The record's dice checked as `marigold-verify` checks them, from the lines just written, so that the list
// of games shows the verdict without reading every record again.
void GameRecorder::writeVerdict() {
    if (!file_) return;
    const dice::RecordCheck check = dice::checkRecordFile(path_);
    JsonValue line = JsonValue::object();
    line.set("kind", "verdict");
    line.set("t", hooks_.nowMs ? hooks_.nowMs() : 0);
    // A check that finds no game gives a default Verdict; otherwise the last game found is taken.
    const dice::Verdict verdict = check.games.empty() ? dice::Verdict{} : check.games.back();
    switch (verdict.kind) {
        case dice::Verdict::Kind::Verified: line.set("verdict", "verified"); break;
        case dice::Verdict::Kind::Mismatch:
            line.set("verdict", "mismatch");
            line.set("roll", static_cast<double>(verdict.roll));
            break;
        case dice::Verdict::Kind::NotVerifiable: line.set("verdict", "not verifiable"); break;
        case dice::Verdict::Kind::None: line.set("verdict", "none"); break;
    }
    // listRecords passes this text on as the row's verdictNote.
    line.set("text", verdict.text());
    write(line);
}

// Null data becomes an empty object, and an empty status is left out, which parse reads back as
// empty.
void GameRecorder::writeMessage(bool received, std::int64_t t, const std::string& ev, const JsonValue& data,
                                const std::string& status) {
    JsonValue line = JsonValue::object();
    line.set("kind", received ? "in" : "out");
    line.set("t", t);
    line.set("ev", ev);
    line.set("data", data.isNull() ? JsonValue::object() : data);
    if (!status.empty()) line.set("status", status);
    write(line);
}

// On a failure the file is closed and file_ becomes null: what was written stays, and later calls
// do nothing. Callers have to test file_ again after a write before they use it.
void GameRecorder::write(const JsonValue& line) {
    if (!file_) return;
    std::string text = line.dump();
    text += '\n';
    // One write and a flush a line: a crash leaves whole lines and at most one cut short.
    if (std::fwrite(text.data(), 1, text.size(), file_) != text.size() || std::fflush(file_) != 0) {
        engine::log::error(kTag, "the record " + path_.filename().string() + " cannot be written; it stops here");
        std::fclose(file_);
        file_ = nullptr;
    }
}

void GameRecorder::keepNewest() {
    std::vector<std::filesystem::path> records;
    std::error_code ec;
    for (std::filesystem::directory_iterator it(folder_, ec), end; !ec && it != end; it.increment(ec))
        if (it->path().extension() == kRecordExtension) records.push_back(it->path());
    if (records.size() <= kKeptGames) return;
    std::sort(records.begin(), records.end());
    // Names sort by start time, so the oldest come first: of 203 records, the first 3 go.
    for (std::size_t i = 0; i + kKeptGames < records.size(); ++i) {
        // With a clock set back the open record can sort among the oldest; it is passed over.
        if (records[i] == path_) continue;
        std::filesystem::remove(records[i], ec);
        if (ec) engine::log::warn(kTag, "cannot remove the old record " + records[i].filename().string());
    }
}

}  // namespace replay
