// The table-selection screens against the local server: the offers and the
// private stakes the server sends are the ones the screens offer, and each
// way to a table sends its request in the shape the server reads. Each test
// stops at the request, whatever the server answers.
#include <gtest/gtest.h>

#include "e2e_player.h"

namespace {

using e2e::nodeAvailable;
using e2e::Player;
using e2e::textAt;
using nlohmann::json;

class TablesE2E : public ::testing::Test {
protected:
    void SetUp() override {
        if (!nodeAvailable()) GTEST_SKIP() << "node is not installed";
        server = std::make_unique<ServerProcess>(serverData.path().string());
        ASSERT_GT(server->port(), 0);
    }
    // A signed-in player with the lobby's play panel open.
    std::unique_ptr<Player> lobbyPlayer(const std::string& deviceId) {
        auto player = std::make_unique<Player>(*server, deviceId);
        player->signInWithDevice();
        player->click("playnow");
        return player;
    }
    static std::function<bool(const json&)> code(const char* en) {
        return [en](const json& e) { return e["en"] == en; };
    }
    TempFolder serverData{"marigold-server"};
    std::unique_ptr<ServerProcess> server;
};

}  // namespace

TEST_F(TablesE2E, PlayOnlineSendsTheChosenSeatsAndTheServersOffer) {
    auto player = lobbyPlayer("e2e-tables-public");
    ASSERT_FALSE(HasFatalFailure());
    player->click("online");
    player->advance(0.4);
    player->click("players1");  // three seats: the server offers 100 and 500
    player->click("plus");
    auto snap = player->snapshot();
    EXPECT_EQ(textAt(snap["scene"], "screens/DashboardUI/OnlineTableSelection/Obj/stake/betAmountTxt"), "500 <sprite=1>");
    EXPECT_EQ(textAt(snap["scene"], "screens/DashboardUI/scrollSnap/content/dashboard/subUIObj/panel/three/stake"),
              "500 <sprite=1>");
    player->click("ludo");
    auto join = player->until("request", code("selectTableAndJoin"));
    ASSERT_TRUE(join);
    EXPECT_EQ((*join)["data"],
              json::parse(R"({"gameType":"ludo","type":"normal","modeType":4,"bv":500,"ms":3,"kukariColor":0})"));
}

TEST_F(TablesE2E, CreatingAPrivateTableSendsSeatsColourAndAPrivateStake) {
    auto player = lobbyPlayer("e2e-tables-private");
    ASSERT_FALSE(HasFatalFailure());
    player->click("private");
    player->advance(0.4);
    player->click("create");
    player->advance(0.4);
    player->click("players2");
    player->click("color2");
    player->click("plus");  // the server's private stakes: 100, 500, 1000, 5000
    player->click("plus");
    // The winner's share the server pays (50 % of a 4-seat pot), not the whole pot.
    EXPECT_EQ(textAt(player->snapshot()["scene"], "screens/DashboardUI/LudoSelection/Obj/win/winAmountTxt"), "2000");
    player->click("ludo");
    auto create = player->until("request", code("createPrivateTable"));
    ASSERT_TRUE(create);
    EXPECT_EQ((*create)["data"],
              json::parse(R"({"gameType":"ludo","type":"normal","modeType":4,"bv":1000,"ms":4,"kukariColor":2})"));
}

TEST_F(TablesE2E, JoiningSendsATypedCodeAsAnIntegerAndRefusesOneTooLarge) {
    auto player = lobbyPlayer("e2e-tables-join");
    ASSERT_FALSE(HasFatalFailure());
    player->click("private");
    player->advance(0.4);
    player->click("join");
    player->advance(0.4);
    const std::string field = "screens/DashboardUI/JoinTableUI/Obj/joinTableField";
    player->call({{"cmd", "type"}, {"path", field}, {"text", "99999999999"}});
    player->click("join");
    ASSERT_TRUE(player->until("toast", [](const json& e) { return e["text"] == "Please enter a valid code!"; }));
    player->call({{"cmd", "type"}, {"path", field}, {"text", "0042"}});
    player->click("join");
    auto join = player->until("request", code("joinPrivateTable"));
    ASSERT_TRUE(join);
    EXPECT_EQ((*join)["data"], json::parse(R"({"privateTableCode":42})"));
    int joins = 0;
    for (const auto& e : player->client->events()) joins += e["event"] == "request" && e["en"] == "joinPrivateTable";
    EXPECT_EQ(joins, 1);  // the refused code never left
}
