#pragma once
// LoginUI: the sign-in screen. Device sign-in and Facebook sign-in both end in
// "userLogin" (its reply is the router's); the screen also holds the
// registration form ("userRegister"), the forgot-password panel, the privacy
// acceptance every sign-in needs, and the automatic sign-in used at start-up
// and after a reconnect. It is never destroyed, only shown and hidden on
// ctx_.gs.screenOpened.
//
// Actions: "login", "login-fb", "privacy", "accept", "show-register",
// "show-forgot", "fb-logout"; the registration panel's "register:<name>" and
// the forgot panel's "forgot:<name>" go to onRegisterButton / onForgotButton.
#include <array>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/layout_node.h"
#include "core/screen_context.h"
#include "engine/tween.h"
#include "net/json_value.h"

namespace engine {
class Button;
class TextInput;
}  // namespace engine
namespace platform {
struct SocialLoginResult;
}  // namespace platform

class LoginUI : public core::LayoutNode {
public:
    static constexpr const char* kScreenName = "LoginUI";
    static constexpr const char* kKeyPrivacy = "Privacy";
    static constexpr const char* kKeyIsFB = "isFB";
    static constexpr const char* kPrivacyToast = "Please accept the privacy policy.";
    static constexpr const char* kFbPictureSprite = "fb/profile";  // where the Facebook picture is registered
    static constexpr int kFbPicturePixels = 256;
    static constexpr double kFadeInSeconds = 0.5;
    static constexpr double kFadeOutSeconds = 0.3;
    static constexpr double kOverlaySeconds = 10;


    explicit LoginUI(ScreenContext& ctx);
    ~LoginUI() override;

    // ---- controls ----
    void onButton(const std::string& action);
    void onSignInButton(const std::string& name);
    void onRegisterButton(const std::string& name);
    void onForgotButton(const std::string& name);
    void togglePrivacyAccepted();
    void clearRegisterMark(int index);
    void clearSignInMark(int index);

    // ---- sign-in ----
    void signInWithFacebook();
    void logOutOfFacebook();
    void signIn(bool isFacebook);
    // Waits for the connection, then signs in the way chosen last; one at a time.
    void autoSignIn();
    // Hides the loading overlay and opens the lobby (the sign-in reply calls it).
    void openLobby();
    // Shows or hides the screen for a screen name (subscribed to ctx_.gs.screenOpened).
    void onScreenOpened(const std::string& screenName);

    void showPanel(std::size_t index);
    // Esc on the registration or forgot-password panel goes back to the sign-in panel.
    bool onBack() override;

    // ---- fields (the game's names) ----
    engine::Node* _UI = nullptr;  // this screen: its opacity is the screen's
    std::vector<engine::Node*> subObjects;
    std::array<engine::TextInput*, 6> registerInputs{};
    std::vector<engine::TextInput*> signInInputs;
    std::array<engine::Node*, 6> registerMarks{};
    std::vector<engine::Node*> signInMarks;
    engine::TextInput* forgotEmailInput = nullptr;
    std::string fbApplicationID;
    std::string fbName;
    std::string fbProfileSprite;                          // sprite name; empty until a Facebook picture arrived
    std::string defaultProfileSprite = "login/avatar";
    engine::Button* acceptToggle = nullptr;
    engine::Node* acceptTickToggle = nullptr;

    // ---- values set with the scene ----
    std::string privacyPolicyUrl;  // opened by "privacy"
    std::string gameVersion;       // sent as "gameVersion"; the build's version unless set

private:
    void loginAction(const std::string& name);
    void registerAction(const std::string& name);
    void forgotAction(const std::string& name);
    bool privacyAccepted() const;
    bool refuseWithoutPrivacy();
    void showTick();
    engine::Task autoLoginFlow();
    engine::Task facebookFlow();
    void onFacebookLogin(const platform::SocialLoginResult& result);
    void markInput(engine::Node* redLine, const char* toast);
    void sendWithOverlay(const std::string& en, const JsonValue& payload);
    void fade(float to, double seconds, engine::Ease ease, std::function<void()> done);

    ScreenContext& ctx_;
    std::string fbAccessToken_;  // a secret: sent with "userLogin" only, never logged
    engine::TweenHandle fade_;
    engine::Scope autoLoginScope_;  // the automatic sign-in waiting for the connection
    engine::Scope facebookScope_;   // the Facebook sign-in under way
};
