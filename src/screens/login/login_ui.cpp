/*
 * Runs the sign-in screen with its three panels and turns button actions into a device sign-in, a
 * Facebook sign-in or a registration request. Actions are split by a "register:" or "forgot:"
 * prefix; those without a prefix belong to the sign-in panel. Both sign-ins need the privacy
 * setting first and end in signIn(), the Facebook one after a chain of login, name and picture
 * replies. The constructor plugs the automatic sign-in and the opening of the lobby into the
 * shared links, and the destructor takes them out. Scale 0 marks the screen as hidden.
 */
#include "screens/login/login_ui.h"

#include "core/gs.h"
#include "engine/assets.h"
#include "engine/log.h"
#include "engine/node_tween.h"
#include "engine/snapshot.h"
#include "engine/widgets.h"
#include "platform/app_info.h"
#include "platform/browser.h"
#include "platform/device_id.h"
#include "platform/social_login.h"
#include "screens/login/email_pattern.h"

namespace {

constexpr const char* kTag = "login";

// Input names of the registration panel, in the order of registerInputs.
constexpr std::array<const char*, 6> kRegisterFields{"userName", "firstName", "lastName", "email", "mobile", "password"};

// Counts the bytes that do not continue a UTF-8 character (binary 10xxxxxx), so the two-byte "é"
// (C3 A9) counts once.
std::size_t codePoints(std::string_view text) {
    std::size_t n = 0;
    for (char c : text) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    return n;
}

void showOverlay(GS& gs) { gs.showLoading(LoginUI::kOverlaySeconds); }

void hideOverlay(GS& gs) { gs.hideLoading(); }

}  // namespace

LoginUI::LoginUI(ScreenContext& ctx) : LayoutNode(kScreenName), ctx_(ctx) {
    _UI = this;
    gameVersion = platform::BuildAppInfo().version();

    // The order gives the numbers showPanel takes: 0 sign-in, 1 registration, 2 forgotten
    // password.
    for (const char* panel : {"panels/panel0", "panels/panel1", "panels/panel2"})
        if (auto* node = require(panel)) subObjects.push_back(node);
    // The index is captured by value and fits inputs and marks alike, so typing in a field hides
    // that field's own red line.
    for (std::size_t i = 0; i < kRegisterFields.size(); ++i) {
        const std::string path = std::string("panels/panel1/card/fields/") + kRegisterFields[i];
        registerInputs[i] = require<engine::TextInput>(path);
        registerMarks[i] = require(path + "/redLine");
        if (registerInputs[i])
            registerInputs[i]->setOnValueChanged([this, i](const std::string&) { clearRegisterMark(static_cast<int>(i)); });
    }
    // The sign-in panel may carry inputs of its own ("input0", "input1", ... each with a "redLine").
    if (auto* fields = find("panels/panel0/card/fields")) {
        // Stops at the first number missing from the layout: with input0, input1 and input3 only
        // the first two are found.
        for (std::size_t i = 0;; ++i) {
            auto* input = fields->find<engine::TextInput>("input" + std::to_string(i));
            if (!input) break;
            signInInputs.push_back(input);
            signInMarks.push_back(input->find("redLine"));
            input->setOnValueChanged([this, i](const std::string&) { clearSignInMark(static_cast<int>(i)); });
        }
    }
    forgotEmailInput = require<engine::TextInput>("panels/panel2/email");
    acceptToggle = require<engine::Button>("panels/panel0/card/privacyRow/acceptToggle");
    acceptTickToggle = require("panels/panel0/card/privacyRow/acceptToggle/tick");
    for (auto* line : registerMarks)
        if (line) line->setActive(false);
    for (auto* line : signInMarks)
        if (line) line->setActive(false);
    showTick();

    setClickHandler([this](const std::string& action) { onButton(action); });

    // Hidden until the screen is opened by name.
    setLocalScale(0.0f);
    setAlpha(0.0f);

    if (auto* social = ctx_.socialLogin) {
        if (social->isInitialized()) {
            social->activateApp();
        } else {
            // The reply may come after the screen is gone, so the first callback goes through a
            // NodeRef and checks it. The second touches nothing but the clock and holds the
            // runtime directly.
            engine::NodeRef<LoginUI> self = this;
            engine::Runtime* runtime = &ctx_.runtime;
            social->init(
                [self, social](bool initialized) {
                    if (!self) return;
                    if (initialized) social->activateApp();
                    else engine::log::error(kTag, "Failed to Initialize the Facebook SDK");
                },
                // While the login's own screens cover the game, the game stands still.
                [runtime](bool shown) { runtime->clock.setTimeScale(shown ? 1.0 : 0.0); });
        }
    }

    ctx_.gs.screenOpened.subscribe(this, [this](const std::string& name) { onScreenOpened(name); });
    // Other code reaches this screen through these two links. They hold a bare this, so the
    // destructor has to clear them.
    ctx_.gs.links.loadDashboard = [this] { openLobby(); };
    ctx_.gs.links.autoLogin = [this] { autoSignIn(); };
}

