#include "app/game.h"

#include <nlohmann/json.hpp>

#include "core/preloader.h"
#include "engine/log.h"
#include "engine/widgets.h"
#include "core/socket_handler.h"
#include "net/socket_transport.h"
#include "screens/lobby/contact_ui.h"
#include "screens/lobby/dashboard_ui.h"
#include "screens/lobby/setting_ui.h"
#include "screens/login/change_password_ui.h"
#include "screens/login/login_ui.h"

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

Game::Game(GSServices services, GSSceneValues values, engine::Node& screens,
           std::unique_ptr<net::SocketTransport> socket, ConnectionOptions connection,
           platform::SocialLogin* socialLogin)
    : gs_(std::make_unique<GS>(services, std::move(values))), screens_(screens) {
    gs_->alertParent = &screens_;
    socketHandler_ = std::make_unique<SocketHandler>(services.runtime, *gs_, std::move(socket), connection.isDebugLog,
                                                     connection.isEncrypt);
    context_ = std::make_unique<ScreenContext>(ScreenContext{services.runtime, *gs_, services.browser, services.http,
                                                             services.toast, socialLogin, screens_});
    // Draw order: the lobby, the sign-in screen over it, then the overlays; pop-ups come on top.
    dashboardUI_ = static_cast<DashboardUI*>(screens_.addChild(std::make_unique<DashboardUI>(*context_)));
    loginUI_ = static_cast<LoginUI*>(screens_.addChild(std::make_unique<LoginUI>(*context_)));
    loginUI_->privacyPolicyUrl = gs_->scene.privacyPolicyUrl;
    preloader_ = static_cast<Preloader*>(screens_.addChild(std::make_unique<Preloader>(services.runtime)));
    networkPreLoader_ =
        static_cast<NetworkPreLoader*>(screens_.addChild(std::make_unique<NetworkPreLoader>(services.runtime)));
    networkPreLoader_->setLocalScale(0.0f);  // hidden until a connection is lost
    auto autoLogin = [this] {
        if (gs_->links.autoLogin) gs_->links.autoLogin();
        else engine::log::warn("game", "no sign-in screen to sign in again");
    };
    socketHandler_->autoLogin = autoLogin;
    preloader_->autoLogin = autoLogin;

    gs_->Activate();
    socketHandler_->Activate();
    preloader_->Activate();
}

Game::~Game() {
    screens_.destroyChildren();
    engine::Node::collectGarbage();
    socketHandler_.reset();
    gs_.reset();
}

void Game::onQuit() {
    gs_->OnApplicationQuit();
    socketHandler_->Close();
}

bool Game::openPopup(const std::string& name) {
    if (name == "ChangePasswordUI") return ChangePasswordUI::Open(*context_, screens_) != nullptr;
    if (name == "SettingUI") return SettingUI::Open(*context_, screens_) != nullptr;
    if (name == "ContactUI") return ContactUI::Open(*context_, screens_) != nullptr;
    return false;
}

void Game::writeState(nlohmann::json& state) const {
    state["screen"] = uiStateName(gs_->currentGameState);
    state["session"] = gameSessionName(gs_->session);
    state["sound"] = gs_->isSound;
    state["vibrate"] = gs_->isVibrate;
    state["isReachable"] = gs_->isReachable;
    state["connected"] = socketHandler_->isSocketConnected();
    state["preloader"] = {{"showing", preloader_->isShowing()},
                          {"text", preloader_->loadTxt ? preloader_->loadTxt->text() : ""}};
    state["networkLost"] = socketHandler_->isNetworkLost();
    state["connection"] = connectionStateName(socketHandler_->state());
    const auto& p = gs_->myProfile;
    state["profile"] = {{"playerId", p.playerId}, {"userName", p.userName}, {"chips", p.chips},
                        {"diamonds", p.diamonds}, {"level", p.level},       {"experience", p.experience}};
}
