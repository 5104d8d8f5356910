#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "app/config.h"

namespace fs = std::filesystem;

namespace {

struct TempAssets {
    fs::path dir = fs::temp_directory_path() / ("marigold-config-" + std::to_string(::getpid()));
    TempAssets() {
        fs::create_directories(dir / "config");
        write(dir / "config" / "default.json",
              R"({"server":"Local","serverUrls":["http://127.0.0.1:1","http://dev","http://live"],
                  "encKeyString":"k","window":{"title":"Marigold","width":450,"height":800}})");
    }
    ~TempAssets() { fs::remove_all(dir); }
    static void write(const fs::path& p, const std::string& text) { std::ofstream(p) << text; }
};

app::ParseResult parse(std::vector<std::string> args, const TempAssets& assets) {
    return app::parseCommandLine(args, assets.dir);
}

}  // namespace

TEST(Config, DefaultsThenConfigFileThenFlags) {
    TempAssets assets;
    auto overlay = assets.dir / "overlay.json";
    TempAssets::write(overlay, R"({"server":"Dev","window":{"width":600}})");
    auto r = parse({"--config", overlay.string(), "--headless", "--device-id", "dev-1", "--debug-log"}, assets);
    ASSERT_TRUE(r.config) << r.error;
    EXPECT_EQ(r.config->selectedServerUrl(), "http://dev");
    EXPECT_EQ(r.config->window.width, 600);
    EXPECT_EQ(r.config->window.height, 800);  // objects merge key by key
    EXPECT_EQ(r.config->encKeyString, "k");
    EXPECT_TRUE(r.config->headless);
    EXPECT_TRUE(r.config->debugLog);
    EXPECT_EQ(*r.config->deviceId, "dev-1");
    EXPECT_FALSE(r.config->toJson().contains("encKeyString"));

    auto s = parse({"--server", "ws://127.0.0.1:9"}, assets);
    ASSERT_TRUE(s.config);
    EXPECT_EQ(s.config->selectedServerUrl(), "ws://127.0.0.1:9");
}

TEST(Config, MistakesAreReportedNotGuessed) {
    TempAssets assets;
    auto wrongType = assets.dir / "wrong.json";
    TempAssets::write(wrongType, R"({"window":{"width":"wide"}})");
    auto badServer = assets.dir / "server.json";
    TempAssets::write(badServer, R"({"server":"Staging"})");
    auto notJson = assets.dir / "bad.json";
    TempAssets::write(notJson, "{");
    std::vector<std::vector<std::string>> cases = {
        {"--bogus"},
        {"--config"},
        {"--data-dir", "--headless"},
        {"--device-id", ""},
        {"--config", (assets.dir / "absent.json").string()},
        {"--config", notJson.string()},
        {"--config", wrongType.string()},
        {"--config", badServer.string()},
        {"--screenshot-after", "soon", "--screenshot", "x.png"},
    };
    for (auto& args : cases) {
        auto r = parse(args, assets);
        EXPECT_FALSE(r.config) << args[0];
        EXPECT_FALSE(r.error.empty()) << args[0];
    }
    EXPECT_TRUE(parse({"--help"}, assets).helpShown);
}

TEST(Config, TheShippedDefaultsParse) {
    auto r = app::parseCommandLine({}, MARIGOLD_SOURCE_ASSETS);
    ASSERT_TRUE(r.config) << r.error;
    EXPECT_EQ(r.config->server, "Local");
    EXPECT_EQ(r.config->selectedServerUrl().rfind("http://127.0.0.1:", 0), 0u);
}
