/*
 * Takes a typed room code, checks it and sends it as a join request. A press of "join" passes
 * through the empty check and parseRoomCode, each with its own toast, before the loading overlay
 * goes up and the request leaves. The overlay doubles as the lock: while it shows, further "join"
 * presses are dropped, yet the pop-up can still be closed.
 */
#include "screens/tables/join_table_ui.h"

#include <charconv>

#include "core/gs.h"
#include "engine/log.h"
#include "engine/widgets.h"
#include "screens/tables/table_choice.h"

namespace {
constexpr std::string_view kTag = "tables";
}

JoinTableUI* JoinTableUI::open(ScreenContext& ctx, engine::Node& parent) {
    return static_cast<JoinTableUI*>(parent.addChild(std::make_unique<JoinTableUI>(ctx)));
}

std::optional<std::int32_t> JoinTableUI::parseRoomCode(std::string_view text) {
    const char* begin = text.data();
    const char* end = text.data() + text.size();
    std::int32_t code = 0;
    const auto [stop, ec] = std::from_chars(begin, end, code);
    // Both tests are needed: ec catches text with no leading number and values beyond 32 bits,
    // such as "4294967296", while stop catches trailing characters, as in "12a". A leading space
    // or plus sign is refused, but "-5" parses as -5.
    if (ec != std::errc() || stop != end) return std::nullopt;
    return code;
}

JoinTableUI::JoinTableUI(ScreenContext& ctx) : PopupNode("JoinTableUI", ctx.runtime), ctx_(ctx) {
    joinTableField = require<engine::TextInput>("Obj/joinTableField");
    setClickHandler([this](const std::string& action) { onButton(action); });
}

void JoinTableUI::onButton(const std::string& str) {
    if (closing() || isDestroyed()) return;
    // A code is under way until a message takes the overlay away: one request at a time.
    if (str == "join" && ctx_.gs.isLoading()) return;
    ctx_.gs.playSound(GS::kClipClick);
    // Whatever isn't "join" counts as closing, not just "close".
    if (str != "join") return closePopup();
    const std::string text = joinTableField ? joinTableField->text() : std::string();
    if (text.empty()) {
        ctx_.gs.showToast("Please enter code!");
        return;
    }
    const auto code = parseRoomCode(text);
    if (!code) {
        engine::log::info(kTag, "a room code that is not a whole 32-bit number was refused");
        ctx_.gs.showToast("Please enter a valid code!");
        return;
    }
    // Raised before the request, since isLoading() is what holds back a second "join".
    ctx_.gs.showLoading(tables::kOverlaySeconds);
    JsonValue data = JsonValue::object();
    data.set("privateTableCode", *code);
    ctx_.gs.request("joinPrivateTable", data);
    // The pop-up stays with the code: a refused one can be corrected. The table opening closes it.
}
