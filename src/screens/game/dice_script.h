#pragma once
// DiceScript: the table's single dice. It asks for a roll, spins its frames
// while the server decides, and shows the value the table model holds; a roll
// is always seen whole before its face. Which tokens the value offers is the
// model's to say.
#include <optional>

#include "engine/scheduler.h"
#include "engine/task.h"

namespace engine {
class Button;
class Image;
}  // namespace engine

class TableScreen;

class DiceScript {
public:
    static constexpr int kRollFrames = 5;
    static constexpr double kChangeRate = 0.08;
    // A roll is seen whole: the face waits until every roll frame has shown once.
    static constexpr double kMinRollSeconds = kRollFrames * kChangeRate;

    DiceScript(TableScreen& table, engine::Button& button);

    engine::Button& button;
    engine::Image* diceImg = nullptr;
    int steps = -1;  // the value on the face; -1 while rolling or idle
    double changeRate = kChangeRate;
    int rollFrame = -1;  // the roll frame shown, -1 when a face is shown

    // The local player taps the dice: "RC", when the turn takes a roll.
    void onDiceTapped();
    // "AD": the roll starts, for any seat.
    void rollStarted();
    // "RD": the model's value shows once the roll was seen whole; `autoPlay` offers nothing.
    void rollValue(bool autoPlay);
    // A move follows: a value still waiting for its frames shows now, offering nothing.
    void showNow();
    // A new turn: the roll stops; the last value stays on the face (or the idle face).
    void resetDice();
    // A new table or game: the idle face, no value of the last one.
    void resetFace();
    void stopRolling();
    bool rolling() const { return rolling_.running(); }

private:
    engine::Task rollFrames();
    void showFace(int entry);  // 0-5 the faces, 6 idle
    struct Pending {
        int value;
        bool autoPlay;
    };
    void showValue(int value, bool autoPlay);
    TableScreen& table_;
    engine::TaskHandle rolling_;
    double rolledFor_ = 0;          // real seconds the running roll has shown
    std::optional<Pending> pending_;  // a value waits for the frames
};
