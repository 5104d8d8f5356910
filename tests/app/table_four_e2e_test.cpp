// Two real clients and two bots at one 4-seat public table: after every move
// the server makes, both clients' boards are the server's, and a capture
// sends the same token to base on both screens.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>

#include "table_e2e.h"

namespace {

using e2e::Player;
using nlohmann::json;

constexpr int kMoves = 30;

// The opening rolls, seat by seat (0 and 1 the clients, who take their lowest offered token; 2 and 3 the
// bots): every seat brings a token out, Blue walks it to 8, then takes Yellow's token one past its start
// with its second six (move 10).
const std::vector<int> kOpening{6, 2, 6, 1, 6, 1, 6, 1, 6, 6};
constexpr int kCaptureMove = 10;

// The bots wait for the fill command; turns long enough that a loaded machine never times a client out,
// and bots slow enough that both clients are still before the next move comes.
constexpr const char* kServerConfig = R"({"tables": {
    "botWaitSeconds": 600, "startCountdownSeconds": 1, "userTurnTimer": 60, "nextGameSeconds": 600,
    "botRollSeconds": [0.1, 0.15], "botMoveSeconds": [0.1, 0.15], "noMovePauseSeconds": 0.1,
    "autoMovePauseSeconds": 0.1, "stepSeconds": 0.01, "afterMovePauseSeconds": 0.1, "testDice": true}})";

struct Seen {
    int checked = 0, skipped = 0, raced = 0, captures = 0;
    json firstCapture;  // the server's last move at the first capture checked, with its move number
    std::vector<std::string> mismatches;
};

// The client has routed the server's `moves` moves and is done animating them; false when it routed more
// meanwhile (the server moved on) or never got there.
bool settle(Player& player, int moves, json& table) {
    for (int i = 0; i < 200 && e2e::routedCount(player, "MUK") < moves; ++i) {
        player.advance(0.05);
        ::usleep(2000);
    }
    for (int i = 0; i < 20 && e2e::routedCount(player, "MUK") == moves; ++i) {
        // A step of a move takes a fraction of a second; a capture's walk back up to about three.
        player.advance(0.5);
        table = player.state()["table"];
        // The state runs no frame: it shows the board after exactly the moves routed so far.
        if (table["ispinMoving"] == false) return e2e::routedCount(player, "MUK") == moves;
    }
    return false;
}