LoginUI::~LoginUI() {
    // The game never destroys this screen; when a test or the shutdown does, nothing may call it afterwards.
    ctx_.gs.screenOpened.unsubscribeAll(this);
    ctx_.gs.links.loadDashboard = nullptr;
    ctx_.gs.links.autoLogin = nullptr;
}

// ---- showing and hiding ----

void LoginUI::fade(float to, double seconds, engine::Ease ease, std::function<void()> done) {
    // A new fade takes over from wherever the last one got to; its end step is dropped.
    ctx_.runtime.tweens.cancel(fade_);
    fade_ = engine::tweenAlpha(ctx_.runtime.tweens, *this, to, seconds, ease, std::move(done));
}

void LoginUI::onScreenOpened(const std::string& screenName) {
    if (screenName == kScreenName) {
        // Each opening starts at the sign-in panel, whichever panel was left showing.
        showPanel(0);
        setLocalScale(1.0f);
        ctx_.gs.currentGameState = UIState::Login;
        showTick();
        // What this build keeps and sends was asked before the game started (the consent scene);
        // the screen asks nothing more.
        fade(1.0f, kFadeInSeconds, engine::Ease::InExpo, {});
        return;
    }
    if (localScale().x <= 0.0f && localScale().y <= 0.0f) return;
    // The scale drops to 0 only after the fade. Reopening during it cancels this step through
    // fade(); otherwise it would shrink the screen just shown.
    fade(0.0f, kFadeOutSeconds, engine::Ease::OutExpo, [this] { setLocalScale(0.0f); });
}

bool LoginUI::onBack() {
    // The first close button that accepts the click uses up the back press; if neither does, false
    // leaves it to the caller.
    for (const char* action : {"register:close", "forgot:close"})
        if (engine::Node* close = engine::findByAction(*this, action); close && close->performClick()) return true;
    return false;
}

void LoginUI::showPanel(std::size_t index) {
    for (std::size_t i = 0; i < subObjects.size(); ++i) subObjects[i]->setActive(i == index);
}

// ---- privacy ----

bool LoginUI::privacyAccepted() const { return ctx_.gs.services().settings.getInt(kKeyPrivacy, 0) != 0; }

void LoginUI::showTick() {
    if (acceptTickToggle) acceptTickToggle->setActive(ctx_.gs.services().settings.getInt(kKeyPrivacy, 0) == 1);
}

void LoginUI::togglePrivacyAccepted() {
    auto& settings = ctx_.gs.services().settings;
    settings.setInt(kKeyPrivacy, settings.getInt(kKeyPrivacy, 0) == 1 ? 0 : 1);
    showTick();
}

// Returns true when the sign-in must stop, having already told the player and asked for this
// screen; the caller then only has to return.
bool LoginUI::refuseWithoutPrivacy() {
    if (privacyAccepted()) return false;
    ctx_.gs.showToast(kPrivacyToast);
    // At start-up the loading overlay is still up, and no reply will come to take it away.
    hideOverlay(ctx_.gs);
    ctx_.gs.openScreen(kScreenName);
    return true;
}

// ---- clicks ----

void LoginUI::onButton(const std::string& action) {
    ctx_.gs.playSound(GS::kClipClick);
    // "register:close" gives the group "register" and the name "close"; "login" has no colon, so
    // the group stays empty and the whole action is the name.
    const auto colon = action.find(':');
    const std::string group = colon == std::string::npos ? std::string() : action.substr(0, colon);
    const std::string name = colon == std::string::npos ? action : action.substr(colon + 1);
    if (group == "register") registerAction(name);
    else if (group == "forgot") forgotAction(name);
    else if (!group.empty()) engine::log::warn(kTag, "no panel \"" + group + "\" for the action \"" + action + "\"");
    else if (action == "accept") togglePrivacyAccepted();
    else if (action == "show-register") showPanel(1);
    else if (action == "show-forgot") showPanel(2);
    else if (action == "fb-logout") logOutOfFacebook();
    else loginAction(action);
}

// This and the two methods below each serve one panel and take names without a prefix. They play
// the sound because the shared action methods play none, which keeps it to one per click.
void LoginUI::onSignInButton(const std::string& name) {
    ctx_.gs.playSound(GS::kClipClick);
    loginAction(name);
}

void LoginUI::onRegisterButton(const std::string& name) {
    ctx_.gs.playSound(GS::kClipClick);
    registerAction(name);
}

void LoginUI::onForgotButton(const std::string& name) {
    ctx_.gs.playSound(GS::kClipClick);
    forgotAction(name);
}

