/*
 * Starts the real client binary and checks it from outside: over the control pipe for replies,
 * snapshots and shutdown, by exit status for a bad command line, and by reading the pixels of a
 * saved screenshot. Tests that need a data folder get a temporary one with consent already stored,
 * and the client is pointed at a port with no server where the loading overlay has to stay up.
 */
#include <gtest/gtest.h>

#include <SDL2/SDL.h>
#include <SDL2/SDL_image.h>

#include <filesystem>
#include <fstream>
#include <set>

#include "client_process.h"

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

// A data folder for one test: the process id keeps parallel test runs apart, and the counter keeps
// folders within one run apart. Declare it before the client, so that the client is destroyed, and
// has ended, before the folder is deleted.
struct DataDir {
    fs::path path = fs::temp_directory_path() / ("marigold-e2e-" + std::to_string(::getpid()) + "-" +
                                                 std::to_string(counter()++));
    // Consent was given on an earlier run, so the main scene comes at once.
    DataDir() {
        fs::create_directories(path);
        std::ofstream(path / "device.json") << R"({"consentGiven":1})";
    }
    ~DataDir() { fs::remove_all(path); }
    static int& counter() {
        static int n = 0;
        return n;
    }
};

// Depth-first search that returns the first match, or null. The pointer leads into the given tree,
// so the snapshot must outlive it.
const json* findNode(const json& node, const std::string& name) {
    if (node.value("name", "") == name) return &node;
    if (node.contains("children"))
        for (auto& child : node["children"])
            if (auto* found = findNode(child, name)) return found;
    return nullptr;
}

}  // namespace

TEST(HeadlessClient, AnswersSnapshotsWithTheLoadingOverlayAndAdvancesByHand) {
    DataDir data;
    ClientProcess client({"--headless", "--control", "--hand-clock", "--data-dir", data.path.string(), "--server",
                          "http://127.0.0.1:1"});
    ASSERT_TRUE(client.started());
    auto ready = client.waitFor("ready");
    ASSERT_TRUE(ready);
    EXPECT_EQ((*ready)["protocol"], 1);

    auto hello = client.call({{"cmd", "hello"}});
    EXPECT_EQ(hello["event"], "ok");
    EXPECT_EQ(hello["version"], MARIGOLD_VERSION);

    // With the hand-driven clock, time moves by this command, which is why exactly 1.5 can be
    // expected below however long the test really takes.
    EXPECT_EQ(client.call({{"cmd", "advance"}, {"seconds", 1.5}})["event"], "ok");
    auto snap = client.call({{"cmd", "snapshot"}});
    ASSERT_EQ(snap["event"], "ok");
    const json* loadTxt = findNode(snap["scene"], "loadTxt");
    ASSERT_NE(loadTxt, nullptr);
    std::string text = (*loadTxt)["text"];
    EXPECT_TRUE(text == "Loading ..." || text == "Connecting to server") << text;
    EXPECT_DOUBLE_EQ(snap["state"]["time"]["real"].get<double>(), 1.5);
    EXPECT_EQ(snap["state"]["session"], "none");
    EXPECT_TRUE(snap["state"]["preloader"]["showing"].get<bool>());

    auto missing = client.call({{"cmd", "click"}, {"path", "screens/nothing"}});
    EXPECT_EQ(missing["event"], "error");

    EXPECT_EQ(client.call({{"cmd", "quit"}})["event"], "ok");
    int status = -1;
    ASSERT_TRUE(client.waitExit(std::chrono::seconds(5), &status));
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_TRUE(fs::exists(data.path / "settings.json"));  // saved on quit
}

TEST(HeadlessClient, EndsWhenItsInputCloses) {
    DataDir data;
    // No hand clock here; the end of input alone must make the client exit with 0 within 5
    // seconds.
    ClientProcess client({"--headless", "--control", "--data-dir", data.path.string()});
    ASSERT_TRUE(client.waitFor("ready"));
    client.closeInput();
    int status = -1;
    ASSERT_TRUE(client.waitExit(std::chrono::seconds(5), &status));
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

TEST(HeadlessClient, RefusesABadCommandLine) {
    ClientProcess client({"--frobnicate"});
    int status = -1;
    ASSERT_TRUE(client.waitExit(std::chrono::seconds(5), &status));
    // Status 2 tells a refused argument from a failed launch, for which ClientProcess ends the
    // child with 127.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 2);
}

// The first screen in a real (dummy-driver) window: not blank, and the label's text is drawn.
TEST(WindowedClient, ScreenshotOfTheFirstScreenShowsTheLoadingOverlay) {
    DataDir data;
    fs::path shot = data.path / "first.png";
    // No server answers on port 1: the loading overlay stays, and the network-lost overlay comes over it.
    ClientProcess client({"--data-dir", data.path.string(), "--server", "http://127.0.0.1:1", "--screenshot",
                          shot.string(), "--screenshot-after", "0.3"},
                         {"SDL_VIDEODRIVER=dummy", "SDL_AUDIODRIVER=dummy"});
    int status = -1;
    ASSERT_TRUE(client.waitExit(std::chrono::seconds(20), &status));
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    ASSERT_TRUE(fs::exists(shot));

    SDL_Surface* loaded = IMG_Load(shot.string().c_str());
    ASSERT_NE(loaded, nullptr) << IMG_GetError();
    // RGBA32 puts the bytes in the order R, G, B, A on any machine, which the reads of p[0] to
    // p[2] rely on.
    SDL_Surface* image = SDL_ConvertSurfaceFormat(loaded, SDL_PIXELFORMAT_RGBA32, 0);
    SDL_FreeSurface(loaded);
    ASSERT_NE(image, nullptr);
    std::set<std::uint32_t> colours;
    // Near-white pixels in the lower part of the picture; with a height of 720 that means rows 361
    // to 661.
    int whiteInTextBand = 0;
    auto* pixels = static_cast<const std::uint8_t*>(image->pixels);
    for (int y = 0; y < image->h; ++y) {
        for (int x = 0; x < image->w; ++x) {
            // Rows lie pitch bytes apart, which can be more than the width times 4.
            const std::uint8_t* p = pixels + y * image->pitch + x * 4;
            // Alpha is left out: the bytes 0x12, 0x34, 0x56 count as the colour 0x123456.
            colours.insert(static_cast<std::uint32_t>(p[0] << 16 | p[1] << 8 | p[2]));
            // Their texts ("Connection lost", "Loading ...") are white, below the logo.
            if (y > image->h * 50 / 100 && y < image->h * 92 / 100 && p[0] > 235 && p[1] > 235 && p[2] > 235)
                ++whiteInTextBand;
        }
    }
    SDL_FreeSurface(image);
    EXPECT_GT(colours.size(), 500u);  // art, not a flat fill
    EXPECT_GT(whiteInTextBand, 50);
}
