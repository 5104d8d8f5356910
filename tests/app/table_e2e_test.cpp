// The table in the control snapshot of a real client: present from the start,
// closed and empty in the lobby.
#include <gtest/gtest.h>

#include "e2e_player.h"

namespace {

TEST(TableE2E, TheSnapshotCarriesTheTableClosedInTheLobby) {
    if (!e2e::nodeAvailable()) GTEST_SKIP() << "node is not installed";
    TempFolder serverData{"marigold-server"};
    ServerProcess server(serverData.path().string());
    ASSERT_GT(server.port(), 0);
    e2e::Player player(server, "e2e-table-snapshot");
    player.signInWithDevice();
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
