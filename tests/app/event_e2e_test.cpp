// The event page through the real binary against the local server: the free
// entry, a game won (its rolls set through the admin dice hook), the reward
// collected once, games lost until the attempts are used up, and one more
// attempt bought with gems.
#include <gtest/gtest.h>

#include <array>
#include <fstream>
#include <vector>

#include "table_e2e.h"

namespace {

using e2e::Player;
using nlohmann::json;

constexpr const char* kPage = "screens/DashboardUI/scrollSnap/content/event/EventUI/";

// The rolls by which the local seat brings its tokens home, lowest token first (the one the test picks), while
// the other seat rolls 1s and never leaves its base. `localFirst`: whose turn opens the game.
std::vector<int> winningRolls(bool localFirst) {
    std::vector<int> rolls;
    std::array<int, 4> tokens{-1, -1, -1, -1};
    bool local = localFirst;
    int sixes = 0;
    auto pass = [&] {
        local = !local;
        sixes = 0;
    };
    for (std::size_t t = 0; t < tokens.size();) {
        if (!local) {
            rolls.push_back(1);
            pass();
            continue;
        }
        int& at = tokens[t];
        if (at == -1) {
            if (sixes < 2) {
                rolls.push_back(6);  // out of the base, and another roll
                at = 0;
                ++sixes;
            } else {
                rolls.push_back(1);  // no token can move: the turn passes
                pass();
            }
            continue;
        }
        const int left = 56 - at;
        if (left >= 6 && sixes < 2) {
            rolls.push_back(6);
            at += 6;
            ++sixes;
        } else if (left > 5) {
            rolls.push_back(5);
            at += 5;
            pass();
        } else {
            rolls.push_back(left);  // home, and another roll
            at = 56;
            sixes = 0;
        }
        if (at == 56) ++t;
    }
    return rolls;
}

bool shown(const json& scene, const std::string& path) {
    const json* node = e2e::findNode(scene, path);
    return node && (*node)["visible"] == true;
}

struct EventServer {
    TempFolder data{"marigold-server"};
    TempFolder configFolder{"marigold-server-config"};
    std::unique_ptr<ServerProcess> server;
    EventServer() {
        const json config{
            {"events",
             {{{"event_id", "e2e-cup"},
               {"event_name", "E2E Cup"},
               {"description", "Test event"},
               {"start", "2020-01-01T00:00:00Z"},
               {"end", "2099-12-31T23:59:59Z"},
               {"seats", 2},
               {"attempts", 2},
               {"diamonds", 10},
               {"gifts", {{{"level", 1}, {"chips", 500}}, {{"level", 2}, {"diamonds", 5}}, {{"level", 3}, {"chips", 1000}}}}}}},
            {"tables",
             {{"testDice", true},
              {"botWaitSeconds", 0.3},
              {"startCountdownSeconds", 1},
              {"botRollSeconds", {0.5, 0.6}},
              {"botMoveSeconds", {0.05, 0.1}},
              {"noMovePauseSeconds", 0.1},
              {"autoMovePauseSeconds", 0.1},
              {"nextGameSeconds", 1}}}};
        const auto file = configFolder.path() / "server.json";
        std::ofstream(file) << config.dump();
        server = std::make_unique<ServerProcess>(data.path().string(), std::vector<std::string>{"--config", file.string()});
    }
};

// "enter-event" up to the table screen and the game's first turn: the seat whose turn it is.
int enterUntilFirstTurn(Player& p) {
    p.click("enter-event");
    EXPECT_TRUE(p.until("message", [](const json& e) { return e["en"] == "GT"; })) << "not seated";
    auto turn = p.until("message", [](const json& e) { return e["en"] == "UTS"; }, 20);
    EXPECT_TRUE(turn) << "no first turn";
    return turn ? (*turn)["data"].value("nt", -1) : -1;
}

int localSeat(Player& p) {
    for (int tries = 0; tries < 20; ++tries) {
        const json table = p.state()["table"];
        for (const auto& seat : table["seats"])
            if (seat["isLocal"] == true) return seat["seat"].get<int>();
        p.advance(0.1);
    }
    return -1;
}

void backToLobby(Player& p) {
    ASSERT_TRUE(p.until("screen", [](const json& e) { return e["name"] == "DashboardUI"; }, 20)) << "not back in the lobby";
    ASSERT_TRUE(p.until("message", [](const json& e) { return e["en"] == "getCurrentEvent"; }));
    p.advance(0.5);
}

}  // namespace

