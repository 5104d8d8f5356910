// The dice proof end to end against the local server: a whole game against a
// bot verifies, and a server that breaks its commitment at roll 5 (its test
// setting tables.cheatDiceAtRoll) is caught at roll 5, in the result's line.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>

#include "core/replay/game_record.h"
#include "e2e_player.h"
#include "table_e2e.h"

namespace {

using nlohmann::json;

constexpr const char* kVerdict = "screens/LPlayUI/WinUI/_UI/panel/dice/text";

struct DiceGame {
    json result;
    std::string verdict;
    std::vector<json> rolls;  // the "RD" messages the client routed
    std::vector<json> rollRequests;
    json recordVerdict;  // the verdict line of the game's record
};

// A two-seat game against a bot on a server with `tables` laid over its settings, played to its result.
void play(const json& tables, const std::string& device, DiceGame& out) {
    TempFolder serverData{"marigold-server"};
    const auto config = serverData.path() / "dice.json";
    std::ofstream(config) << json{{"tables", tables}}.dump();
    ServerProcess server(serverData.path().string(), {"--time-scale", "0.05", "--config", config.string()});
    ASSERT_GT(server.port(), 0);
    e2e::Player player(server, device);
    player.signInWithDevice();
    ASSERT_FALSE(testing::Test::HasFatalFailure());
    e2e::seatOnline(player, 2);
    ASSERT_FALSE(testing::Test::HasFatalFailure());
    out.result = e2e::playUntilResult(player);
    ASSERT_FALSE(out.result.is_null()) << "no result";
    player.advance(1.0);
    out.verdict = e2e::textAt(player.snapshot()["scene"], kVerdict);
    for (const auto& e : player.client->events()) {
        if (e["event"] == "message" && e["en"] == "RD") out.rolls.push_back(e["data"]);
        if (e["event"] == "request" && e["en"] == "RC") out.rollRequests.push_back(e["data"]);
    }
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(player.data.path() / replay::kGamesFolder, ec)) {
        std::ifstream in(entry.path());
        for (std::string line; std::getline(in, line);) {
            const json j = json::parse(line, nullptr, false);
            if (!j.is_discarded() && j.value("kind", "") == "verdict") out.recordVerdict = j;
        }
    }
}

TEST(FairDiceE2E, AWholeGameVerifies) {
    if (!e2e::nodeAvailable()) GTEST_SKIP() << "node is not installed";
    DiceGame game;
    play(json::object(), "e2e-dice-fair", game);
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(game.verdict, "Dice verified");
    EXPECT_EQ(game.recordVerdict.value("verdict", ""), "verified") << game.recordVerdict.dump();
    ASSERT_TRUE(game.result.contains("diceSeed")) << game.result.dump();
    // Every roll came numbered; the client's first roll carried its seed, and the server took it.
    ASSERT_FALSE(game.rolls.empty());
    ASSERT_FALSE(game.rollRequests.empty());
    const std::string sent = game.rollRequests.front().value("clientSeed", "");
    EXPECT_TRUE(std::regex_match(sent, std::regex("[0-9a-f]{64}"))) << game.rollRequests.front().dump();
    bool taken = false;
    for (const auto& rd : game.rolls) {
        EXPECT_TRUE(rd.contains("rollNo")) << rd.dump();
        taken |= rd.value("clientSeed", "") == sent;
    }
    EXPECT_TRUE(taken) << "the server never named this client's seed";
}

TEST(FairDiceE2E, AServerThatCheatsAtRollFiveIsCaughtThere) {
    if (!e2e::nodeAvailable()) GTEST_SKIP() << "node is not installed";
    DiceGame game;
    play(json{{"testDice", true}, {"cheatDiceAtRoll", 5}}, "e2e-dice-cheat", game);
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(game.verdict, "Dice did not match at roll 5");
    EXPECT_EQ(game.recordVerdict.value("verdict", ""), "mismatch") << game.recordVerdict.dump();
    EXPECT_EQ(game.recordVerdict.value("roll", 0), 5);
}

}  // namespace
