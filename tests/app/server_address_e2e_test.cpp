// A client told nothing but --server: every page of that server follows the
// one address, so after the server goes away and comes back on the same port
// the reachability probe finds it, and the client connects and signs in again.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>

#include "client_process.h"
#include "e2e_player.h"
#include "server_process.h"
#include "support/temp_folder.h"

namespace {

using nlohmann::json;

// The client as a player drives it, started with no config file at all.
struct BareClient {
    TempFolder data{"marigold-bare"};
    std::unique_ptr<ClientProcess> client;
    std::size_t cursor = 0;

    BareClient(const std::string& serverUrl, const std::string& deviceId) {
        std::ofstream(data.path() / "device.json") << R"({"consentGiven":1})";
        client = std::make_unique<ClientProcess>(std::vector<std::string>{
            "--headless", "--control", "--hand-clock", "--data-dir", data.path().string(), "--server", serverUrl,
            "--device-id", deviceId});
        EXPECT_TRUE(client->waitFor("ready"));
    }
    json call(json command) { return client->call(std::move(command)); }
    void advance(double seconds) { call({{"cmd", "advance"}, {"seconds", seconds}, {"step", 0.05}}); }
    json state() { return call({{"cmd", "snapshot"}, {"scene", false}})["state"]; }
    void click(const std::string& action) {
        auto reply = call({{"cmd", "click"}, {"action", action}});
        EXPECT_EQ(reply["event"], "ok") << action << ": " << reply.dump();
    }
    // The next matching event; the hand clock moves in small steps while the server answers in real time.
    std::optional<json> until(const std::string& event, const std::function<bool(const json&)>& match,
                              double maxSeconds = 15) {
        for (double t = 0; t <= maxSeconds; t += 0.1) {
            const auto& events = client->events();
            for (std::size_t i = cursor; i < events.size(); ++i)
                if (events[i]["event"] == event && match(events[i])) {
                    cursor = i + 1;
                    return events[i];
                }
            advance(0.1);
            ::usleep(20000);
        }
        return std::nullopt;
    }
    // Polls the state until `holds`, the hand clock moving meanwhile.
    bool waitState(const std::function<bool(const json&)>& holds, double maxSeconds = 15) {
        for (double t = 0; t <= maxSeconds; t += 0.1) {
            if (holds(state())) return true;
            advance(0.1);
            ::usleep(20000);
        }
        return false;
    }
};

auto named(const char* key, const char* value) {
    return [key, value](const json& e) { return e.value(key, "") == value; };
}

}  // namespace

TEST(ServerAddressE2E, GivenOnlyTheServerTheClientReconnectsAndSignsInAfterARestart) {
    if (!e2e::nodeAvailable()) GTEST_SKIP() << "node is not installed";
    TempFolder serverData{"marigold-server"};
    auto server = std::make_unique<ServerProcess>(serverData.path().string());
    ASSERT_GT(server->port(), 0);
    const int port = server->port();

    BareClient player(server->url(), "e2e-server-flag");
    ASSERT_TRUE(player.until("screen", named("name", "LoginUI"))) << "no sign-in screen";
    player.advance(0.6);
    player.click("accept");
    player.click("login");
    ASSERT_TRUE(player.until("message", named("en", "userLogin"))) << "no sign-in reply";
    ASSERT_TRUE(player.until("screen", named("name", "DashboardUI"))) << "no lobby";

    // The probe asks the server it was given, not the default port.
    const json before = player.state();
    EXPECT_EQ(before["config"]["serverUrl"], server->url());
    EXPECT_EQ(before["config"]["internetCheckUrl"], server->url() + "/ping");
    EXPECT_TRUE(player.waitState([](const json& s) { return s["isReachable"] == true; })) << "the probe never answered";

    server.reset();  // SIGTERM
    ASSERT_TRUE(player.waitState([](const json& s) { return s["networkLost"] == true; })) << "no lost connection";

    player.cursor = player.client->events().size();  // only what comes after the restart counts
    server = std::make_unique<ServerProcess>(serverData.path().string(), std::vector<std::string>{}, port);
    ASSERT_EQ(server->port(), port);
    ASSERT_TRUE(player.until("request", named("en", "userLogin"), 30)) << "no sign-in again";
    ASSERT_TRUE(player.until("message", named("en", "userLogin"), 15)) << "no reply to the sign-in again";
    EXPECT_TRUE(player.waitState([](const json& s) {
        return s["networkLost"] == false && s["connection"] == "online" && s["screen"] == "Dashboard";
    })) << player.state().dump();
    EXPECT_EQ(player.state()["profile"]["playerId"], "e2e-server-flag");
}
