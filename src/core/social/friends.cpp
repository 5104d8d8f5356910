/*
 * Derives display values from friend records and profile counts, and builds the messages shown or
 * shared. Each function works from its arguments alone, so calls need no order.
 */
#include "core/social/friends.h"

#include <charconv>

#include "engine/rich_text.h"
#include "net/field.h"

namespace social {

bool atTable(const JsonValue& record) {
    const JsonValue& tbid = record["tbid"];
    return tbid.isString() && !tbid.string()->empty();
}

Status statusOf(const JsonValue& record) {
    // A named table outranks "isOnline": a record with "tbid" "t1" and "isOnline" 0 still reads as
    // AtTable.
    if (atTable(record)) return AtTable;
    const auto online = field::integer(record, "isOnline", 0);
    return online >= Offline && online <= AtTable ? static_cast<Status>(online) : Offline;
}

GameStats gameStats(std::int64_t played, std::int64_t won, std::int64_t lost) {
    GameStats out;
    // With no games the struct's defaults stand, and the division below cannot meet a zero.
    if (played <= 0) return out;
    out.sliderMax = static_cast<float>(played);
    out.sliderValue = static_cast<float>(won);
    out.won = std::to_string(won);
    out.lost = std::to_string(lost);  // as sent, not worked out
    out.played = std::to_string(played);
    // Integer division drops the fraction: 2 won of 3 played gives 200 / 3, shown as 66%.
    out.percentage = std::to_string(won * 100 / played) + "%";
    return out;
}

std::optional<std::int32_t> roomCodeNumber(std::string_view code) {
    std::int32_t number = 0;
    const char* end = code.data() + code.size();
    const auto [stop, ec] = std::from_chars(code.data(), end, number);
    // Parsing stops at the first character that does not fit, so "12a" fails on stop and
    // "3000000000" fails on ec as out of range.
    if (code.empty() || ec != std::errc() || stop != end) return std::nullopt;
    return number;
}

std::string friendRequestText(const std::string& name) {
    return "<color=yellow>" + engine::rich::escape(name) + "</color>\n<size=30>sent a friend request!";
}

std::string invitationText(const std::string& name) {
    return "<color=yellow><size=50>" + engine::rich::escape(name) + "</size></color>\n<size=20>invited you to play";
}

std::string installShareText(const std::string& storeUrl) {
    return "I want to play Ludo with you!\nPlease install from Android:\n" + storeUrl +
           "\n.Believe me this is an awesome game!";
}

std::string roomCodeShareText(const std::string& storeUrl, const std::string& code) {
    return "I want to play Ludo with you!\nPlease install from Android:\n" + storeUrl +
           "\nStart game and go to Private Online Multiplayer mode and enter Room code " + code +
           ".Believe me this is an awesome game!";
}

}  // namespace social
