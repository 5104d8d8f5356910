// Video ads through the real binary and the local server's ad service: the
// lobby's rewarded video finished, skipped and failed, and the plain video at
// the end of a game, which the development server never shows.
#include <gtest/gtest.h>

#include <fstream>

#include "table_e2e.h"

namespace {

using e2e::Player;
using nlohmann::json;

// The server with its ad service as `ads` sets it over the defaults. The client's hand-driven clock plays
// an ad faster than real time, so the server is told not to hold it to the ad's length here (its own tests do).
std::vector<std::string> adServerArgs(const TempFolder& folder, json ads, std::vector<std::string> more = {},
                                      json tables = json::object()) {
    ads["minWatchFraction"] = 0;
    if (!ads["placements"]["video"].contains("fillRate")) ads["placements"]["video"]["fillRate"] = 1;
    const auto file = folder.path() / "ads-config.json";
    json config{{"ads", ads}};
    if (!tables.empty()) config["tables"] = tables;
    std::ofstream(file) << config.dump();
    more.insert(more.end(), {"--config", file.string()});
    return more;
}

// Time moves on until the state fits (the server answers in real time, the client's clock waits for it).
bool waitFor(Player& player, const std::function<bool(const json&)>& fits, double maxSeconds = 15) {
    for (double t = 0; t < maxSeconds; t += 0.1) {
        if (fits(player.state())) return true;
        player.advance(0.1);
        ::usleep(20000);
    }
    return false;
}

bool rewardedReady(const json& s) { return s["ads"]["ready"].value("rewardedVideo", false); }
bool adLoaded(const json& s) { return s["ads"]["player"]["loaded"] == true; }
bool adGone(const json& s) { return s["ads"]["showing"] == false && s["ads"]["player"]["playing"] == false; }

int countEvents(const Player& player, const std::string& event, const std::string& en) {
    int n = 0;
    for (const auto& e : player.client->events()) n += e["event"] == event && e.value("en", "") == en;
    return n;
}

struct Lobby {
    TempFolder serverData{"marigold-server"};
    std::unique_ptr<ServerProcess> server;
    std::unique_ptr<Player> player;

    Lobby(const std::string& device, json ads = json::object()) {
        server = std::make_unique<ServerProcess>(serverData.path().string(), adServerArgs(serverData, std::move(ads)));
        EXPECT_GT(server->port(), 0);
        player = std::make_unique<Player>(*server, device);
        player->signInWithDevice();
    }
};

}  // namespace

TEST(AdsE2E, AFinishedRewardedVideoIsRewardedOnce) {
    if (!e2e::nodeAvailable()) GTEST_SKIP() << "node is not installed";
    Lobby l("e2e-ads-finished");
    ASSERT_FALSE(HasFatalFailure());
    Player& p = *l.player;
    ASSERT_TRUE(waitFor(p, rewardedReady)) << "no ad filled";
    const double chips = p.state()["profile"]["chips"].get<double>();

    p.click("videoSeen");  // refused unless the button is on: it follows readiness
    ASSERT_TRUE(waitFor(p, adLoaded)) << "the creative did not load";
    json s = p.state();
    EXPECT_EQ(s["ads"]["player"]["test"], true);  // started in test mode: a marked test ad
    EXPECT_EQ(s["ads"]["player"]["closeShown"], true);
    EXPECT_EQ(s["screen"], "Dashboard");
    const int length = s["ads"]["player"]["secondsLeft"].get<int>();
    ASSERT_GT(length, 1);
    p.advance(1.0);
    EXPECT_EQ(p.state()["ads"]["player"]["secondsLeft"], length - 1);

    p.advance(length);
    auto reply = p.until("message", [](const json& e) { return e["en"] == "videoSeenRewards"; });
    ASSERT_TRUE(reply) << "no reward reply";
    EXPECT_EQ((*reply)["status"], "Success") << reply->dump();
    EXPECT_TRUE(waitFor(p, adGone));
    s = p.state();
    EXPECT_EQ(s["profile"]["chips"].get<double>(), chips + 100);
    EXPECT_EQ(countEvents(p, "request", "videoSeenRewards"), 1);
    // The token rides along, and is masked wherever requests are written down.
    for (const auto& e : p.client->events()) {
        if (e["event"] == "request" && e["en"] == "videoSeenRewards") {
            EXPECT_TRUE(e["data"].contains("adToken"));
        }
    }
    // The next ad is filled for the next request.
    EXPECT_TRUE(waitFor(p, rewardedReady));
}

