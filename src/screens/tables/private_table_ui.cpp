/*
 * Leads from one pop-up to the creation or the join screen. A press opens the chosen screen,
 * reports it through onOpened and then closes this pop-up; an action with no screen of its own
 * just closes it.
 */
#include "screens/tables/private_table_ui.h"

#include "core/gs.h"
#include "screens/tables/join_table_ui.h"
#include "screens/tables/ludo_selection.h"

PrivateTableUI* PrivateTableUI::open(ScreenContext& ctx, engine::Node& parent) {
    return static_cast<PrivateTableUI*>(parent.addChild(std::make_unique<PrivateTableUI>(ctx)));
}

PrivateTableUI::PrivateTableUI(ScreenContext& ctx) : PopupNode("PrivateTableUI", ctx.runtime), ctx_(ctx) {
    setClickHandler([this](const std::string& action) { onButton(action); });
}

// The new screen becomes a sibling, not a child, because a child would be destroyed with this
// pop-up. Without a parent it goes to the general screen layer.
engine::Node& PrivateTableUI::screenParent() { return parent() ? *parent() : ctx_.screens; }

void PrivateTableUI::onButton(const std::string& str) {
    if (closing() || isDestroyed()) return;  // one press leads somewhere, once
    ctx_.gs.playSound(GS::kClipClick);
    engine::Node* opened = nullptr;
    if (str == "create") opened = LudoSelection::open(ctx_, screenParent());
    else if (str == "join") opened = JoinTableUI::open(ctx_, screenParent());
    // Reported before closing starts, while this pop-up and its callback still exist.
    if (opened && onOpened) onOpened(opened);
    closePopup();
}
