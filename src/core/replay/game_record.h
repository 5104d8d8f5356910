#pragma once
// A game record as the recorder writes it (docs/game-records.md): JSON lines in
// the data folder's games/ folder, one file per game. The first line starts
// the game, then every table message in order ("in" received, "out" sent),
// then the end and, once the dice were checked, the verdict. A line cut short
// by a crash ends the record where the last whole line did.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "net/json_value.h"

namespace replay {

inline constexpr int kRecordVersion = 1;
inline constexpr const char* kGamesFolder = "games";
inline constexpr const char* kRecordExtension = ".jsonl";

struct RecordLine {
    bool received = true;  // "in"; false for "out"
    std::int64_t t = 0;    // ms since the epoch
    std::string ev;
    JsonValue data;
    std::string status;  // "error" for a refusal; empty otherwise
};

struct GameRecord {
    JsonValue start;  // the "start" line, whole
    std::vector<RecordLine> lines;
    std::optional<JsonValue> end, verdict;
    // The text stopped before its end: a line cut short or not JSON; what was wrong.
    bool truncated = false;
    std::string truncation;

    // Nothing (and why) when the text does not begin with a start line of this version.
    static std::optional<GameRecord> parse(std::string_view text, std::string& error);
    static std::optional<GameRecord> load(const std::filesystem::path& file, std::string& error);

    std::size_t receivedCount() const;
    std::int64_t startTime() const;
    // The local player's seat at the start; -1 when the record names none.
    int mySeat() const;
    // "rank N", "left", or "unfinished" when the record has no end.
    std::string resultText() const;
    // The dice verdict's word, or "unknown" when none was written.
    std::string verdictText() const;
};

// One line of the recent-games list.
struct RecordSummary {
    std::filesystem::path file;
    std::int64_t t = 0;
    std::vector<std::string> seats;  // names, by seat
    std::string result, verdict;
    std::string verdictNote;  // the verdict as the result pop-up said it; empty when none was written
    double stake = 0;
    bool isPrivate = false;
    bool truncated = false;
};

// The records of `folder`, newest first; unreadable files are logged and left out.
std::vector<RecordSummary> listRecords(const std::filesystem::path& folder);
// A record's file name from its start time: sorting the names sorts the games.
std::string recordFileName(std::int64_t startMs, int attempt = 0);

}  // namespace replay
