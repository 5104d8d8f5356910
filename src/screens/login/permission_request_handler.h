#pragma once
// PermissionRequestHandler: the first scene. It loads the main scene at once
// when the stored "PrivacyPolicy" says so (this system never writes it), and
// otherwise after the platform's consent dialog was agreed to.
#include <functional>
#include <memory>

#include "engine/settings.h"
#include "platform/consent.h"

class PermissionRequestHandler {
public:
    static constexpr const char* kKeyPrivacyPolicy = "PrivacyPolicy";

    PermissionRequestHandler(engine::Settings& settings, platform::ConsentDialog& consent,
                             std::function<void()> loadMainScene);
    ~PermissionRequestHandler();
    PermissionRequestHandler(const PermissionRequestHandler&) = delete;
    PermissionRequestHandler& operator=(const PermissionRequestHandler&) = delete;

    // Runs once; a second call while the dialog is open asks nothing more.
    void start();

    // What a refusal does (the app quits); a log line when unset.
    std::function<void()> onDeclined;

private:
    engine::Settings& settings_;
    platform::ConsentDialog& consent_;
    std::function<void()> loadMainScene_;
    bool started_ = false;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};
