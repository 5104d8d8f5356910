/*
 * Keeps alerts in a list in the order shown and draws nothing; choose() plays the user's part and
 * runs the stored callback before it returns.
 */
#include "platform/alert_dialog.h"

namespace platform {

void RecordingAlertDialog::show(std::string title, std::string message, std::vector<std::string> buttons,
                                AlertChoice onChoice) {
    if (buttons.empty()) buttons.emplace_back("OK");
    alerts_.push_back({std::move(title), std::move(message), std::move(buttons), std::move(onChoice), false});
}

bool RecordingAlertDialog::choose(std::size_t index, int button) {
    if (index >= alerts_.size()) return false;
    Alert& alert = alerts_[index];
    if (alert.answered || button < 0 || static_cast<std::size_t>(button) >= alert.buttons.size()) return false;
    // Set before the callback runs, so a nested choose() on the same alert returns false.
    alert.answered = true;
    // Moved out first: the callback may show another alert and grow the vector.
    AlertChoice onChoice = std::move(alert.onChoice);
    if (onChoice) onChoice(button);
    return true;
}

}  // namespace platform
