/*
 * Turns the remembered session state into its stored word and back.
 */
#include "core/session.h"

#include <string>

#include "engine/log.h"

const char* gameSessionName(GameSession session) { return session == GameSession::login ? "login" : "none"; }

GameSession parseGameSession(std::string_view text) {
    if (text == "login") return GameSession::login;
    // "none" is an ordinary value; other text, the empty string included, is logged.
    if (text != "none")
        engine::log::warn("gs", "stored session \"" + std::string(text) + "\" is not a session name; reading it as none");
    return GameSession::none;
}
