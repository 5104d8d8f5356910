#pragma once
// The openers the composition root gives the screens (Game::wireOpeners), for fixtures
// that build the screens without a Game.
#include "core/screen_context.h"
#include "screens/lobby/setting_ui.h"
#include "screens/login/change_password_ui.h"
#include "screens/tables/lobby_table_screens.h"

inline void wireOpeners(ScreenContext& ctx) {
    ctx.opens.settings = [&ctx](engine::Node& parent) -> core::PopupNode* { return SettingUI::open(ctx, parent); };
    ctx.opens.changePassword = [&ctx](engine::Node& parent) { ChangePasswordUI::open(ctx, parent); };
    tables::wireLobbyTableScreens(ctx);
}
