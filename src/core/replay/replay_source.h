#pragma once
// Plays a game record on the table: the recorded "in" messages go into the
// message table one by one, as the connection manager hands received ones
// over, so the table's handlers, model and screen do what they did live.
// Nothing is sent: while a replay lives, GS's connection is one that refuses
// every request (and logs it), and the model only watches (no turn is the
// local player's to play). The record's own player is the local one meanwhile,
// so the board is turned as he saw it; his profile comes back afterwards.
//
// Speeds 1x, 2x and 4x run the game clock faster (animations included);
// pause stops it. A step back lays the model again from the first message up
// to the one before, without the screen (no animation), then has the screen
// laid from the model.
#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "core/connection.h"
#include "core/records.h"
#include "core/replay/game_record.h"
#include "engine/scope.h"

class GS;
namespace engine {
class Runtime;
}

namespace replay {

// Where requests go during a replay: nowhere, with a log line each. The live
// connection underneath (a replay from the lobby) goes on: its state is told as
// it is, and the automatic sign-in its recovery sends after a loss still goes
// out through it; nothing the replay does drops it.
class RefusingConnection : public Connection, public RequestSender {
public:
    static constexpr const char* kRecoverySignIn = "userLogin";

    RefusingConnection(Connection* live, RequestSender* liveSender) : live_(live), liveSender_(liveSender) {}
    bool isSocketConnected() const override { return live_ && live_->isSocketConnected(); }
    bool isNetworkLost() const override { return live_ && live_->isNetworkLost(); }
    void onSignedIn() override {
        if (live_) live_->onSignedIn();
    }
    void dropConnection() override;
    void sendRequest(const JsonValue& message) override;
    int refused() const { return refused_; }

private:
    Connection* live_;
    RequestSender* liveSender_;
    int refused_ = 0;
};

class ReplaySource {
public:
    // The longest wait between two messages at 1x: a long pause of the game is not sat through.
    static constexpr double kLongestWait = 3.0;

    ReplaySource(engine::Runtime& runtime, GS& gs, GameRecord record);
    ~ReplaySource();
    ReplaySource(const ReplaySource&) = delete;
    ReplaySource& operator=(const ReplaySource&) = delete;

    // Begins at the first message, playing.
    void start();
    void setPaused(bool paused);
    bool paused() const { return paused_; }
    // 1, 2 or 4; anything else is refused (false).
    bool setSpeed(int speed);
    int speed() const { return speed_; }
    // The next message, shown as it came; false at the end.
    bool stepForward();
    // The table as it was one message earlier, laid without animations; false at the start.
    bool stepBack();

    std::size_t position() const { return next_; }  // messages played
    std::size_t total() const { return messages_.size(); }
    bool finished() const { return next_ >= messages_.size(); }
    const GameRecord& record() const { return record_; }
    int refusedRequests() const { return connection_.refused(); }

    // The model was laid again without the screen (a step back): the screen lays itself from it.
    std::function<void()> relaid;
    // The position, speed or pause changed.
    std::function<void()> changed;

private:
    void post(std::size_t index);
    void rebuild(std::size_t count);
    void onFrame();
    void applyClock();
    double waitBefore(std::size_t index) const;
    void notify();

    engine::Runtime& runtime_;
    GS& gs_;
    GameRecord record_;
    std::vector<const RecordLine*> messages_;  // the received lines, in order
    Connection* savedConnection_ = nullptr;
    RequestSender* savedSender_ = nullptr;
    RefusingConnection connection_;
    // The signed-in player's identity, lent to the recorded player meanwhile.
    std::string savedPlayerId_, savedUserId_;
    double savedTimeScale_ = 1;
    std::size_t next_ = 0;
    double waited_ = 0;  // game seconds since the last message
    int speed_ = 1;
    bool paused_ = false;
    bool started_ = false;
    engine::Scope scope_;  // last: the frame update goes first
};

}  // namespace replay
