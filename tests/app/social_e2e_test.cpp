// Two real clients and the local server: a friendship made at the table, the
// friends' status as it changes, an invitation answered in the game and one
// that reaches a closed client as a push notification, a finished game in
// both profiles, and a removal both lists show. Then the D-Bus road of a
// notification: shown on the desktop's service, clicked, opened.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "table_e2e.h"
#include "support/fake_notification_service.h"

namespace {

using e2e::findNode;
using e2e::Player;
using e2e::textAt;
using nlohmann::json;
namespace fs = std::filesystem;

const std::string kPage = "screens/DashboardUI/scrollSnap/content/social/card/transformObject/content/";
const std::string kList = "screens/FriendsListing/Obj/parentTransform/";

std::function<bool(const json&)> code(const char* en) {
    return [en](const json& e) { return e["en"] == en; };
}

std::string playerIdOf(Player& p) { return p.state()["profile"]["playerId"]; }

// The status picture of the friend's cell under `where`, or "" when there is no such cell.
std::string statusIn(Player& p, const std::string& where, const std::string& friendId) {
    const json scene = p.snapshot()["scene"];
    const json* cell = findNode(scene, where + "friend_" + friendId);
    if (!cell) return "";
    const json* status = findNode(*cell, "profileImg/onlineStatusImg");
    return status ? (*status)["sprite"].get<std::string>() : "?";
}

std::string roomCodeOf(Player& p) {
    const json table = p.state()["table"];
    return table["privateTableCode"].is_string() ? table["privateTableCode"].get<std::string>()
                                                 : table["privateTableCode"].dump();
}

// A private table of `seatsButton` ("players0" two seats, "players2" four), its room code.
std::string createPrivateTable(Player& p, const char* seatsButton) {
    p.call({{"cmd", "click"}, {"action", "playnow"}});  // the play panel may be open still
    p.click("private");
    p.advance(0.4);
    p.click("create");
    p.advance(0.4);
    p.click(seatsButton);
    p.click("ludo");
    EXPECT_TRUE(p.until("message", code("GT"))) << "no private table";
    EXPECT_TRUE(p.until("screen", [](const json& e) { return e["name"] == "LPlayUI"; }));
    p.advance(0.5);
    return roomCodeOf(p);
}

void joinByCode(Player& p, const std::string& roomCode) {
    p.call({{"cmd", "click"}, {"action", "playnow"}});  // the play panel may be open still
    p.click("private");
    p.advance(0.4);
    p.click("join");
    p.advance(0.4);
    p.call({{"cmd", "type"}, {"path", "screens/DashboardUI/JoinTableUI/Obj/joinTableField"}, {"text", roomCode}});
    p.click("join");
    EXPECT_TRUE(p.until("message", code("GT"))) << "the room code " << roomCode << " did not seat the player";
    EXPECT_TRUE(p.until("screen", [](const json& e) { return e["name"] == "LPlayUI"; }));
    p.advance(0.5);
}

void leaveTable(Player& p) {
    ASSERT_EQ(p.call({{"cmd", "click"}, {"path", "screens/LPlayUI/topBar/back"}})["event"], "ok");
    p.advance(0.5);
    const auto clicked = p.call({{"cmd", "click"}, {"path", "screens/LPlayUI/QuitAlertUI/Obj/yesBtn"}});
    ASSERT_EQ(clicked["event"], "ok");
    ASSERT_TRUE(p.until("request", code("leaveTable")));
    ASSERT_TRUE(p.until("screen", [](const json& e) { return e["name"] == "DashboardUI"; }));
    p.advance(0.5);
}

bool statusPush(const json& e, const std::string& id, int online) {
    return e["en"] == "UserLoginStatus" && e["data"]["playerId"] == id && e["data"]["isOnline"] == online;
}

}  // namespace

