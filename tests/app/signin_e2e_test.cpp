// The client and the local game server together, driven through the control
// protocol as a player would: consent, the policy, sign-in, the lobby.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "e2e_player.h"

namespace fs = std::filesystem;
using nlohmann::json;

using e2e::Player;
using e2e::nodeAvailable;
using e2e::textAt;
using e2e::findNode;

// Drives real client processes against a real server process and judges the result from two
// sources: the events a client reports and snapshots of its state and scene. A test body starts
// its own ServerProcess on the fixture's data folder, points one or two Players at it, sends
// clicks, typed text and clock steps, then waits for requests, replies and screens. The order
// matters throughout: an action comes first, then the wait for its event, then the snapshot. Tests
// that restart the server reuse the folder and the port, so accounts and the address the client
// holds stay valid.
class SignInE2E : public ::testing::Test {
protected:
    void SetUp() override {
        // A skip in SetUp also keeps the test body from running, so the tests need no check of
        // their own. Without node, ServerProcess would fail to exec it and leave its port at 0.
        if (!nodeAvailable()) GTEST_SKIP() << "node is not installed";
    }
    // As a fixture member it is new for each test and outlives the servers, which are locals of
    // the test body. A second server started in the same test finds what the first one stored.
    TempFolder serverData{"marigold-server"};
};

// The whole first run in order. The two gates, consent and policy, are each checked to hold before
// they are opened, so the later sign-in shows that opening them is what let it through.
TEST_F(SignInE2E, AFreshDeviceConsentsAcceptsThePolicySignsInAndSeesTheLobby) {
    ServerProcess server(serverData.path().string());
    // The port stays 0 when the server did not announce itself within 20 seconds. Stopping here
    // gives a clear failure instead of a client waiting on port 0.
    ASSERT_GT(server.port(), 0);
    Player player(server, "e2e-device-1", /*consentGiven=*/false);
    auto consent = player.client->waitFor("alert");
    ASSERT_TRUE(consent);
    EXPECT_EQ(player.snapshot()["state"]["scene"], "consent");
    EXPECT_EQ((*consent)["title"], "Welcome to Ludo Marigold");
    EXPECT_EQ((*consent)["buttons"], json::array({"Agree", "Quit"}));
    // The local server is plain http: the text says the connection is not encrypted, and promises nothing else.
    const std::string text = (*consent)["text"];
    EXPECT_NE(text.find("is not encrypted"), std::string::npos) << text;
    EXPECT_EQ(text.find("Advertiser"), std::string::npos) << text;
    player.advance(0.4);  // the dialog scales in
    player.click("button0");  // "Agree"
    ASSERT_TRUE(player.until("scene"));

    // The policy first: a sign-in before it is accepted goes nowhere.
    ASSERT_TRUE(player.until("screen", [](const json& e) { return e["name"] == "LoginUI"; }));
    player.advance(0.6);
    // Asked once: the sign-in screen shows no second message.
    for (auto& e : player.client->events()) EXPECT_TRUE(e["event"] != "alert" || e == *consent) << e.dump();
    // Clicked on purpose before "accept". The same click is repeated after it, so the policy is
    // the one difference between the two.
    player.click("login");
    player.advance(0.5);
    // Looks through the whole log rather than what followed the click, so a sign-in sent earlier
    // would fail too. The default "" covers events that carry no "en".
    for (auto& e : player.client->events()) EXPECT_NE(e.value("en", ""), "userLogin") << e.dump();

    player.click("accept");
    player.click("login");
    auto request = player.until("request", [](const json& e) { return e["en"] == "userLogin"; });
    ASSERT_TRUE(request);
    EXPECT_EQ((*request)["data"]["DeviceId"], "e2e-device-1");
    ASSERT_TRUE(player.until("screen", [](const json& e) { return e["name"] == "DashboardUI"; }));
    player.advance(0.5);

    auto snap = player.snapshot();
    // A reference into snap, so snap has to stay alive and unchanged while the checks below use
    // it.
    const auto& profile = snap["state"]["profile"];
    EXPECT_EQ(profile["chips"], 5000);
    EXPECT_EQ(profile["diamonds"], 50);
    EXPECT_EQ(snap["state"]["screen"], "Dashboard");
    // The expected name is read from the client's own profile, so this checks that the header
    // shows that profile, whatever the name is.
    EXPECT_EQ(textAt(snap["scene"], "screens/DashboardUI/header/userNameTxt"), profile["userName"].get<std::string>());
    // The header shortens thousands: 5000 chips read "5K", while the 50 diamonds below stay "50".
    // The sprite tag is part of the label's text and has to match as well.
    EXPECT_EQ(textAt(snap["scene"], "screens/DashboardUI/header/coins/usercoinTxt"), "5K <sprite=1>");
    EXPECT_EQ(textAt(snap["scene"], "screens/DashboardUI/header/gems/usergemTxt"), "50 <sprite=2>");
    // This is the stored value that lets the next start sign in without a click, as the following
    // test does.
    EXPECT_EQ(snap["state"]["session"], "login");
}

