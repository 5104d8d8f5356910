/*
 * Flips the sound or vibration setting in GS on a press, then redraws both marks from GS, so the
 * marks follow the settings.
 */
#include "core/sound_switches.h"

#include "core/gs.h"

SoundSwitches::SoundSwitches(engine::Node& root, GS& gs)
    : soundOnObj(root.find("Obj/switches/sound/on")), vibrateOnObj(root.find("Obj/switches/vibrate/on")), gs_(gs) {
    showMarks();
}

bool SoundSwitches::onClick(const std::string& action) {
    if (action == "sound") gs_.setSound(!gs_.isSound);
    else if (action == "vibrate") gs_.setVibrate(!gs_.isVibrate);
    else return false;
    showMarks();
    return true;
}

void SoundSwitches::showMarks() {
    // A pop-up may lack either mark; a missing one is skipped.
    if (soundOnObj) soundOnObj->setActive(gs_.isSound);
    if (vibrateOnObj) vibrateOnObj->setActive(gs_.isVibrate);
}
