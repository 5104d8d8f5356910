// Game records end to end: a whole game played against the local server is
// recorded as it goes, and the record played back with `--replay` (no server)
// ends on the live game's board square by square, steps back and forth to the
// same board, and sends nothing; from the lobby's recent games of the player
// who played it the same, and he is himself again afterwards. A client killed mid-game leaves a readable
// record; a copy cut mid-line plays to its last whole line and says so.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <sstream>

#include "core/replay/game_record.h"
#include "screens/game/replay_controls.h"
#include "table_e2e.h"

namespace {

using e2e::Player;
using nlohmann::json;
namespace fs = std::filesystem;

// The opening rolls: both seats bring a token out at once, then the game runs on the server's dice.
const std::vector<int> kOpening{6, 6, 3, 6, 5, 2, 6, 4};

constexpr const char* kServerConfig = R"({"tables": {"testDice": true}})";

struct Table {
    TempFolder data{"marigold-server"};
    TempFolder settings{"marigold-server-config"};
    std::unique_ptr<ServerProcess> server;
    Table() {
        const auto config = settings.path() / "replay.json";
        std::ofstream(config) << kServerConfig;
        server = std::make_unique<ServerProcess>(data.path().string(),
                                                 std::vector<std::string>{"--time-scale", "0.05", "--config", config.string()});
    }
};

// Seats the player at a two-seat table and queues the opening rolls on it.
void seatWithDice(Table& t, Player& player) {
    player.signInWithDevice();
    ASSERT_FALSE(testing::Test::HasFatalFailure());
    e2e::seatOnline(player, 2);
    ASSERT_FALSE(testing::Test::HasFatalFailure());
    const std::string tableId = player.state()["table"]["tableId"];
    const json queued = e2e::adminCall(t.data.path(), *t.server, "/admin/dice", {{"table", tableId}, {"values", kOpening}});
    ASSERT_EQ(queued["id"], tableId) << queued.dump();
}

std::vector<fs::path> records(const fs::path& data) {
    std::vector<fs::path> out;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(data / replay::kGamesFolder, ec))
        if (entry.path().extension() == replay::kRecordExtension) out.push_back(entry.path());
    return out;
}

std::vector<json> lines(const fs::path& file) {
    std::vector<json> out;
    std::ifstream in(file);
    for (std::string line; std::getline(in, line);) out.push_back(json::parse(line, nullptr, false));
    return out;
}

// A client that plays `file` from the command line, with no server, its clock driven by hand.
struct Viewer {
    TempFolder data{"marigold-viewer"};
    std::unique_ptr<ClientProcess> client;
    explicit Viewer(const fs::path& file) {
        std::ofstream(data.path() / "device.json") << R"({"consentGiven":1})";
        client = std::make_unique<ClientProcess>(std::vector<std::string>{
            "--headless", "--control", "--hand-clock", "--data-dir", data.path().string(), "--replay", file.string()});
        EXPECT_TRUE(client->waitFor("ready"));
    }
    json state() { return client->call({{"cmd", "snapshot"}, {"scene", false}})["state"]; }
    void advance(double seconds) { client->call({{"cmd", "advance"}, {"seconds", seconds}, {"step", 0.05}}); }
    json click(const std::string& action) { return client->call({{"cmd", "click"}, {"action", action}}); }
    // Plays to the end at 4x; the last state.
    json playToEnd() {
        advance(0.1);  // the first frame lays the recorded table
        EXPECT_EQ(click("replaySpeed4")["event"], "ok");
        json s = state();
        for (int i = 0; i < 2000 && s["replay"]["finished"] != true; ++i) {
            advance(1.0);
            s = state();
        }
        advance(3.0);  // the last walk ends
        return state();
    }
    int requests() const {
        int n = 0;
        for (const auto& e : client->events()) n += e["event"] == "request";
        return n;
    }
};