TEST(AdsE2E, ClosingTheRewardedVideoEarlyEarnsNothing) {
    if (!e2e::nodeAvailable()) GTEST_SKIP() << "node is not installed";
    Lobby l("e2e-ads-skipped");
    ASSERT_FALSE(HasFatalFailure());
    Player& p = *l.player;
    ASSERT_TRUE(waitFor(p, rewardedReady));
    const double chips = p.state()["profile"]["chips"].get<double>();
    p.click("videoSeen");
    ASSERT_TRUE(waitFor(p, adLoaded));
    p.advance(1.0);
    EXPECT_EQ(p.call({{"cmd", "click"}, {"path", "overlay/adPlayer/close"}})["event"], "ok");
    // The outcome came with the press: a reward request would be on its way already.
    EXPECT_TRUE(adGone(p.state()));
    p.advance(10.0);
    const json s = p.state();
    EXPECT_EQ(countEvents(p, "request", "videoSeenRewards"), 0);
    EXPECT_EQ(s["profile"]["chips"].get<double>(), chips);
    EXPECT_EQ(s["screen"], "Dashboard");
}

TEST(AdsE2E, ACreativeThatCannotBeLoadedFailsQuietly) {
    if (!e2e::nodeAvailable()) GTEST_SKIP() << "node is not installed";
    Lobby l("e2e-ads-failed", {{"placements", {{"rewardedVideo", {{"testCreative", "missing.gif"}}}}}});
    ASSERT_FALSE(HasFatalFailure());
    Player& p = *l.player;
    ASSERT_TRUE(waitFor(p, rewardedReady));
    p.click("videoSeen");
    ASSERT_TRUE(waitFor(p, adGone)) << "the player stayed up";
    p.advance(1.0);
    const json s = p.state();
    EXPECT_EQ(countEvents(p, "request", "videoSeenRewards"), 0);
    EXPECT_EQ(s["screen"], "Dashboard");
    EXPECT_EQ(s["connected"], true);
}

namespace {

// A whole game against a bot; what the ad service did when its result opened.
json gameOverWith(const std::string& device, const json& extra) {
    TempFolder serverData{"marigold-server"};
    // The result stays up long enough to look at it: the wait for the next game is 20 s of real time.
    ServerProcess server(serverData.path().string(),
                         adServerArgs(serverData, json::object(), {"--time-scale", "0.05"}, {{"nextGameSeconds", 400}}));
    EXPECT_GT(server.port(), 0);
    Player player(server, device, true, {}, extra);
    player.signInWithDevice();
    if (::testing::Test::HasFatalFailure()) return nullptr;
    EXPECT_TRUE(waitFor(player, [](const json& s) { return s["ads"]["ready"].value("video", false); }));
    e2e::seatOnline(player, 2);
    if (::testing::Test::HasFatalFailure()) return nullptr;
    const json result = e2e::playUntilResult(player);
    EXPECT_FALSE(result.is_null()) << "no end of the game";
    waitFor(player, adLoaded, 3);
    json out = player.state();
    // While it plays the game goes on underneath: the connection, and the result's real-time countdown.
    const std::string before = e2e::textAt(player.snapshot()["scene"], "screens/LPlayUI/WinUI/_UI/panel/nextGame");
    player.advance(2.0);
    out["countdownBefore"] = before;
    out["countdownAfter"] = e2e::textAt(player.snapshot()["scene"], "screens/LPlayUI/WinUI/_UI/panel/nextGame");
    out["connectedAfter"] = player.state()["connected"];
    return out;
}

}  // namespace

TEST(AdsE2E, AFinishedGameShowsThePlainVideoOverTheResult) {
    if (!e2e::nodeAvailable()) GTEST_SKIP() << "node is not installed";
    const json s = gameOverWith("e2e-ads-game", json::object());
    ASSERT_FALSE(s.is_null());
    EXPECT_EQ(s["ads"]["showing"], true) << s["ads"].dump();
    EXPECT_EQ(s["ads"]["player"]["loaded"], true);
    EXPECT_EQ(s["table"]["open"], true);
    EXPECT_EQ(s["connectedAfter"], true);
    EXPECT_NE(s["countdownBefore"], s["countdownAfter"]) << "the countdown under the ad stood still";
}

TEST(AdsE2E, TheDevelopmentServerShowsNoPlainVideo) {
    if (!e2e::nodeAvailable()) GTEST_SKIP() << "node is not installed";
    const json s = gameOverWith("e2e-ads-dev", {{"server", "Dev"}});
    ASSERT_FALSE(s.is_null());
    EXPECT_EQ(s["config"]["server"], "Dev");
    EXPECT_EQ(s["ads"]["showing"], false);
    EXPECT_EQ(s["ads"]["ready"]["video"], true) << "ready, yet not shown";
    EXPECT_EQ(s["table"]["open"], true);
}
