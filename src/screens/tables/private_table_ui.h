#pragma once
// PrivateTableUI: the pop-up the lobby's "private" button opens, with the two
// ways to a private table: "create" (the creation screen LudoSelection) and
// "join" (the room-code pop-up JoinTableUI). Any press closes it.
// Actions: "create", "join", "close".
#include <functional>
#include <string>

#include "core/popup_node.h"
#include "core/screen_context.h"

class PrivateTableUI : public core::PopupNode {
public:

    // Creates the pop-up under `parent` (the lobby) and scales it in.
    static PrivateTableUI* open(ScreenContext& ctx, engine::Node& parent);

    explicit PrivateTableUI(ScreenContext& ctx);

    void onButton(const std::string& str);
    void closePopup() { closeAnimated(); }
    void close() { destroyNow(); }

    // Each screen opened from here ("create", "join"), for whoever tracks the lobby's table screens.
    std::function<void(engine::Node*)> onOpened;

private:
    // Where the screens opened from here go: beside this pop-up, in the lobby.
    engine::Node& screenParent();

    ScreenContext& ctx_;
};
