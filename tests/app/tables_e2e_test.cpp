// The table-selection screens against the local server: the offers and the
// private stakes the server sends are the ones the screens offer, and each
// way to a table sends its request in the shape the server reads.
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
    }
    TempFolder serverData{"marigold-server"};
};

}  // namespace

TEST_F(TablesE2E, PublicPrivateAndJoinRequestsCarryWhatThePlayerChoseFromTheServersOffers) {
    ServerProcess server(serverData.path().string());
    ASSERT_GT(server.port(), 0);
    Player player(server, "e2e-tables-1");
    ASSERT_NO_FATAL_FAILURE(player.signInWithDevice());
    auto isRequest = [](const char* en) { return [en](const json& e) { return e["en"] == en; }; };

    // Public: three seats, the second 3-seat offer of the server's list (100, 500).
    player.click("playnow");
    player.click("online");
    player.advance(0.4);
    player.click("players1");
    player.click("plus");
    auto snap = player.snapshot();
    EXPECT_EQ(textAt(snap["scene"], "screens/DashboardUI/OnlineTableSelection/Obj/stake/betAmountTxt"), "500 <sprite=1>");
    EXPECT_EQ(textAt(snap["scene"], "screens/DashboardUI/scrollSnap/content/dashboard/subUIObj/panel/three/stake"),
              "500 <sprite=1>");
    player.click("ludo");
    auto join = player.until("request", isRequest("selectTableAndJoin"));
    ASSERT_TRUE(join);
    EXPECT_EQ((*join)["data"],
              json::parse(R"({"gameType":"ludo","type":"normal","modeType":4,"bv":500,"ms":3,"kukariColor":0})"));
    ASSERT_TRUE(player.until("message", isRequest("selectTableAndJoin")));  // the server answered
    player.advance(0.5);
    player.dismissAlerts();

    // Private: four seats, the red token, the third private stake (100, 500, 1000).
    player.click("private");
    player.advance(0.4);
    player.click("create");
    player.advance(0.4);
    player.click("players2");
    player.click("color2");
    player.click("plus");
    player.click("plus");
    snap = player.snapshot();
    EXPECT_EQ(textAt(snap["scene"], "screens/DashboardUI/LudoSelection/Obj/win/winAmountTxt"), "4000");
    player.click("ludo");
    auto create = player.until("request", isRequest("createPrivateTable"));
    ASSERT_TRUE(create);
    EXPECT_EQ((*create)["data"],
              json::parse(R"({"gameType":"ludo","type":"normal","modeType":4,"bv":1000,"ms":4,"kukariColor":2})"));
    ASSERT_TRUE(player.until("message", isRequest("createPrivateTable")));
    player.advance(0.5);
    player.dismissAlerts();
    player.click("close");  // the creation screen stays until closed
    player.advance(0.4);

    // Join by a code typed with leading zeros; a code too large is refused here, not sent.
    player.click("private");
    player.advance(0.4);
    player.click("join");
    player.advance(0.4);
    const std::string field = "screens/DashboardUI/JoinTableUI/Obj/joinTableField";
    player.call({{"cmd", "type"}, {"path", field}, {"text", "99999999999"}});
    player.click("join");
    ASSERT_TRUE(player.until("toast", [](const json& e) { return e["text"] == "Please enter a valid code!"; }));
    player.call({{"cmd", "type"}, {"path", field}, {"text", "0042"}});
    player.click("join");
    auto code = player.until("request", isRequest("joinPrivateTable"));
    ASSERT_TRUE(code);
    EXPECT_EQ((*code)["data"], json::parse(R"({"privateTableCode":42})"));
    int joins = 0;
    for (const auto& e : player.client->events()) joins += e["event"] == "request" && e["en"] == "joinPrivateTable";
    EXPECT_EQ(joins, 1);  // the refused code never left
}
