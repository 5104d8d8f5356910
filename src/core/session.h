#pragma once
// The session: the signed-in player's record and balances, and whether a
// sign-in is remembered for the next start ("session" in the settings).
#include <string_view>

#include "core/records.h"

enum class GameSession { none = 0, login = 1 };

const char* gameSessionName(GameSession session);
// Exactly "none" or "login"; anything else reads as none.
GameSession parseGameSession(std::string_view text);

struct Session {
    GameSession state = GameSession::none;
    // Balances change only through UserDetail::takeBalances.
    UserDetail myProfile;
};