TEST(ReplayE2E, AWholeGameReplaysToTheLiveBoardStepsBackAndForthAndSendsNothing) {
    if (!e2e::nodeAvailable()) GTEST_SKIP() << "node is not installed";
    Table t;
    ASSERT_GT(t.server->port(), 0);
    Player player(*t.server, "e2e-replay-live");
    seatWithDice(t, player);
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_FALSE(e2e::playUntilResult(player).is_null()) << "no end of the game";
    player.advance(2.0);
    const json live = player.state();
    const e2e::Board liveBoard = e2e::clientBoard(live["table"]);
    ASSERT_EQ(liveBoard.size(), 2u);

    const auto files = records(player.data.path());
    ASSERT_EQ(files.size(), 1u);
    const auto written = lines(files[0]);
    ASSERT_GT(written.size(), 20u);
    EXPECT_EQ(written.front()["kind"], "start");
    EXPECT_EQ(written.front()["v"], 1);
    EXPECT_EQ(written.front()["tableId"], live["table"]["tableId"]);
    EXPECT_EQ(written.front()["seats"].size(), 2u);
    const int me = written.front()["me"];
    EXPECT_EQ(written.front()["seats"][0]["si"].get<int>() == me || written.front()["seats"][1]["si"].get<int>() == me,
              true);
    const json& ending = written[written.size() - 2];
    EXPECT_EQ(ending["kind"], "end");
    EXPECT_TRUE(ending["result"].is_number()) << ending.dump();
    // The queued dice decided this game: there was no proof to check, and the verdict says so.
    EXPECT_EQ(written.back()["kind"], "verdict");
    EXPECT_EQ(written.back()["verdict"], "not verifiable") << written.back().dump();
    int sentMoves = 0;
    for (const auto& line : written) sentMoves += line["kind"] == "out" && line["ev"] == "MUK";
    EXPECT_GT(sentMoves, 0) << "the player's own moves are recorded as sent";

    Viewer viewer(files[0]);
    json end = viewer.playToEnd();
    ASSERT_EQ(end["replay"]["finished"], true) << end["replay"].dump();
    EXPECT_EQ(end["replay"]["truncated"], false);
    EXPECT_EQ(e2e::describe(e2e::clientBoard(end["table"])), e2e::describe(liveBoard));
    // Seen from the recorded seat.
    for (const auto& seat : end["table"]["seats"]) EXPECT_EQ(seat["isLocal"], seat["seat"] == me) << seat.dump();

    // Back until the board differs, then as many steps forward: the same final board.
    int steps = 0;
    json s;
    do {
        ASSERT_EQ(viewer.click("replayBack")["event"], "ok");
        ++steps;
        s = viewer.state();
    } while (steps < 40 && e2e::clientBoard(s["table"]) == liveBoard);
    EXPECT_NE(e2e::clientBoard(s["table"]), liveBoard) << "a step back changed nothing";
    EXPECT_EQ(s["replay"]["position"], end["replay"]["position"].get<int>() - steps);
    for (int i = 0; i < steps; ++i) {
        ASSERT_EQ(viewer.click("replayForward")["event"], "ok");
        viewer.advance(1.5);
    }
    viewer.advance(3.0);
    s = viewer.state();
    EXPECT_EQ(s["replay"]["position"], end["replay"]["position"]);
    EXPECT_EQ(e2e::describe(e2e::clientBoard(s["table"])), e2e::describe(liveBoard));

    // Not a single request left the replay, nor was one even tried.
    EXPECT_EQ(viewer.requests(), 0);
    EXPECT_EQ(s["replay"]["refused"], 0);

    // The same game from the lobby's recent games of the player who played it, signed in and connected.
    player.click("menu");
    ASSERT_TRUE(player.until("screen", [](const json& e) { return e["name"] == "DashboardUI"; }));
    player.advance(1.0);
    player.call({{"cmd", "click"}, {"action", "playclose"}});
    player.advance(0.4);
    const json lobby = player.state();
    player.click("recentGames");
    player.advance(0.5);
    const std::size_t requestsBefore = player.client->events().size();
    player.call({{"cmd", "click"}, {"path", "screens/DashboardUI/RecentGamesUI/Obj/rows/row0/replay"}});
    player.advance(0.1);
    player.click("replaySpeed4");
    for (int i = 0; i < 400 && player.state()["replay"]["finished"] != true; ++i) player.advance(1.0);
    player.advance(3.0);
    s = player.state();
    EXPECT_EQ(s["replay"]["finished"], true);
    EXPECT_EQ(e2e::describe(e2e::clientBoard(s["table"])), e2e::describe(liveBoard));
    int sent = 0;
    for (std::size_t i = requestsBefore; i < player.client->events().size(); ++i)
        sent += player.client->events()[i]["event"] == "request";
    EXPECT_EQ(sent, 0);
    EXPECT_EQ(s["replay"]["refused"], 0);
    player.click("replayExit");
    ASSERT_TRUE(player.until("screen", [](const json& e) { return e["name"] == "DashboardUI"; }));
    player.advance(0.5);
    s = player.state();
    EXPECT_EQ(s["replay"]["active"], false);
    EXPECT_EQ(s["profile"], lobby["profile"]) << "the player is himself again";
    EXPECT_EQ(s["connection"], "online");
    EXPECT_EQ(records(player.data.path()).size(), 1u) << "a replay records nothing";
}

