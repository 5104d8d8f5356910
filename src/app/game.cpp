/*
 * Builds the client's long-lived parts and connects them: the shared state in GS, the connection
 * in SocketHandler, the optional recorder, ads and notifications, and the screens as child nodes
 * of screens_. The constructor makes them in dependency order and activates them only when all are
 * wired. Screens reach one another through ScreenContext, while the table opens its pop-ups
 * through hooks that keep node handles here, so later hooks can find, update or close them. Input
 * arrives through onKey and openPopup, and writeState reads the same objects back as JSON for a
 * snapshot. The destructor takes everything down with GS last, since the others refer to it.
 */
#include "app/game.h"

#include <algorithm>
#include <chrono>

#include <nlohmann/json.hpp>

#include "core/ads_manager.h"
#include "core/back_key.h"
#include "core/notification_manager.h"
#include "core/replay/game_record.h"
#include "core/replay/game_recorder.h"
#include "screens/common/preloader.h"
#include "engine/log.h"
#include "engine/widgets.h"
#include "core/socket_handler.h"
#include "net/socket_transport.h"
#include "platform/share.h"
#include "platform/vibration.h"
#include "screens/game/chat_ui.h"
#include "screens/game/lplay_ui.h"
#include "screens/game/ludo_options_ui.h"
#include "screens/game/quit_alert_ui.h"
#include "screens/game/replay_controls.h"
#include "screens/game/win_ui.h"
#include "screens/lobby/contact_ui.h"
#include "screens/lobby/dashboard_ui.h"
#include "screens/lobby/setting_ui.h"
#include "screens/lobby/wallet_popup.h"
#include "screens/tables/lobby_table_screens.h"
#include "screens/tables/searching_opponent_ui.h"
#include "core/table/leave_request.h"
#include "screens/login/change_password_ui.h"
#include "screens/login/login_ui.h"

