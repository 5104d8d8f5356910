/*
 * Turns the text of a recorded game into a GameRecord and sums up a folder of them for a list. The
 * text is read line by line: the first non-empty line has to be a start line of the right version
 * or the record is refused, while damage further on merely ends the reading and keeps what came
 * before. Loading checks the size, then hands the whole text to the parser; listing loads each
 * record in full and keeps one row of it. A failed load or parse comes back as an empty optional,
 * with the reason in the caller's string.
 */
#include "core/replay/game_record.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "engine/log.h"
#include "net/field.h"

namespace replay {
namespace {

constexpr std::string_view kTag = "records";
constexpr std::uintmax_t kLargestRecord = 64u << 20;  // far above any game; a bigger file is not read

std::int64_t timeOf(const JsonValue& line) { return line["t"].integer().value_or(0); }

}  // namespace

std::optional<GameRecord> GameRecord::parse(std::string_view text, std::string& error) {
    GameRecord record;
    // Blank lines count too, so the number in a message is the line's number in the file.
    std::size_t at = 0, number = 0;
    bool started = false;
    while (at < text.size()) {
        const std::size_t newline = text.find('\n', at);
        ++number;
        if (newline == std::string_view::npos) {
            // Written line by line, each with its newline: a last line without one was cut short.
            record.truncated = true;
            record.truncation = "line " + std::to_string(number) + " is cut short";
            break;
        }
        const std::string_view raw = text.substr(at, newline - at);
        at = newline + 1;
        if (raw.empty()) continue;
        std::string why;
        auto line = JsonValue::parse(raw, &why);
        if (!line || !line->isObject()) {
            if (!started) {
                error = "the first line is not JSON: " + why;
                return std::nullopt;
            }
            // After a good start line a bad one is no error: the lines read so far stand, and
            // those after it, even a whole end or verdict, are not read.
            record.truncated = true;
            record.truncation = "line " + std::to_string(number) + " is not JSON";
            break;
        }
        const std::string kind = field::string(*line, "kind", "");
        if (!started) {
            if (kind != "start") {
                error = "the first line is no start line";
                return std::nullopt;
            }
            // A version that yields no integer is an empty optional, which equals no number, so it
            // is refused like a wrong one.
            if (line->get("v").integer() != kRecordVersion) {
                error = "record version " + line->get("v").dump() + " is not " + std::to_string(kRecordVersion);
                return std::nullopt;
            }
            record.start = std::move(*line);
            started = true;
        } else if (kind == "in" || kind == "out") {
            RecordLine entry;
            entry.received = kind == "in";
            entry.t = timeOf(*line);
            entry.ev = field::string(*line, "ev", "");
            entry.data = line->get("data");
            entry.status = field::string(*line, "status", "");
            if (entry.ev.empty()) {
                engine::log::warn(kTag, "line " + std::to_string(number) + " names no event; skipped");
                continue;
            }
            record.lines.push_back(std::move(entry));
        } else if (kind == "end") {
            // Neither end nor verdict stops the loop; if one is repeated, the last stands. A
            // second start line falls through to the warning below.
            record.end = std::move(*line);
        } else if (kind == "verdict") {
            record.verdict = std::move(*line);
        } else {
            engine::log::warn(kTag, "line " + std::to_string(number) + " is of an unknown kind; skipped");
        }
    }
    // No start line was met: either the text was empty or all blank lines, or its first line with
    // content had no newline, which set truncated above.
    if (!started) {
        error = record.truncated ? "the start line is cut short" : "the record is empty";
        return std::nullopt;
    }
    return record;
}

std::optional<GameRecord> GameRecord::load(const std::filesystem::path& file, std::string& error) {
    std::error_code ec;
    const auto size = std::filesystem::file_size(file, ec);
    if (ec) {
        error = "cannot read " + file.string() + ": " + ec.message();
        return std::nullopt;
    }
    // Checked before reading, so an oversized file costs no memory; one of exactly 67108864 bytes
    // still passes.
    if (size > kLargestRecord) {
        error = file.string() + " is too large for a game record";
        return std::nullopt;
    }
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        error = "cannot open " + file.string();
        return std::nullopt;
    }
    std::ostringstream text;
    text << in.rdbuf();
    return parse(text.str(), error);
}

// Refused messages count as well, so this can exceed the number a replay plays.
std::size_t GameRecord::receivedCount() const {
    return static_cast<std::size_t>(
        std::count_if(lines.begin(), lines.end(), [](const RecordLine& l) { return l.received; }));
}

std::int64_t GameRecord::startTime() const { return timeOf(start); }

// Seats run from 0 to 3. A missing or out-of-range "me" gives -1, the value the recorder itself
// writes when it finds no seat for the player.
int GameRecord::mySeat() const {
    const auto me = start["me"].integer();
    return me && *me >= 0 && *me <= 3 ? static_cast<int>(*me) : -1;
}

std::string GameRecord::resultText() const {
    if (!end) return "unfinished";
    const JsonValue& result = end->get("result");
    // The recorder writes a number for a finishing place and a string otherwise: 2 reads as "rank
    // 2", "left" as itself.
    if (const auto rank = result.integer()) return "rank " + std::to_string(*rank);
    return result.string().value_or("unfinished");
}

std::string GameRecord::verdictText() const {
    if (!verdict) return "unknown";
    return verdict->get("verdict").string().value_or("unknown");
}

std::vector<RecordSummary> listRecords(const std::filesystem::path& folder) {
    std::vector<RecordSummary> out;
    std::error_code ec;
    // A folder that cannot be opened sets ec, so the loop never runs and the list is empty.
    for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const auto& path = it->path();
        if (path.extension() != kRecordExtension || !it->is_regular_file(ec)) continue;
        std::string error;
        auto record = GameRecord::load(path, error);
        if (!record) {
            engine::log::warn(kTag, path.filename().string() + " left out: " + error);
            continue;
        }
        RecordSummary row;
        row.file = path;
        row.t = record->startTime();
        const JsonValue& seats = record->start["seats"];
        // Names follow the start line, where the recorder lists only the taken seats: with seats 0
        // and 2 taken, the second name belongs to seat 2.
        for (std::size_t i = 0; i < seats.size(); ++i) row.seats.push_back(field::string(seats[i], "name", "?"));
        row.result = record->resultText();
        row.verdict = record->verdictText();
        if (record->verdict) row.verdictNote = record->verdict->get("text").string().value_or("");
        row.stake = field::number(record->start, "stake", 0);
        row.isPrivate = field::boolean(record->start, "private", false);
        row.truncated = record->truncated;
        out.push_back(std::move(row));
    }
    std::sort(out.begin(), out.end(), [](const RecordSummary& a, const RecordSummary& b) {
        // Equal start times fall back to the file name, descending, so the order does not depend
        // on how the folder is walked.
        return a.t != b.t ? a.t > b.t : a.file.filename() > b.file.filename();
    });
    return out;
}

// A start of 1700000000000 gives "game-1700000000000.jsonl", and attempt 2 puts "-2" before the
// extension. Shorter numbers are padded with zeros and negative ones become 0, since text order
// would otherwise differ from time order.
std::string recordFileName(std::int64_t startMs, int attempt) {
    char name[64];
    // Thirteen digits hold milliseconds until the year 2286: the names sort as the games.
    std::snprintf(name, sizeof name, "game-%013lld", static_cast<long long>(std::max<std::int64_t>(0, startMs)));
    std::string out = name;
    if (attempt > 0) out += "-" + std::to_string(attempt);
    return out + kRecordExtension;
}

}  // namespace replay
