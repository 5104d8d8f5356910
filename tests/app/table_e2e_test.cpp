// The table in the control snapshot of a real client: present from the start,
// closed and empty in the lobby.
#include <gtest/gtest.h>

#include <chrono>

#include "table_e2e.h"

namespace {

TEST(TableE2E, TheSnapshotCarriesTheTableClosedInTheLobby) {
    if (!e2e::nodeAvailable()) GTEST_SKIP() << "node is not installed";
    TempFolder serverData{"marigold-server"};
    ServerProcess server(serverData.path().string());
    ASSERT_GT(server.port(), 0);
    e2e::Player player(server, "e2e-table-snapshot");
    player.signInWithDevice();
    // A fatal assertion inside a helper only returns from that helper, so the test has to ask for
    // the failure itself and stop here.
    ASSERT_FALSE(HasFatalFailure());
    const auto table = player.snapshot()["state"]["table"];
    ASSERT_TRUE(table.is_object()) << table.dump();
    EXPECT_EQ(table["open"], false);
    EXPECT_EQ(table["tokens"], nlohmann::json::array());
    EXPECT_EQ(table["seats"], nlohmann::json::array());
    EXPECT_EQ(table["dice"], -1);
    EXPECT_EQ(table["isMyTurn"], false);
    EXPECT_EQ(table["countdown"], "");
}

}  // namespace

namespace {

using nlohmann::json;

TEST(TableE2E, AWholeGameAgainstABotEndsWithTheResultAndTheLobby) {
    if (!e2e::nodeAvailable()) GTEST_SKIP() << "node is not installed";
    TempFolder serverData{"marigold-server"};
    // Server time runs at 0.05 s a second, so a whole game against the bot fits into the 150 s of
    // real time the loop below allows.
    ServerProcess server(serverData.path().string(), {"--time-scale", "0.05"});
    ASSERT_GT(server.port(), 0);
    e2e::Player player(server, "e2e-table-game");
    player.signInWithDevice();
    ASSERT_FALSE(HasFatalFailure());
    e2e::seatOnline(player, 2);
    ASSERT_FALSE(HasFatalFailure());

    int moves = 0, rolls = 0, picks = 0;
    bool over = false;
    json result;
    const auto start = std::chrono::steady_clock::now();
    // Index into the client's whole event log, kept apart from the player's own cursor: it starts
    // at 0 and each pass of the loop reads only what was added since the last one.
    std::size_t seen = 0;
    while (!over && std::chrono::steady_clock::now() - start < std::chrono::seconds(150)) {
        const auto& events = player.client->events();
        for (; seen < events.size(); ++seen)
            if (events[seen]["event"] == "message" && events[seen]["en"] == "userWinner") {
                over = true;
                result = events[seen]["data"];
            }
        if (over) break;
        const int step = e2e::playOneStep(player);
        // A step is 1 for a roll, 100 for a pick and 0 for nothing done, so the remainder counts
        // rolls and the quotient picks: 100 gives 0 rolls and 1 pick.
        rolls += step % 100;
        picks += step / 100;
        player.advance(0.25);
    }
    // Counted from the requests the client sent, not from the messages it received, and before the
    // assertion below so that its failure text can report the number.
    for (const auto& e : player.client->events())
        if (e["event"] == "request" && e["en"] == "MUK") ++moves;
    ASSERT_TRUE(over) << "no end of the game; rolls " << rolls << ", picks " << picks << ", moves " << moves;
    EXPECT_GT(rolls, 0);
    EXPECT_GT(picks, 0);
    EXPECT_GT(moves, 0);
    // The client's board agreed with the server's at every turn start.
    EXPECT_EQ(e2e::boardMismatches(player), 0);
    player.advance(1.0);
    json state = player.snapshot()["state"];
    EXPECT_TRUE(state["table"]["open"]);
    // The final board stays under the result: the winner's tokens are home.
    int home = 0;
    // Position 56 is home. The winner alone brings four tokens there; the loser may have some home
    // too, hence at least 4 and not exactly 4.
    for (const auto& token : state["table"]["tokens"]) home += token["position"] == 56 ? 1 : 0;
    EXPECT_GE(home, 4);
    // The result pop-up's "menu" goes back to the lobby, with the server's balance.
    player.click("menu");
    ASSERT_TRUE(player.until("screen", [](const json& e) { return e["name"] == "DashboardUI"; }));
    player.advance(0.5);
    state = player.snapshot()["state"];
    EXPECT_FALSE(state["table"]["open"]);
    // Only the player's own row is compared, and only when it carries a numeric balance; the other
    // seats' rows are passed over.
    for (const auto& row : result["pi"]) {
        if (row.value("playerId", "") == state["profile"]["playerId"] && row.contains("chips") && row["chips"].is_number()) {
            EXPECT_EQ(state["profile"]["chips"], row["chips"]);
        }
    }
}

}  // namespace
