#pragma once
// The game's own modal message for a long text (the consent question before
// the game): the game's panel and buttons from the layout "WelcomeUI", scaled
// in like every pop-up, where the plain alert dialog would be too small.
#include <functional>

#include "engine/node.h"
#include "engine/runtime.h"
#include "platform/alert_dialog.h"

class WelcomeAlert : public platform::AlertDialog {
public:
    static constexpr double kAnimationSeconds = 0.3;

    // `layer` must outlive this object; each alert is appended on top of it.
    WelcomeAlert(engine::Node& layer, engine::Runtime& runtime) : layer_(layer), runtime_(runtime) {}
    // Buttons sit in one row; the callback runs once, as the alert starts closing.
    void show(std::string title, std::string message, std::vector<std::string> buttons,
              platform::AlertChoice onChoice) override;

    // The click of a button; none before the game's sounds are loaded.
    std::function<void()> playClick;

private:
    engine::Node& layer_;
    engine::Runtime& runtime_;
};
