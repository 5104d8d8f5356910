#pragma once
// Helpers of the table's end-to-end tests: seating a player, playing its
// seat from the snapshot, and reading the server's own board through the
// admin endpoint.
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "e2e_player.h"

namespace e2e {

// Plays the local seat from the snapshot: rolls when the dice is free, picks the first offered token.
// Returns 1 for a roll taken, 100 for a pick taken, 0 when nothing was done (or the server already
// played the turn and the click was refused).
inline int playOneStep(Player& player) {
    const json table = player.snapshot()["state"]["table"];
    auto taken = [&](json command) { return player.call(std::move(command))["event"] == "ok" ? 1 : 0; };
    if (table["isDiceEnable"] == true) return taken({{"cmd", "key"}, {"key", "space"}});
    if (table["isMyTurn"] == true && table["ispinMoving"] == false)
        for (const auto& token : table["tokens"])
            if (token["hint"] == true) return 100 * taken({{"cmd", "click"}, {"path", token["path"]}});
    return 0;
}

// "Play Online" on a table of `seats` seats (2–4) at the lowest stake, up to the table screen.
inline void seatOnline(Player& player, int seats) {
    player.click("playnow");
    player.click("online");
    player.advance(0.4);
    player.click("players" + std::to_string(seats - 2));
    player.click("ludo");
    ASSERT_TRUE(player.until("message", [](const json& e) { return e["en"] == "GT"; })) << "not seated";
    ASSERT_TRUE(player.until("screen", [](const json& e) { return e["name"] == "LPlayUI"; }));
}

// GET on the server's admin endpoints, with the token the server wrote into its data folder.
inline json adminGet(const fs::path& serverData, const ServerProcess& server, const std::string& path) {
    std::string token;
    std::ifstream(serverData / "admin-token") >> token;
    const std::string command =
        "curl -s -m 5 -H 'Authorization: Bearer " + token + "' '" + server.url() + path + "'";
    std::string body;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        char chunk[4096];
        for (std::size_t n; (n = std::fread(chunk, 1, sizeof chunk, pipe)) > 0;) body.append(chunk, n);
        ::pclose(pipe);
    }
    return json::parse(body, nullptr, false);
}

// Token positions by seat: the server's (from its admin view of the table) and a client's (from its snapshot).
using Board = std::map<int, std::vector<int>>;

inline Board serverBoard(const json& adminTable) {
    Board board;
    if (!adminTable.contains("seats")) return board;
    for (const auto& seat : adminTable["seats"])
        if (seat.is_object()) board[seat["si"].get<int>()] = seat["tokens"].get<std::vector<int>>();
    return board;
}

inline Board clientBoard(const json& table) {
    Board board;
    for (const auto& token : table["tokens"]) {
        auto& tokens = board[token["seat"].get<int>()];
        const auto index = token["token"].get<std::size_t>();
        if (tokens.size() <= index) tokens.resize(index + 1, -2);
        tokens[index] = token["position"].get<int>();
    }
    return board;
}

inline std::string describe(const Board& board) {
    std::ostringstream out;
    for (const auto& [seat, tokens] : board) {
        out << seat << ":[";
        for (std::size_t i = 0; i < tokens.size(); ++i) out << (i ? "," : "") << tokens[i];
        out << "] ";
    }
    return out.str();
}

// Mismatch recoveries of a client so far: its turn-start check sends "errorOnTurn" when its board is not the server's.
inline int boardMismatches(const Player& player) {
    int count = 0;
    for (const auto& e : player.client->events()) count += e["event"] == "request" && e["en"] == "errorOnTurn";
    return count;
}

}  // namespace e2e
