#pragma once
// The running client: the scene, the engine's services, the frame loop and
// the control channel. main() builds one from the command line and runs it.
#include <functional>
#include <memory>
#include <optional>

#include <nlohmann/json.hpp>

#include "app/config.h"
#include "app/control.h"
#include "engine/frame_pacer.h"
#include "engine/main_thread_queue.h"
#include "engine/node.h"
#include "engine/renderer.h"
#include "engine/runtime.h"
#include "engine/settings.h"
#include "engine/signal.h"

namespace engine {
class Audio;
class Input;
}  // namespace engine

namespace net {
class IoLoop;
}

namespace platform {
class Analytics;
class Attribution;
class Browser;
class DeviceId;
class Http;
class Network;
class Toast;
class AlertDialog;
class Notifications;
class EventStream;
class SaveFile;
}  // namespace platform

class Game;
class PermissionRequestHandler;
namespace platform {
class ConsentDialog;
class SocialLogin;
class ServiceAds;
}

namespace app {

class App {
public:
    // Longest sleep of an idle loop: a state that no event announces is looked at this often.
    static constexpr double kIdleInterval = 1.0;
    static constexpr double kFrameInterval = 1.0 / 60.0;

    explicit App(AppConfig config);
    ~App();
    App(const App&) = delete;
    App& operator=(const App&) = delete;

    // Opens the window (unless headless), shows the first screen, runs until quit; the exit code.
    int run();

    const AppConfig& config() const { return config_; }
    engine::Runtime& runtime() { return runtime_; }
    engine::MainThreadQueue& mainQueue() { return mainQueue_; }
    engine::Settings& settings() { return *settings_; }
    engine::Node& root() { return root_; }
    engine::Audio& audio() { return *audio_; }

    // Raised when the app goes to the background (or loses focus) and when it quits.
    engine::Signal<> onBackground;
    // Raised when it comes back (or regains focus).
    engine::Signal<> onForeground;
    engine::Signal<> onQuit;
    // Where the game adds its part to a control snapshot's "state".
    engine::Signal<nlohmann::json&> onSnapshotState;
    // Writes a control event when the control channel is on; nothing otherwise.
    void emitControlEvent(std::string_view name, nlohmann::json fields = nlohmann::json::object());

    // One frame of `dt` seconds: queued work, the runtime's phases, then drawing if needed.
    void frame(double dt);

private:
    bool openWindow();
    void startServices();
    void startGame();
    void startControl();
    // Each returns whether something arrived (an event, queued work) before the time ran out.
    // Waits for and handles window events; `woke` runs once the wait ends, before any is handled.
    bool pumpWindowEvents(double waitSeconds, const std::function<void()>& woke);
    // The loop's sleep when it waits in ioLoop_: the socket's reads, the
    // other threads' wake-ups and (windowed) the display's events end it.
    bool waitInLoop(double waitSeconds);
    void drawIfChanged();
    // A modal dialog (an alert with buttons) stands on the overlay.
    bool dialogShown() const;
    // Whether the next frame is due at its deadline rather than when something happens.
    bool wantsNextFrame() const;
    // How long an idle loop may sleep: until the next timed task, delayed call or requested frame.
    double idleBudget() const;
    // Writes the stored settings changed since the last frame, the game's switches
    // included; when quitting, a write that failed lately is tried again at once.
    void persistSettings(bool quitting = false);
    void handleControlLine(const std::optional<std::string>& line);
    std::optional<std::string> clickCommand(const std::string& path, const std::string& action);
    std::optional<std::string> typeCommand(const std::string& path, const std::string& text);
    nlohmann::json stateSnapshot();

    AppConfig config_;
    engine::Runtime runtime_;
    engine::MainThreadQueue mainQueue_;
    engine::MainThreadQueue controlQueue_;  // kept apart so an "advance" never runs the next command early
    std::unique_ptr<engine::Settings> settings_;
    engine::Node root_{"root"};
    engine::Node* screens_ = nullptr;  // the screens and their pop-ups
    engine::Node* overlay_ = nullptr;  // toasts and alerts, above everything
    std::unique_ptr<engine::Renderer> renderer_;
    std::unique_ptr<engine::Audio> audio_;
    std::unique_ptr<engine::Input> input_;
    std::unique_ptr<Control> control_;
    std::unique_ptr<LineReader> stdinReader_;
    bool windowed_ = false;
    bool quit_ = false;
    bool forceDraw_ = true;
    bool firstFrameDrawn_ = false;
    engine::FramePacer pacer_{kFrameInterval};  // on the steady clock
    std::uint64_t drawnChangeCount_ = 0;
    std::uint32_t wakeEvent_ = 0;
    // Where the loop sleeps, and where the game's socket does its network
    // work, on this thread: headless, and windowed on X11. Null elsewhere
    // (the loop sleeps in SDL's wait, the socket has a thread of its own).
    std::unique_ptr<net::IoLoop> ioLoop_;
    bool displayReady_ = true;  // the display may have events SDL has not taken in yet

    // Outside services; made after the window, gone before the queue.
    std::unique_ptr<platform::Http> http_;
    std::unique_ptr<platform::Browser> browser_;
    std::unique_ptr<platform::Toast> toast_;
    std::unique_ptr<platform::AlertDialog> alerts_;
    std::unique_ptr<engine::Settings> deviceStore_;  // apart from the game's settings, which a sign-out may wipe
    std::unique_ptr<platform::DeviceId> deviceId_;
    std::unique_ptr<platform::Network> network_;
    std::unique_ptr<platform::Analytics> analytics_;
    std::unique_ptr<platform::Attribution> attribution_;
    std::unique_ptr<platform::ServiceAds> ads_;  // the game server's ad service
    std::unique_ptr<platform::SocialLogin> socialLogin_;
    std::unique_ptr<platform::Notifications> notifications_;
    std::unique_ptr<platform::EventStream> pushStream_;
    std::unique_ptr<platform::SaveFile> saveFile_;  // where a game record is saved
    std::unique_ptr<platform::AlertDialog> consentAlert_;  // the consent's dialog, on the overlay
    std::unique_ptr<platform::ConsentDialog> consent_;
    std::unique_ptr<PermissionRequestHandler> permission_;  // the first scene: consent, then the game
    std::unique_ptr<Game> game_;
};

}  // namespace app