TEST(ReplayE2E, AClientKilledMidGameLeavesARecordAndACutCopyPlaysToItsLastWholeLine) {
    if (!e2e::nodeAvailable()) GTEST_SKIP() << "node is not installed";
    Table t;
    ASSERT_GT(t.server->port(), 0);
    Player player(*t.server, "e2e-replay-killed");
    seatWithDice(t, player);
    ASSERT_FALSE(HasFatalFailure());
    constexpr std::size_t kLines = 60;
    std::vector<fs::path> files;
    const auto start = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() - start < std::chrono::seconds(60)) {
        files = records(player.data.path());
        if (files.size() == 1 && lines(files[0]).size() >= kLines) break;
        e2e::playOneStep(player);
        player.advance(0.25);
        ::usleep(10000);
    }
    ASSERT_EQ(files.size(), 1u);
    ASSERT_GE(lines(files[0]).size(), kLines);
    player.client->killNow();

    std::string error;
    const auto record = replay::GameRecord::load(files[0], error);
    ASSERT_TRUE(record) << error;
    EXPECT_FALSE(record->end) << "a killed game has no end";
    EXPECT_FALSE(record->truncated) << record->truncation;
    EXPECT_GE(record->lines.size() + 1, kLines);
    EXPECT_EQ(record->resultText(), "unfinished");

    // The same record cut in the middle of a line, as a crash during a write would leave it.
    std::ifstream in(files[0], std::ios::binary);
    std::stringstream whole;
    whole << in.rdbuf();
    const std::string text = whole.str();
    const std::size_t cut = text.rfind('\n', text.size() / 2) + 20;
    TempFolder copies{"marigold-cut-record"};
    const auto cutFile = copies.path() / "cut.jsonl";
    std::ofstream(cutFile, std::ios::binary) << text.substr(0, cut);
    const auto cutRecord = replay::GameRecord::parse(text.substr(0, cut), error);
    ASSERT_TRUE(cutRecord) << error;
    ASSERT_TRUE(cutRecord->truncated);

    Viewer viewer(cutFile);
    const json end = viewer.playToEnd();
    EXPECT_EQ(end["replay"]["finished"], true);
    EXPECT_EQ(end["replay"]["truncated"], true);
    EXPECT_EQ(end["replay"]["total"], cutRecord->receivedCount());
    EXPECT_EQ(end["replay"]["notice"], ReplayControls::kTruncatedNotice);
    EXPECT_EQ(viewer.requests(), 0);
}

}  // namespace
