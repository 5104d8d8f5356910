/*
 * Builds GS and the two overlays, activates them, and reports their state as JSON. The layer
 * `screens` owns the overlays; Game keeps plain pointers to them, which hold only until the
 * destructor empties that layer. GS is made first and activated once both overlays exist.
 */
#include "core/game.h"

#include <nlohmann/json.hpp>

#include "core/preloader.h"
#include "engine/widgets.h"

namespace {
const char* uiStateName(UIState state) {
    switch (state) {
        case UIState::None: return "None";
        case UIState::Login: return "Login";
        case UIState::Dashboard: return "Dashboard";
        case UIState::LudoPlay: return "LudoPlay";
    }
    return "None";
}
}  // namespace

Game::Game(GSServices services, GSSceneValues values, engine::Node& screens, platform::Browser& browser)
    : gs_(std::make_unique<GS>(services, std::move(values))), screens_(screens) {
    (void)browser;
    // The overlays sit above every screen; screens are inserted below them.
    preloader_ = static_cast<Preloader*>(screens_.addChild(std::make_unique<Preloader>(services.runtime)));
    networkPreLoader_ =
        static_cast<NetworkPreLoader*>(screens_.addChild(std::make_unique<NetworkPreLoader>(services.runtime)));
    networkPreLoader_->setLocalScale(0.0f);  // hidden until a connection is lost
    gs_->Activate();
    preloader_->Activate();
}

Game::~Game() {
    // The order matters: nodes can hold callbacks into GS, as alerts do, so they are destroyed and
    // collected while gs_ still exists.
    screens_.destroyChildren();
    engine::Node::collectGarbage();
    gs_.reset();
}

void Game::writeState(nlohmann::json& state) const {
    state["screen"] = uiStateName(gs_->currentGameState);
    state["session"] = gameSessionName(gs_->session);
    state["sound"] = gs_->isSound;
    state["vibrate"] = gs_->isVibrate;
    state["isReachable"] = gs_->isReachable;
    // loadTxt may be null; the snapshot then shows an empty text.
    state["preloader"] = {{"showing", preloader_->isShowing()},
                          {"text", preloader_->loadTxt ? preloader_->loadTxt->text() : ""}};
    state["networkLost"] = gs_->isSocketDisconnect;
}
