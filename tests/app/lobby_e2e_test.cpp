// The lobby through the real binary: Esc closes its pop-ups the way the
// keyboard reaches them (a focused input lets go of the focus first).
#include <gtest/gtest.h>

#include "e2e_player.h"

namespace {

using e2e::Player;
using nlohmann::json;

bool shows(const json& scene, const std::string& path) {
    const json* node = e2e::findNode(scene, path);
    return node && (*node)["visible"] == true;
}

}  // namespace

TEST(LobbyE2E, EscClosesTheTopmostPopUpOnePressAtATime) {
    if (!e2e::nodeAvailable()) GTEST_SKIP() << "node is not installed";
    TempFolder serverData{"marigold-server"};
    ServerProcess server(serverData.path().string());
    ASSERT_GT(server.port(), 0);
    Player player(server, "e2e-lobby-esc");
    player.signInWithDevice();
    ASSERT_FALSE(HasFatalFailure());
    auto escape = [&] {
        EXPECT_EQ(player.call({{"cmd", "key"}, {"key", "escape"}})["event"], "ok");
        player.advance(0.4);
        return player.snapshot()["scene"];
    };

    player.click("setting");
    player.advance(0.4);
    ASSERT_TRUE(shows(player.snapshot()["scene"], "screens/DashboardUI/SettingUI"));
    EXPECT_FALSE(shows(escape(), "screens/DashboardUI/SettingUI"));

    player.click("playnow");
    player.click("private");
    player.advance(0.4);
    player.click("join");
    player.advance(0.4);
    const std::string field = "screens/DashboardUI/JoinTableUI/Obj/joinTableField";
    player.call({{"cmd", "type"}, {"path", field}, {"text", "123456"}});
    json scene = escape();  // the field had the focus: it lets go, the pop-up stays
    ASSERT_TRUE(shows(scene, "screens/DashboardUI/JoinTableUI"));
    EXPECT_EQ((*e2e::findNode(scene, field))["focused"], false);
    scene = escape();
    EXPECT_FALSE(shows(scene, "screens/DashboardUI/JoinTableUI"));
    EXPECT_TRUE(shows(scene, "screens/DashboardUI"));
    EXPECT_EQ(player.state()["screen"], "Dashboard");
    for (const auto& e : player.client->events()) EXPECT_NE(e.value("en", ""), "joinPrivateTable") << e.dump();
}
