#pragma once
// The game's objects in the scene, created in the order the main scene
// creates them: GS, the connection manager, the screens and the overlays.
#include <functional>
#include <memory>
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "core/gs.h"
#include "core/screen_context.h"
#include "engine/input.h"

namespace net {
class SocketTransport;
}
namespace platform {
class Share;
class Vibration;
}
class Preloader;
class NetworkPreLoader;
class SocketHandler;
class LoginUI;
class DashboardUI;
class LPlayUI;
class QuitAlertUI;
class WinUI;
class SearchingOpponentUI;
class NotificationManager;
class AdsManager;
class ReplayControls;
namespace replay {
class GameRecorder;
}

struct ConnectionOptions {
    bool isDebugLog = false;
    bool isEncrypt = false;
    bool offline = false;  // no connection is opened (a replay from the command line)
};

class Game {
public:
    // `screens` is the layer the screens and pop-ups live in.
    Game(GSServices services, ClientConfig values, engine::Node& screens, std::unique_ptr<net::SocketTransport> socket,
         ConnectionOptions connection, platform::SocialLogin* socialLogin = nullptr);
    ~Game();
    Game(const Game&) = delete;
    Game& operator=(const Game&) = delete;

    GS& gs() { return *gs_; }
    SocketHandler& socketHandler() { return *socketHandler_; }
    Preloader& preloader() { return *preloader_; }
    DashboardUI& lobby() { return *dashboardUI_; }
    ScreenContext& context() { return *context_; }
    // What the control protocol's snapshot shows of the game.
    void writeState(nlohmann::json& state) const;
    // Opens a pop-up by name for the control protocol; false when there is none of that name.
    bool openPopup(const std::string& name);

    void onBackground() { gs_->onPause(true); }
    void onForeground() { gs_->onPause(false); }
    // A key the focused text input did not take; true when the game used it.
    bool onKey(engine::Input::Key key);
    LPlayUI* table() { return lPlayUI_; }
    void onQuit();
    // The push service's paths, absent when the game has no notifications.
    NotificationManager* notifications() { return notifications_.get(); }
    // Plays a game record on the table; false (and why) when it cannot be read.
    bool openReplay(const std::string& file, std::string& error);
    // Where a replay's leave goes; the lobby when empty.
    std::function<void()> onReplayExit;
    replay::GameRecorder* recorder() { return recorder_.get(); }

private:
    void wireOpeners();
    void wireTable();

    std::unique_ptr<GS> gs_;
    std::unique_ptr<SocketHandler> socketHandler_;
    std::unique_ptr<platform::Share> share_;
    std::unique_ptr<platform::Vibration> vibration_;
    std::unique_ptr<AdsManager> ads_;
    std::unique_ptr<ScreenContext> context_;
    std::unique_ptr<NotificationManager> notifications_;
    std::unique_ptr<replay::GameRecorder> recorder_;
    engine::NodeRef<ReplayControls> replay_;
    // The table's pop-ups the root opens and must find again.
    engine::NodeRef<QuitAlertUI> quitAlert_;
    engine::NodeRef<WinUI> winUI_;
    engine::NodeRef<SearchingOpponentUI> searching_;
    engine::Node& screens_;
    LoginUI* loginUI_ = nullptr;
    DashboardUI* dashboardUI_ = nullptr;
    LPlayUI* lPlayUI_ = nullptr;
    Preloader* preloader_ = nullptr;
    NetworkPreLoader* networkPreLoader_ = nullptr;
};
