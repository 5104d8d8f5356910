// A game record played through the message table with no table screen: the
// board ends where the live game's did, a step back is the board one message
// earlier, nothing is sent (not even the confirmations of the moves the server
// made for the recorded player, which the live game sends), the speeds run the
// game clock, and the signed-in player and connection come back afterwards.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fstream>

#include "core/gs.h"
#include "core/replay/replay_source.h"
#include "gs_fixture.h"

namespace {

using nlohmann::json;

// Exceptions are switched off, so a missing or broken fixture comes back as a discarded value,
// which a test can assert on.
json recordedGame() {
    std::ifstream in(std::string(MARIGOLD_SOURCE_DIR) + "/tests/fixtures/recorded-game.json");
    return json::parse(in, nullptr, false);
}

// The fixture's messages as a record, 300 ms apart.
replay::GameRecord asRecord(const json& game) {
    // The player id in the seat is what lets the replay put the recorded player in place of the
    // signed-in one.
    std::string text = json{{"kind", "start"}, {"v", 1}, {"t", 0}, {"me", 0},
                            {"seats", {{{"si", 0}, {"playerId", game["playerId"]}, {"name", "Guest"}}}}}
                           .dump() +
                       "\n";
    // The time is raised before it is written, so the first message is stamped 300 and the second
    // 600.
    std::int64_t t = 0;
    for (const auto& m : game["messages"])
        text += json{{"kind", "in"}, {"t", t += 300}, {"ev", m["en"]}, {"data", m["data"]}}.dump() + "\n";
    std::string error;
    auto record = replay::GameRecord::parse(text, error);
    EXPECT_TRUE(record) << error;
    return record ? *record : replay::GameRecord{};
}

// A game state with its own sender and player. Tests build one as the recorded player to get the
// live board, and another as a stranger to watch the replay. The sender and the id are in place
// before activation.
struct Table : GSFixture {
    RecordingSender sender;
    explicit Table(const std::string& playerId) {
        GS& g = make();
        g.requestSender = &sender;
        g.session.myProfile.playerId = playerId;
        g.Activate();
    }
    // The first `count` messages as they came live.
    ludo::Positions live(const json& game, std::size_t count) {
        // The count is capped at the fixture's length. Each message is dumped and parsed again
        // because the fixture and the game state use different JSON types.
        for (std::size_t i = 0; i < count && i < game["messages"].size(); ++i) {
            json m = game["messages"][i];
            gs->receive(*JsonValue::parse(m.dump()));
        }
        return gs->table.positions();
    }
};

TEST(ReplaySource, PlaysToTheLiveBoardStepsBackToTheBoardBeforeAndSendsNothing) {
    const json game = recordedGame();
    ASSERT_FALSE(game.is_discarded());
    const std::size_t total = game["messages"].size();
    Table live(game["playerId"]);
    const ludo::Positions end = live.live(game, total);
    // This shows that the fixture does provoke requests when played live; without it, the empty
    // sender at the end would prove nothing.
    ASSERT_FALSE(live.sender.payloads("MUK").empty()) << "live, the server's moves for the player are confirmed";

    Table watcher("someone-else");
    RequestSender* ownSender = watcher.gs->requestSender;
    {
        // The source gets a scope of its own because its destructor gives back the sender, the
        // player id and the watching flag, which are checked after the brace.
        replay::ReplaySource source(watcher.runtime, *watcher.gs, asRecord(game));
        EXPECT_EQ(watcher.gs->session.myProfile.playerId, game["playerId"]) << "the recorded player is the local one";
        source.start();
        while (source.stepForward()) {
        }
        EXPECT_EQ(source.position(), total);
        EXPECT_EQ(watcher.gs->table.positions(), end);

        // Each round starts from the end, steps back, and compares with a fresh table fed only the
        // first total - back messages. The subtraction is unsigned, so the fixture must hold at
        // least 200 messages.
        for (const std::size_t back : {1u, 7u, 200u}) {
            while (source.position() > total - back) ASSERT_TRUE(source.stepBack());
            Table fresh(game["playerId"]);
            EXPECT_EQ(watcher.gs->table.positions(), fresh.live(game, total - back)) << back << " back";
            while (source.stepForward()) {
            }
            EXPECT_EQ(watcher.gs->table.positions(), end) << "forward again after " << back << " back";
        }
        // Zero refusals means that the confirmations were not even attempted, rather than
        // attempted and blocked.
        EXPECT_EQ(source.refusedRequests(), 0);
    }
    // The streamed message is evaluated only when the check fails, so front() is not called on an
    // empty list.
    EXPECT_TRUE(watcher.sender.sent.empty()) << watcher.sender.sent.front().dump();
    EXPECT_EQ(watcher.gs->requestSender, ownSender);
    EXPECT_EQ(watcher.gs->session.myProfile.playerId, "someone-else");
    EXPECT_FALSE(watcher.gs->table.watching());
}

TEST(ReplaySource, ThePlayingSpeedRunsTheGameClockAndPauseStopsIt) {
    const json game = recordedGame();
    Table watcher("someone-else");
    replay::ReplaySource source(watcher.runtime, *watcher.gs, asRecord(game));
    source.start();
    auto run = [&](double seconds) {
        const std::size_t before = source.position();
        // Time passes in frames of 0.1 s. The small margin keeps rounding in the repeated sum from
        // adding one frame too many.
        for (double t = 0; t < seconds - 1e-9; t += 0.1) watcher.runtime.frame(0.1);
        return source.position() - before;
    };
    const std::size_t atOne = run(3.0);  // the first at once, then one each 0.3 s
    // Three seconds at 0.3 s a message give 10, and the one played at once can make it 11.
    EXPECT_GE(atOne, 10u);
    EXPECT_LE(atOne, 11u);
    // Not every number is a speed: 3 is turned down, while 4 is accepted and becomes the clock's
    // time scale.
    EXPECT_FALSE(source.setSpeed(3));
    ASSERT_TRUE(source.setSpeed(4));
    EXPECT_EQ(watcher.runtime.clock.timeScale(), 4.0);
    const std::size_t atFour = run(3.0);
    // Three real seconds at speed 4 are 12 s of the record, or 40 messages, with one either way
    // for where the last frame falls.
    EXPECT_GE(atFour, 39u);
    EXPECT_LE(atFour, 41u);
    source.setPaused(true);
    EXPECT_EQ(run(3.0), 0u);
    source.setPaused(false);
    EXPECT_GT(run(1.0), 0u);
    EXPECT_FALSE(source.record().truncated);
}

TEST(ReplaySource, TheRecordedPlayersOwnLeaveIsNotPlayedAnothersIs) {
    json game = recordedGame();
    json& messages = game["messages"];
    // The game is cut to its first 40 messages, so that the two leaves added below come while both
    // players are seated.
    messages.erase(messages.begin() + 40, messages.end());
    // Leave messages name a user by "_id", so both ids are taken from the fixture's first two
    // messages.
    const std::string mine = messages[0]["data"]["pi"][0]["_id"];
    const std::string bot = messages[1]["data"]["_id"];
    messages.push_back({{"en", "leaveTable"}, {"data", {{"uid", bot}}}});
    messages.push_back({{"en", "leaveTable"}, {"data", {{"uid", mine}}}});
    Table watcher("someone-else");
    replay::ReplaySource source(watcher.runtime, *watcher.gs, asRecord(game));
    // The record holds 42 messages, 40 and two leaves. The recorded player's own leave is already
    // left out when the source is built, before anything plays.
    EXPECT_EQ(source.total(), 41u);
    source.start();
    while (source.stepForward()) {
    }
    EXPECT_EQ(watcher.gs->table.seatOfUser(bot), -1);
    EXPECT_EQ(watcher.gs->table.seatOfUser(mine), 0) << "the replay stays on the board the player left";
}

// Of the four requests, only the sign-in made while the live connection is lost reaches the live
// sender. The other three, "MUK", the online "userLogin" and "RJT", are counted as refused.
TEST(RefusingConnection, RefusesTheReplaysRequestsAndLeavesTheLiveConnectionToItsRecovery) {
    FakeConnection live;
    RecordingSender liveSender;
    replay::RefusingConnection refusing(&live, &liveSender);
    auto request = [](const char* en) {
        JsonValue m = JsonValue::object();
        m.set("en", en);
        return m;
    };
    refusing.sendRequest(request("MUK"));
    refusing.sendRequest(request("userLogin"));  // online: nobody signs in again
    live.lost = true;
    EXPECT_TRUE(refusing.isNetworkLost());
    refusing.sendRequest(request("userLogin"));  // the recovery's sign-in
    refusing.sendRequest(request("RJT"));
    // The sign-in notice is passed on to the live connection, which ends its lost state. The drop
    // request after it has no such effect: the connection still reports as up.
    refusing.onSignedIn();
    refusing.dropConnection();
    EXPECT_EQ(liveSender.codes(), std::vector<std::string>{"userLogin"});
    EXPECT_EQ(refusing.refused(), 3);
    EXPECT_EQ(live.signIns, 1);
    EXPECT_FALSE(refusing.isNetworkLost());
    EXPECT_TRUE(refusing.isSocketConnected());
}

TEST(ReplaySource, AfterTheReplayTheClockRunsAsBefore) {
    const json game = recordedGame();
    Table watcher("someone-else");
    {
        replay::ReplaySource source(watcher.runtime, *watcher.gs, asRecord(game));
        source.start();
        // The speed is left at 2 on purpose, so the destructor has to bring the time scale back to
        // 1.
        source.setSpeed(2);
    }
    EXPECT_EQ(watcher.runtime.clock.timeScale(), 1.0);
}

// The record's balances belong to the day it was played: a replayed "UC" or result leaves the account alone,
// while a "UC" the live connection brings during the replay is kept when it ends.
TEST(ReplaySource, TheAccountKeepsTodaysBalancesThroughAReplay) {
    json game = recordedGame();
    const std::string me = game["playerId"];
    game["messages"].push_back({{"en", "UC"}, {"data", {{"chips", 1}, {"diamonds", 1}}}});
    // The watcher is the recorded player this time, so the replayed balance of 1 is addressed to
    // the very account that is signed in.
    Table watcher(me);
    watcher.gs->session.myProfile.chips = 5000;
    watcher.gs->session.myProfile.diamonds = 20;
    {
        replay::ReplaySource source(watcher.runtime, *watcher.gs, asRecord(game));
        source.start();
        while (source.stepForward()) {
        }
        EXPECT_EQ(watcher.gs->session.myProfile.chips, 5000) << "a replayed balance reached the account";
        // This message goes straight to the game state, not through the source, as one from the
        // live connection would. It must take effect at once and outlast the source.
        watcher.gs->receive(*JsonValue::parse(R"({"en":"UC","data":{"chips":7000,"diamonds":25}})"));
        EXPECT_EQ(watcher.gs->session.myProfile.chips, 7000);
    }
    EXPECT_EQ(watcher.gs->session.myProfile.chips, 7000) << "the end of the replay undid a live balance";
    EXPECT_EQ(watcher.gs->session.myProfile.diamonds, 25);
    EXPECT_EQ(watcher.gs->session.myProfile.playerId, me);
}

}  // namespace