TEST(SocialE2E, FriendsStatusInvitationsPushAProfileCountAndARemoval) {
    if (!e2e::nodeAvailable()) GTEST_SKIP() << "node is not installed";
    TempFolder serverData{"marigold-server"};
    ServerProcess server(serverData.path().string(), {"--time-scale", "0.05"});
    ASSERT_GT(server.port(), 0);

    Player a(server, "e2e-social-a");
    a.signInWithDevice();
    Player b(server, "e2e-social-b");
    b.signInWithDevice();
    ASSERT_FALSE(HasFatalFailure());
    const std::string aId = playerIdOf(a), bId = playerIdOf(b);

    // At a four-seat private table, which waits for a full table: A asks B from B's seat panel.
    const std::string roomCode = createPrivateTable(a, "players2");
    ASSERT_FALSE(roomCode.empty());
    joinByCode(b, roomCode);
    ASSERT_TRUE(a.until("message", code("JT")));
    a.advance(0.3);
    a.click("addFriend");
    ASSERT_TRUE(a.until("toast", [](const json& e) { return e["text"] == "Friend Request Sent!"; }));
    ASSERT_TRUE(b.until("message", code("addFriend"))) << "B got no friend request";
    // B answers at the table.
    b.advance(0.1);
    b.click("yes");
    ASSERT_TRUE(b.until("request", code("addFriendResponse")));
    ASSERT_TRUE(a.until("toast", [&](const json& e) {
        return e["text"].get<std::string>().ends_with(" accepted your friend request!");
    }));
    ASSERT_TRUE(a.until("message", [](const json& e) { return e["en"] == "viewFriends" && !e["data"].empty(); }));
    ASSERT_TRUE(b.until("message", [](const json& e) { return e["en"] == "viewFriends" && !e["data"].empty(); }));
    a.advance(0.2);
    b.advance(0.2);
    EXPECT_EQ(statusIn(a, kPage, bId), "social/status_table");
    EXPECT_EQ(statusIn(b, kPage, aId), "social/status_table");

    // B goes back to the lobby while A stays: A sees B online, then invites B from the table's friends list.
    leaveTable(b);
    ASSERT_TRUE(a.until("message", [&](const json& e) { return statusPush(e, bId, 1); }));
    a.click("viewFriends");  // a free seat's invite control
    a.advance(0.4);
    EXPECT_EQ(textAt(a.snapshot()["scene"], "screens/FriendsListing/Obj/roomCodeText"), roomCode);
    EXPECT_EQ(statusIn(a, kList, bId), "social/status_online");
    ASSERT_EQ(a.call({{"cmd", "click"}, {"path", kList + "friend_" + bId + "/inviteButton"}})["event"], "ok");
    const auto firstInvite = std::chrono::steady_clock::now();
    ASSERT_TRUE(a.until("request", code("inviteFriend")));
    ASSERT_TRUE(b.until("message", code("inviteFriend"))) << "B got no invitation";
    b.advance(0.4);
    EXPECT_NE(findNode(b.snapshot()["scene"], "screens/InviteFriendUI"), nullptr);  // the pointer is only compared
    b.click("accept");
    ASSERT_TRUE(b.until("message", code("GT"))) << "the invitation did not seat B";
    ASSERT_TRUE(a.until("message", code("JT")));

    // B leaves and closes the game: after the grace A sees B offline.
    leaveTable(b);
    const fs::path bFolder = b.data.path();
    TempFolder kept{"marigold-keep"};
    b.call({{"cmd", "quit"}});
    b.client->waitExit(std::chrono::seconds(5));
    fs::copy(bFolder, kept.path(), fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    ASSERT_TRUE(a.until("message", [&](const json& e) { return statusPush(e, bId, 0); }));
    a.advance(0.2);
    EXPECT_EQ(statusIn(a, kList, bId), "social/status_offline");

    // Invited while closed, B gets a push notification; its tap opens the invitation.
    std::this_thread::sleep_until(firstInvite + std::chrono::milliseconds(9'500));  // the server's 9 s between invitations
    a.advance(9.5);  // and the cell's own
    ASSERT_EQ(a.call({{"cmd", "click"}, {"path", kList + "friend_" + bId + "/inviteButton"}})["event"], "ok");
    ASSERT_TRUE(a.until("request", code("inviteFriend")));
    a.advance(0.5);
    Player b2(server, "e2e-social-b", true, kept.path());
    ASSERT_TRUE(b2.until("screen", [](const json& e) { return e["name"] == "DashboardUI"; }));
    const std::string prefix = "[HandleNotificationReceived] message ";
    auto received = b2.until("toast", [&](const json& e) { return e["text"].get<std::string>().starts_with(prefix); });
    ASSERT_TRUE(received) << "the invitation did not come as a notification";
    const std::string text = (*received)["text"];
    const json data = json::parse(text.substr(text.find("additionalData: ") + 16));
    EXPECT_EQ(data["code"], roomCode);
    EXPECT_EQ(data["players"], aId);
    ASSERT_EQ(b2.call({{"cmd", "notification"}, {"kind", "tapped"}, {"body", "invited"}, {"data", data}})["event"], "ok");
    b2.advance(0.4);
    EXPECT_NE(findNode(b2.snapshot()["scene"], "screens/InviteFriendUI"), nullptr);
    b2.click("accept");
    ASSERT_TRUE(b2.until("message", code("GT"))) << "the tapped invitation did not seat B";

    // Both leave; a two-seat game that B leaves while it runs counts for both.
    leaveTable(b2);
    leaveTable(a);
    const std::string code2 = createPrivateTable(a, "players0");
    joinByCode(b2, code2);
    ASSERT_TRUE(b2.until("message", code("UTS"), 30)) << "the game did not start";
    b2.advance(1.2);
    leaveTable(b2);
    ASSERT_TRUE(a.until("message", code("userWinner"), 30)) << "no result for the one who stayed";
    a.advance(1.0);
    a.click("menu");
    ASSERT_TRUE(a.until("screen", [](const json& e) { return e["name"] == "DashboardUI"; }));
    a.advance(0.5);
    for (Player* p : {&a, &b2}) {
        p->click("viewProfileLocal");
        ASSERT_TRUE(p->until("message", code("viewProfile")));
        p->advance(0.4);
        const json scene = p->snapshot()["scene"];
        EXPECT_EQ(textAt(scene, "screens/ProfileUI/Obj/games/gamesPlayerdText"), "1");
        EXPECT_EQ(textAt(scene, p == &a ? "screens/ProfileUI/Obj/games/winText" : "screens/ProfileUI/Obj/games/looseText"), "1");
        p->click("okay");
        p->advance(0.4);
    }

    // A removes B from the friends page: both lists drop the other.
    ASSERT_EQ(a.call({{"cmd", "click"}, {"path", kPage + "friend_" + bId + "/removeButton"}})["event"], "ok");
    ASSERT_TRUE(a.until("message", code("removeFriend")));
    ASSERT_TRUE(b2.until("message", code("removeFriend")));
    a.advance(0.1);
    b2.advance(0.1);
    EXPECT_EQ(statusIn(a, kPage, bId), "");
    EXPECT_EQ(statusIn(b2, kPage, aId), "");
}

// The device's ids at the push service, from the client's stored settings ("" until it registered).
std::pair<std::string, std::string> pushDeviceOf(Player& p) {
    std::ifstream in(p.data.path() / "settings.json");
    const json settings = json::parse(in, nullptr, false);
    if (!settings.is_object()) return {};
    return {settings.value("pushDeviceId", ""), settings.value("pushToken", "")};
}

// One claim, one reminder waiting at the service: the client's own, not a second one from the server.
TEST(SocialE2E, ADailyRewardLeavesOneReminderWaiting) {
    if (!e2e::nodeAvailable()) GTEST_SKIP() << "node is not installed";
    TempFolder serverData{"marigold-server"};
    ServerProcess server(serverData.path().string());
    Player p(server, "e2e-daily-reminder");
    p.signInWithDevice();
    ASSERT_FALSE(HasFatalFailure());
    const std::string playerId = playerIdOf(p);
    // Until the device is tied to the player: a reminder from the server would reach it from then on.
    std::string id, token;
    json device = json::object();
    const auto tied = [&] { return device.is_object() && device.value("externalUserId", json()) == playerId; };
    for (int i = 0; i < 200 && !tied(); ++i) {
        p.advance(0.05);
        std::tie(id, token) = pushDeviceOf(p);
        if (!id.empty()) device = e2e::bearerCall(server, "/push/devices/" + id, token);
        if (!tied()) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_TRUE(tied()) << "the device was not tied to the player: " << device.dump();
    ASSERT_EQ(device["pending"], 0);

    p.click("dailyReward");
    ASSERT_TRUE(p.until("message", [](const json& e) { return e["en"] == "dailyRewards" && e["status"] == "Success"; }));
    ASSERT_TRUE(p.until("toast", [](const json& e) {
        return e["text"] == "Nice! We will remind you when your next reward is ready!";
    })) << "the client posted no reminder";
    EXPECT_EQ(e2e::bearerCall(server, "/push/devices/" + id, token)["pending"], 1);
}

// Run under dbus-run-session (ctest's SocialNotificationE2EOnDbus): the test is the desktop's notification service.
TEST(SocialDbusE2E, ANotificationShowsOnTheDesktopAndItsClickOpensTheInvitation) {
    if (!e2e::nodeAvailable()) GTEST_SKIP() << "node is not installed";
    if (!std::getenv("DBUS_SESSION_BUS_ADDRESS")) GTEST_SKIP() << "no session D-Bus (run under dbus-run-session)";
    FakeNotificationService desktop;
    ASSERT_TRUE(desktop.running());
    TempFolder serverData{"marigold-server"};
    ServerProcess server(serverData.path().string(), {"--time-scale", "0.05"});
    Player p(server, "e2e-dbus");
    p.signInWithDevice();
    ASSERT_FALSE(HasFatalFailure());

    const json data{{"code", "123456"}, {"coins", "500"}, {"players", "someone"}, {"username", "<b>Ann</b>"}};
    ASSERT_EQ(p.call({{"cmd", "notification"}, {"kind", "received"}, {"title", "Friendly Battle"},
                      {"body", "Ann invited you to play Ludo!"}, {"data", data}})["event"], "ok");
    ASSERT_TRUE(desktop.waitForCalls(1));
    const auto call = desktop.calls().at(0);
    EXPECT_EQ(call.summary, "Friendly Battle");
    EXPECT_EQ(call.body, "Ann invited you to play Ludo!");
    EXPECT_TRUE(p.until("toast", [](const json& e) {
        return e["text"].get<std::string>().starts_with("[HandleNotificationReceived] message Ann invited you");
    }));

    desktop.invoke(call.id);  // the player clicks it
    json invitation;
    for (int i = 0; i < 100 && invitation.is_null(); ++i) {
        p.advance(0.05);
        const json scene = p.snapshot()["scene"];
        const json* node = findNode(scene, "screens/InviteFriendUI/Obj/msg");
        if (node) invitation = *node;
        else std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_FALSE(invitation.is_null()) << "the click did not open the invitation";
    EXPECT_EQ(invitation["text"], "<color=yellow><size=50><noparse><b>Ann</b></noparse></size></color>\n<size=20>invited you to play");
    EXPECT_EQ(invitation["rich"], true);
}
