/*
 * Feeds argument lists to the command-line parser and checks either the config it yields or the
 * error it reports. Most tests build a folder with a small default config, write overlay files
 * beside it and pass these with --config, so that three layers meet: defaults, file, flags. The
 * tests on shipped values read the project's own assets instead. The last test calls the origin
 * function directly, without any parsing.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "app/config.h"

namespace fs = std::filesystem;

namespace {

// A throwaway assets folder, removed with its contents when the object goes. Its name depends only
// on the process id, so two objects alive in one process would share a folder and the first to go
// would delete it for both: keep to one at a time.
struct TempAssets {
    fs::path dir = fs::temp_directory_path() / ("marigold-config-" + std::to_string(::getpid()));
    TempAssets() {
        fs::create_directories(dir / "config");
        write(dir / "config" / "default.json",
              R"({"server":"Local","serverUrls":["http://127.0.0.1:1","http://dev","http://live"],
                  "encKeyString":"k","window":{"title":"Marigold","width":450,"height":800}})");
    }
    ~TempAssets() { fs::remove_all(dir); }
    // The unnamed stream closes at the end of the statement, so the text is on disk before the
    // parser opens the file.
    static void write(const fs::path& p, const std::string& text) { std::ofstream(p) << text; }
};

// The list starts at the first flag; no program name goes in front of it.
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
    // The overlay says nothing of this key, so the value from default.json must survive the merge.
    EXPECT_EQ(r.config->encKeyString, "k");
    EXPECT_TRUE(r.config->headless);
    EXPECT_TRUE(r.config->debugLog);
    EXPECT_EQ(*r.config->deviceId, "dev-1");
    // The parsed config holds the key, as checked above, yet its JSON form must leave it out.
    EXPECT_FALSE(r.config->toJson().contains("encKeyString"));

    // --server takes an address, not one of the config's server names, and that address is
    // returned as it was given.
    auto s = parse({"--server", "ws://127.0.0.1:9"}, assets);
    ASSERT_TRUE(s.config);
    EXPECT_EQ(s.config->selectedServerUrl(), "ws://127.0.0.1:9");
    // Neither the default file nor the flags name a renderer here, so this is the built-in value.
    EXPECT_EQ(s.config->window.renderer, "auto");

    auto software = assets.dir / "software.json";
    TempAssets::write(software, R"({"window":{"renderer":"software"}})");
    auto fromFile = parse({"--config", software.string()}, assets);
    ASSERT_TRUE(fromFile.config) << fromFile.error;
    EXPECT_EQ(fromFile.config->window.renderer, "software");
    // The same file now meets a flag that disagrees with it, and the flag wins.
    auto fromFlag = parse({"--config", software.string(), "--renderer", "gpu"}, assets);
    ASSERT_TRUE(fromFlag.config) << fromFlag.error;
    EXPECT_EQ(fromFlag.config->window.renderer, "gpu");
}

TEST(Config, MistakesAreReportedNotGuessed) {
    TempAssets assets;
    auto wrongType = assets.dir / "wrong.json";
    TempAssets::write(wrongType, R"({"window":{"width":"wide"}})");
    auto badServer = assets.dir / "server.json";
    TempAssets::write(badServer, R"({"server":"Staging"})");
    auto badRenderer = assets.dir / "renderer.json";
    TempAssets::write(badRenderer, R"({"window":{"renderer":"vulkan"}})");
    auto notJson = assets.dir / "bad.json";
    TempAssets::write(notJson, "{");
    // Each list holds one mistake: an unknown flag, a flag without its value, an empty value, an
    // unreadable or malformed file, a wrong type or an unknown choice. In the --data-dir case the
    // next flag must not be swallowed as the folder's name.
    std::vector<std::vector<std::string>> cases = {
        {"--bogus"},
        {"--config"},
        {"--data-dir", "--headless"},
        {"--cache-dir"},
        {"--device-id", ""},
        {"--config", (assets.dir / "absent.json").string()},
        {"--config", notJson.string()},
        {"--config", wrongType.string()},
        {"--config", badServer.string()},
        {"--screenshot-after", "soon", "--screenshot", "x.png"},
        {"--config", badRenderer.string()},
        {"--renderer", "vulkan"},
    };
    // The first argument labels a failure, so no list may be empty; the --config cases all share
    // one label.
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
    // rfind from position 0 is a starts-with test, so the port is left open here.
    EXPECT_EQ(r.config->selectedServerUrl().rfind("http://127.0.0.1:", 0), 0u);
}

TEST(Config, TheServerAddressMovesEveryPageOfTheServerAndAFilesOwnAddressWins) {
    auto shipped = [](std::vector<std::string> args) { return app::parseCommandLine(args, MARIGOLD_SOURCE_ASSETS); };
    auto plain = shipped({});
    ASSERT_TRUE(plain.config) << plain.error;
    EXPECT_EQ(plain.config->internetCheckUrl, "http://127.0.0.1:3210/ping");
    EXPECT_EQ(plain.config->uploadImgpaths, (std::vector<std::string>{"http://127.0.0.1:3210/", "http://127.0.0.1:3211/",
                                                                      "http://127.0.0.1:3212/"}));
    EXPECT_EQ(plain.config->privacyUrl, "http://127.0.0.1:3210/privacy");

    auto moved = shipped({"--server", "http://127.0.0.1:4567"});
    ASSERT_TRUE(moved.config) << moved.error;
    // This refers into the result above, which has to stay alive as long as it is used.
    const app::AppConfig& c = *moved.config;
    EXPECT_EQ(c.selectedServerUrl(), "http://127.0.0.1:4567");
    EXPECT_EQ(c.internetCheckUrl, "http://127.0.0.1:4567/ping");
    EXPECT_EQ(c.storeUrl, "http://127.0.0.1:4567/store");
    EXPECT_EQ(c.privacyUrl, "http://127.0.0.1:4567/privacy");
    EXPECT_EQ(c.depositUrl, "http://127.0.0.1:4567/deposit");
    EXPECT_EQ(c.facebookLoginBase, "http://127.0.0.1:4567/fb/");
    EXPECT_EQ(c.graphBase, "http://127.0.0.1:4567/graph/");
    // The pictures of the chosen server move; the other choices keep their own servers.
    EXPECT_EQ(c.uploadImgpaths, (std::vector<std::string>{"http://127.0.0.1:4567/", "http://127.0.0.1:3211/",
                                                          "http://127.0.0.1:3212/"}));
    // The JSON form carries the address after it was moved, not the shipped one.
    EXPECT_EQ(c.toJson()["internetCheckUrl"], "http://127.0.0.1:4567/ping");

    // A WebSocket address: its pages are on the same host over http(s); a path of the socket is not theirs.
    auto secure = shipped({"--server", "WSS://games.example:8443/socket"});
    // The scheme is matched whatever its case: WSS becomes https, port 8443 is kept and /socket is
    // dropped before /ping is added.
    ASSERT_TRUE(secure.config) << secure.error;
    EXPECT_EQ(secure.config->internetCheckUrl, "https://games.example:8443/ping");
    EXPECT_EQ(secure.config->uploadImgpaths[0], "https://games.example:8443/");

    // A --config file may name any of them apart: an absolute address wins, a relative one follows --server.
    TempAssets assets;
    auto overlay = assets.dir / "pages.json";
    TempAssets::write(overlay, R"({"internetCheckUrl":"http://127.0.0.1:9999/alive","privacyUrl":"/legal",
        "graphBase":"//elsewhere/graph/","uploadImgpaths":["https://cdn.example/p/"]})");
    auto own = shipped({"--config", overlay.string(), "--server", "http://127.0.0.1:4567"});
    ASSERT_TRUE(own.config) << own.error;
    EXPECT_EQ(own.config->internetCheckUrl, "http://127.0.0.1:9999/alive");
    EXPECT_EQ(own.config->privacyUrl, "http://127.0.0.1:4567/legal");
    EXPECT_EQ(own.config->graphBase, "//elsewhere/graph/");  // not a page of the server: left as written
    // Lists are replaced whole, unlike objects: the three shipped entries give way to the single
    // one of the file.
    EXPECT_EQ(own.config->uploadImgpaths, std::vector<std::string>{"https://cdn.example/p/"});
    EXPECT_EQ(own.config->storeUrl, "http://127.0.0.1:4567/store");

    // A server address the pages cannot be on is refused at start.
    for (const char* bad : {"127.0.0.1:3210", "ftp://127.0.0.1", "http://", "http:///ping", "http://:3210",
                            "http://user@127.0.0.1:3210", "http://a b"}) {
        // These lack a scheme or a host, use another scheme, or carry a user name or a space.
        auto r = shipped({"--server", bad});
        EXPECT_FALSE(r.config) << bad;
        EXPECT_NE(r.error.find("not an http, https, ws or wss address"), std::string::npos) << bad << ": " << r.error;
    }
}

TEST(Config, WebOriginsOfServerAddresses) {
    // A null origin means that the address must be refused.
    struct Case { const char* url; const char* origin; };
    for (const Case c : {Case{"http://127.0.0.1:3210", "http://127.0.0.1:3210"},
                         Case{"http://127.0.0.1:3210/path?q#f", "http://127.0.0.1:3210"},
                         Case{"ws://host", "http://host"}, Case{"wss://host:1", "https://host:1"},
                         Case{"HTTPS://[::1]:8443/", "https://[::1]:8443"}, Case{"mailto:x", nullptr},
                         Case{"", nullptr}, Case{"https://host\\evil", nullptr}}) {
        const auto origin = app::webOrigin(c.url);
        if (!c.origin) EXPECT_FALSE(origin) << c.url;
        else EXPECT_EQ(origin.value_or("<none>"), c.origin) << c.url;
    }
}
