#pragma once
// What the friend screens read from a friend record or a profile, and the
// texts they show and share. Plain functions: no scene, no state.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "net/json_value.h"

namespace social {

enum Status { Offline = 0, Online = 1, AtTable = 2 };

// The record names a table: a non-empty "tbid" text (null, absent or "" is none).
bool atTable(const JsonValue& record);
// The status picture: at a table when it names one, else "isOnline"; a value outside 0-2 shows offline.
Status statusOf(const JsonValue& record);

// A profile's game statistics as the profile shows them.
struct GameStats {
    float sliderValue = 0.5f, sliderMax = 1.0f;
    std::string won = "0", lost = "0", played = "0", percentage = "-";
};
GameStats gameStats(std::int64_t played, std::int64_t won, std::int64_t lost);

// A room code as the join request carries it: a decimal integer, nothing else.
std::optional<std::int32_t> roomCodeNumber(std::string_view code);

// Someone else's words inside our markup: they show as typed, the markup's style stays.
std::string friendRequestText(const std::string& name);
std::string invitationText(const std::string& name);

std::string installShareText(const std::string& storeUrl);
std::string roomCodeShareText(const std::string& storeUrl, const std::string& code);

}  // namespace social

// An invitation from a tapped notification, waiting for the lobby to show it.
// Its fields are its own: the room code of the table the player sits at is
// the table model's, which only "GT" sets.
struct PendingInvitation {
    std::string code, coins, playerId, username;
    // Every field set: the lobby shows it.
    bool complete() const { return !code.empty() && !coins.empty() && !playerId.empty() && !username.empty(); }
    // Shown: the code stays, the rest goes so it does not show again.
    void markShown() { coins.clear(), playerId.clear(), username.clear(); }
};
