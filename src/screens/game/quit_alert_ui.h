#pragma once
// QuitAlertUI: asks before leaving a game, with the sound and vibration
// switches beside. Actions: "sound", "vibrate", "yes", "no".
#include <functional>
#include <string>

#include "core/popup_node.h"
#include "core/screen_context.h"
#include "core/sound_switches.h"

class QuitAlertUI : public core::PopupNode {
public:
    static constexpr double kOverlaySeconds = 10;


    // Leaving from the table's pop-ups: the loading overlay for at most 10 s, then
    // the leave request ("leaveTable" while the local player holds a seat, else "leaveClubRoom").
    static void leaveTable(GS& gs, bool holdsSeat);

    static constexpr const char* kAskText = "Do you really want to leave this game?";
    static constexpr const char* kStakeLostText = "The game is running: your stake stays in the pot and is lost.";

    // `holdsSeat` is asked when the player leaves: whether the local player holds a seat then.
    // `stakeAtRisk`: a game is running, so leaving loses the stake; the question says so.
    static QuitAlertUI* open(ScreenContext& ctx, engine::Node& parent, std::function<bool()> holdsSeat,
                             bool stakeAtRisk = false);

    QuitAlertUI(ScreenContext& ctx, std::function<bool()> holdsSeat, bool stakeAtRisk = false);

    // Plays the click first, then acts on the id; unknown ids do nothing more.
    void onButton(const std::string& id);
    // Destroys the pop-up at once.
    void close() { destroyNow(); }
    // Esc: the same as "no". True when it was open.
    bool closeByKey();

    SoundSwitches switches;

private:

    ScreenContext& ctx_;
    std::function<bool()> holdsSeat_;
};
