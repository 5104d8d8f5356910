/*
 * Gates the main scene behind consent. A non-zero stored setting loads it straight away; otherwise
 * the dialog's answer leads to loadMainScene_, to onDeclined, or to a log line when no refusal
 * handler is set.
 */
#include "screens/login/permission_request_handler.h"

#include "engine/log.h"

PermissionRequestHandler::PermissionRequestHandler(engine::Settings& settings, platform::ConsentDialog& consent,
                                                   std::function<void()> loadMainScene)
    : settings_(settings), consent_(consent), loadMainScene_(std::move(loadMainScene)) {}

PermissionRequestHandler::~PermissionRequestHandler() = default;

void PermissionRequestHandler::start() {
    if (started_) return;
    started_ = true;
    // A setting that was never stored reads as 0, so a first start asks.
    if (settings_.getInt(kKeyPrivacyPolicy, 0) != 0) {
        if (loadMainScene_) loadMainScene_();
        return;
    }
    // alive_ holds the strong reference, so this weak copy expires with the object and lets a late
    // answer return before it touches a member.
    std::weak_ptr<bool> alive = alive_;
    consent_.show([this, alive](platform::ConsentAnswer answer) {
        if (alive.expired()) return;  // the scene went before the answer came
        if (answer == platform::ConsentAnswer::Agreed) {
            if (loadMainScene_) loadMainScene_();
        } else if (onDeclined) {
            onDeclined();
        } else {
            engine::log::info("consent", "consent was declined; the game does not start");
        }
    });
}
