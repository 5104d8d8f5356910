#pragma once
// Alert drawn on the scene: a dimmed full-screen blocker with a panel that
// holds the title, the message and a row of buttons. Pressing a button
// removes the alert, then calls back with the button's index.
#include "engine/node.h"
#include "platform/alert_dialog.h"

namespace platform {

class SceneAlertDialog : public AlertDialog {
public:
    static constexpr const char* kNodeName = "alert";

    // `layer` is a full-screen node drawn above the screens; it must outlive
    // this object. Alerts stack, the newest on top.
    explicit SceneAlertDialog(engine::Node& layer) : layer_(layer) {}
    void show(std::string title, std::string message, std::vector<std::string> buttons,
              AlertChoice onChoice) override;

private:
    engine::Node& layer_;
};

}  // namespace platform
