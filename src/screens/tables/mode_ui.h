#pragma once
// ModeUI: the game-mode pop-up of the creation screen. Given a table choice,
// choosing a mode sends "createPrivateTable" and closes the pop-up. The
// creation screen chooses the one mode there is as soon as it opens it.
// Actions: "mode4" (classic), "close".
#include <optional>
#include <string>

#include "core/popup_node.h"
#include "core/screen_context.h"
#include "screens/tables/table_choice.h"

class ModeUI : public core::PopupNode {
public:
    static constexpr double kCloseSeconds = 0.2;

    // Creates the pop-up under `parent` (the creation screen) and scales it in.
    static ModeUI* open(ScreenContext& ctx, engine::Node& parent);

    explicit ModeUI(ScreenContext& ctx);

    // Hands over the table choice the request is made of.
    void setChoice(const LudoTableChoose& ludoTable) { choice = ludoTable; }
    // With a table choice: the loading overlay and the create request for mode `type`. Closes in every case.
    void onModeTypeChoose(int type);
    void onClose();
    void close() { destroyNow(); }

    std::optional<LudoTableChoose> choice;

private:
    void onAction(const std::string& action);

    ScreenContext& ctx_;
};
