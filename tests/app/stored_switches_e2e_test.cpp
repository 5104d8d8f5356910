// The sound and vibration switches reach the disk in the frame that flips
// them: a client killed right after a flip finds it again when it restarts.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "client_process.h"
#include "support/temp_folder.h"

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

std::unique_ptr<ClientProcess> startClient(const fs::path& data) {
    // No server: the switches do not need one. Port 9 refuses at once.
    auto client = std::make_unique<ClientProcess>(std::vector<std::string>{
        "--headless", "--control", "--hand-clock", "--data-dir", data.string(), "--server", "http://127.0.0.1:9"});
    EXPECT_TRUE(client->waitFor("ready"));
    return client;
}

// What the stored settings say, read as a reader after a crash would.
json storedSettings(const fs::path& data) {
    std::ifstream in(data / "settings.json");
    return json::parse(in, nullptr, false);
}

}  // namespace

TEST(StoredSwitchesE2E, AFlippedSwitchSurvivesAKillRightAfterIt) {
    TempFolder data("marigold-switches");
    std::ofstream(data.path() / "device.json") << R"({"consentGiven":1})";
    for (int round = 0; round < 3; ++round) {
        auto client = startClient(data.path());
        ASSERT_EQ(client->call({{"cmd", "open"}, {"name", "SettingUI"}})["event"], "ok");
        ASSERT_EQ(client->call({{"cmd", "advance"}, {"seconds", 0.6}})["event"], "ok");  // the opening animation
        const bool soundBefore = client->call({{"cmd", "snapshot"}})["state"]["sound"].get<bool>();
        ASSERT_EQ(client->call({{"cmd", "click"}, {"action", "sound"}})["event"], "ok");
        ASSERT_EQ(client->call({{"cmd", "click"}, {"action", "vibrate"}})["event"], "ok");
        // Written without a quit or a pause: look for it on disk (no frame is advanced), then kill.
        const int expected = soundBefore ? 0 : 1;
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        json stored;
        while (std::chrono::steady_clock::now() < deadline) {
            stored = storedSettings(data.path());
            if (stored.is_object() && stored.value("sound", -1) == expected && stored.value("vibrate", -1) == expected) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        EXPECT_EQ(stored.value("sound", -1), expected) << stored.dump();
        EXPECT_EQ(stored.value("vibrate", -1), expected) << stored.dump();
        client.reset();  // SIGKILL: no quit, no pause

        auto again = startClient(data.path());
        auto state = again->call({{"cmd", "snapshot"}})["state"];
        EXPECT_EQ(state["sound"], expected == 1) << "round " << round;
        EXPECT_EQ(state["vibrate"], expected == 1) << "round " << round;
    }
}
