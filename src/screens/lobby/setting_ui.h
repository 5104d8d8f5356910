#pragma once
// SettingUI: the settings pop-up opened from the lobby's "setting" button (and
// later from the table's menu). Sound and vibration switches that act on GS at
// once, sign-out, KYC details, password change and the privacy page.
// Actions: "sound", "vibrate", "logout", "kyc", "changepassword", "privacy", "close".
#include <string>

#include "core/layout_node.h"
#include "core/screen_context.h"

class SettingUI : public core::LayoutNode {
public:
    static constexpr double kAnimationSeconds = 0.3;
    static constexpr double kOverlaySeconds = 10;

    static SettingUI* Inst;  // the live pop-up; null once it starts closing

    // Creates the pop-up under `parent` and scales it in.
    static SettingUI* Open(ScreenContext& ctx, engine::Node& parent);

    explicit SettingUI(ScreenContext& ctx);
    ~SettingUI() override;

    // Plays the click first, then acts on the id; unknown ids do nothing more.
    void onUIClick(const std::string& id);
    // Destroys the pop-up at once.
    void CloseUI();
    bool closing() const { return closing_; }

    engine::Node* Obj = nullptr;           // the panel, scaled in and out
    engine::Node* soundOnObj = nullptr;    // the sound switch's "on" mark
    engine::Node* vibrateOnObj = nullptr;  // the vibration switch's "on" mark

private:
    void showMarks();
    // Scales the panel out, then CloseUI().
    void closeAnimated();
    // Where pop-ups opened from here go: the lobby while it shows, else beside this one.
    engine::Node& popupParent();

    ScreenContext& ctx_;
    bool closing_ = false;
};