TEST(TableFourE2E, TwoClientsAndTwoBotsSeeTheServersBoardAfterEveryMoveAndTheSameCapture) {
    if (!e2e::nodeAvailable()) GTEST_SKIP() << "node is not installed";
    TempFolder serverData{"marigold-server"};
    TempFolder settings{"marigold-server-config"};
    const auto serverConfig = settings.path() / "four.json";
    std::ofstream(serverConfig) << kServerConfig;
    ServerProcess server(serverData.path().string(), {"--config", serverConfig.string()});
    ASSERT_GT(server.port(), 0);

    Player blue(server, "e2e-four-blue");
    Player yellow(server, "e2e-four-yellow");
    blue.signInWithDevice();
    ASSERT_FALSE(HasFatalFailure());
    yellow.signInWithDevice();
    ASSERT_FALSE(HasFatalFailure());
    e2e::seatOnline(blue, 4);
    ASSERT_FALSE(HasFatalFailure());
    e2e::seatOnline(yellow, 4);
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(blue.until("message", [](const json& e) { return e["en"] == "JT"; })) << "Blue never saw Yellow sit";

    const std::string tableId = blue.state()["table"]["tableId"];
    ASSERT_EQ(yellow.state()["table"]["tableId"], tableId);
    const std::string path = "/admin/tables/" + tableId;
    auto admin = [&] { return e2e::adminGet(serverData.path(), server, path); };
    json view = admin();
    ASSERT_EQ(view["id"], tableId) << view.dump();
    ASSERT_EQ(view["ms"], 4);
    ASSERT_EQ(view["status"], "waiting");
    ASSERT_EQ(view["seats"][0]["playerId"], blue.state()["profile"]["playerId"]);
    ASSERT_EQ(view["seats"][1]["playerId"], yellow.state()["profile"]["playerId"]);

    const json queued = e2e::adminCall(serverData.path(), server, "/admin/dice", {{"table", tableId}, {"values", kOpening}});
    ASSERT_EQ(queued["id"], tableId) << queued.dump();
    const json filled = e2e::adminCall(serverData.path(), server, "/admin/fill-bots", {{"table", tableId}});
    ASSERT_EQ(filled["status"], "countdown") << filled.dump();
    ASSERT_EQ(filled["seats"][2]["isBot"], true);
    ASSERT_EQ(filled["seats"][3]["isBot"], true);

    Seen seen;
    int checkedMoves = 0, lastCaptures = 0;
    bool over = false;
    const auto start = std::chrono::steady_clock::now();
    while (!over && std::chrono::steady_clock::now() - start < std::chrono::seconds(100)) {
        view = admin();
        ASSERT_TRUE(view.contains("moves")) << view.dump();
        const int moves = view["moves"];
        over = view["status"] == "over";
        if (moves != checkedMoves) {
            const e2e::Board board = e2e::serverBoard(view);
            json tables[2];
            const bool blueStill = settle(blue, moves, tables[0]);
            const bool yellowStill = blueStill && settle(yellow, moves, tables[1]);
            if (!blueStill || !yellowStill) {
                ++seen.raced;  // the next move came before both were still: the next round checks that one
            } else {
                seen.skipped += moves - checkedMoves - 1;
                checkedMoves = moves;
                ++seen.checked;
                for (int i = 0; i < 2; ++i) {
                    const e2e::Board client = e2e::clientBoard(tables[i]);
                    if (client != board) {
                        seen.mismatches.push_back("move " + std::to_string(moves) + (i ? " Yellow " : " Blue ") +
                                                  e2e::describe(client) + "vs server " + e2e::describe(board));
                    }
                }
                const int captures = view["captures"];
                if (captures > lastCaptures && view["lastMove"]["result"] == "Kill") {
                    const json victim = view["lastMove"]["victim"];
                    for (const json& table : tables) {
                        for (const auto& token : table["tokens"]) {
                            if (token["seat"] == victim["seat"] && token["token"] == victim["token"]) {
                                EXPECT_EQ(token["position"], -1) << "move " << moves << ": the victim is not in base";
                            }
                        }
                    }
                    if (++seen.captures == 1) {
                        seen.firstCapture = view["lastMove"];
                        seen.firstCapture["move"] = moves;
                    }
                }
                lastCaptures = captures;
            }
            if (checkedMoves >= kMoves) break;
        }
        // Only the seat whose turn it is has something to do.
        if (view["status"] == "playing" && view["turn"].is_object()) {
            if (view["turn"]["seat"] == 0) e2e::playOneStep(blue);
            if (view["turn"]["seat"] == 1) e2e::playOneStep(yellow);
        }
        blue.advance(0.2);
        yellow.advance(0.2);
        ::usleep(5000);
    }

    const std::string summary = "checked " + std::to_string(seen.checked) + " boards, " + std::to_string(seen.skipped) +
                                " moves skipped, " + std::to_string(seen.raced) + " raced; server " + view.dump();
    ASSERT_GE(checkedMoves, over ? 1 : kMoves) << summary;
    // Every move was checked on its own: none came while the last one was still being compared.
    EXPECT_EQ(seen.skipped, 0) << summary;
    EXPECT_TRUE(seen.mismatches.empty()) << seen.mismatches.size() << " boards differ, first: "
                                         << (seen.mismatches.empty() ? "" : seen.mismatches.front());
    // The scripted capture, checked on the move it happened: Blue's token took Yellow's.
    ASSERT_GE(seen.captures, 1) << summary;
    EXPECT_EQ(seen.firstCapture["move"], kCaptureMove) << seen.firstCapture.dump();
    EXPECT_EQ(seen.firstCapture["seat"], 0) << seen.firstCapture.dump();
    EXPECT_EQ(seen.firstCapture["victim"], json({{"seat", 1}, {"token", 0}})) << seen.firstCapture.dump();
    // Both show the same four seats, the two bots marked.
    for (Player* player : {&blue, &yellow}) {
        const json seats = player->state()["table"]["seats"];
        ASSERT_EQ(seats.size(), 4u) << seats.dump();
        for (const auto& seat : seats) {
            EXPECT_EQ(seat["isBot"], seat["seat"].get<int>() >= 2) << seats.dump();
            EXPECT_EQ(seat["isLocal"], seat["seat"] == (player == &blue ? 0 : 1)) << seats.dump();
        }
    }
    // No client found its board off the server's at a turn start either.
    EXPECT_EQ(e2e::boardMismatches(blue), 0);
    EXPECT_EQ(e2e::boardMismatches(yellow), 0);
}

}  // namespace