// Two runs of the same device: the first signs in and quits, the second starts from a copy of its
// data folder.
TEST_F(SignInE2E, TheNextStartSignsInByItself) {
    ServerProcess server(serverData.path().string());
    TempFolder kept{"marigold-keep"};
    {
        // The inner scope ends the first player before the second starts. The copy has to be made
        // inside it, while the player and its folder still exist.
        Player first(server, "e2e-device-2");
        first.signInWithDevice();
        first.call({{"cmd", "quit"}});
        // Waits for the process to end before copying, so that the folder is not copied while the
        // client is still writing its settings.
        first.client->waitExit(std::chrono::seconds(5));
        fs::copy(first.data.path(), kept.path(), fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    }
    // The stored session is "login": the start-up signs in without a click.
    Player again(server, "e2e-device-2", true, kept.path());
    ASSERT_TRUE(again.until("request", [](const json& e) { return e["en"] == "userLogin"; }));
    ASSERT_TRUE(again.until("screen", [](const json& e) { return e["name"] == "DashboardUI"; }));
}

TEST_F(SignInE2E, AnOlderClientIsToldToUpdate) {
    auto config = serverData.path() / "server.json";
    // The stream is a temporary, closed at the end of this statement, so the file is complete
    // before the server started on the next line reads it. The minimum of 99.0.0 is there to be
    // above the client's version.
    std::ofstream(config) << R"({"minGameVersion":"99.0.0","updateUrl":"https://example.org/marigold.apk"})";
    // ServerProcess puts extra arguments after its own, so this is the second --config on the
    // server's command line.
    ServerProcess server(serverData.path().string(), {"--config", config.string()});
    Player player(server, "e2e-device-3");
    // A fatal assertion inside a helper ends just that helper. This wrapper ends the test as well,
    // so no clicks follow on a screen that did not open.
    ASSERT_NO_FATAL_FAILURE(player.openSignIn());
    player.click("login");
    // Matched by address rather than text: it comes from the server.json written above, so a match
    // shows that the setting travelled through the server to the client.
    auto alert = player.until("alert", [](const json& e) { return e["url"] == "https://example.org/marigold.apk"; });
    ASSERT_TRUE(alert);
    EXPECT_NE((*alert)["text"].get<std::string>().find("Please download the new update."), std::string::npos);
    player.advance(0.4);
    player.click("okay");
    auto opened = player.until("browser");
    ASSERT_TRUE(opened);
    EXPECT_EQ((*opened)["url"], "https://example.org/marigold.apk");
    auto snap = player.snapshot();
    // The button does more than open the page: the client stays behind the preloader and does not
    // go on to the lobby.
    EXPECT_TRUE(snap["state"]["preloader"]["showing"].get<bool>());
    EXPECT_EQ(snap["state"]["preloader"]["text"], "Please Download & Install new Version!");
}

TEST_F(SignInE2E, MaintenanceHoldsTheSignIn) {
    ServerProcess server(serverData.path().string(), {"--maintenance"});
    Player player(server, "e2e-device-4");
    ASSERT_NO_FATAL_FAILURE(player.openSignIn());
    player.click("login");
    auto alert = player.until("alert", [](const json& e) {
        return e["text"] == "Server is in maintenance. Try again after sometime.";
    });
    ASSERT_TRUE(alert);
    // Leaves another second for a sign-in that might still complete behind the alert. An unchanged
    // screen and an empty playerId then show that it was held.
    player.advance(1);
    auto snap = player.snapshot();
    EXPECT_EQ(snap["state"]["screen"], "Login");
    EXPECT_EQ(snap["state"]["profile"]["playerId"], "");
}

// Both clients run at once, since it is the second sign-in that makes the first show its toast and
// go back.
TEST_F(SignInE2E, SigningInOnASecondDeviceSendsTheFirstBackToSignIn) {
    ServerProcess server(serverData.path().string());
    Player first(server, "e2e-device-5");
    first.signInWithDevice();
    // The same account restored on a second device: its identity and secret come along.
    // It was signed in there, so it signs in by itself.
    Player second(server, "e2e-device-5", true, first.data.path());
    ASSERT_TRUE(second.until("screen", [](const json& e) { return e["name"] == "DashboardUI"; }));
    auto toast = first.until("toast", [](const json& e) { return e["text"] == "You login in another device!"; });
    ASSERT_TRUE(toast);
    ASSERT_TRUE(first.until("screen", [](const json& e) { return e["name"] == "LoginUI"; }));
}

TEST_F(SignInE2E, RegistrationChecksItsFieldsBeforeAnythingIsSent) {
    ServerProcess server(serverData.path().string());
    Player player(server, "e2e-device-6");
    ASSERT_NO_FATAL_FAILURE(player.openSignIn());
    player.click("show-register");
    player.advance(0.5);
    const std::string fields = "screens/LoginUI/panels/panel1/card/fields/";
    // Types into one field by its scene path: "email" becomes
    // "screens/LoginUI/panels/panel1/card/fields/email". A mistyped name shows up here as a reply
    // other than "ok".
    auto type = [&](const std::string& name, const std::string& text) {
        auto reply = player.call({{"cmd", "type"}, {"path", fields + name}, {"text", text}});
        EXPECT_EQ(reply["event"], "ok") << reply.dump();
    };
    type("userName", "asha_k");
    type("firstName", "Asha");
    type("lastName", "K");
    // The one bad value. It alone is corrected before the second click on register, so the request
    // that follows shows that the email was what held the first one back.
    type("email", "not-an-email");
    type("mobile", "9876543210");
    type("password", "secret1");
    player.click("register:register");
    player.advance(0.2);
    for (auto& e : player.client->events()) EXPECT_NE(e.value("en", ""), "userRegister");
    // Any toast will do, whatever its text: the point is that the refusal is shown to the player
    // and not silent.
    bool toasted = false;
    for (auto& e : player.client->events()) toasted |= e["event"] == "toast";
    EXPECT_TRUE(toasted);
    type("email", "asha@example.org");
    player.click("register:register");
    auto request = player.until("request", [](const json& e) { return e["en"] == "userRegister"; });
    ASSERT_TRUE(request);
    EXPECT_EQ((*request)["data"]["password"], "***");  // masked on the control channel too
    // Either reply counts, as a registration may be answered under its own name or as a sign-in.
    ASSERT_TRUE(player.until("message", [](const json& e) { return e["en"] == "userRegister" || e["en"] == "userLogin"; }));
}

TEST_F(SignInE2E, AServerThatGoesAndComesBackIsReconnectedAndSignedInAgain) {
    // Held by pointer so that the test can stop the server halfway and put another in its place.
    auto server = std::make_unique<ServerProcess>(serverData.path().string());
    // Read before the server is stopped: the client keeps the address it was started with, so the
    // replacement must listen on this port.
    const int port = server->port();
    Player player(*server, "e2e-device-7");
    player.signInWithDevice();
    // The destructor sends SIGTERM and waits for the process to end, so the old server is gone
    // before the next line runs.
    server.reset();  // the server goes away
    // A wait written as an expectation: no event has this name, so the call runs its full 1.5
    // seconds, in which the client can notice the loss.
    ASSERT_TRUE(player.until("snapshot-never", {}, 1.5) == std::nullopt);
    EXPECT_TRUE(player.snapshot()["state"]["networkLost"].get<bool>());
    // The vector type is spelled out because make_unique cannot deduce an argument from bare
    // braces.
    server = std::make_unique<ServerProcess>(serverData.path().string(), std::vector<std::string>{}, port);
    ASSERT_EQ(server->port(), port);
    // No click comes before this, so the request is the client's own doing. The reply is awaited
    // separately, as a request alone does not show that the server took it.
    ASSERT_TRUE(player.until("request", [](const json& e) { return e["en"] == "userLogin"; }, 20));
    ASSERT_TRUE(player.until("message", [](const json& e) { return e["en"] == "userLogin"; }));
    player.advance(0.2);
    auto snap = player.snapshot();
    EXPECT_FALSE(snap["state"]["networkLost"].get<bool>());
    EXPECT_EQ(snap["state"]["screen"], "Dashboard");
}

TEST_F(SignInE2E, ALossWhileTheSignInIsHeldByMaintenanceIsRecoveredToo) {
    // Before, a drop while the automatic sign-in waited for its reply left the
    // client offline for good: no reconnect and no alert, ever again.
    auto server = std::make_unique<ServerProcess>(serverData.path().string());
    const int port = server->port();
    Player player(*server, "e2e-device-12");
    player.signInWithDevice();
    server.reset();
    // The replacement accepts connections but refuses sign-ins, which puts the client between
    // connected and signed in. That is the state in which the next loss has to hit.
    server = std::make_unique<ServerProcess>(serverData.path().string(), std::vector<std::string>{"--maintenance"}, port);
    ASSERT_TRUE(player.until("alert", [](const json& e) {
        return e["text"] == "Server is in maintenance. Try again after sometime.";
    }, 20));
    server.reset();  // goes away again before any sign-in completed
    ASSERT_TRUE(player.until("snapshot-never", {}, 1.5) == std::nullopt);
    EXPECT_EQ(player.snapshot()["state"]["connection"], "lost");
    server = std::make_unique<ServerProcess>(serverData.path().string(), std::vector<std::string>{}, port);
    // The status is checked too, because a userLogin reply by itself does not say that the sign-in
    // succeeded.
    ASSERT_TRUE(player.until("message", [](const json& e) {
        return e["en"] == "userLogin" && e.value("status", "") == "Success";
    }, 20));
    player.advance(0.2);
    auto snap = player.snapshot();
    EXPECT_FALSE(snap["state"]["networkLost"].get<bool>());
    EXPECT_EQ(snap["state"]["connection"], "online");
    EXPECT_EQ(snap["state"]["screen"], "Dashboard");
}

// Registers, signs in through the device button, then tries a change with a wrong current password
// and one with the right one.
TEST_F(SignInE2E, ARegisteredPlayerChangesThePassword) {
    ServerProcess server(serverData.path().string());
    Player player(server, "e2e-device-8");
    ASSERT_NO_FATAL_FAILURE(player.openSignIn());
    player.click("show-register");
    player.advance(0.5);
    const std::string fields = "screens/LoginUI/panels/panel1/card/fields/";
    for (auto [name, text] : std::vector<std::pair<std::string, std::string>>{{"userName", "ravi_r"},
                                                                              {"firstName", "Ravi"},
                                                                              {"lastName", "R"},
                                                                              {"email", "ravi@example.org"},
                                                                              {"mobile", "9123456780"},
                                                                              {"password", "secret1"}})
        ASSERT_EQ(player.call({{"cmd", "type"}, {"path", fields + name}, {"text", text}})["event"], "ok");
    player.click("register:register");
    auto registered = player.until("message", [](const json& e) { return e["en"] == "userRegister"; });
    ASSERT_TRUE(registered);
    // Only "error" fails here; a reply without a status reads as "" and passes.
    ASSERT_NE(registered->value("status", ""), "error") << registered->dump();
    player.advance(0.5);
    player.dismissAlerts();
    // Back on the first panel, the device sign-in finds the registered profile.
    player.call({{"cmd", "click"}, {"action", "register:close"}});
    player.advance(0.3);
    player.click("login");
    ASSERT_TRUE(player.until("screen", [](const json& e) { return e["name"] == "DashboardUI"; }));
    EXPECT_EQ(player.snapshot()["state"]["profile"]["userName"], "ravi_r");
    player.advance(0.5);

    // Fills in and submits the dialog, then returns the reply's status: "" when the reply has
    // none, "none" when no reply came.
    auto change = [&](const std::string& current, const std::string& next) {
        EXPECT_EQ(player.call({{"cmd", "open"}, {"name", "ChangePasswordUI"}})["event"], "ok");
        player.advance(0.4);
        const std::string at = "screens/ChangePasswordUI/Obj/fields/";
        player.call({{"cmd", "type"}, {"path", at + "current"}, {"text", current}});
        player.call({{"cmd", "type"}, {"path", at + "newPassword"}, {"text", next}});
        player.call({{"cmd", "type"}, {"path", at + "confirm"}, {"text", next}});
        player.click("submit");
        auto reply = player.until("message", [](const json& e) { return e["en"] == "changePassword"; });
        // EXPECT, not ASSERT: a fatal assertion returns without a value, which does not compile in
        // a lambda that returns a string.
        EXPECT_TRUE(reply);
        return reply ? reply->value("status", "") : std::string("none");
    };
    EXPECT_EQ(change("wrong-one", "secret22"), "error");
    player.advance(0.4);
    player.dismissAlerts();
    // Sent through call with the reply ignored, so it does no harm when there is no such button
    // left to press.
    player.call({{"cmd", "click"}, {"action", "okay"}});
    player.advance(0.4);
    player.call({{"cmd", "click"}, {"action", "close"}});
    player.advance(0.4);
    // "secret1" must still be the current password, so this also shows that the refused attempt
    // changed nothing. "none" would pass this comparison, but the check inside the lambda has
    // already failed by then.
    EXPECT_NE(change("secret1", "secret22"), "error");
}

TEST_F(SignInE2E, FacebookSignInThroughTheEmulatedLoginAndGraph) {
    ServerProcess server(serverData.path().string());
    Player player(server, "e2e-device-9");
    ASSERT_NO_FATAL_FAILURE(player.openSignIn());
    player.click("login-fb");
    auto request = player.until("request", [](const json& e) { return e["en"] == "userLogin"; });
    ASSERT_TRUE(request);
    EXPECT_EQ((*request)["data"]["isFacebook"], true);
    EXPECT_EQ((*request)["data"]["accessToken"], "***");
    ASSERT_TRUE(player.until("screen", [](const json& e) { return e["name"] == "DashboardUI"; }));
    player.advance(0.3);
    auto snap = player.snapshot();
    // The id and name are compared with what the client sent, so the profile is shown to belong to
    // that login without fixing its values here.
    EXPECT_EQ(snap["state"]["profile"]["playerId"], (*request)["data"]["playerId"]);
    EXPECT_EQ(snap["state"]["profile"]["userName"], (*request)["data"]["userName"]);
}

// Encryption is switched on at both ends, by a flag for the server and by config for the client.
// Signing in needs a readable request one way and a readable reply the other.
TEST_F(SignInE2E, TheEncryptedWrapperWorksBothWays) {
    ServerProcess server(serverData.path().string(), {"--encrypt"});
    Player player(server, "e2e-device-10", true, {},
                  json{{"encrypt", true},
                       {"encKeyString", "MarigoldLocalKey2024-0123456789a"},
                       {"encIvString", "MarigoldLocalIV0"}});
    player.signInWithDevice();
    // The same starting balance as in the plain sign-in test, so the reply's content arrived
    // intact.
    EXPECT_EQ(player.snapshot()["state"]["profile"]["chips"], 5000);
}

TEST_F(SignInE2E, SigningOutFromTheLobbySettingsReturnsToSignIn) {
    ServerProcess server(serverData.path().string());
    Player player(server, "e2e-device-11");
    player.signInWithDevice();
    player.click("setting");
    player.advance(0.4);
    player.click("logout");
    // The sign-out is also told to the server; the toast and the screen change are awaited after
    // it.
    ASSERT_TRUE(player.until("request", [](const json& e) { return e["en"] == "appLogout"; }));
    auto toast = player.until("toast", [](const json& e) { return e["text"] == "Logout Successfully!"; });
    ASSERT_TRUE(toast);
    ASSERT_TRUE(player.until("screen", [](const json& e) { return e["name"] == "LoginUI"; }));
    player.advance(0.6);
    auto snap = player.snapshot();
    EXPECT_EQ(snap["state"]["screen"], "Login");
    // The policy must be accepted again: a sign-in now goes nowhere.
    player.dismissAlerts();
    // The log already holds the userLogin of the first sign-in, so the check below starts from
    // this mark instead of the beginning.
    std::size_t before = player.client->events().size();
    player.click("login");
    player.advance(0.5);
    for (std::size_t i = before; i < player.client->events().size(); ++i)
        EXPECT_NE(player.client->events()[i].value("en", ""), "userLogin");
}
