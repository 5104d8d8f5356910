#pragma once
// JoinTableUI: the pop-up where the player types a private table's room code
// and asks to join it ("joinPrivateTable" with the code as a JSON integer).
// It stays open with the code after sending it, so that a code the server
// refuses can be corrected; the lobby closes it once the table opens.
// Actions: "join", "close".
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/popup_node.h"
#include "core/screen_context.h"

namespace engine {
class TextInput;
}

class JoinTableUI : public core::PopupNode {
public:

    // Creates the pop-up under `parent` (the lobby) and scales it in.
    static JoinTableUI* open(ScreenContext& ctx, engine::Node& parent);

    // A room code as typed: a whole decimal number within 32 bits, leading zeros allowed ("0042" → 42).
    static std::optional<std::int32_t> parseRoomCode(std::string_view text);

    explicit JoinTableUI(ScreenContext& ctx);

    void onButton(const std::string& str);
    void closePopup() { closeAnimated(); }
    void close() { destroyNow(); }

    engine::TextInput* joinTableField = nullptr;

private:

    ScreenContext& ctx_;
};