void LoginUI::loginAction(const std::string& name) {
    auto& settings = ctx_.gs.services().settings;
    if (name == "login") {
        // Stored before the attempt and kept whatever its outcome; autoLoginFlow reads it to
        // choose the same kind of sign-in next time.
        settings.setInt(kKeyIsFB, 0);
        signIn(false);
    } else if (name == "login-fb") {
        settings.setInt(kKeyIsFB, 1);
        signInWithFacebook();
    } else if (name == "privacy") {
        ctx_.browser.open(privacyPolicyUrl);
    }
}

void LoginUI::markInput(engine::Node* redLine, const char* toast) {
    if (redLine) redLine->setActive(true);
    ctx_.gs.showToast(toast);
}

void LoginUI::registerAction(const std::string& name) {
    if (name == "login" || name == "close" || name == "privacy") {
        showPanel(0);
        return;
    }
    if (name != "register") return;
    std::array<std::string, 6> text;
    // An input missing from the layout leaves its text empty and so fails the check for an empty
    // field.
    for (std::size_t i = 0; i < text.size(); ++i)
        if (registerInputs[i]) text[i] = registerInputs[i]->text();
    // The names bind by position and must keep the order of kRegisterFields, as must the mark
    // numbers below.
    const auto& [userName, firstName, lastName, email, mobile, password] = text;
    if (userName.empty()) return markInput(registerMarks[0], "Please enter username!");
    if (firstName.empty()) return markInput(registerMarks[1], "Please enter firstname!");
    if (lastName.empty()) return markInput(registerMarks[2], "Please enter lastname!");
    if (email.empty()) return markInput(registerMarks[3], "Please enter email!");
    if (!TestEmail::isEmail(email)) return markInput(registerMarks[3], "Please enter valid email!");
    if (mobile.empty()) return markInput(registerMarks[4], "Please enter mobile number!");
    // Counts characters, not bytes: "+1234567890" has 11 and is refused.
    if (codePoints(mobile) != 10) return markInput(registerMarks[4], "Please enter valid mobile number!");
    if (password.empty()) return markInput(registerMarks[5], "Please enter password!");

    const std::string& deviceId = ctx_.gs.services().deviceId.get();
    JsonValue payload = JsonValue::object();
    payload.set("ue", "EN");
    payload.set("userName", userName);
    payload.set("firstName", firstName);
    payload.set("lastName", lastName);
    payload.set("email", email);
    payload.set("mobile", mobile);
    payload.set("password", password);
    payload.set("fid", deviceId);
    payload.set("ult", gameSessionName(GameSession::login));
    ctx_.gs.appendDeviceDetails(payload);
    sendWithOverlay("userRegister", payload);
}

void LoginUI::forgotAction(const std::string& name) {
    if (name == "next") {
        if (!forgotEmailInput || forgotEmailInput->text().empty()) ctx_.gs.showToast("Please fill mandatory fields!");
    } else if (name == "close") {
        showPanel(0);
    }
}

void LoginUI::clearRegisterMark(int index) {
    if (index >= 0 && static_cast<std::size_t>(index) < registerMarks.size() && registerMarks[index])
        registerMarks[index]->setActive(false);
}

void LoginUI::clearSignInMark(int index) {
    // The list is as long as the number of inputs the layout had, which may be none, so the index
    // is checked before use.
    if (index >= 0 && static_cast<std::size_t>(index) < signInMarks.size() && signInMarks[index])
        signInMarks[index]->setActive(false);
}

void LoginUI::sendWithOverlay(const std::string& en, const JsonValue& payload) {
    showOverlay(ctx_.gs);
    ctx_.gs.request(en, payload);
}

// ---- sign-in ----

void LoginUI::signIn(bool isFacebook) {
    // Comes first, so no sign-in data is put together or sent while the privacy setting is off.
    if (refuseWithoutPrivacy()) return;
    const std::string& deviceId = ctx_.gs.services().deviceId.get();
    JsonValue payload = JsonValue::object();
    payload.set("ue", "EN");
    // A device sign-in sends an empty name and the device id as playerId; a Facebook one sends the
    // name and id that onFacebookLogin stored, so those must be set before. "fid" carries the
    // device id in both.
    payload.set("userName", isFacebook ? fbName : std::string());
    payload.set("playerId", isFacebook ? fbApplicationID : deviceId);
    payload.set("isFacebook", isFacebook);
    payload.set("gameVersion", gameVersion);
    payload.set("fid", deviceId);
    payload.set("ult", gameSessionName(GameSession::login));
    ctx_.gs.appendDeviceDetails(payload);
    // The server takes a Facebook id only with a live token that belongs to it,
    // and a device id only with the secret it gave that device.
    if (isFacebook) payload.set("accessToken", fbAccessToken_);
    else if (const std::string& secret = ctx_.gs.services().deviceId.secret(); !secret.empty())
        payload.set("deviceSecret", secret);
    sendWithOverlay("userLogin", payload);
}

