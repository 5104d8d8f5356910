/*
 * Installs three callbacks that share one list of node references. The captured shared_ptr keeps
 * that list alive after this function returns, so the closer reaches what both openers added. ctx
 * is captured by reference and must outlive the callbacks.
 */
#include "screens/tables/lobby_table_screens.h"

#include <memory>
#include <vector>

#include "engine/node.h"
#include "screens/tables/online_table_selection.h"
#include "screens/tables/private_table_ui.h"

namespace tables {

void wireLobbyTableScreens(ScreenContext& ctx) {
    auto opened = std::make_shared<std::vector<engine::NodeRef<engine::Node>>>();
    auto keep = [opened](engine::Node* screen) {
        // Drops references to screens already gone, so the list doesn't grow with each opening.
        std::erase_if(*opened, [](const auto& ref) { return !ref; });
        if (screen) opened->emplace_back(screen);
    };
    ctx.opens.onlineTables = [&ctx, keep](engine::Node& parent) { keep(OnlineTableSelection::open(ctx, parent)); };
    ctx.opens.privateTables = [&ctx, keep](engine::Node& parent) {
        PrivateTableUI* popup = PrivateTableUI::open(ctx, parent);
        // Set before the player can press anything, so the screens opened from the pop-up join the
        // same list.
        popup->onOpened = keep;
        keep(popup);
    };
    ctx.opens.closeTableScreens = [opened] {
        for (auto& screen : *opened)
            if (screen && !screen->isDestroyed()) screen->destroy();
        opened->clear();
    };
}

}  // namespace tables
