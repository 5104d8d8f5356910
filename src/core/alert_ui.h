#pragma once
// The alert pop-up: a message and one button. It scales in when shown and
// scales out, then destroys itself, when its button is pressed. Several may be
// open at once, each above the previous one.
#include <functional>
#include <string>

#include "core/loading_overlay.h"
#include "core/popup_node.h"
#include "engine/runtime.h"

namespace engine {
class Label;
}
namespace platform {
class Browser;
}

class AlertUI : public core::PopupNode {
public:
    static constexpr const char* kUpdateText = "Please download the new update.";

    // Told of every alert shown (the control channel reports them).
    static std::function<void(const std::string& text, const std::string& url)> onShown;

    // Creates an alert under `parent` and shows it with the message (GS::showAlertIn also wires it).
    static AlertUI* Show(engine::Node& parent, engine::Runtime& runtime, platform::Browser& browser,
                         const std::string& message, const std::string& url = {});

    AlertUI(engine::Runtime& runtime, platform::Browser& browser);

    void showSearching(const std::string& message, const std::string& url);
    void onButton(const std::string& name);
    // Esc closes the alert as its button does, without following an update address.
    bool onBack() override;

    engine::Label* msg = nullptr;
    std::string apkUrl;
    // What GS gives the alert it shows (GS::showAlertIn): the click sound, and the overlay
    // that covers the screen once the update address is opened. Either may be absent.
    std::function<void()> playClick;
    std::function<void(double seconds, const std::string& text)> showLoading;

private:
    void onClosing() override;

    platform::Browser& browser_;
};