TEST(EventE2E, EnteredWonCollectedOnceLostUntilTheAttemptsAreUsedThenContinuedForGems) {
    if (!e2e::nodeAvailable()) GTEST_SKIP() << "node is not installed";
    EventServer s;
    ASSERT_GT(s.server->port(), 0);
    Player p(*s.server, "e2e-event-run");
    p.signInWithDevice();
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(p.until("message", [](const json& e) { return e["en"] == "getCurrentEvent"; }));
    p.click("event");
    p.advance(0.6);
    json scene = p.snapshot()["scene"];
    EXPECT_EQ(e2e::textAt(scene, std::string(kPage) + "available/eventName"), "E2E Cup");
    ASSERT_TRUE(shown(scene, std::string(kPage) + "available/buttons/free"));
    EXPECT_EQ(e2e::textAt(scene, std::string(kPage) + "available/buttons/free/label"), "Free\nEntry");
    p.click("free-enter-event");

    // A game won: the admin hook decides every roll.
    const int first = enterUntilFirstTurn(p);
    ASSERT_FALSE(HasFatalFailure());
    const int mine = localSeat(p);
    ASSERT_GE(mine, 0);
    const json table = p.state()["table"];
    const json queued = e2e::adminCall(s.data.path(), *s.server, "/admin/dice",
                                       {{"table", table["tableId"]}, {"values", winningRolls(first == mine)}});
    ASSERT_TRUE(queued.is_object()) << queued.dump();
    const json result = e2e::playUntilResult(p, std::chrono::seconds(120));
    ASSERT_FALSE(result.is_null()) << "no result";
    ASSERT_NO_FATAL_FAILURE(backToLobby(p));

    // The reward is offered at once; two presses collect it once.
    scene = p.snapshot()["scene"];
    const std::string popup = std::string(kPage) + "largePopups/EventLargePopupUI/bubble/";
    ASSERT_TRUE(shown(scene, popup + "collect")) << "no reward pop-up";
    EXPECT_EQ(e2e::textAt(scene, popup + "winText"), "Collect at 1 wins");
    EXPECT_EQ(e2e::textAt(scene, std::string(kPage) + "available/wins/eventWinIndex"), "1");
    const double chips = p.state()["profile"]["chips"];
    EXPECT_EQ(p.call({{"cmd", "click"}, {"path", popup + "collect"}})["event"], "ok");
    EXPECT_EQ(p.call({{"cmd", "click"}, {"path", popup + "collect"}})["event"], "error");
    ASSERT_TRUE(p.until("toast", [](const json& e) { return e["text"] == "500 coins added successfully"; }));
    p.advance(0.5);
    EXPECT_EQ(p.state()["profile"]["chips"], chips + 500);
    EXPECT_FALSE(e2e::findNode(p.snapshot()["scene"], std::string(kPage) + "largePopups/EventLargePopupUI"));
    int collects = 0;
    for (const auto& e : p.client->events()) collects += e["event"] == "request" && e["en"] == "eventCollectReward";
    EXPECT_EQ(collects, 1);

    // Two games left half-way: the attempts are used up, and the page offers one more for gems.
    for (int game = 0; game < 2; ++game) {
        enterUntilFirstTurn(p);
        ASSERT_FALSE(HasFatalFailure());
        // The back control opens once the start countdown is over.
        bool asked = false;
        for (int i = 0; i < 30 && !asked; ++i) {
            p.advance(0.2);
            p.call({{"cmd", "key"}, {"key", "escape"}});
            p.advance(0.4);
            asked = p.call({{"cmd", "click"}, {"action", "yes"}})["event"] == "ok";
        }
        ASSERT_TRUE(asked) << "no leave confirmation";
        ASSERT_NO_FATAL_FAILURE(backToLobby(p));
    }
    scene = p.snapshot()["scene"];
    ASSERT_TRUE(shown(scene, std::string(kPage) + "available/buttons/continue")) << "no continue button";
    EXPECT_EQ(e2e::textAt(scene, std::string(kPage) + "available/buttons/continue/label"), "Continue\n10 <sprite=2>");
    EXPECT_TRUE(shown(scene, std::string(kPage) + "available/losses/loss1"));
    const double gems = p.state()["profile"]["diamonds"];
    p.click("enter-again-event");
    ASSERT_TRUE(p.until("message", [](const json& e) { return e["en"] == "buyEventDiamonds"; }));
    p.advance(0.3);
    EXPECT_EQ(p.state()["profile"]["diamonds"], gems - 10);
    scene = p.snapshot()["scene"];
    EXPECT_TRUE(shown(scene, std::string(kPage) + "available/buttons/battle"));
    EXPECT_FALSE(shown(scene, std::string(kPage) + "available/buttons/continue"));
}
