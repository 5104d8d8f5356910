#pragma once
// SettingUI: the settings pop-up opened from the lobby's "setting" button (and
// later from the table's menu). Sound and vibration switches that act on GS at
// once, sign-out, KYC details, password change and the privacy page.
// Actions: "sound", "vibrate", "logout", "kyc", "changepassword", "privacy", "close".
// The volume is a dropdown of levels (GS::soundVolume); its label and cells
// send "volume" and "dropdownItem", which only click.
#include <array>
#include <string>

#include "core/popup_node.h"
#include "core/screen_context.h"
#include "core/sound_switches.h"

namespace engine {
class DropdownController;
}

class SettingUI : public core::PopupNode {
public:
    static constexpr double kOverlaySeconds = 10;
    // The volume levels offered, in percent, in the dropdown's order.
    static constexpr std::array<int, 4> kVolumeLevels{100, 75, 50, 25};


    // Creates the pop-up under `parent` and scales it in.
    static SettingUI* open(ScreenContext& ctx, engine::Node& parent);

    explicit SettingUI(ScreenContext& ctx);

    // Plays the click first, then acts on the id; unknown ids do nothing more.
    void onButton(const std::string& id);
    // Destroys the pop-up at once.
    void close() { destroyNow(); }

    SoundSwitches switches;
    engine::DropdownController* volumeDropdown = nullptr;

private:
    void fillVolumeDropdown();

    // Where pop-ups opened from here go: beside this one.
    engine::Node& popupParent();

    ScreenContext& ctx_;
};
