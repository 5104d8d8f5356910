#pragma once
// Writes every game the player plays as a game record (core/replay/game_record.h),
// as it goes: each line is appended and flushed, so a crash loses at most the
// line being written. It is told every message the connection manager routes
// and every request it sends, before the handlers run.
//
// A game starts at "RTS" (the table laid by the last "GT" and the seats since
// come first, so the record lays its own table) or at a "GT" of a game counting
// down or running (a rejoin), and ends at "userWinner" or when the player leaves. Only the
// newest kKeptGames records are kept.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "net/json_value.h"

namespace replay {

class GameRecorder {
public:
    static constexpr std::size_t kKeptGames = 200;
    // Lines of the table before its game starts that are kept to begin the record with.
    static constexpr std::size_t kMostTableLines = 256;

    struct Hooks {
        std::function<bool(std::string_view en)> isTableCode;  // a code of the table router
        std::function<std::int64_t()> nowMs;                   // ms since the epoch
        // The signed-in player: "playerId" names his seat, "_id" his leave.
        std::function<std::string()> playerId, userId;
    };

    GameRecorder(std::filesystem::path folder, Hooks hooks);
    ~GameRecorder();
    GameRecorder(const GameRecorder&) = delete;
    GameRecorder& operator=(const GameRecorder&) = delete;

    void received(const JsonValue& message);
    void sent(const JsonValue& message);

    bool recording() const { return file_ != nullptr; }
    const std::filesystem::path& currentFile() const { return path_; }
    const std::filesystem::path& folder() const { return folder_; }

private:
    struct Pending {
        std::int64_t t;
        std::string ev;
        JsonValue data;
    };
    void open(std::int64_t t);
    void finish(const JsonValue& result);
    void writeVerdict();
    void write(const JsonValue& line);
    void writeMessage(bool received, std::int64_t t, const std::string& ev, const JsonValue& data,
                      const std::string& status);
    void keepNewest();
    void noteSeats(const std::string& en, const JsonValue& data);

    std::filesystem::path folder_;
    Hooks hooks_;
    std::FILE* file_ = nullptr;
    std::filesystem::path path_;
    std::string tableId_;
    bool privateTable_ = false;
    double stake_ = 0;
    std::vector<Pending> tableLines_;  // the last "GT" and the seat changes since
    std::map<int, JsonValue> seats_;   // by seat number
    bool failed_ = false;              // the folder cannot be written: logged once
};

}  // namespace replay
