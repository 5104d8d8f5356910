#pragma once
// The sound and vibration switches that several pop-ups carry: the "on" marks
// under Obj/switches/{sound,vibrate}/ and the presses that flip GS's switches.
#include <string>

#include "engine/node.h"

class GS;

class SoundSwitches {
public:
    // Finds the marks under `root` and shows the current switches.
    SoundSwitches(engine::Node& root, GS& gs);

    // Flips the switch an action names ("sound", "vibrate") and shows it;
    // false for any other action.
    bool onClick(const std::string& action);
    void showMarks();

    engine::Node* soundOnObj = nullptr;
    engine::Node* vibrateOnObj = nullptr;

private:
    GS& gs_;
};
