/*
 * Replays a recorded game log through one DiceProof and collects a verdict for each game that ends
 * in it. checkRecordFile loads the text and hands it to checkRecord, which splits it into lines,
 * checks the start line and passes the table messages on in order. The order matters, because a
 * roll may take its seat from an earlier turn message and a new table may close the game before
 * it. The games' verdicts are then folded into one outcome, from which report and exitCode work.
 */
#include "core/dice/record_check.h"

#include <fstream>
#include <sstream>

#include "core/table/table_model.h"

namespace dice {
namespace {

// Far above any game's record; a bigger file is not one.
constexpr std::uintmax_t kMaxRecordBytes = 64u << 20;

// The views point into `text`, which must outlive them. Empty lines are dropped, so positions in
// the result, and the line numbers in error messages, count non-empty lines only.
std::vector<std::string_view> linesOf(std::string_view text) {
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        const auto end = text.find('\n');
        // Without a final newline `end` is npos, and substr then takes all that is left.
        std::string_view line = text.substr(0, end);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (!line.empty()) lines.push_back(line);
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
    return lines;
}

RecordCheck unreadable(std::string why) {
    RecordCheck c;
    c.outcome = RecordCheck::Outcome::Unreadable;
    c.error = std::move(why);
    return c;
}

}  // namespace

RecordCheck checkRecord(std::string_view text) {
    const auto lines = linesOf(text);
    if (lines.empty()) return unreadable("the record is empty");
    RecordCheck check;
    DiceProof proof;
    // The seat of the latest "UTS"; -1 until one with a seat from 0 to 3 was seen.
    int turnSeat = -1;
    bool open = false;  // a committed game whose end has not come yet
    // `v` refers to the verdict held by `proof`, so it is copied into `games` before the next game
    // can replace it.
    const auto endGame = [&](const JsonValue& data) {
        const Verdict& v = proof.reveal(data);
        // A countdown undone reveals a seed no roll used: nothing to report.
        const bool noRolls = proof.rollsSeen() == 0 && v.kind == Verdict::Kind::Verified;
        if (v.kind != Verdict::Kind::None && !noRolls) check.games.push_back(v);
        open = false;
    };
    for (std::size_t i = 0; i < lines.size(); ++i) {
        std::string error;
        const auto line = JsonValue::parse(lines[i], &error);
        if (!line || !line->isObject()) {
            // Only a broken last line is forgiven, and only after a start line: a record whose
            // single line does not parse is unreadable.
            if (i + 1 == lines.size() && i > 0) {
                check.skippedLastLine = true;
                break;
            }
            return unreadable("line " + std::to_string(i + 1) + " is not a JSON object" + (error.empty() ? "" : ": " + error));
        }
        const std::string kind = line->get("kind").text();
        if (i == 0) {
            if (kind != "start") return unreadable("the first line is not a record's start");
            if (line->get("v") != JsonValue(1)) return unreadable("record version " + line->get("v").dump() + " is not known");
            continue;
        }
        if (kind != "in" && kind != "out") continue;
        // A refused request's answer: no handler took it, nor does the proof.
        if (line->get("status") == JsonValue("error")) continue;
        const std::string ev = line->get("ev").text();
        const JsonValue& data = line->get("data");
        if (kind == "out") {
            // The sent request is credited to the seat whose turn it is. A malformed seed is
            // passed over without ending the check.
            if (ev == "RC" && data.has("clientSeed"))
                if (const auto seed = parseSeed(data.get("clientSeed").text())) proof.seedSent(turnSeat, *seed);
            continue;
        }
        if (ev == "RTS") {
            // The old game must be closed before newGame takes the next commitment. The empty
            // object stands for a reveal without a seed.
            if (open) endGame(JsonValue::object());
            proof.newGame(data);
            // Test dice count as open too, since Off is not None; such a game is then also closed
            // at the record's end.
            open = proof.status() != DiceProof::Status::None;
        } else if (ev == "GT") {
            // Another game's table: the one seen so far ended unrevealed.
            const std::string* commit = data.get("diceCommit").stringPtr();
            // Parsing and writing the commitment again gives lowercase hex, so a difference in
            // letter case alone does not look like another game.
            const auto seed = commit ? parseSeed(*commit) : std::nullopt;
            if (open && proof.rollsSeen() > 0 && (!seed || toHex(*seed) != proof.commitment())) endGame(JsonValue::object());
            proof.tableLaid(data);
            // A game that already has its verdict is not opened again when its table is laid once
            // more.
            open = proof.status() != DiceProof::Status::None && !proof.verdict();
        } else if (ev == "UTS") {
            if (const auto nt = table::wholeNumber(data.get("nt")); nt && *nt >= 0 && *nt < 4) turnSeat = *nt;
        } else if (ev == "RD") {
            const auto si = table::wholeNumber(data.get("si"));
            // A roll that names no seat belongs to the seat whose turn it is.
            proof.rolled(data, si ? *si : turnSeat);
        } else if (ev == "userWinner" || ev == "diceReveal") {
            if (proof.verdict()) continue;  // the same game's second word
            endGame(data);
        }
    }
    // The record stops inside a game: it had no reveal.
    if (open && !proof.verdict()) endGame(JsonValue::object());

    bool verified = false, mismatch = false;
    for (const Verdict& v : check.games) {
        verified |= v.kind == Verdict::Kind::Verified;
        mismatch |= v.kind == Verdict::Kind::Mismatch;
    }
    // One mismatch outweighs any number of verified games. One verified game outweighs those that
    // could not be verified: Verified plus NotVerifiable gives Verified.
    check.outcome = mismatch ? RecordCheck::Outcome::Mismatch
                    : verified ? RecordCheck::Outcome::Verified
                               : RecordCheck::Outcome::NoProof;
    return check;
}

RecordCheck checkRecordFile(const std::filesystem::path& path) {
    std::error_code ec;
    const auto size = std::filesystem::file_size(path, ec);
    if (ec) return unreadable("cannot read " + path.string() + ": " + ec.message());
    // Tested before reading, so an oversized file is never loaded into memory.
    if (size > kMaxRecordBytes) return unreadable(path.string() + " is too big to be a game record");
    std::ifstream in(path, std::ios::binary);
    if (!in) return unreadable("cannot open " + path.string());
    std::ostringstream text;
    text << in.rdbuf();
    if (in.bad()) return unreadable("cannot read " + path.string());
    return checkRecord(text.str());
}

std::string RecordCheck::report() const {
    std::string out;
    if (outcome == Outcome::Unreadable) return "not a readable game record: " + error + "\n";
    if (skippedLastLine) out += "the last line is cut short: skipped\n";
    if (games.empty()) out += "no dice proof in this record\n";
    for (std::size_t i = 0; i < games.size(); ++i) {
        const Verdict& v = games[i];
        std::string line = games.size() > 1 ? "game " + std::to_string(i + 1) + ": " : "";
        line += v.text();
        if (v.kind == Verdict::Kind::Verified) line += " (" + std::to_string(v.rollsChecked) + (v.rollsChecked == 1 ? " roll)" : " rolls)");
        else if (!v.detail.empty()) line += " (" + v.detail + ")";
        out += line + "\n";
    }
    return out;
}

// The result is meant as a process exit code. The switch has no default, so a compiler can warn
// when a new outcome is not handled.
int RecordCheck::exitCode() const {
    switch (outcome) {
        case Outcome::Verified: return 0;
        case Outcome::Mismatch: return 1;
        case Outcome::NoProof:
        case Outcome::Unreadable: return 2;
    }
    return 2;
}

}  // namespace dice