void LoginUI::signInWithFacebook() {
    facebookScope_.cancel();  // a new attempt replaces one under way
    ctx_.runtime.scheduler.start(facebookScope_, facebookFlow());
}

engine::Task LoginUI::facebookFlow() {
    bool toldWaiting = false;
    // Waits frame by frame until the SDK is ready. The privacy setting is tested again on every
    // pass, so withdrawing it while waiting ends the attempt.
    for (;;) {
        if (refuseWithoutPrivacy()) co_return;
        if (!ctx_.socialLogin) {
            engine::log::error(kTag, "no social login service; Facebook sign-in is not available");
            co_return;
        }
        if (ctx_.socialLogin->isInitialized()) break;
        if (!toldWaiting) engine::log::info(kTag, "Relogin FB ");  // once, not every frame
        toldWaiting = true;
        co_await engine::nextFrame();
    }
    showOverlay(ctx_.gs);
    // The coroutine ends here and the replies carry on. Login, name and picture all run under
    // facebookScope_, so one cancel covers the whole chain.
    ctx_.socialLogin->logIn(facebookScope_, {"public_profile", "email"},
                            [this](const platform::SocialLoginResult& result) { onFacebookLogin(result); });
}

void LoginUI::onFacebookLogin(const platform::SocialLoginResult& result) {
    if (!result.loggedIn()) {
        engine::log::info(kTag, "User cancelled login");
        // A cancelled login and a failed one take the same way out; only a failure with an error
        // text adds the warning.
        if (result.status == platform::SocialLoginResult::Status::Failed && !result.error.empty())
            engine::log::warn(kTag, "Facebook login failed: " + result.error);
        hideOverlay(ctx_.gs);
        return;
    }
    // Kept in members because signIn(true) reads them two replies later.
    fbApplicationID = result.userId;
    fbAccessToken_ = result.accessToken;
    ctx_.socialLogin->me(facebookScope_, "name", [this](const platform::GraphResult& me) {
        if (!me.ok() || !me.data.is_object() || !me.data.contains("name")) {
            // As before: the sign-in stops and the overlay goes after its time.
            engine::log::warn(kTag, "Facebook gave no name" + (me.ok() ? std::string() : ": " + me.error));
            return;
        }
        const auto& name = me.data["name"];
        // A name that is not a string is taken as its JSON text, so a number 42 becomes "42".
        fbName = name.is_string() ? name.get<std::string>() : name.dump();
        ctx_.socialLogin->picture(facebookScope_, "me", kFbPicturePixels, kFbPicturePixels,
                                  [this](const platform::PictureResult& picture) {
                                      if (!picture.ok()) {
                                          engine::log::warn(kTag, "Facebook gave no picture: " + picture.error);
                                          return;
                                      }
                                      if (!engine::Assets::get().registerImage(kFbPictureSprite, picture.bytes.data(),
                                                                               picture.bytes.size())) {
                                          engine::log::warn(kTag, "the Facebook picture is not a picture");
                                          return;
                                      }
                                      // Set only after the image is registered, so the name does
                                      // not point at a picture that was refused.
                                      fbProfileSprite = kFbPictureSprite;
                                      signIn(true);
                                  });
    });
}

void LoginUI::logOutOfFacebook() {
    // Cancelled first, so a reply still on its way cannot store a token again after it is cleared.
    facebookScope_.cancel();
    if (ctx_.socialLogin) ctx_.socialLogin->logOut();
    fbAccessToken_.clear();
}

void LoginUI::autoSignIn() {
    autoLoginScope_.cancel();  // a reconnect while one waits must not sign in twice
    ctx_.runtime.scheduler.start(autoLoginScope_, autoLoginFlow());
}

engine::Task LoginUI::autoLoginFlow() {
    auto connected = [this] { return ctx_.gs.connection && ctx_.gs.connection->isSocketConnected(); };
    while (!connected()) co_await engine::nextFrame();
    // Tested after the wait, so the state used is the one found once connected, not the one at the
    // start.
    if (ctx_.gs.session.state != GameSession::login) {
        ctx_.gs.showToast("SESSION EXPIRED!");
        co_return;
    }
    // Without a stored choice the device sign-in is used. The Facebook flow runs under its own
    // scope, so this coroutine ends without waiting for it.
    if (ctx_.gs.services().settings.getInt(kKeyIsFB, 0) != 0) signInWithFacebook();
    else signIn(false);
}

void LoginUI::openLobby() {
    // Takes down the overlay that a sign-in request put up, before the lobby is opened.
    hideOverlay(ctx_.gs);
    ctx_.gs.openScreen("DashboardUI");
}
