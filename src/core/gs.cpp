/*
 * Holds the state the screens share, such as switches, session and reachability, and links it to
 * settings, audio, network and analytics. The constructor restores the settings, registers the
 * message handlers and loads the clips; Activate then starts the connection probe and the frame
 * work. Outgoing messages pass through request to requestSender, and incoming ones through receive
 * to the subscribers of received_. The sender, the alert parent, the loading overlay and the
 * invitation link may be unset and are tested before use. Background work is tied to scope_, which
 * the destructor cancels.
 */
#include "core/gs.h"

#include <algorithm>
#include <cmath>

#include "core/alert_ui.h"
#include "core/countries.h"
#include "core/format.h"
#include "core/messages/messages.h"
#include "engine/assets.h"
#include "engine/audio.h"
#include "engine/log.h"
#include "engine/widgets.h"
#include "platform/alert_dialog.h"
#include "platform/analytics.h"
#include "platform/device_id.h"
#include "platform/http.h"
#include "platform/network.h"
#include "platform/toast.h"

namespace {
// The settings are stored under these names; changing one makes the next start fall back to the
// default for that entry.
constexpr const char* kKeySound = "sound";
constexpr const char* kKeyVibrate = "vibrate";
constexpr const char* kKeyVolume = "volume";
constexpr const char* kKeySession = "session";
constexpr const char* kKeyIsFB = "isFB";
}  // namespace

void GS::openScreen(const std::string& screenName) { screenOpened.emit(screenName); }

GS::GS(GSServices services, ClientConfig values)
    : config(std::move(values)),
      services_(services) {
    auto& settings = services_.settings;
    // A missing entry reads as 1, so vibration and sound are on at the first start.
    isVibrate = settings.getInt(kKeyVibrate, 1) == 1;
    isSound = settings.getInt(kKeySound, 1) == 1;
    // An out-of-range stored value is ignored, and soundVolume keeps its initial value for the
    // setVolume call below.
    if (const int volume = settings.getInt(kKeyVolume, kFullVolume); volume >= 0 && volume <= kFullVolume)
        soundVolume = volume;
    else
        engine::log::warn("gs", "the stored volume " + std::to_string(volume) + " is not 0..100; full volume");
    services_.audio.setVolume(static_cast<float>(soundVolume) / kFullVolume);
    // The screen-sleep and multi-touch switches belong to the window; the app sets them.
    countryDetailList.clear();
    session.myProfile = UserDetail();
    session.state = parseGameSession(settings.getString(kKeySession, "none"));
    messages::registerAll(*this);
    auto& assets = engine::Assets::get();
    countrySprites = assets.listSprites(config.countryFolder);
    // A clip's id is its position in config.clipFiles, the same number playSound takes. A clip
    // that fails to load is logged and leaves the ids of the others unchanged.
    for (std::size_t id = 0; id < config.clipFiles.size(); ++id)
        if (!services_.audio.loadAsset(static_cast<int>(id), config.clipFiles[id]))
            engine::log::error("gs", "sound clip " + std::to_string(id) + " (" + config.clipFiles[id] + ") did not load");
}

GS::~GS() {
    // The probe loop, the frame callback and the analytics check run under this scope and use
    // `this`, so they are cancelled before the members go.
    scope_.cancel();
}

// The first call without a router subscribes routeMessage. A later call subscribes only a router
// it was given, and the start-up work below runs just once.
void GS::Activate(std::function<void(const JsonValue&)> router) {
    if (!activated_ && !router) router = [this](const JsonValue& message) { routeMessage(message); };
    if (router) received_.subscribe(this, std::move(router));
    if (activated_) return;
    activated_ = true;
    deviceType = "android";
    services_.runtime.scheduler.start(scope_, checkInternetConnection());
    std::sort(countrySprites.begin(), countrySprites.end());
    if (auto text = engine::Assets::get().readText(config.countryDetailFile)) {
        auto countries = parseCountryList(*text);
        countryDetailList.insert(countryDetailList.end(), countries.begin(), countries.end());
    } else {
        engine::log::error("gs", "the country list " + config.countryDetailFile + " cannot be read");
    }
    checkAnalyticsDependencies();
    services_.runtime.scheduler.onFrame(scope_, [this] { updateDailyReward(); });
}

void GS::receive(const JsonValue& message) { received_.emit(message); }

void GS::playSound(int clipId) {
    if (!isSound) return;
    // The negative test comes first, because the cast would turn -1 into a huge index.
    if (clipId < 0 || static_cast<std::size_t>(clipId) >= config.clipFiles.size()) {
        engine::log::warn("gs", "no sound clip " + std::to_string(clipId));
        return;
    }
    services_.audio.play(clipId);
}

