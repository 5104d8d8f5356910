// A private table between two real clients against the local server: the
// room code of the creator's table lets the other in, a chat phrase and an
// emote reach the other side, and a leave is announced to the one staying.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include "e2e_player.h"

namespace {

using e2e::Player;
using nlohmann::json;
namespace fs = std::filesystem;

// Every label text in the scene under `node`.
void labelTexts(const json& node, std::vector<std::string>& out) {
    if (node.contains("text") && node["text"].is_string()) out.push_back(node["text"]);
    if (node.contains("children"))
        for (const auto& child : node["children"]) labelTexts(child, out);
}

bool sceneShows(const json& scene, const std::string& text) {
    std::vector<std::string> texts;
    labelTexts(scene, texts);
    return std::find(texts.begin(), texts.end(), text) != texts.end();
}

std::function<bool(const json&)> code(const char* en) {
    return [en](const json& e) { return e["en"] == en; };
}

TEST(TablePrivateE2E, TheRoomCodeLetsTheOtherInTheyChatAndALeaveIsAnnounced) {
    if (!e2e::nodeAvailable()) GTEST_SKIP() << "node is not installed";
    TempFolder serverData{"marigold-server"};
    ServerProcess server(serverData.path().string(), {"--time-scale", "0.05"});
    ASSERT_GT(server.port(), 0);

    const std::string phrase = "Well-played!";  // the third stock phrase: cell ChatCell2

    Player host(server, "e2e-private-host");
    host.signInWithDevice();
    ASSERT_FALSE(HasFatalFailure());
    host.click("playnow");
    host.click("private");
    host.advance(0.4);
    host.click("create");
    host.advance(0.4);
    host.click("ludo");  // two seats, the lowest private stake
    ASSERT_TRUE(host.until("message", code("GT"))) << "no private table";
    ASSERT_TRUE(host.until("screen", [](const json& e) { return e["name"] == "LPlayUI"; }));
    host.advance(0.5);
    const json hostTable = host.snapshot()["state"]["table"];
    const std::string roomCode = hostTable["privateTableCode"].is_string()
                                     ? hostTable["privateTableCode"].get<std::string>()
                                     : hostTable["privateTableCode"].dump();
    ASSERT_FALSE(roomCode.empty()) << hostTable.dump();
    ASSERT_NE(roomCode, "\"\"");

    Player guest(server, "e2e-private-guest");
    guest.signInWithDevice();
    ASSERT_FALSE(HasFatalFailure());
    guest.click("playnow");
    guest.click("private");
    guest.advance(0.4);
    guest.click("join");
    guest.advance(0.4);
    guest.call({{"cmd", "type"}, {"path", "screens/DashboardUI/JoinTableUI/Obj/joinTableField"}, {"text", roomCode}});
    guest.click("join");
    ASSERT_TRUE(guest.until("message", code("GT"))) << "the room code " << roomCode << " did not seat the guest";
    ASSERT_TRUE(guest.until("screen", [](const json& e) { return e["name"] == "LPlayUI"; }));
    ASSERT_TRUE(host.until("message", code("JT"))) << "the host never saw the guest sit down";
    guest.advance(0.5);
    host.advance(0.5);

    const json guestTable = guest.snapshot()["state"]["table"];
    EXPECT_EQ(guestTable["tableId"], hostTable["tableId"]);
    int hostSeat = -1;
    std::string guestName;
    for (const auto& seat : guestTable["seats"]) {
        if (seat["isLocal"] == false) hostSeat = seat["seat"];
        else guestName = seat["name"];
    }
    ASSERT_EQ(guestTable["seats"].size(), 2u) << guestTable.dump();
    ASSERT_GE(hostSeat, 0);

    // A phrase with a hyphen arrives whole, at the host's seat on the guest's table.
    host.click("chat");
    host.advance(0.6);
    auto clicked = host.call({{"cmd", "click"}, {"path", "screens/LPlayUI/ChatUI/panel/phrases/ChatCell2/btn"}});
    ASSERT_EQ(clicked["event"], "ok") << clicked.dump();
    ASSERT_TRUE(host.until("request", code("tableChat")));
    auto said = guest.until("message", code("tableChat"));
    ASSERT_TRUE(said);
    EXPECT_EQ((*said)["data"]["message"], "c-" + phrase);
    EXPECT_EQ((*said)["data"]["si"], hostSeat);
    guest.advance(0.5);
    EXPECT_TRUE(sceneShows(guest.snapshot()["scene"], phrase)) << "the phrase is not shown whole";

    // An emote, once the cooldown is over: the client's on its clock, the server's on its time scale
    // (2 s at 0.05 is a tenth of a second of the server's real time).
    host.advance(6.0);
    ::usleep(150'000);
    clicked = host.call({{"cmd", "click"}, {"path", "screens/LPlayUI/ChatUI/panel/emotes/ChatEmoteCell0/btn"}});
    ASSERT_EQ(clicked["event"], "ok") << clicked.dump();
    auto emote = guest.until("message", [](const json& e) { return e["en"] == "tableChat"; });
    ASSERT_TRUE(emote);
    EXPECT_EQ((*emote)["data"]["message"], "e-0");

    // The guest leaves once the game runs (Esc, like the back control, waits out the start countdown);
    // the host is told by name.
    guest.until("message", [](const json& e) { return e["en"] == "UTS"; }, 30);
    guest.advance(1.2);
    const auto escape = guest.call({{"cmd", "key"}, {"key", "escape"}});  // the leave confirmation
    ASSERT_EQ(escape["event"], "ok") << escape.dump();
    guest.advance(0.5);
    guest.click("yes");
    ASSERT_TRUE(guest.until("request", code("leaveTable")));
    auto toast = host.until("toast", [&](const json& e) { return e["text"] == guestName + " left the board!"; });
    EXPECT_TRUE(toast) << "no toast \"" << guestName << " left the board!\"";
}

}  // namespace
