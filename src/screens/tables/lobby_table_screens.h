#pragma once
// The lobby's way to the table screens: fills ScreenContext::opens with the
// openers of the public-table screen and the private-table pop-up, and with
// the closing of every table screen opened that way (the private pop-up's
// creation and join screens included) once the table shows. The screens are
// held by NodeRef here, so one already gone is simply skipped.
#include "core/screen_context.h"

namespace tables {
void wireLobbyTableScreens(ScreenContext& ctx);
}
