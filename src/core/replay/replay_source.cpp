/*
 * Plays the received messages of a record into the game's table router at the pace they once
 * arrived, with pause, speed and single steps. Constructing a ReplaySource takes over the shared
 * GS: its connection, its request sender and the profile's ids are saved and replaced, and
 * destruction puts them back, so GS and the runtime have to outlive it. start() hooks the frame
 * update, which adds up game time and posts the messages that have come due. next_ holds the
 * position: going forward posts one more message, going back clears the table and posts the
 * earlier ones again.
 */
#include "core/replay/replay_source.h"

#include <algorithm>

#include "core/gs.h"
#include "engine/log.h"
#include "engine/runtime.h"
#include "net/field.h"

namespace replay {
namespace {

constexpr std::string_view kTag = "replay";

struct RecordedPlayer {
    std::string playerId, userId;
};

// The player whose game it is: his seat from the start line, his "_id" from the first seat object of that seat.
RecordedPlayer recordedPlayer(const GameRecord& record, const std::vector<const RecordLine*>& messages) {
    RecordedPlayer me;
    const int seat = record.mySeat();
    // Both ids stay empty, and the constructor then drops none of the leaves.
    if (seat < 0) return me;
    const JsonValue& seats = record.start["seats"];
    for (std::size_t i = 0; i < seats.size(); ++i)
        if (field::integer(seats[i], "si", -1) == seat) me.playerId = field::string(seats[i], "playerId", "");
    auto isMine = [seat](const JsonValue& object) { return field::integer(object, "si", -1) == seat; };
    // The first match counts: after a leave the same seat number may belong to another player.
    for (const RecordLine* line : messages) {
        if (line->ev == "JT" && isMine(line->data)) {
            me.userId = field::string(line->data, "_id", "");
            return me;
        }
        if (line->ev != "GT") continue;
        const JsonValue& pi = line->data["pi"];
        for (std::size_t i = 0; i < pi.size(); ++i)
            if (isMine(pi[i])) {
                me.userId = field::string(pi[i], "_id", "");
                return me;
            }
    }
    return me;
}

}  // namespace

// The one request let through is the sign-in while the live connection reports its network lost;
// it is not counted as refused.
void RefusingConnection::sendRequest(const JsonValue& message) {
    const std::string en = message["en"].text();
    if (en == kRecoverySignIn && liveSender_ && live_ && live_->isNetworkLost()) {
        liveSender_->sendRequest(message);  // the live connection's own recovery, not the replay's
        return;
    }
    ++refused_;
    engine::log::warn(kTag, "request \"" + en + "\" not sent: a replay sends nothing");
}

void RefusingConnection::dropConnection() {
    engine::log::warn(kTag, "the connection stays: a replay does not drop it");
}

// connection_ is built from the saved pointers, so they have to be declared before it in the
// class. They are read from gs before the body puts connection_ in their place.
ReplaySource::ReplaySource(engine::Runtime& runtime, GS& gs, GameRecord record)
    : runtime_(runtime), gs_(gs), record_(std::move(record)), savedConnection_(gs.connection),
      savedSender_(gs.requestSender), connection_(savedConnection_, savedSender_) {
    // messages_ holds pointers into record_.lines, so those lines must not change or move while
    // the replay lives.
    for (const RecordLine& line : record_.lines)
        // A refusal reached no handler live (the router made it an alert): it changes nothing here either.
        if (line.received && line.status != "error") messages_.push_back(&line);
    if (record_.truncated)
        engine::log::warn(kTag, "the record " + record_.truncation + ": it plays up to its last whole line");
    gs_.connection = &connection_;
    gs_.requestSender = &connection_;
    gs_.table.setWatching(true);
    savedTimeScale_ = runtime_.clock.timeScale();
    // The recorded player is the local one meanwhile.
    savedPlayerId_ = gs_.session.myProfile.playerId;
    savedUserId_ = gs_.session.myProfile._id;
    const RecordedPlayer me = recordedPlayer(record_, messages_);
    gs_.session.myProfile.playerId = me.playerId;
    gs_.session.myProfile._id = me.userId;
    // The player's own leave took him to the lobby live; here the replay stays on the board he left.
    const std::string& mine = gs_.session.myProfile._id;
    // Comes after the profile has taken the recorded id, which it compares with. Waits are later
    // measured between the messages that remain.
    std::erase_if(messages_, [&mine](const RecordLine* line) {
        return !mine.empty() && (line->ev == "leaveTable" || line->ev == "leaveClubRoom") &&
               field::string(line->data, "uid", "") == mine;
    });
}

ReplaySource::~ReplaySource() {
    // First, since the frame update captures this and would post into the table being cleared.
    scope_.cancel();
    runtime_.clock.setTimeScale(savedTimeScale_);
    gs_.table.setWatching(false);
    gs_.table.clear();
    // Put back only if still the replay's own, so a connection set by someone else meanwhile
    // stays.
    if (gs_.connection == &connection_) gs_.connection = savedConnection_;
    if (gs_.requestSender == &connection_) gs_.requestSender = savedSender_;
    // Only what the replay borrowed goes back: balances the live connection changed meanwhile stay.
    gs_.session.myProfile.playerId = savedPlayerId_;
    gs_.session.myProfile._id = savedUserId_;
    gs_.userDataChanged.emit();
}

void ReplaySource::start() {
    // A second call would hook the frame update twice and count each frame's time double.
    if (started_) return;
    started_ = true;
    engine::log::info(kTag, "playing a record of " + std::to_string(messages_.size()) + " messages");
    gs_.table.clear();
    runtime_.scheduler.onFrame(scope_, [this] { onFrame(); });
    // A speed or pause set before start() is kept.
    applyClock();
    notify();
}

// waited_ is left alone, so a wait cut by a pause goes on from where it stood.
void ReplaySource::setPaused(bool paused) {
    paused_ = paused;
    applyClock();
    notify();
}

bool ReplaySource::setSpeed(int speed) {
    if (speed != 1 && speed != 2 && speed != 4) {
        engine::log::warn(kTag, "speed " + std::to_string(speed) + " is not 1, 2 or 4; unchanged");
        return false;
    }
    speed_ = speed;
    applyClock();
    notify();
    return true;
}

// Pause wins over speed, and speed_ is kept meanwhile, so playing goes on at the speed chosen
// last.
void ReplaySource::applyClock() { runtime_.clock.setTimeScale(paused_ ? 0.0 : static_cast<double>(speed_)); }

// Game seconds from the message before to this one. A gap of 12000 ms gives 3.0, one of 500 ms
// 0.5, and a negative one, as from a clock set back, 0. The first message waits for nothing.
double ReplaySource::waitBefore(std::size_t index) const {
    if (index == 0 || index >= messages_.size()) return 0;
    const double gap = static_cast<double>(messages_[index]->t - messages_[index - 1]->t) / 1000.0;
    return std::clamp(gap, 0.0, kLongestWait);
}

void ReplaySource::onFrame() {
    if (paused_ || finished()) return;
    waited_ += runtime_.clock.gameDelta();
    bool moved = false;
    // Messages with equal times have a wait of 0 and go out in the same frame.
    while (!finished() && waited_ >= waitBefore(next_)) {
        // Subtracted rather than reset, so a late frame does not slow the replay: 0.6 waited for a
        // gap of 0.5 leaves 0.1 towards the next.
        waited_ -= waitBefore(next_);
        // next_ is raised before post() runs, so position() already counts this message while its
        // handlers work.
        post(next_++);
        moved = true;
    }
    // Game seconds turned into real ones: 1.0 left at 2x asks for a frame in 0.501 s. The extra
    // millisecond keeps the frame from coming just short of the due time.
    if (!finished()) runtime_.scheduler.requestFrameIn((waitBefore(next_) - waited_) / speed_ + 1e-3);
    if (moved) notify();
}

bool ReplaySource::stepForward() {
    if (finished()) return false;
    // The message after this one then waits its full gap. Stepping works while paused too.
    waited_ = 0;
    post(next_++);
    notify();
    return true;
}

bool ReplaySource::stepBack() {
    if (next_ == 0) return false;
    // From position 5, rebuild(4) posts messages 0 to 3 and leaves next_ at 4.
    rebuild(next_ - 1);
    notify();
    return true;
}

// The status passed on is never "error", as the constructor left those lines out.
void ReplaySource::post(std::size_t index) {
    const RecordLine& line = *messages_[index];
    JsonValue envelope = JsonValue::object();
    envelope.set("en", line.ev);
    envelope.set("data", line.data);
    static const std::string kNone;
    gs_.routeTableMessage(Message{line.ev, envelope, envelope["data"], kNone, line.status, true});
}

void ReplaySource::rebuild(std::size_t count) {
    // The model alone, with no screen and no sound: the board jumps, it does not walk.
    TableView* view = gs_.tableView;
    const bool sound = gs_.isSound;
    // Both stay off until the last message is posted and are put back before relaid() runs, as the
    // screen is then laid from the model.
    gs_.tableView = nullptr;
    gs_.isSound = false;
    gs_.table.clear();
    for (std::size_t i = 0; i < count; ++i) post(i);
    gs_.tableView = view;
    gs_.isSound = sound;
    // Set before relaid(), so a callback that asks for the position gets the new one.
    next_ = count;
    waited_ = 0;
    if (relaid) relaid();
}

// Callers come here last, with position, speed and clock already settled.
void ReplaySource::notify() {
    if (changed) changed();
}

}  // namespace replay