// Writes the switches from the fields, so a value assigned to them directly is kept as well. The
// setters only call setInt; save() is called here, on pausing and on quitting.
void GS::saveSwitches() {
    services_.settings.setInt(kKeyVibrate, isVibrate ? 1 : 0);
    services_.settings.setInt(kKeySound, isSound ? 1 : 0);
    services_.settings.save();
}

void GS::setSound(bool on) {
    isSound = on;
    services_.settings.setInt(kKeySound, on ? 1 : 0);
    soundSwitched.emit();
}

// A value outside the range changes nothing and returns false. An accepted one goes to the
// settings as a percentage and to the audio as a fraction from 0 to 1.
bool GS::setSoundVolume(int percent) {
    if (percent < 0 || percent > kFullVolume) {
        engine::log::warn("gs", "volume " + std::to_string(percent) + " is not 0..100; unchanged");
        return false;
    }
    soundVolume = percent;
    services_.settings.setInt(kKeyVolume, percent);
    services_.audio.setVolume(static_cast<float>(percent) / kFullVolume);
    return true;
}

void GS::setVibrate(bool on) {
    isVibrate = on;
    services_.settings.setInt(kKeyVibrate, on ? 1 : 0);
}

void GS::onPause(bool paused) {
    // Saved before the listeners hear of the pause. Resuming saves nothing.
    if (paused) saveSwitches();
    onApplicationPause.emit(paused);
}

void GS::onQuit() { saveSwitches(); }

bool GS::signedInWithFacebook() const { return services_.settings.getInt(kKeyIsFB, 1) == 1; }

bool GS::internetAvailable() { return services_.network.available(); }

void GS::showToast(const std::string& text, int duration) {
    (void)duration;  // every toast is short
    services_.toast.show(text);
}

// Wraps the payload as {"en": name, "data": payload}. Without a sender the message is logged and
// dropped, not queued, and the caller is not told.
void GS::request(const std::string& en, const JsonValue& data) {
    JsonValue message = JsonValue::object();
    message.set("en", JsonValue(en));
    // A payload without keys goes as an empty object.
    message.set("data", data.isObject() || data.isArray() ? data : JsonValue::object());
    if (!requestSender) {
        engine::log::warn("gs", "no connection to send \"" + en + "\" through; dropped");
        return;
    }
    requestSender->sendRequest(message);
}

// Changes the payload in place and returns the same object, so the call can be nested in another.
// Both id keys carry the same device id.
JsonValue& GS::appendDeviceDetails(JsonValue& payload) const {
    const std::string& id = services_.deviceId.get();
    payload.set("det", JsonValue(deviceType));
    payload.set("DeviceId", JsonValue(id));
    payload.set("SerialNumber", JsonValue(id));
    return payload;
}

void GS::showAlert(const std::string& text, const std::string& url) {
    if (!alertParent) {
        engine::log::warn("gs", "no place for an alert: " + text);
        return;
    }
    showAlertIn(*alertParent, text, url);
}

// The callbacks capture `this`, so GS must outlive the alert. Game's destructor sees to that for
// alerts in its screen layer.
AlertUI* GS::showAlertIn(engine::Node& parent, const std::string& text, const std::string& url) {
    AlertUI* alert = AlertUI::Show(parent, services_.runtime, services_.browser, text, url);
    alert->playClick = [this] { playSound(kClipClick); };
    alert->showLoading = [this](double seconds, const std::string& caption) { showLoading(seconds, caption); };
    return alert;
}

// Button indexes follow the list passed to show: 0 rejoins the table, and any other index sends
// "leaveTable". The table id is captured by copy, since the answer comes after this call has
// returned.
void GS::offerTableChoice(const std::string& text, const std::string& tableId) {
    platform::AlertDialog* dialog = services_.alerts;
    if (!dialog) {
        engine::log::warn("gs", "no dialog to offer going back to table " + tableId + "; a plain alert instead");
        showAlert(text);
        return;
    }
    // The answer may come after GS is gone (the dialog lives on the app's overlay).
    std::weak_ptr<const void> alive = scope_.token();
    dialog->show("", text, {kRejoinButton, kLeaveButton}, [this, alive, tableId](int button) {
        // Must stay ahead of every use of a member: once the token has expired, `this` is no
        // longer valid.
        if (alive.expired()) return;
        if (button == 0) return rejoinTable(tableId);
        showLoading(kRequestOverlaySeconds);
        // The server's "leaveTable" echo follows; with no table screen open it changes nothing.
        request("leaveTable", JsonValue::object());
    });
}

