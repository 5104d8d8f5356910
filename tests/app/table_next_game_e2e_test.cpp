// From one game to the next against the real server: staying for the next
// game re-lays the table with the server's seats and pot, "menu" leaves the
// table on the server too, and a player who gives no answer on the result is
// unseated without paying. After each game the balance is the server's.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>

#include "table_e2e.h"

namespace {

using e2e::Player;
using nlohmann::json;

// Quick bots and a turn long enough for the test's steps; the server waits for
// an answer on the result for `nextGameSeconds` (time-scaled: 0.02 s a second).
std::string serverConfig(double nextGameSeconds) {
    return R"({"tables": {"userTurnTimer": 100, "nextGameSeconds": )" + std::to_string(nextGameSeconds) + "}}";
}

struct NextGame : ::testing::Test {
    TempFolder serverData{"marigold-server"};
    std::unique_ptr<ServerProcess> server;

    void start(double nextGameSeconds) {
        const auto config = serverData.path() / "next-game.json";
        std::ofstream(config) << serverConfig(nextGameSeconds);
        server = std::make_unique<ServerProcess>(serverData.path().string(),
                                                 std::vector<std::string>{"--time-scale", "0.02", "--config",
                                                                          config.string()});
        ASSERT_GT(server->port(), 0);
    }
    json serverPlayer(Player& player) {
        const std::string id = player.state()["profile"]["playerId"];
        return e2e::adminGet(serverData.path(), *server, "/admin/players/" + id);
    }
    json serverTable(const std::string& id) { return e2e::adminGet(serverData.path(), *server, "/admin/tables/" + id); }
};

// What the player sees of the money is what the server holds.
void expectServersBalance(Player& player, const json& held) {
    const json profile = player.state()["profile"];
    ASSERT_TRUE(held.is_object()) << held.dump();
    EXPECT_EQ(profile["chips"], held["chips"]) << "client " << profile.dump() << ", server " << held.dump();
    EXPECT_EQ(profile["diamonds"], held["diamonds"]);
}

TEST_F(NextGame, StayingThenTheMenuPlaysTwoGamesAndLeavesWithTheServersBalance) {
    if (!e2e::nodeAvailable()) GTEST_SKIP() << "node is not installed";
    start(600);  // the server waits for the answer: it must come from the player
    ASSERT_FALSE(HasFatalFailure());
    Player player(*server, "e2e-next-game");
    player.signInWithDevice();
    ASSERT_FALSE(HasFatalFailure());
    e2e::seatOnline(player, 2);
    ASSERT_FALSE(HasFatalFailure());
    const std::string tableId = player.state()["table"]["tableId"];

    ASSERT_FALSE(e2e::playUntilResult(player).is_null()) << "the first game never ended";
    player.advance(1.0);
    expectServersBalance(player, serverPlayer(player));
    // The result waits for the answer over the final board; the server starts nothing meanwhile.
    EXPECT_EQ(serverTable(tableId)["status"], "over");
    const double afterFirst = player.state()["profile"]["chips"];

    // Staying: the table is laid again with every seat the server has, then counts down and collects.
    player.click("playAgain");
    ASSERT_TRUE(player.until("request", [](const json& e) { return e["en"] == "RJT"; }));
    ASSERT_TRUE(player.until("message", [](const json& e) { return e["en"] == "GT"; })) << "no table for the next game";
    ASSERT_TRUE(player.until("message", [](const json& e) { return e["en"] == "RTS"; })) << "no countdown";
    ASSERT_TRUE(player.until("message", [](const json& e) { return e["en"] == "CBV"; }, 30)) << "no stakes";
    player.advance(0.5);
    const json table = player.state()["table"];
    const json held = serverTable(tableId);
    EXPECT_EQ(held["status"], "playing");
    int serverSeats = 0;
    for (const auto& seat : held["seats"]) serverSeats += seat.is_object();
    EXPECT_EQ(table["seats"].size(), static_cast<std::size_t>(serverSeats)) << table["seats"].dump();
    EXPECT_EQ(table["pot"], held["pot"]);
    expectServersBalance(player, serverPlayer(player));
    EXPECT_LT(player.state()["profile"]["chips"].get<double>(), afterFirst);  // charged once for the second game

    ASSERT_FALSE(e2e::playUntilResult(player).is_null()) << "the second game never ended";
    player.advance(1.0);
    EXPECT_EQ(e2e::boardMismatches(player), 0);
    expectServersBalance(player, serverPlayer(player));

    // "menu": back in the lobby, and no longer seated on the server, so a new table can be joined.
    player.click("menu");
    ASSERT_TRUE(player.until("screen", [](const json& e) { return e["name"] == "DashboardUI"; }));
    ASSERT_TRUE(player.until("request", [](const json& e) { return e["en"] == "leaveTable"; }));
    player.advance(1.0);
    const json after = serverPlayer(player);
    EXPECT_TRUE(after["tbid"].is_null()) << after.dump();
    expectServersBalance(player, after);
    e2e::seatOnline(player, 2);
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_NE(player.state()["table"]["tableId"], tableId);
}

TEST_F(NextGame, APlayerWhoGivesNoAnswerOnTheResultIsUnseatedWithoutPaying) {
    if (!e2e::nodeAvailable()) GTEST_SKIP() << "node is not installed";
    start(40);  // 0.8 s of the server's time
    ASSERT_FALSE(HasFatalFailure());
    Player player(*server, "e2e-no-answer");
    player.signInWithDevice();
    ASSERT_FALSE(HasFatalFailure());
    e2e::seatOnline(player, 2);
    ASSERT_FALSE(HasFatalFailure());

    ASSERT_FALSE(e2e::playUntilResult(player).is_null()) << "the game never ended";
    player.advance(0.5);
    const double afterGame = player.state()["profile"]["chips"];
    // No answer: the server unseats the player and the client goes to the lobby, the result with it.
    const auto left = player.until("message", [](const json& e) { return e["en"] == "leaveTable"; }, 30);
    ASSERT_TRUE(left) << "the server kept the seat";
    EXPECT_EQ((*left)["data"]["reason"], "notBack");
    ASSERT_TRUE(player.until("screen", [](const json& e) { return e["name"] == "DashboardUI"; }));
    player.advance(1.0);
    const json state = player.snapshot();
    EXPECT_FALSE(state["state"]["table"]["open"]);
    EXPECT_EQ(state["scene"].dump().find("\"WinUI\""), std::string::npos) << "the result is still up";
    const json held = serverPlayer(player);
    EXPECT_TRUE(held["tbid"].is_null()) << held.dump();
    EXPECT_EQ(held["chips"], afterGame);  // no second stake
    expectServersBalance(player, held);
}

}  // namespace
