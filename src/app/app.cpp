#include "app/app.h"

#include <SDL2/SDL.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>

#include "engine/assets.h"
#include "engine/audio.h"
#include "engine/input.h"
#include "engine/layout.h"
#include "engine/log.h"
#include "engine/null_renderer.h"
#include "engine/raster_cache.h"
#include "engine/sdl_renderer.h"
#include "engine/snapshot.h"
#include "engine/widgets.h"
#include "core/alert_ui.h"
#include "app/display_connection.h"
#include "app/game.h"
#include "net/io_loop.h"
#include "net/secrets.h"
#include "core/socket_handler.h"
#include "net/socket_transport.h"
#include "platform/ads_service.h"
#include "platform/analytics.h"
#include "platform/consent.h"
#include "platform/social_login.h"
#include "screens/login/permission_request_handler.h"
#include "screens/login/welcome_alert.h"
#include "platform/browser.h"
#include "platform/curl_http.h"
#include "platform/device_id.h"
#include "platform/network.h"
#include "platform/scene_alert_dialog.h"
#include "platform/scene_toast.h"
#include "platform/notifications.h"
#include "platform/event_stream.h"
#include "platform/save_file.h"
#include "core/notification_manager.h"

namespace app {

using nlohmann::json;

namespace {

// 0 where /proc is not there.
long residentKiB() {
    long pages = 0, resident = 0;
    if (FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
        std::fclose(f);
    }
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

double nowSeconds() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

std::filesystem::path settingsFolder(const AppConfig& config) {
    if (!config.dataDir.empty()) return config.dataDir;
    return engine::Settings::defaultFolder().value_or(std::filesystem::path());
}

// Shows a toast and reports it on the control channel.
class ReportingToast : public platform::Toast {
public:
    ReportingToast(std::unique_ptr<platform::Toast> inner, App& app) : inner_(std::move(inner)), app_(app) {}
    void show(std::string_view text) override {
        app_.emitControlEvent("toast", {{"text", std::string(text)}});
        inner_->show(text);
    }

private:
    std::unique_ptr<platform::Toast> inner_;
    App& app_;
};

// Shows a dialog and reports it on the control channel.
class ReportingAlertDialog : public platform::AlertDialog {
public:
    ReportingAlertDialog(std::unique_ptr<platform::AlertDialog> inner, App& app) : inner_(std::move(inner)), app_(app) {}
    void show(std::string title, std::string message, std::vector<std::string> buttons,
              platform::AlertChoice onChoice) override {
        app_.emitControlEvent("alert", {{"title", title}, {"text", message}, {"buttons", buttons}});
        inner_->show(std::move(title), std::move(message), std::move(buttons), std::move(onChoice));
    }

private:
    std::unique_ptr<platform::AlertDialog> inner_;
    App& app_;
};

// Without a window nothing is opened: the address is logged and reported.
class HeadlessBrowser : public platform::Browser {
public:
    explicit HeadlessBrowser(App& app) : app_(app) {}

protected:
    bool openChecked(const std::string& url) override {
        engine::log::info("browser", "would open " + url);
        app_.emitControlEvent("browser", {{"url", url}});
        return true;
    }

private:
    App& app_;
};

ClientConfig sceneValues(const AppConfig& config) {
    ClientConfig values;
    values.server = static_cast<ChooseSERVER>(config.serverIndex());
    values.serverUrls = config.serverUrls;
    if (config.serverOverride) {
        values.serverUrls.resize(std::max<std::size_t>(values.serverUrls.size(), 3));
        values.serverUrls[static_cast<std::size_t>(config.serverIndex())] = *config.serverOverride;
    }
    values.uploadImagePaths = config.uploadImgpaths;
    values.internetCheckUrl = config.internetCheckUrl;
    values.encryptionKey = config.encKeyString;
    values.encryptionIv = config.encIvString;
    values.storeUrl = config.storeUrl;
    values.privacyPolicyUrl = config.privacyUrl;
    values.depositPageUrl = config.depositUrl;
    // 0-2 as GS knows them; then the table's (LPlayUI::kClipStep ...).
    values.clipFiles = {"sounds/click.wav", "sounds/join.wav", "sounds/turn.wav", "sounds/step.wav",
                        "sounds/capture.wav", "sounds/home.wav", "sounds/dice.wav", "sounds/win.wav", "sounds/loss.wav",
                        "sounds/tick.wav", "sounds/chips.wav"};
    values.countryDetailFile = "countries.json";
    return values;
}

}  // namespace

App::App(AppConfig config) : config_(std::move(config)) {
    engine::log::setDebug(config_.debugLog);
    engine::Assets::get().setRoot(config_.assetsDir);
    // Vector art drawn once is kept for the next start (the first screen's backdrop most of all).
    engine::Assets::get().setRasterCacheFolder(
        config_.cacheDir.value_or(engine::RasterCache::defaultFolder().value_or(std::filesystem::path())));
    engine::Assets::get().setRasterWritesHeld(true);  // until the first frame is shown
    settings_ = std::make_unique<engine::Settings>(settingsFolder(config_));
    settings_->setWritesDeferred(true);  // the frame's changes are written once, at its end
    root_.setSize({engine::kLogicalWidth, engine::kLogicalHeight});
    input_ = std::make_unique<engine::Input>(root_);
}

App::~App() {
    persistSettings(true);
    engine::Assets::get().writeHeldRasters();  // a run that ends before its first frame
    engine::Assets::get().setRasterWritesHeld(false);
    AlertUI::onShown = nullptr;
    if (game_) game_->gs().screenOpened.unsubscribeAll(this);
    stdinReader_.reset();
    game_.reset();
    ads_.reset();
    permission_.reset();
    consent_.reset();
    consentAlert_.reset();
    socialLogin_.reset();
    pushStream_.reset();
    notifications_.reset();
    analytics_.reset();
    attribution_.reset();
    http_.reset();
    mainQueue_.setWakeHook({});
    controlQueue_.setWakeHook({});
    ioLoop_.reset();  // after the game's socket
    root_.destroyChildren();
    engine::Node::collectGarbage();
    audio_.reset();
    renderer_.reset();
    if (windowed_) SDL_Quit();
}

bool App::openWindow() {
    auto wakeLoop = [this] {
        auto hook = [loop = ioLoop_.get()] { loop->wake(); };
        mainQueue_.setWakeHook(hook);
        controlQueue_.setWakeHook(hook);
    };
    if (config_.headless) {
        renderer_ = std::make_unique<engine::NullRenderer>();
        audio_ = std::make_unique<engine::NullAudio>();
        ioLoop_ = std::make_unique<net::IoLoop>();
        wakeLoop();
        return true;
    }
    if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) {
        engine::log::error("app", std::string("cannot start SDL video: ") + SDL_GetError());
        return false;
    }
    windowed_ = true;
    SDL_DisableScreenSaver();  // a phone game keeps the screen awake
    engine::SdlRenderer::Options options;
    options.title = config_.window.title;
    options.width = config_.window.width;
    options.height = config_.window.height;
    options.backend = engine::SdlRenderer::parseBackend(config_.window.renderer).value_or(options.backend);
    auto renderer = engine::SdlRenderer::createWindow(options);
    if (!renderer) return false;
    input_->setWindowMapping([r = renderer.get()](engine::Vec2 p) { return r->windowToLogical(p); });
    engine::log::info("app", "drawing with SDL's " + renderer->rendererName() + " renderer");
    const int displayFd = displayConnectionFd(renderer->window());
    renderer_ = std::move(renderer);
    // Off the start-up path: the device (and the mixer library) opens once the first frame is shown.
    audio_ = engine::SdlAudio::prepare();
    if (displayFd >= 0) {
        // One wait for the display's events, the socket and the other threads' work.
        ioLoop_ = std::make_unique<net::IoLoop>();
        ioLoop_->watchReadable(displayFd, [this] { displayReady_ = true; });
        // SDL turns these into SDL_QUIT when it pumps; the loop pumps only for the display.
        ioLoop_->watchSignals({SIGINT, SIGTERM}, [this](int) { quit_ = true; });
        wakeLoop();
        return true;
    }
    wakeEvent_ = SDL_RegisterEvents(1);
    auto hook = [type = wakeEvent_] {
        SDL_Event event{};
        event.type = type;
        SDL_PushEvent(&event);  // thread-safe
    };
    mainQueue_.setWakeHook(hook);
    controlQueue_.setWakeHook(hook);
    return true;
}

void App::startControl() {
    if (!config_.control) return;
    Control::Hooks hooks;
    hooks.click = [this](const std::string& path, const std::string& action) { return clickCommand(path, action); };
    hooks.type = [this](const std::string& path, const std::string& text) { return typeCommand(path, text); };
    hooks.scene = [this] { return engine::snapshot(root_); };
    hooks.state = [this] { return stateSnapshot(); };
    hooks.quit = [this] { quit_ = true; };
    hooks.key = [this](const std::string& name) -> std::optional<std::string> {
        using Key = engine::Input::Key;
        static const std::pair<const char*, Key> kKeys[] = {
            {"space", Key::Space},   {"enter", Key::Enter},   {"escape", Key::Escape}, {"backspace", Key::Backspace},
            {"tab", Key::Tab},       {"1", Key::Digit1},      {"2", Key::Digit2},      {"3", Key::Digit3},
            {"4", Key::Digit4},
            {"left", Key::Left},     {"right", Key::Right}};
        for (const auto& [keyName, key] : kKeys)
            if (name == keyName) {
                input_->keyDown(key);
                return std::nullopt;
            }
        return "unknown key \"" + name + "\"";
    };
    hooks.screenshot = [this](const std::string& path) -> std::optional<std::string> {
        forceDraw_ = true;
        drawIfChanged();
        if (renderer_->saveScreenshot(path)) return std::nullopt;
        return "no picture could be saved (a headless client draws nothing)";
    };
    hooks.notification = [this](bool tapped, const std::string& title, const std::string& body,
                                const std::string& data) -> std::optional<std::string> {
        NotificationManager* manager = game_ ? game_->notifications() : nullptr;
        if (!manager) return "no game to notify yet";
        const platform::Notice notice{title, body, data};
        if (tapped) manager->onTapped(notice);
        else manager->onReceived(notice);
        return std::nullopt;
    };
    hooks.open = [this](const std::string& name) -> std::optional<std::string> {
        if (game_ && game_->openPopup(name)) return std::nullopt;
        return "no pop-up called \"" + name + "\"";
    };
    if (config_.handClock) {
        hooks.advance = [this](double seconds, double step) -> std::optional<std::string> {
            while (seconds > 1e-12 && !quit_) {
                double dt = seconds < step + 1e-12 ? seconds : step;
                frame(dt);
                seconds -= dt;
            }
            return std::nullopt;
        };
    }
    control_ = std::make_unique<Control>(std::move(hooks), writeStdoutLine);
    stdinReader_ = std::make_unique<LineReader>(STDIN_FILENO, controlQueue_,
                                                [this](std::optional<std::string> line) { handleControlLine(line); });
    emitControlEvent("ready", {{"protocol", Control::kProtocolVersion}, {"version", MARIGOLD_VERSION}});
}

void App::handleControlLine(const std::optional<std::string>& line) {
    if (!line) {
        quit_ = true;  // the driving process closed our stdin
        return;
    }
    control_->handleLine(*line);
}

void App::emitControlEvent(std::string_view name, json fields) {
    if (control_) control_->emitEvent(name, std::move(fields));
}

std::optional<std::string> App::clickCommand(const std::string& path, const std::string& action) {
    engine::Node* node = path.empty() ? engine::findByAction(root_, action) : root_.find(path);
    if (!node) return path.empty() ? "no usable button with action \"" + action + "\"" : "no node at \"" + path + "\"";
    if (!node->activeInHierarchy()) return "\"" + node->path() + "\" is not active";
    if (!node->interactableInHierarchy()) return "\"" + node->path() + "\" is not interactable";
    if (!node->performClick()) return "\"" + node->path() + "\" cannot be clicked";
    return std::nullopt;
}

std::optional<std::string> App::typeCommand(const std::string& path, const std::string& text) {
    auto* input = dynamic_cast<engine::TextInput*>(root_.find(path));
    if (!input) return "no text input at \"" + path + "\"";
    if (!input->activeInHierarchy() || !input->interactableInHierarchy())
        return "\"" + input->path() + "\" cannot take text now";
    input->focus();
    input->setText(text);
    return std::nullopt;
}

json App::stateSnapshot() {
    auto& clock = runtime_.clock;
    json state{{"time",
                {{"real", clock.realTime()},
                 {"game", clock.gameTime()},
                 {"frame", clock.frame()},
                 {"timeScale", clock.timeScale()}}},
               {"config", config_.toJson()},
               {"scene", game_ ? "main" : "consent"}};
    onSnapshotState.emit(state);
    return state;
}

void App::frame(double dt) {
    mainQueue_.drain();
    runtime_.frame(dt);
    engine::tickWidgets(static_cast<float>(dt));  // scroll views glide to their pages
    audio_->update(runtime_.clock.realTime());
    drawIfChanged();
    persistSettings();
}

void App::persistSettings(bool quitting) {
    // What changed this frame (the sound and vibration switches among it) is written now, once.
    for (auto* store : {settings_.get(), deviceStore_.get()})
        if (store) quitting ? store->flush() : store->save();
}

bool App::dialogShown() const {
    if (!overlay_) return false;
    for (const auto& child : overlay_->children())
        if (child->activeSelf() && !child->isDestroyed() && child->blocksInput()) return true;
    return false;
}

void App::drawIfChanged() {
    auto changes = engine::Node::changeCount();
    if (!forceDraw_ && changes == drawnChangeCount_ && !renderer_->wantsRedraw()) {
        engine::Node::collectGarbage();
        return;
    }
    renderer_->draw(root_);
    displayReady_ = true;  // presenting may have read the display's events into Xlib's queue
    drawnChangeCount_ = changes;
    forceDraw_ = false;
    if (!firstFrameDrawn_) {
        firstFrameDrawn_ = true;
        // bench/startup.py times the start-up by this line.
        engine::log::info("app", "first frame drawn (" + std::to_string(residentKiB()) + " KiB resident)");
        if (auto* sdl = dynamic_cast<engine::SdlAudio*>(audio_.get())) sdl->beginOpening();
        auto& assets = engine::Assets::get();
        assets.writeHeldRasters();
        assets.setRasterWritesHeld(false);
    }
}

bool App::wantsNextFrame() const {
    // Queued work left over from a frame's share is taken at the next frame, not after an idle sleep.
    return runtime_.animating() || engine::widgetsAnimating() || renderer_->wantsRedraw() || mainQueue_.pending() > 0;
}

double App::idleBudget() const {
    return std::min(runtime_.scheduler.secondsUntilNextDeadline(), kIdleInterval);
}

bool App::pumpWindowEvents(double waitSeconds, const std::function<void()>& woke) {
    SDL_Event event;
    bool got = false;
    bool any = false;
    // With the loop, SDL's queue is filled only when the display has sent
    // something (or a frame may have read events off its connection), not
    // at every wake-up the socket causes.
    auto next = [&] {
        if (!ioLoop_) return SDL_PollEvent(&event) != 0;
        if (displayReady_) {
            displayReady_ = false;
            SDL_PumpEvents();
        }
        return SDL_PeepEvents(&event, 1, SDL_GETEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) > 0;
    };
    if (ioLoop_) {
        got = next();
        if (!got) {
            any = waitInLoop(waitSeconds);
            got = next();
        }
        any = any || got;
    } else {
        // Rounded up: a wake-up before the deadline would only loop back to sleep.
        int timeoutMs = static_cast<int>(std::ceil(waitSeconds * 1000.0));
        got = timeoutMs > 0 ? SDL_WaitEventTimeout(&event, timeoutMs) != 0 : SDL_PollEvent(&event) != 0;
        any = got;
    }
    woke();
    while (got) {
        switch (event.type) {
            case SDL_QUIT: quit_ = true; break;
            case SDL_APP_WILLENTERBACKGROUND: onBackground.emit(); break;
            case SDL_APP_DIDENTERFOREGROUND: onForeground.emit(); break;
            case SDL_WINDOWEVENT:
                if (event.window.event == SDL_WINDOWEVENT_FOCUS_LOST) onBackground.emit();
                if (event.window.event == SDL_WINDOWEVENT_FOCUS_GAINED) onForeground.emit();
                if (event.window.event == SDL_WINDOWEVENT_EXPOSED || event.window.event == SDL_WINDOWEVENT_SIZE_CHANGED)
                    forceDraw_ = true;
                break;
            default: input_->handleSdlEvent(event); break;
        }
        got = next();
    }
    return any;
}

bool App::waitInLoop(double waitSeconds) {
    // Rounded up: a wake-up before the deadline would only loop back to sleep.
    const auto timeout = std::chrono::microseconds(static_cast<std::int64_t>(std::ceil(std::max(0.0, waitSeconds) * 1e6)));
    return ioLoop_->wait(timeout) > 0;
}

void App::startServices() {
    http_ = std::make_unique<platform::CurlHttp>(mainQueue_);
    if (windowed_) browser_ = std::make_unique<platform::SdlBrowser>();
    else browser_ = std::make_unique<HeadlessBrowser>(*this);
    toast_ = std::make_unique<ReportingToast>(std::make_unique<platform::SceneToast>(*overlay_, runtime_), *this);
    alerts_ = std::make_unique<ReportingAlertDialog>(std::make_unique<platform::SceneAlertDialog>(*overlay_), *this);
    AlertUI::onShown = [this](const std::string& text, const std::string& url) {
        emitControlEvent("alert", {{"text", text}, {"url", url}, {"buttons", {"okay"}}});
    };
    deviceStore_ = std::make_unique<engine::Settings>(settingsFolder(config_), "device.json");
    deviceId_ = std::make_unique<platform::StoredDeviceId>(*deviceStore_, config_.deviceId.value_or(""));
    network_ = std::make_unique<platform::OsNetwork>();
    platform::EventLogOptions analyticsOptions{settingsFolder(config_), config_.analyticsEndpoint, http_.get(),
                                               &runtime_.scheduler};
    analytics_ = std::make_unique<platform::FileAnalytics>(mainQueue_, analyticsOptions, config_.analyticsCheckStatus);
    platform::EventLogOptions attributionOptions{settingsFolder(config_), config_.attributionEndpoint, http_.get(),
                                                 &runtime_.scheduler};
    attribution_ = std::make_unique<platform::FileAttribution>(attributionOptions);
    // The ad service sits beside the selected game server; nothing is asked of it before sign-in.
    if (auto origin = webOrigin(config_.selectedServerUrl()))
        ads_ = std::make_unique<platform::ServiceAds>(runtime_, *http_, *overlay_, *origin + "/ads", audio_.get());
    platform::HttpSocialLoginOptions social;
    social.loginBase = config_.facebookLoginBase;
    social.graphBase = config_.graphBase;
    socialLogin_ = std::make_unique<platform::HttpSocialLogin>(*http_, runtime_.scheduler, social);
    notifications_ = std::make_unique<platform::DbusNotifications>(mainQueue_, *toast_);
    pushStream_ = std::make_unique<platform::CurlEventStream>(mainQueue_);
    saveFile_ = std::make_unique<platform::DesktopSaveFile>(mainQueue_, windowed_);
    // The one question before the game: in the game's own long-text dialog, saying only what holds here.
    consentAlert_ = std::make_unique<ReportingAlertDialog>(std::make_unique<WelcomeAlert>(*overlay_, runtime_), *this);
    platform::ConsentFacts facts;
    facts.encryptedConnection = platform::SceneConsentDialog::usesTls(config_.selectedServerUrl());
    facts.sendsEvents = !config_.analyticsEndpoint.empty() || !config_.attributionEndpoint.empty();
    consent_ = std::make_unique<platform::SceneConsentDialog>(*consentAlert_, *deviceStore_,
                                                              platform::SceneConsentDialog::message(facts));
}

void App::startGame() {
    GSServices services{runtime_, *settings_, *audio_,     *http_,        *network_,
                        *toast_,  *deviceId_, *analytics_, *attribution_, *browser_, alerts_.get(),
                        notifications_.get(), pushStream_.get()};
    services.ads = ads_.get();
    auto socket = ioLoop_ ? net::makeSocketIOTransport(mainQueue_, *ioLoop_, config_.caFile)
                          : net::makeSocketIOTransport(mainQueue_, config_.caFile);
    game_ = std::make_unique<Game>(services, sceneValues(config_), *screens_, std::move(socket),
                                   ConnectionOptions{config_.debugLog, config_.encrypt, config_.replay.has_value()},
                                   socialLogin_.get());
    game_->context().saveFile = saveFile_.get();
    auto& handler = game_->socketHandler();
    // The game's recorder hears the connection first.
    auto recordSent = std::move(handler.onSent);
    auto recordReceived = std::move(handler.onReceived);
    handler.onSent = [this, recordSent](const JsonValue& message) {
        if (recordSent) recordSent(message);
        emitControlEvent("request", {{"en", message["en"].text()}, {"data", net::maskSecrets(message["data"]).raw()}});
    };
    handler.onReceived = [this, recordReceived](const JsonValue& message) {
        if (recordReceived) recordReceived(message);
        json fields{{"en", message["en"].text()}, {"data", net::maskSecrets(message["data"]).raw()}};
        for (const char* key : {"status", "message"})
            if (message.has(key)) fields[key] = message[key].text();
        emitControlEvent("message", std::move(fields));
    };
    emitControlEvent("scene", {{"name", "main"}});
    game_->gs().screenOpened.subscribe(this, [this](const std::string& name) { emitControlEvent("screen", {{"name", name}}); });
    onBackground.subscribe(this, [this] { game_->onBackground(); });
    onForeground.subscribe(this, [this] { game_->onForeground(); });
    input_->setOnKey([this](engine::Input::Key key) {
        // A dialog on the overlay is modal: its buttons answer it, and Esc reaches nothing under it.
        if (key == engine::Input::Key::Escape && dialogShown()) return true;
        // A playing ad takes every key, as it takes every pointer: the table under it gets no roll or pick.
        if (ads_ && ads_->isShowing()) return true;
        return game_ && game_->onKey(key);
    });
    onQuit.subscribe(this, [this] { game_->onQuit(); });
    onSnapshotState.subscribe(this, [this](json& state) {
        game_->writeState(state);
        if (ads_) ads_->writeState(state["ads"]);
    });
    if (config_.replay) {
        // Leaving a replay opened from the command line leaves the game.
        game_->onReplayExit = [this] { quit_ = true; };
        std::string error;
        if (!game_->openReplay(config_.replay->string(), error)) {
            engine::log::error("app", "cannot play " + config_.replay->string() + ": " + error);
            quit_ = true;
        }
    }
}

int App::run() {
    if (!openWindow()) return 1;
    screens_ = root_.emplaceChild<engine::Node>("screens");
    overlay_ = root_.emplaceChild<engine::Node>("overlay");
    for (auto* layer : {screens_, overlay_}) layer->setSize({engine::kLogicalWidth, engine::kLogicalHeight});
    startControl();
    startServices();
    // The first scene: the game's backdrop behind the consent dialog, until the main scene replaces it.
    auto* backdrop = screens_->emplaceChild<engine::Image>("firstScene");
    backdrop->setSprite("preloader/backdrop");
    backdrop->setSize({engine::kLogicalWidth, engine::kLogicalHeight});
    permission_ = std::make_unique<PermissionRequestHandler>(*settings_, *consent_, [this, backdrop] {
        backdrop->destroy();
        startGame();
    });
    permission_->onDeclined = [this] { quit_ = true; };
    permission_->start();

    double last = nowSeconds();
    double screenshotAt = config_.screenshot ? last + config_.screenshotAfter : 0;
    pacer_ = engine::FramePacer(kFrameInterval);  // its first deadline has passed: the first frame comes at once
    bool pending = true;  // something happened since the last frame
    while (!quit_) {
        // Frames are paced to their deadlines, 60 a second at most; an idle loop
        // sleeps until its next timed work or until something arrives.
        const bool busy = pending || wantsNextFrame();
        double wait = config_.handClock ? kIdleInterval : pacer_.waitFrom(nowSeconds(), busy, idleBudget());
        // After a sleep with nothing moving, the clock is brought up to the
        // wake-up before what woke the loop is handled: an animation that it
        // starts begins now, not at the last frame (its first step would take
        // the whole sleep and jump, as a pop-up opened from the idle lobby did).
        auto catchUp = [&] {
            if (config_.handClock || busy) return;
            const double woke = nowSeconds();
            if (woke - last <= kFrameInterval) return;
            runtime_.frame(woke - last);
            last = woke;
        };
        bool arrived = windowed_ ? pumpWindowEvents(wait, catchUp) : waitInLoop(wait);
        if (!windowed_) catchUp();
        controlQueue_.drain();
        if (quit_) break;
        double now = nowSeconds();
        if (config_.handClock) {
            mainQueue_.drain();  // time moves only by command
            drawIfChanged();
            persistSettings();
        } else {
            pending = pending || arrived;
            if (!pacer_.due(now)) continue;  // woken early: the frame keeps its deadline
            frame(now - last);
            last = now;
            pending = false;
            pacer_.frameRan(now);
        }
        if (config_.screenshot && now >= screenshotAt) {
            forceDraw_ = true;
            drawIfChanged();
            bool saved = renderer_->saveScreenshot(config_.screenshot->string());
            if (!saved) engine::log::error("app", "could not save the screenshot to " + config_.screenshot->string());
            else engine::log::info("app", "screenshot saved to " + config_.screenshot->string());
            onQuit.emit();
            persistSettings(true);
            return saved ? 0 : 1;
        }
    }
    onQuit.emit();
    persistSettings(true);
    return 0;
}

}  // namespace app
