// The lobby through the real binary: Esc closes its pop-ups the way the
// keyboard reaches them (a focused input lets go of the focus first).
#include <gtest/gtest.h>

#include "e2e_player.h"

namespace {

using e2e::Player;
using nlohmann::json;

// A path missing from the scene counts as not shown, so a false result alone can't tell a closed
// pop-up from a mistyped path. The tests therefore assert that a pop-up is shown before they
// expect it gone.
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
    // The scene is taken 0.4 seconds after the press, so what comes back is the settled state and
    // not the frame of the key itself. It is returned by value, which lets callers keep it after
    // the temporary snapshot is gone.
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
    // The field held a full code when the pop-up closed, so this proves that neither Esc press
    // submitted it. Events without an "en" give an empty string here and pass.
    for (const auto& e : player.client->events()) EXPECT_NE(e.value("en", ""), "joinPrivateTable") << e.dump();
}

TEST(LobbyE2E, TabsAndArrowsGlideThePagerAndTheVolumeIsStored) {
    if (!e2e::nodeAvailable()) GTEST_SKIP() << "node is not installed";
    TempFolder serverData{"marigold-server"};
    ServerProcess server(serverData.path().string());
    ASSERT_GT(server.port(), 0);
    Player player(server, "e2e-lobby-pager");
    player.signInWithDevice();
    ASSERT_FALSE(HasFatalFailure());
    const std::string pager = "screens/DashboardUI/scrollSnap";
    // Gives the page and whether the pager is still moving. The -9 for a missing node equals no
    // page expected below, so a lost pager fails the comparison instead of crashing on a null
    // pointer.
    auto page = [&] {
        const json scene = player.snapshot()["scene"];
        const json* node = e2e::findNode(scene, pager);
        if (!node) return std::make_pair(-9, false);
        return std::make_pair((*node)["page"].get<int>(), (*node)["gliding"].get<bool>());
    };
    EXPECT_EQ(page(), std::make_pair(2, false));

    player.click("social");
    // A short advance catches the glide midway: the page already reads as the target, 3, while the
    // pager still moves. A longer one could let the glide finish and miss that state.
    player.call({{"cmd", "advance"}, {"seconds", 0.1}});
    EXPECT_EQ(page(), std::make_pair(3, true));  // on its way
    player.advance(0.5);
    EXPECT_EQ(page(), std::make_pair(3, false));

    struct Case {
        const char* key;
        int page;
    };
    // Starting from page 3, the first right reaches 4 and the second stays there, as 4 is the last
    // page; the two lefts then step to 3 and 2.
    for (const Case c : {Case{"right", 4}, Case{"right", 4}, Case{"left", 3}, Case{"left", 2}}) {
        EXPECT_EQ(player.call({{"cmd", "key"}, {"key", c.key}})["event"], "ok");
        player.advance(0.6);
        EXPECT_EQ(page().first, c.page) << c.key;
    }

    // The settings' volume: open the list, choose the third level.
    player.click("setting");
    player.advance(0.4);
    player.click("volume");
    const std::string list = "screens/DashboardUI/SettingUI/Obj/volume/dropdown";
    const json scene = player.snapshot()["scene"];
    ASSERT_TRUE(e2e::findNode(scene, list));
    EXPECT_EQ((*e2e::findNode(scene, list))["open"], true);
    // Items count from zero, so item2 is the third level.
    EXPECT_EQ(player.call({{"cmd", "click"}, {"path", list + "/list/content/item2/button"}})["event"], "ok");
    EXPECT_EQ(player.state()["volume"], 50);
    EXPECT_EQ((*e2e::findNode(player.snapshot()["scene"], list))["current"], "50%");
    // With the pop-up open the arrows are not the lobby's.
    EXPECT_EQ(player.call({{"cmd", "key"}, {"key", "left"}})["event"], "ok");
    player.advance(0.6);
    // Page 2 is where the last left press above ended.
    EXPECT_EQ(page().first, 2);
}
