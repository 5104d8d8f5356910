#pragma once
// LudoOptionsUI: the table's in-game menu. It lives with the table screen and
// is only scaled open and shut; the table's "menu" button toggles it.
// Actions: "tablesetting" (the settings pop-up over the menu), "share"
// (whatever the table lends it, else nothing: the room code has its own
// button), "close", "leave".
#include <functional>
#include <string>
#include <vector>

#include "core/layout_node.h"
#include "core/popup_node.h"
#include "core/screen_context.h"
#include "engine/math.h"
#include "engine/tween.h"

class LudoOptionsUI : public core::LayoutNode {
public:
    static constexpr double kOpenSeconds = 0.3;
    static constexpr double kCloseSeconds = 0.2;
    static constexpr engine::Vec2 kPanelSize{230, 210};


    // Made once with the table screen, shut. `holdsSeat` is asked when the
    // player leaves: whether the local player holds a seat then.
    static LudoOptionsUI* open(ScreenContext& ctx, engine::Node& parent, std::function<bool()> holdsSeat);

    LudoOptionsUI(ScreenContext& ctx, std::function<bool()> holdsSeat);

    void onButton(const std::string& id);
    // Opens (true) or shuts (false) the menu.
    void setMenuOpen(bool isEnable);
    // The table's "menu" button: opens a shut menu, shuts an open one.
    void toggleMenu();
    // Esc: closes the settings opened from the menu, else shuts the menu. True when something closed.
    bool closeByKey();
    bool isOpen() const { return open_; }
    // What "share" does; nothing until the table screen sets it.
    std::function<void()> onShare;
    // Hangs the panel's notch from the bottom middle of the table's menu button.
    void placeUnder(const engine::Node& menuButton);

    engine::Node* menuPanel = nullptr;
    std::vector<engine::Node*> optionsList;

private:
    ScreenContext& ctx_;
    engine::NodeRef<core::PopupNode> settings_;  // the settings pop-up opened from here
    std::function<bool()> holdsSeat_;
    bool open_ = false;
    engine::TweenHandle scaling_;
};
