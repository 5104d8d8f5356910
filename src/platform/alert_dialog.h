#pragma once
// A modal message with buttons; the callback gets the index of the button
// chosen. At most one answer per dialog.
#include <functional>
#include <string>
#include <vector>

namespace platform {

using AlertChoice = std::function<void(int button)>;

class AlertDialog {
public:
    virtual ~AlertDialog() = default;
    // With no buttons a single "OK" is shown.
    virtual void show(std::string title, std::string message, std::vector<std::string> buttons,
                      AlertChoice onChoice) = 0;
};

class RecordingAlertDialog : public AlertDialog {
public:
    struct Alert {
        std::string title;
        std::string message;
        std::vector<std::string> buttons;
        AlertChoice onChoice;
        bool answered = false;
    };

    void show(std::string title, std::string message, std::vector<std::string> buttons,
              AlertChoice onChoice) override;

    const std::vector<Alert>& alerts() const { return alerts_; }
    // Presses a button of alert `index`; false when there is no such alert
    // or button, or the alert was already answered.
    bool choose(std::size_t index, int button);

private:
    std::vector<Alert> alerts_;
};

}  // namespace platform