namespace {
// The switch has no default, so a compiler can warn about a state added without a name; a value
// outside the enum falls through to "None".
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

// GS comes first because the socket handler and the screen context both take a reference to it.
// The screens follow the context, as each is built with it or with GS.
Game::Game(GSServices services, ClientConfig values, engine::Node& screens,
           std::unique_ptr<net::SocketTransport> socket, ConnectionOptions connection,
           platform::SocialLogin* socialLogin)
    : gs_(std::make_unique<GS>(services, std::move(values))), screens_(screens) {
    gs_->alertParent = &screens_;
    socketHandler_ = std::make_unique<SocketHandler>(services.runtime, *gs_, std::move(socket), connection.isDebugLog,
                                                     connection.isEncrypt);
    context_ = std::make_unique<ScreenContext>(ScreenContext{services.runtime, *gs_, services.browser, services.http,
                                                             services.toast, socialLogin, screens_});
    // Every game is recorded beside the settings, from what the connection manager routes and sends.
    if (const auto& file = services.settings.file(); !file.empty()) {
        replay::GameRecorder::Hooks hooks;
        // A code the message table does not know counts as not belonging to a table.
        hooks.isTableCode = [this](std::string_view en) {
            const MessageTable::Entry* entry = gs_->messages.find(en);
            return entry && entry->router == MessageTable::Router::Table;
        };
        // Wall-clock time since the epoch in milliseconds, so it can be compared between runs but
        // may jump when the system clock is set.
        hooks.nowMs = [] {
            using namespace std::chrono;
            return static_cast<std::int64_t>(duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count());
        };
        // Both ids are read when the recorder asks, so they follow the profile of whoever is
        // signed in at that moment.
        hooks.playerId = [this] { return gs_->session.myProfile.playerId; };
        hooks.userId = [this] { return gs_->session.myProfile._id; };
        recorder_ = std::make_unique<replay::GameRecorder>(file.parent_path() / replay::kGamesFolder, std::move(hooks));
        context_->gamesFolder = recorder_->folder().string();
        // Set only when a recorder exists, so neither callback needs a null test. The destructor
        // resets the socket handler while the recorder is still a live member.
        socketHandler_->onSent = [this](const JsonValue& message) { recorder_->sent(message); };
        socketHandler_->onReceived = [this](const JsonValue& message) { recorder_->received(message); };
    }
    share_ = std::make_unique<platform::ClipboardShare>(services.toast);
    // The context gets plain pointers to the sharing, vibration and ads objects; Game owns them.
    context_->share = share_.get();
    vibration_ = std::make_unique<platform::LogVibration>();
    context_->vibration = vibration_.get();
    // Without an ads service both pointers stay null, and the result screen's hook tests for that
    // before showing a video.
    if (services.ads) ads_ = std::make_unique<AdsManager>(*services.ads, *gs_);
    context_->ads = ads_.get();
    // Runs before any screen is built, so a screen finds the openers already set. The replay
    // opener reads the table pointer only when it is called.
    wireOpeners();
    if (services.notifications && services.pushStream)
        notifications_ = std::make_unique<NotificationManager>(*gs_, services.http, *services.notifications,
                                                               *services.pushStream);
    // Draw order: the lobby, the sign-in screen over it, then the overlays; pop-ups come on top.
    dashboardUI_ = static_cast<DashboardUI*>(screens_.addChild(std::make_unique<DashboardUI>(*context_)));
    // The screen is owned by screens_ as its child; the member is a plain pointer, valid until the
    // destructor destroys the children.
    lPlayUI_ = static_cast<LPlayUI*>(screens_.addChild(std::make_unique<LPlayUI>(*context_)));
    // Needs the table pointer set just above, because it dereferences it without a test.
    wireTable();
    loginUI_ = static_cast<LoginUI*>(screens_.addChild(std::make_unique<LoginUI>(*context_)));
    loginUI_->privacyPolicyUrl = gs_->config.privacyPolicyUrl;
    preloader_ = static_cast<Preloader*>(screens_.addChild(std::make_unique<Preloader>(services.runtime, *gs_)));
    networkPreLoader_ =
        static_cast<NetworkPreLoader*>(screens_.addChild(std::make_unique<NetworkPreLoader>(services.runtime, *gs_)));
    networkPreLoader_->setLocalScale(0.0f);  // hidden until a connection is lost
    // Looks the link up at each call, so a sign-in screen may set it at any time. The connection
    // and the start-up overlay share this one path.
    auto autoLogin = [this] {
        if (gs_->links.autoLogin) gs_->links.autoLogin();
        else engine::log::warn("game", "no sign-in screen to sign in again");
    };
    socketHandler_->autoLogin = autoLogin;
    preloader_->autoLogin = autoLogin;

    // Activation waits until the screens, hooks and callbacks are in place, so whatever it sets
    // off finds them ready.
    gs_->Activate();
    if (!connection.offline) {
        socketHandler_->Activate();
        preloader_->activate();
    } else {
        preloader_->setLocalScale(0.0f);  // nothing to connect to: the start-up overlay never shows
    }
}

namespace {
// The pop-up a handle holds while it is not on its way out.
template <class T>
T* live(const engine::NodeRef<T>& popup) {
    // A pop-up that is closing counts as gone: callers then open a new one instead of updating one
    // that is about to disappear. An empty handle gives null as well.
    T* node = popup.get();
    return node && !node->closing() && !node->isDestroyed() ? node : nullptr;
}
}  // namespace

// The screens that open a screen of another folder reach it through ScreenContext::opens.
void Game::wireOpeners() {
    // The openers capture the context by reference; it sits behind a unique_ptr, so its address
    // does not change.
    ScreenContext& ctx = *context_;
    ctx.opens.settings = [&ctx](engine::Node& parent) -> core::PopupNode* { return SettingUI::open(ctx, parent); };
    ctx.opens.changePassword = [&ctx](engine::Node& parent) { ChangePasswordUI::open(ctx, parent); };
    tables::wireLobbyTableScreens(ctx);
    ctx.opens.replayGame = [this](const std::string& file) {
        std::string error;
        if (!openReplay(file, error)) gs_->showAlert("This game record cannot be played: " + error);
    };
}

// Each failure returns false with a reason in `error`. The file is loaded before a running replay
// is touched, so an unreadable record leaves that replay playing.
bool Game::openReplay(const std::string& file, std::string& error) {
    auto record = replay::GameRecord::load(file, error);
    if (!record) {
        engine::log::warn("replay", file + ": " + error);
        return false;
    }
    if (!lPlayUI_) {
        error = "there is no table screen";
        return false;
    }
    // The old replay has to leave the table before the new one opens on the same screen.
    if (ReplayControls* running = replay_.get()) running->exit();
    replay_ = ReplayControls::open(*context_, *lPlayUI_, std::move(*record));
    // The exit callback is replaced only when the owner of Game has set one, which leaves the
    // controls' own callback alone otherwise.
    if (onReplayExit) replay_->onExit = onReplayExit;
    return true;
}

// The table opens the pop-ups that live in their own controllers through its hooks.
void Game::wireTable() {
    // The hooks hold the table by reference and are stored in the table itself, so they do not
    // outlast it.
    LPlayUI& table = *lPlayUI_;
    // A function rather than a value, because the seat can be gained or lost while a pop-up is
    // open.
    auto holdsSeat = [&table] { return table.localPlayer() != nullptr; };
    LudoOptionsUI* options = LudoOptionsUI::open(*context_, table, holdsSeat);
    if (options) {
        if (auto* menu = table.find("topBar/menu")) options->placeUnder(*menu);
        // Sharing from the menu takes the same route as the table's own "sharecode" button.
        options->onShare = [&table] { table.onButton("sharecode"); };
        table.hooks.toggleOptions = [options] { options->toggleMenu(); };
    }
    // A second request while the question is showing changes nothing. The stake is read at opening
    // time.
    table.hooks.openQuitAlert = [this, &table, holdsSeat] {
        if (!live(quitAlert_)) quitAlert_ = QuitAlertUI::open(*context_, table, holdsSeat, table.stakeAtRisk());
    };
    // Closes one thing per call and says whether something was closed. The order decides who gets
    // the key: the result, the leave question, a running replay, the chat, then the options menu.
    table.hooks.closeTopPopup = [this, &table, options] {
        // Esc over the result answers it as "Play again": the player stays at the table.
        if (WinUI* result = live(winUI_)) return result->closeByKey();
        // The leave confirmation scales out, as its "no" does.
        if (QuitAlertUI* quit = live(quitAlert_)) return quit->closeByKey();
        if (ReplayControls* replay = replay_.get(); replay && !replay->isDestroyed()) {
            replay->exit();
            return true;
        }
        if (ChatUI* chat = ChatUI::openIn(table)) {
            chat->closeChat();
            return true;
        }
        return options && options->closeByKey();
    };
    // Unlike the hook above it does not stop at the first pop-up found, it dismisses the result
    // instead of answering it as "Play again", and it leaves a running replay alone.
    table.hooks.closeAllPopups = [this, &table, options] {
        if (QuitAlertUI* quit = live(quitAlert_)) quit->close();
        if (ChatUI* chat = ChatUI::openIn(table)) chat->closeChat();
        if (options) options->closeByKey();
        if (WinUI* result = live(winUI_)) result->dismiss();
    };
    // Keeps a search screen that is already up; updateSearching below fills in the players. The
    // value passed from `ms` is the one reported as maxPlayers in the snapshot.
    table.hooks.openSearching = [this, &table, holdsSeat] {
        if (live(searching_)) return;
        const table::TableModel& model = gs_->table;
        searching_ = SearchingOpponentUI::open(*context_, table, static_cast<std::int32_t>(model.detail().ms),
                                  model.privateTableCode(), holdsSeat);
    };
    table.hooks.updateSearching = [this] {
        SearchingOpponentUI* search = live(searching_);
        if (!search) return;
        // The local player first, then the others by seat.
        std::vector<SearchingOpponentUI::Seated> seated;
        for (int s = 0; s < ludo::kSeats; ++s)
            if (const auto& seat = gs_->table.seat(s))
                seated.push_back({seat->name, seat->playerId == gs_->session.myProfile.playerId});
        // Must be the stable form to keep the seat order among the others: with A, B, the local
        // player and C in seats 0 to 3, the list becomes local, A, B, C.
        std::stable_partition(seated.begin(), seated.end(), [](const auto& s) { return s.isLocal; });
        search->showSeated(seated);
    };
    table.hooks.closeSearching = [this] {
        if (SearchingOpponentUI* search = live(searching_)) search->removeSoon();
    };
    table.hooks.openChat = [this, &table] {
        if (table.chatBtn) ChatUI::open(*context_, table, *table.chatBtn);
    };
    // Packs the seat and text into the JSON form that showReceived takes, and gives it a lookup
    // that turns a seat number into screen positions.
    table.hooks.showChatMessage = [this, &table](int seat, const std::string& message) {
        JsonValue data = JsonValue::object();
        data.set("si", seat);
        data.set("message", message);
        ChatUI::showReceived(*context_, table, data, [&table](int s) -> std::optional<ChatSeat> {
            const LPlayer* view = table.seatOf(s);
            // A seat with no view or no panel has no place for a bubble, so the lookup returns
            // nothing.
            if (!view || !view->seatPanel) return std::nullopt;
            const LSubPlayer& panel = *view->seatPanel;
            // A panel without its own anchor node on that side falls back to the panel's position.
            auto at = [&panel](engine::Node* anchor) { return (anchor ? anchor : &panel.panel)->worldPosition(); };
            return ChatSeat{panel.onLeft, at(panel.chatTransform_Left), at(panel.chatTransform_Right)};
        });
    };
    table.hooks.openFriendsList = [this] {
        if (dashboardUI_ && dashboardUI_->socialUI) dashboardUI_->socialUI->showFriendsListing();
    };
    table.hooks.openWinUI = [this, &table, holdsSeat](const JsonValue& data) {
        WinUIHooks hooks;
        hooks.winClip = LPlayUI::kClipWin;
        hooks.lossClip = LPlayUI::kClipLoss;
        // "menu" leaves the table on the server too: a seat kept there would stop every later join.
        hooks.leaveTable = [this, &table, holdsSeat] {
            // Read before the screen changes and removeLocalSeat drops the seat, so the leave
            // request reports the seat as it was when "menu" was pressed.
            const bool seated = holdsSeat();
            gs_->openScreen("DashboardUI");
            table::sendLeaveRequest(*gs_, seated);
            table.removeLocalSeat();
        };
        hooks.playAgain = [&table] { table.stayForNextGame(); };
        // Overwrites the two answers set above, so choosing "menu" over a replay's result does not
        // send the leave request or remove a seat.
        if (replay_.get()) {
            // A replay's result: "menu" leaves the replay, "Play again" only closes the result.
            hooks.leaveTable = [this] {
                if (ReplayControls* replay = replay_.get()) replay->exit();
            };
            hooks.playAgain = [] {};
        }
        hooks.showVideoAd = [this] {
            if (ads_) ads_->showVideoAd();
        };
        // The handle lets closeTopPopup and closeAllPopups find this result later.
        winUI_ = WinUI::open(*context_, table, data, hooks);
    };
}

// Nodes go first because they use the context and GS. Collecting the garbage right away deletes
// nodes still waiting for it while those objects exist. Notifications, the socket handler and ads
// each hold a reference to GS, so it is released after them.
Game::~Game() {
    screens_.destroyChildren();
    engine::Node::collectGarbage();
    notifications_.reset();
    socketHandler_.reset();
    ads_.reset();
    gs_.reset();
}

// GS is told before this function closes the connection, so its own quit work comes first.
void Game::onQuit() {
    gs_->onQuit();
    socketHandler_->Close();
}

// Names must match exactly. False means either an unknown name or a pop-up that did not open.
bool Game::openPopup(const std::string& name) {
    if (name == "ChangePasswordUI") return ChangePasswordUI::open(*context_, screens_) != nullptr;
    if (name == "SettingUI") return SettingUI::open(*context_, screens_) != nullptr;
    if (name == "ContactUI") return ContactUI::open(*context_, screens_) != nullptr;
    if (name == "WalletPopup") return WalletPopup::open(*context_, screens_) != nullptr;
    return false;
}

// Returns whether the key was used. An open table takes the keys for itself; otherwise they go to
// the lobby and its pop-ups.
bool Game::onKey(engine::Input::Key key) {
    using Key = engine::Input::Key;
    // Away from the table Esc closes the topmost lobby pop-up (or sign-in panel), as at the table.
    if (!lPlayUI_ || !lPlayUI_->isTableOpen()) {
        // The arrows move the lobby's pager one page.
        if (key == Key::Left || key == Key::Right)
            return dashboardUI_ && dashboardUI_->onArrowKey(key == Key::Right ? 1 : -1);
        // Any key other than Escape is left unused here, and Escape counts as used only if
        // something took the back press.
        return key == Key::Escape && core::pressBack(screens_);
    }
    // Enter and Space both roll, and 1 to 4 pick a token. The arrows have no case here, so they
    // are reported as unused at the table.
    switch (key) {
        case Key::Enter:
        case Key::Space: return lPlayUI_->onKey(LPlayUI::Key::Roll);
        case Key::Digit1: return lPlayUI_->onKey(LPlayUI::Key::Pick1);
        case Key::Digit2: return lPlayUI_->onKey(LPlayUI::Key::Pick2);
        case Key::Digit3: return lPlayUI_->onKey(LPlayUI::Key::Pick3);
        case Key::Digit4: return lPlayUI_->onKey(LPlayUI::Key::Pick4);
        case Key::Escape: return lPlayUI_->onKey(LPlayUI::Key::Back);
        default: return false;
    }
}

namespace {
// A node's path as the control protocol's click takes it: from below the scene root.
std::string controlPath(const engine::Node& node) {
    // The walk stops at the node that has no parent, so the root's name is left out: a pin under
    // "Board" under the root gives "Board/pin".
    std::string path = node.name();
    for (const engine::Node* p = node.parent(); p && p->parent(); p = p->parent()) path = p->name() + "/" + path;
    return path;
}

// The table as tests and bots read it.
nlohmann::json tableState(const GS& gs, const LPlayUI& t) {
    const table::TableModel& model = gs.table;
    nlohmann::json seats = nlohmann::json::array();
    nlohmann::json tokens = nlohmann::json::array();
    for (int s = 0; s < ludo::kSeats; ++s) {
        const auto& seat = model.seat(s);
        // Empty seats are skipped, so an entry's index is not its seat number. With seats 0 and 2
        // taken the list has two entries, and readers must use the "seat" field.
        if (!seat) continue;
        seats.push_back({{"seat", s},
                         {"playerId", seat->playerId},
                         {"name", seat->name},
                         {"chips", seat->chips},
                         {"isLocal", seat->playerId == gs.session.myProfile.playerId},
                         {"isBot", seat->isBot}});
        for (int k = 0; k < ludo::kTokens; ++k) {
            // A token may have no pin on screen; its model position is still reported, with the
            // hint false and an empty path.
            const PinCell* pin = t.token(s, k);
            tokens.push_back({{"seat", s}, {"token", k}, {"position", model.position(s, k)},
                              {"hint", pin && pin->hintShown()}, {"path", pin ? controlPath(*pin) : ""}});
        }
    }
    const engine::Label* waiting = t.waitingLbl;
    // The label's parent is hidden by scaling it to zero, so its x scale tells whether the
    // countdown is visible; while hidden, the text is reported as empty.
    const bool waitingShown = waiting && waiting->parent() && waiting->parent()->localScale().x != 0.0f;
    const table::TurnState& turn = model.turn();
    // The dice value is -1 when the table has no dice object. "isdiceRotating" holds during the
    // turn's rolling phase and also while the dice itself is still rolling, so a reader should
    // wait for it to clear before trusting the number.
    return {{"open", t.isTableOpen()},
            {"tableId", model.detail()._id},
            {"maxPlayers", model.detail().ms},
            {"privateTableCode", model.privateTableCode()},
            {"seats", seats},
            {"tokens", tokens},
            {"turnSeat", turn.seat()},
            {"dice", t.dice ? t.dice->steps : -1},
            {"isMyTurn", turn.localInputOpen()},
            {"ispinMoving", turn.animating()},
            {"isdiceRotating", turn.phase() == table::TurnState::Phase::Rolling || (t.dice && t.dice->rolling())},
            {"isDiceRolled", turn.rollMade()},
            {"isDiceEnable", turn.canRoll()},
            {"pot", t.potValue},
            {"countdown", waitingShown ? waiting->text() : ""}};
}
}  // namespace

// Sets its own keys and leaves others in `state` as they are. It changes nothing in the game, so
// it can be polled.
void Game::writeState(nlohmann::json& state) const {
    state["screen"] = uiStateName(gs_->currentGameState);
    state["session"] = gameSessionName(gs_->session.state);
    state["sound"] = gs_->isSound;
    state["vibrate"] = gs_->isVibrate;
    state["volume"] = gs_->soundVolume;
    state["isReachable"] = gs_->isReachable;
    state["connected"] = socketHandler_->isSocketConnected();
    state["preloader"] = {{"showing", preloader_->isShowing()},
                          {"text", preloader_->loadTxt ? preloader_->loadTxt->text() : ""}};
    state["networkLost"] = socketHandler_->isNetworkLost();
    state["connection"] = connectionStateName(socketHandler_->state());
    const auto& p = gs_->session.myProfile;
    state["profile"] = {{"playerId", p.playerId}, {"userName", p.userName}, {"chips", p.chips},
                        {"diamonds", p.diamonds}, {"level", p.level},       {"experience", p.experience}};
    // The "table" key is missing when there is no table screen, but present, with "open" false,
    // when the table is merely closed.
    if (lPlayUI_) state["table"] = tableState(*gs_, *lPlayUI_);
    // The handle can still give a node that is already destroyed, so both are tested before its
    // source is read.
    if (ReplayControls* replay = replay_.get(); replay && !replay->isDestroyed()) {
        replay::ReplaySource& source = replay->source();
        state["replay"] = {{"active", true},          {"position", source.position()},
                           {"total", source.total()},  {"paused", source.paused()},
                           {"speed", source.speed()},  {"finished", source.finished()},
                           {"truncated", source.record().truncated},
                           {"notice", replay->notice ? replay->notice->text() : ""},
                           {"refused", source.refusedRequests()}};
    } else {
        // The key is present either way, so a reader can test "active" without first checking that
        // "replay" exists.
        state["replay"] = {{"active", false}};
    }
}
