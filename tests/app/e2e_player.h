#pragma once
// A player of the end-to-end tests: the client as a child process with its
// own data folder, driven through the control protocol, against a local
// game server.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>

#include "client_process.h"
#include "server_process.h"
#include "support/temp_folder.h"

namespace e2e {

namespace fs = std::filesystem;
using nlohmann::json;

inline const json* findNode(const json& node, const std::string& path) {
    const json* at = &node;
    std::size_t start = 0;
    while (start <= path.size()) {
        auto slash = path.find('/', start);
        std::string name = path.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
        const json* next = nullptr;
        if (at->contains("children"))
            for (auto& child : (*at)["children"])
                if (child.value("name", "") == name) {
                    next = &child;
                    break;
                }
        if (!next) return nullptr;
        at = next;
        if (slash == std::string::npos) break;
        start = slash + 1;
    }
    return at;
}

inline std::string textAt(const json& scene, const std::string& path) {
    const json* node = findNode(scene, path);
    return node && node->contains("text") ? (*node)["text"].get<std::string>() : "<no " + path + ">";
}

// A client with its own data folder, talking to `server`; the hand clock moves only when told.
struct Player {
    TempFolder data{"marigold-player"};
    std::unique_ptr<ClientProcess> client;

    // `seed`: a data folder of an earlier run to start from; `extra`: more config values;
    // `args`: more command-line arguments.
    Player(const ServerProcess& server, const std::string& deviceId, bool consentGiven = true,
           const fs::path& seed = {}, const json& extra = json::object(), const std::vector<std::string>& args = {}) {
        if (!seed.empty()) fs::copy(seed, data.path(), fs::copy_options::recursive | fs::copy_options::overwrite_existing);
        // A seeded folder keeps its device file: the identity and the secret come with it.
        if (consentGiven && !fs::exists(data.path() / "device.json"))
            std::ofstream(data.path() / "device.json") << R"({"consentGiven":1})";
        auto overlay = data.path() / "config.json";
        json config{{"internetCheckUrl", server.url() + "/ping"},
                    {"uploadImgpaths", {server.url() + "/", server.url() + "/", server.url() + "/"}},
                    {"facebookLoginBase", server.url() + "/fb/"},
                    {"graphBase", server.url() + "/graph/"}};
        config.update(extra);
        std::ofstream(overlay) << config.dump();
        std::vector<std::string> argv{"--headless", "--control", "--hand-clock", "--data-dir", data.path().string(),
                                      "--server", server.url(), "--device-id", deviceId, "--config", overlay.string()};
        argv.insert(argv.end(), args.begin(), args.end());
        client = std::make_unique<ClientProcess>(std::move(argv));
        EXPECT_TRUE(client->waitFor("ready"));
    }

    json call(json command) { return client->call(std::move(command)); }
    json click(const std::string& action) {
        auto reply = call({{"cmd", "click"}, {"action", action}});
        EXPECT_EQ(reply["event"], "ok") << action << ": " << reply.dump();
        return reply;
    }
    void advance(double seconds) { call({{"cmd", "advance"}, {"seconds", seconds}, {"step", 0.05}}); }
    json snapshot() { return call({{"cmd", "snapshot"}}); }
    // The app's state without the node tree: much cheaper to make and read.
    json state() { return call({{"cmd", "snapshot"}, {"scene", false}})["state"]; }

    // The first event after the last one matched that fits; time advances in small steps meanwhile
    // (the server's messages arrive in real time, the game's clock waits for them).
    std::optional<json> until(const std::string& event, const std::function<bool(const json&)>& match = {},
                              double maxSeconds = 15) {
        for (double t = 0; t <= maxSeconds; t += 0.1) {
            const auto& events = client->events();
            for (std::size_t i = cursor; i < events.size(); ++i)
                if (events[i]["event"] == event && (!match || match(events[i]))) {
                    cursor = i + 1;
                    return events[i];
                }
            advance(0.1);
            ::usleep(20000);
        }
        return std::nullopt;
    }
    std::size_t cursor = 0;

    // To the sign-in screen, past its welcome message, with the policy accepted.
    void openSignIn() {
        ASSERT_TRUE(until("screen", [](const json& e) { return e["name"] == "LoginUI"; })) << "no sign-in screen";
        advance(0.6);
        dismissAlerts();
        click("accept");
    }

    // From the first screen to the lobby with the device identity.
    void signInWithDevice() {
        ASSERT_NO_FATAL_FAILURE(openSignIn());
        click("login");
        ASSERT_TRUE(until("message", [](const json& e) { return e["en"] == "userLogin"; })) << "no sign-in reply";
        ASSERT_TRUE(until("screen", [](const json& e) { return e["name"] == "DashboardUI"; })) << "no lobby";
        advance(0.5);
    }

    void dismissAlerts() {
        for (int i = 0; i < 3; ++i) {
            auto reply = call({{"cmd", "click"}, {"action", "button0"}});
            if (reply["event"] != "ok") break;
            advance(0.4);
        }
    }
};

inline bool nodeAvailable() { return std::system("node --version >/dev/null 2>&1") == 0; }

}  // namespace e2e
