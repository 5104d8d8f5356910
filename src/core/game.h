#pragma once
// The game's objects in the scene: GS, the loading overlay and the
// network-lost overlay, wired together in the order the main scene creates
// them. Later screens join here.
#include <memory>

#include "core/gs.h"

namespace platform {
class Browser;
}
class Preloader;
class NetworkPreLoader;

class Game {
public:
    // `screens` is the layer the screens and pop-ups live in.
    Game(GSServices services, GSSceneValues values, engine::Node& screens, platform::Browser& browser);
    ~Game();
    Game(const Game&) = delete;
    Game& operator=(const Game&) = delete;

    GS& gs() { return *gs_; }
    Preloader& preloader() { return *preloader_; }
    // What the control protocol's snapshot shows of the game.
    void writeState(nlohmann::json& state) const;

    void onBackground() { gs_->OnApplicationPause(true); }
    void onQuit() { gs_->OnApplicationQuit(); }

private:
    std::unique_ptr<GS> gs_;
    engine::Node& screens_;
    Preloader* preloader_ = nullptr;
    NetworkPreLoader* networkPreLoader_ = nullptr;
};