void GS::showLoading(double seconds, const std::string& text) {
    if (loadingOverlay) loadingOverlay->show(seconds, text);
}

void GS::hideLoading() {
    if (loadingOverlay) loadingOverlay->hide();
}

void GS::rejoinTable(const std::string& tableId) {
    showLoading(kRequestOverlaySeconds);
    JsonValue rejoin = JsonValue::object();
    rejoin.set("_id", JsonValue(session.myProfile._id));
    rejoin.set("tbid", JsonValue(tableId));
    request("RJT", rejoin);
}

// Empty input is turned into a failure result before a cipher is built, so callers have to look at
// the result; decrypt does the same.
net::CipherResult GS::encrypt(std::string_view plainText) const {
    if (plainText.empty()) return net::CipherResult::failure("plainText is empty");
    return net::AesCipher(config.encryptionKey, config.encryptionIv).encrypt(plainText);
}

net::CipherResult GS::decrypt(std::string_view cipherText) const {
    if (cipherText.empty()) return net::CipherResult::failure("cipherText is empty");
    return net::AesCipher(config.encryptionKey, config.encryptionIv).decrypt(cipherText);
}

// Runs until its scope is cancelled. The system's answer serves as a first estimate, and after
// that each finished HTTP probe decides. Only an empty response.error counts as reachable; the
// response's status is not looked at here.
engine::Task GS::checkInternetConnection() {
    isReachable = internetAvailable();
    for (;;) {
        // The callback writes to these by reference. They live in the coroutine's frame and stay
        // in place while it waits, and the loop does not move on before `done` is set.
        bool done = false, ok = false;
        services_.http.get(scope_, config.internetCheckUrl, [&](const platform::HttpResponse& response) {
            ok = response.error.empty();
            done = true;
        });
        co_await engine::until([&] { return done; });
        isReachable = ok;
        co_await engine::realSeconds(ok ? kProbeWaitAfterSuccess : kProbeWaitAfterFailure);
    }
}

void GS::updateDailyReward() {
    if (dailyRewardTimer > 0) {
        dailyRewardTimer -= services_.runtime.clock.realDelta();
        // The countdown shows whole seconds: no frame is needed before the next one.
        services_.runtime.scheduler.requestFrameIn(std::fmod(dailyRewardTimer, 1.0) + 0.001);
    }
    // Emitted on every frame, even with the timer at zero, so listeners should do little work.
    dailyRewardCounted.emit();
}

// The answer comes through a callback. Until status 0 arrives isAnalyticsAvailable is not set
// here, and logAnalyticsEvent skips the analytics service.
void GS::checkAnalyticsDependencies() {
    services_.analytics.checkDependencies(scope_, [this](int status) {
        dependencyStatus = status;
        if (status == 0) initializeAnalytics();
        else engine::log::error("analytics", "dependencies are not available (status " + std::to_string(status) + ")");
    });
}

void GS::initializeAnalytics() {
    auto& analytics = services_.analytics;
    analytics.setCollectionEnabled(true);
    analytics.setUserProperty("sign_up_method", "Google");
    analytics.setUserId(services_.deviceId.get());
    analytics.setSessionTimeout(30 * 60);
    analytics.logEvent("Init");
    // Set last, so other events pass only after the user and session settings are in place.
    isAnalyticsAvailable = true;
}

// Spaces become underscores: "Level Up" is logged as "Level_Up", and as "af_Level_Up" for
// attribution. The attribution event is sent whether or not analytics is available.
void GS::logAnalyticsEvent(std::string name) {
    std::replace(name.begin(), name.end(), ' ', '_');
    if (isAnalyticsAvailable) services_.analytics.logEvent(name);
    logAttributionEvent(name);
}

void GS::logAttributionEvent(const std::string& name) { services_.attribution.logEvent("af_" + name); }

void GS::requestFriends() { request("viewFriends", JsonValue::object()); }
void GS::requestLevelRewards() { request("levelRewards", JsonValue::object()); }
void GS::requestExchangeOffers() { request("diamondPurchaseChipsStore", JsonValue::object()); }

// Goes through the whole list in the worst case and compares ids as text; an empty list gives
// false.
bool GS::isFriend(const std::string& playerId) const {
    for (const auto& friendInfo : friendsList)
        if (friendInfo["playerId"].string() == playerId) return true;
    return false;
}

void GS::inviteFriendToPrivateTable(const std::string& name, const std::string& code, double stake,
                                const std::string& playerId) {
    // The invitation is handed on only when a screen has set the link; otherwise it is logged and
    // dropped.
    if (links.showInvitation) links.showInvitation(name, code, stake, playerId);
    else engine::log::debug("gs", "no screen takes an invitation yet");
}
