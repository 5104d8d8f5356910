// The server goes away in the middle of a game and comes back on the same
// data folder and port: the client shows the lost network, signs in again,
// rejoins the table and shows the server's board, the roll made included.
// The outage costs the turn no time, and the game goes on with one move a
// turn and no board mismatch.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>

#include "table_e2e.h"

namespace {

using e2e::Player;
using nlohmann::json;

bool sawRequest(const Player& player, std::size_t from, const char* en) {
    const auto& events = player.client->events();
    for (std::size_t i = from; i < events.size(); ++i)
        if (events[i]["event"] == "request" && events[i]["en"] == en) return true;
    return false;
}

TEST(TableRestartE2E, AfterTheServerComesBackTheClientRejoinsWithTheServersBoardAndRoll) {
    if (!e2e::nodeAvailable()) GTEST_SKIP() << "node is not installed";
    TempFolder serverData{"marigold-server"};
    // Quick bots, and a turn of 10 s: long enough for a loaded machine's steps, short enough that the
    // outage (the server's restart and the client's reconnection, seconds) would show in it if it counted.
    const auto serverConfig = serverData.path() / "turns.json";
    std::ofstream(serverConfig) << R"({"tables": {"userTurnTimer": 200}})";
    const std::vector<std::string> flags{"--time-scale", "0.05", "--config", serverConfig.string()};
    auto server = std::make_unique<ServerProcess>(serverData.path().string(), flags);
    ASSERT_GT(server->port(), 0);
    const int port = server->port();
    Player player(*server, "e2e-table-restart");
    player.signInWithDevice();
    ASSERT_FALSE(HasFatalFailure());
    e2e::seatOnline(player, 2);
    ASSERT_FALSE(HasFatalFailure());

    // Play until a few moves are made and the local seat has just rolled; the server goes then.
    const auto start = std::chrono::steady_clock::now();
    int picks = 0;
    bool rolledNow = false;
    json table, before;
    while (!rolledNow && std::chrono::steady_clock::now() - start < std::chrono::seconds(120)) {
        const int step = e2e::playOneStep(player);
        player.advance(0.25);
        if (step / 100 > 0) ++picks;
        if (step != 1 || picks < 1) continue;
        // Past a few moves, a roll is made and the pick held: wait for the value, then the server goes.
        for (int i = 0; i < 40 && !rolledNow; ++i) {
            player.advance(0.05);
            ::usleep(20000);
            table = player.snapshot()["state"]["table"];
            before = e2e::adminGet(serverData.path(), *server, "/admin/tables/" + table["tableId"].get<std::string>());
            rolledNow = table["isMyTurn"] == true && table["isDiceRolled"] == true && table["ispinMoving"] == false &&
                        before["turn"]["rolled"] == true && before["turn"]["moved"] == false &&
                        before["turn"]["dice"] == table["dice"];
        }
    }
    ASSERT_TRUE(rolledNow) << "the local seat never stood rolled; picks " << picks << ", table " << table.dump();
    const std::string tableId = table["tableId"];
    const int rolled = table["dice"];
    ASSERT_EQ(before["turn"]["dice"], rolled);

    server.reset();  // SIGTERM
    bool lost = false;
    for (int i = 0; i < 50 && !lost; ++i) {
        player.advance(0.1);
        lost = player.snapshot()["state"]["networkLost"] == true;
    }
    EXPECT_TRUE(lost) << "no network-lost overlay";

    const std::size_t restartAt = player.client->events().size();
    server = std::make_unique<ServerProcess>(serverData.path().string(), flags, port);
    ASSERT_EQ(server->port(), port);
    player.cursor = restartAt;  // only what comes after the restart counts
    ASSERT_TRUE(player.until("message", [](const json& e) { return e["en"] == "userLogin"; }, 30)) << "no sign-in again";
    ASSERT_TRUE(player.until("request", [](const json& e) { return e["en"] == "RJT"; })) << "no rejoin";
    ASSERT_TRUE(player.until("message", [](const json& e) { return e["en"] == "GT"; })) << "no table after the rejoin";
    player.advance(0.5);
    EXPECT_TRUE(sawRequest(player, restartAt, "RJT"));

    const json state = player.snapshot()["state"];
    EXPECT_FALSE(state["networkLost"]);
    const json after = e2e::adminGet(serverData.path(), *server, "/admin/tables/" + tableId);
    ASSERT_TRUE(after.is_object()) << after.dump();
    EXPECT_EQ(e2e::describe(e2e::clientBoard(state["table"])), e2e::describe(e2e::serverBoard(after)));
    // While the server still stands on the turn rolled before (its reconnect wait may have run the turn out
    // meanwhile), the roll shows again and cannot be made twice.
    // The turn is the one rolled before, with the time it had left: nothing was played for the player.
    EXPECT_EQ(after["turn"]["seat"], before["turn"]["seat"]);
    EXPECT_EQ(after["turn"]["rolled"], true);
    EXPECT_EQ(after["turn"]["moved"], false);
    EXPECT_EQ(after["turn"]["dice"], rolled);
    const double leftBefore = before["turn"]["deadlineInMs"], leftAfter = after["turn"]["deadlineInMs"];
    // The heartbeat is about a second apart, and the rejoin itself takes a little of the turn.
    EXPECT_GT(leftAfter, leftBefore - 1500) << "before " << before["turn"].dump() << ", after " << after["turn"].dump();
    EXPECT_LE(leftAfter, leftBefore + 100);
    EXPECT_EQ(state["table"]["isMyTurn"], true);
    EXPECT_EQ(state["table"]["isDiceRolled"], true);
    EXPECT_EQ(state["table"]["isDiceEnable"], false);
    EXPECT_EQ(state["table"]["dice"], rolled);

    // The game goes on from the rejoin: the pick is the turn's one move, and every later turn's board agrees.
    const int movesBefore = after["moves"];
    const auto resumed = std::chrono::steady_clock::now();
    json now = after;
    while (now["moves"].get<int>() < movesBefore + 6 &&
           std::chrono::steady_clock::now() - resumed < std::chrono::seconds(90)) {
        e2e::playOneStep(player);
        player.advance(0.25);
        now = e2e::adminGet(serverData.path(), *server, "/admin/tables/" + tableId);
        if (now["status"] != "playing") break;
    }
    EXPECT_GE(now["moves"].get<int>(), movesBefore + 1);
    EXPECT_EQ(e2e::boardMismatches(player), 0);
    for (const auto& seat : now["seats"])
        if (seat.is_object() && seat["playerId"] == state["profile"]["playerId"]) {
            EXPECT_EQ(seat["auto"], 0);
        }
}

}  // namespace
