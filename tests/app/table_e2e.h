#pragma once
// Helpers of the table's end-to-end tests: seating a player, playing its
// seat from the snapshot, and reading the server's own board through the
// admin endpoint.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "e2e_player.h"

namespace e2e {

// Plays the local seat from the snapshot: rolls when the dice is free, picks the offered token with the
// lowest number (so that queued rolls play out the same way every run).
// Returns 1 for a roll taken, 100 for a pick taken, 0 when nothing was done (or the server already
// played the turn and the click was refused).
inline int playOneStep(Player& player) {
    const json table = player.state()["table"];
    auto taken = [&](json command) { return player.call(std::move(command))["event"] == "ok" ? 1 : 0; };
    if (table["isDiceEnable"] == true) return taken({{"cmd", "key"}, {"key", "space"}});
    if (table["isMyTurn"] == true && table["ispinMoving"] == false) {
        const json* pick = nullptr;
        for (const auto& token : table["tokens"])
            if (token["hint"] == true && (!pick || token["token"] < (*pick)["token"])) pick = &token;
        if (pick) return 100 * taken({{"cmd", "click"}, {"path", (*pick)["path"]}});
    }
    return 0;
}

// Plays the local seat until the game's result arrives; its "userWinner" data, or null when none came in time.
inline json playUntilResult(Player& player, std::chrono::seconds limit = std::chrono::seconds(150)) {
    const auto start = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() - start < limit) {
        const auto& events = player.client->events();
        for (; player.cursor < events.size(); ++player.cursor) {
            const auto& e = events[player.cursor];
            if (e["event"] == "message" && e["en"] == "userWinner") {
                ++player.cursor;
                return e["data"];
            }
        }
        playOneStep(player);
        player.advance(0.25);
    }
    return nullptr;
}

// "Play Online" on a table of `seats` seats (2–4) at the lowest stake, up to the table screen.
inline void seatOnline(Player& player, int seats) {
    // The play panel may still be open from the last visit to the lobby.
    player.call({{"cmd", "click"}, {"action", "playnow"}});
    player.click("online");
    player.advance(0.4);
    player.click("players" + std::to_string(seats - 2));
    player.click("ludo");
    ASSERT_TRUE(player.until("message", [](const json& e) { return e["en"] == "GT"; })) << "not seated";
    ASSERT_TRUE(player.until("screen", [](const json& e) { return e["name"] == "LPlayUI"; }));
}

// A request to the server over a loopback socket with `token` as its bearer: a GET, or a POST of `body`
// when there is one. The body of the answer, parsed (discarded when there is none).
inline json bearerCall(const ServerProcess& server, const std::string& path, const std::string& token,
                       const json& body = nullptr) {
    const std::string content = body.is_null() ? "" : body.dump();
    std::string request = std::string(body.is_null() ? "GET " : "POST ") + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" +
                          "Authorization: Bearer " + token + "\r\nConnection: close\r\n";
    if (!body.is_null())
        request += "Content-Type: application/json\r\nContent-Length: " + std::to_string(content.size()) + "\r\n";
    request += "\r\n" + content;

    std::string reply;
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(server.port()));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd >= 0 && ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 &&
        ::send(fd, request.data(), request.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(request.size())) {
        // The server closes the connection after the answer.
        for (;;) {
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, 5000) <= 0) break;
            char chunk[8192];
            const auto n = ::recv(fd, chunk, sizeof chunk, 0);
            if (n <= 0) break;
            reply.append(chunk, static_cast<std::size_t>(n));
        }
    }
    if (fd >= 0) ::close(fd);
    const auto headersEnd = reply.find("\r\n\r\n");
    return json::parse(headersEnd == std::string::npos ? "" : reply.substr(headersEnd + 4), nullptr, false);
}

// The same to the admin endpoints, with the token the server wrote into its data folder.
inline json adminCall(const fs::path& serverData, const ServerProcess& server, const std::string& path,
                      const json& body = nullptr) {
    std::string token;
    std::ifstream(serverData / "admin-token") >> token;
    return bearerCall(server, path, token, body);
}

inline json adminGet(const fs::path& serverData, const ServerProcess& server, const std::string& path) {
    return adminCall(serverData, server, path);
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

// Messages with this code the client has routed so far (to its screens or its table).
inline int routedCount(const Player& player, const std::string& en) {
    int count = 0;
    for (const auto& e : player.client->events()) count += e["event"] == "message" && e["en"] == en;
    return count;
}

// Mismatch recoveries of a client so far: its turn-start check sends "errorOnTurn" when its board is not the server's.
inline int boardMismatches(const Player& player) {
    int count = 0;
    for (const auto& e : player.client->events()) count += e["event"] == "request" && e["en"] == "errorOnTurn";
    return count;
}

}  // namespace e2e
