#pragma once
// ChangePasswordUI: the pop-up in which the user types the current password
// and the new one twice. It checks the three inputs, sends "changePassword"
// and closes; the server checks the current password (an error reply comes
// back as an alert). Actions: "submit", "close".
#include <array>
#include <string>

#include "core/popup_node.h"
#include "core/screen_context.h"

namespace engine {
class TextInput;
}

class ChangePasswordUI : public core::PopupNode {
public:
    static constexpr double kOverlaySeconds = 10;


    // Creates the pop-up under `parent` and scales it in.
    static ChangePasswordUI* open(ScreenContext& ctx, engine::Node& parent);

    explicit ChangePasswordUI(ScreenContext& ctx);

    void onButton(const std::string& name);
    void clearMark(int index);
    // Scales out, then destroys the pop-up.
    void close() { closeAnimated(); }

    std::array<engine::TextInput*, 3> passwordInputs{};
    std::array<engine::Node*, 3> passwordMarks{};
    engine::Node* _UI = nullptr;  // this pop-up

private:
    void mark(int index, const char* toast);

    ScreenContext& ctx_;
};
