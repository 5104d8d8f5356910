#include "screens/game/lplay_ui.h"

#include <algorithm>
#include <cmath>
#include <nlohmann/json.hpp>

#include "core/format.h"
#include "core/gs.h"
#include "core/picture_address.h"
#include "engine/assets.h"
#include "engine/audio.h"
#include "engine/layout.h"
#include "engine/log.h"
#include "engine/node_tween.h"
#include "engine/runtime.h"
#include "engine/widgets.h"
#include "net/kq_utility.h"
#include "platform/http.h"
#include "platform/share.h"
#include "platform/social_login.h"
#include "platform/vibration.h"
#include "screens/game/board_geometry.h"
#include "screens/tables/leave_request.h"
#include "screens/tables/searching_opponent_ui.h"

LPlayUI* LPlayUI::Inst = nullptr;

namespace {

constexpr std::string_view kTag = "table";
constexpr const char* kColourNames[4] = {"Blue", "Yellow", "Red", "Green"};
constexpr engine::Color kSeatColours[4] = {{31, 111, 214, 255}, {246, 195, 28, 255}, {207, 59, 46, 255}, {60, 191, 138, 255}};
constexpr const char* kCoinTag = "<sprite=1>";
constexpr double kChipFlightSeconds = 1.0;
constexpr float kTurnPulseSpeed = 0.3f;  // LudoTurnIndicator's ping-pong length
using K = KQUtility;

bool hasArt(const std::string& sprite) { return engine::Assets::get().spritePath(sprite).has_value(); }

// The sprite when the art has it; otherwise the plain colour stands in.
void paint(engine::Image* image, const std::string& sprite, engine::Color fallback) {
    if (!image) return;
    if (hasArt(sprite)) {
        image->setSprite(sprite);
    } else {
        image->setSprite({});
        image->setColor(fallback);
    }
}

void show(engine::Node* node, bool shown) {
    if (node) node->setLocalScale(shown ? 1.0f : 0.0f);
}
bool shown(const engine::Node* node) { return node && node->localScale().x != 0.0f; }

}  // namespace

// ---------------------------------------------------------------- records

void LUDOPlayerData::SetPlayerData(const JsonValue& seat) {
    userID = K::STRING_ParseAndGetValue(seat, "_id", "");
    seatIndex = K::INT_ParseAndGetValue(seat, "si", 0);
    userName = K::STRING_ParseAndGetValue(seat, "name", "");
    userchips = K::DOUBLE_ParseAndGetValue(seat, "chips", 0);
    playerId = K::STRING_ParseAndGetValue(seat, "playerId", "");
    isFacebook = K::BOOL_ParseAndGetValue(seat, "isFacebook", false);
    isBot = K::BOOL_ParseAndGetValue(seat, "isBot", false);
    userPP = K::STRING_ParseAndGetValue(seat, "pp", "");
}

void LUDOPlayerData::ClearPlayerData() {
    seatIndex = -1;
    userchips = 0;
    userID.clear();
    userName.clear();
    userPP.clear();
    isBot = false;
}

// ---------------------------------------------------------------- seat panel

LSubPlayer::LSubPlayer(engine::Node& node, platform::SocialLogin* social, platform::Http* http, const GS* gs)
    : panel(node), social_(social), http_(http), gs_(gs) {
    static int counter = 0;
    pictureName_ = "downloaded/seat-" + std::to_string(counter++);
    leftBg = panel.find("leftBg");
    leftProfileImg = panel.find<engine::Image>("leftProfileImg");
    rightProfileImg = panel.find<engine::Image>("rightProfileImg");
    playerName = panel.find<engine::Label>("playerName");
    playerChips = panel.find<engine::Label>("playerChips");
    timerImg = panel.find<engine::Image>("timerImg");
    leftDiceRef = panel.find("leftDiceRef");
    robotBadge = panel.find("robot");
    autoTxt = panel.find<engine::Label>("autoTxt");
    if (autoTxt) autoTxt->setActive(false);
    chatTransform_Left = panel.find("chatLeft");
    chatTransform_Right = panel.find("chatRight");
    // Other players' names are theirs, not markup.
    if (playerName) playerName->setRich(false);
    if (timerImg) {
        timerImg->setFillMethod(engine::Image::FillMethod::Radial);
        timerImg->setFillAmount(0);
    }
    for (engine::Node* part : {static_cast<engine::Node*>(timerImg), static_cast<engine::Node*>(leftProfileImg),
                               static_cast<engine::Node*>(playerName), static_cast<engine::Node*>(playerChips),
                               robotBadge, panel.find("crown"), leftDiceRef, static_cast<engine::Node*>(autoTxt)})
        if (part) leftX_.emplace_back(part, part->localPosition().x);
    // The right-hand picture sits where the left one would, mirrored.
    if (rightProfileImg && leftProfileImg) rightProfileImg->setLocalPosition(leftProfileImg->localPosition());
    if (rightProfileImg) leftX_.emplace_back(rightProfileImg, leftProfileImg ? leftProfileImg->localPosition().x : 0.0f);
}

std::string LSubPlayer::getTrimName(const std::string& name) {
    // Counted in characters, not bytes, so a name is never cut inside a letter.
    std::vector<std::size_t> starts;
    for (std::size_t i = 0; i < name.size(); ++i)
        if ((static_cast<unsigned char>(name[i]) & 0xC0) != 0x80) starts.push_back(i);
    if (starts.size() <= 14) return name;
    return name.substr(0, starts[13]) + "..";
}

void LSubPlayer::UpdateUserData(const LUDOPlayerData& record, bool devServer) {
    const std::string name = getTrimName(record.userName);
    if (playerName) playerName->setText(devServer ? std::to_string(record.seatIndex) + " = " + name : name);
    _playerID = record.playerId;
    if (playerChips) playerChips->setText(FormatNumber(record.userchips));
    if (robotBadge) robotBadge->setActive(record.isBot);
    // Another player in the seat never shows the last one's face, not even while
    // the new picture is on its way or when it cannot be fetched.
    const std::string source = record.isFacebook ? "facebook" : record.userPP;
    const std::string whose = record.playerId + "\n" + source;
    if (whose != pictureOf_) {
        pictureLoad_.cancel();
        pictureOf_ = whose;
        showPicture(kDefaultPicture);
        if (record.playerId.empty()) return;
        if (record.isFacebook && social_) GetFBProfileSprite(record.playerId);
        else if (!record.isFacebook && !record.userPP.empty()) loadServerPicture(record.userPP);
    }
}

void LSubPlayer::loadServerPicture(const std::string& path) {
    if (!http_ || !gs_) return;
    const auto index = static_cast<std::size_t>(gs_->_server);
    if (index >= gs_->_uploadImgpaths.size()) return;
    const auto url = pictureAddress(gs_->_uploadImgpaths[index], path);
    if (!url) {
        engine::log::warn(kTag, "refused a seat's picture path that is not a plain path: " + path);
        return;
    }
    http_->get(pictureLoad_, *url, [this](const platform::HttpResponse& response) {
        if (!response.ok()) {
            engine::log::warn(kTag, "a seat's picture did not download: " +
                                        (response.error.empty() ? "HTTP " + std::to_string(response.status) : response.error));
            return;
        }
        showDownloaded(response.body, "the picture server");
    });
}

void LSubPlayer::showDownloaded(const std::string& bytes, const std::string& from) {
    // Empty, too large or not a picture: refused (and logged) by the assets.
    if (!engine::Assets::get().registerImage(pictureName_, bytes.data(), bytes.size())) {
        engine::log::warn(kTag, "the picture from " + from + " could not be used");
        return;
    }
    showPicture(pictureName_);
}

void LSubPlayer::showAutoPlay(const std::string& text) {
    if (!autoTxt) return;
    autoTxt->setText(text);
    autoTxt->setActive(!text.empty());
}

LSubPlayer::~LSubPlayer() {
    pictureLoad_.cancel();
    engine::Assets::get().unregisterImage(pictureName_);
}

void LSubPlayer::GetFBProfileSprite(const std::string& playerId) {
    if (!social_) return;
    pictureLoad_.cancel();
    social_->picture(pictureLoad_, playerId, kFacebookPicturePixels, kFacebookPicturePixels,
                     [this](const platform::PictureResult& result) {
                         if (!result.ok()) {
                             engine::log::warn(kTag, "Error FB Profile: " + result.error);
                             return;
                         }
                         showDownloaded(result.bytes, "Facebook");
                     });
}

void LSubPlayer::showPicture(const std::string& sprite) {
    for (auto* img : {leftProfileImg, rightProfileImg}) {
        if (sprite != pictureName_) {
            paint(img, sprite, {200, 200, 200, 255});
        } else if (img) {
            img->setSprite(sprite);  // a registered picture, not a file of the art
            img->setColor({255, 255, 255, 255});
        }
    }
}

std::string LSubPlayer::pictureSprite() const {
    return leftProfileImg ? leftProfileImg->sprite() : std::string();
}

void LSubPlayer::UpdateSubBg() {
    // The layout is drawn for the left half; on the right everything swaps sides,
    // so the picture stays at the outer edge and the dice well faces the middle.
    const float side = isLeftPos ? 1.0f : -1.0f;
    for (const auto& [node, x] : leftX_) {
        const engine::Vec2 at = node->localPosition();
        node->setLocalPosition({side * x, at.y});
    }
    if (auto* bg = dynamic_cast<engine::Image*>(leftBg)) {
        bg->setActive(true);
        paint(bg, isLeftPos ? "table/seat-panel-left" : "table/seat-panel-right", {58, 36, 92, 255});
    }
    if (leftProfileImg) leftProfileImg->setActive(isLeftPos);
    if (rightProfileImg) rightProfileImg->setActive(!isLeftPos);
    syncBackground();
}

void LSubPlayer::setShown(bool shownNow) {
    show(&panel, shownNow);
    syncBackground();
}

void LSubPlayer::keepBackgroundIn(engine::Node& layer) {
    if (!leftBg || leftBg->parent() != &panel) return;
    leftBg->setName(panel.name() + "_bg");
    leftBg->setParent(layer);
    syncBackground();
}

void LSubPlayer::syncBackground() {
    if (!leftBg || leftBg->parent() == &panel) return;
    leftBg->setLocalScale(panel.localScale());
    leftBg->setAlpha(panel.alpha());
    leftBg->setWorldPosition(panel.worldPosition());
}

engine::Vec2 LSubPlayer::getDicePosition() const {
    return leftDiceRef ? leftDiceRef->worldPosition() : panel.worldPosition();
}

// ---------------------------------------------------------------- seat view

LPlayer::LPlayer(LPlayUI& t, UserType colour) : table(t), userType(colour) {
    _playerData.userType = colour;
}

bool LPlayer::isLocalUser() const {
    return !_playerData.playerId.empty() && _playerData.playerId == table.context().gs.myProfile.playerId;
}

void LPlayer::UpdatePlayerInfo(const JsonValue& data) {
    _playerData.SetPlayerData(data);
    if (_subPlayer) {
        _subPlayer->UpdateUserData(_playerData, table.context().gs._server == ChooseSERVER::Dev);
        _subPlayer->setShown(true);
    }
    // A filled seat has nobody to invite: its anchor's invite control would show through the panel.
    const int anchor = ludo::anchorOfSeat(table.localSeat, static_cast<int>(userType));
    if (auto* invite = table.inviteBtns[anchor]) invite->setActive(false);
}

void LPlayer::ClearLudoPlayer() {
    ShowCrownObject(false, -1);
    StopTimer();
    if (_subPlayer) {
        _subPlayer->setShown(false);
        _subPlayer->showAutoPlay("");
    }
    _playerData.ClearPlayerData();
    playerPins.clear();
}

void LPlayer::ShowCrownObject(bool shownNow, int rank) {
    if (crownTxt) crownTxt->setText(std::to_string(rank));
    if (!crownGO) return;
    // A rank the crown art has no picture for shows no crown.
    const std::string sprite = "table/crown-" + std::to_string(rank);
    const bool drawn = rank >= 1 && hasArt(sprite);
    if (auto* img = dynamic_cast<engine::Image*>(crownGO); img && drawn) img->setSprite(sprite);
    crownGO->setActive(shownNow && drawn);
}

void LPlayer::onLudoTimer(const std::string& userId, double seconds) {
    if (userId.empty() || userId != _playerData.userID) StopTimer();
    else StartTimerFillImg(seconds);
}

void LPlayer::StartTimerFillImg(double seconds) {
    StopTimer();
    isProgress = true;
    table.localTimerSFX.setPitch(LPlayUI::kTickPitch);
    table.localTimerSFX.setMuted(!isLocalUser());
    if (_subPlayer && _subPlayer->timerImg) _subPlayer->timerImg->setFillAmount(0);
    if (BoxIndicateObj) BoxIndicateObj->setActive(true);
    timerTask = table.context().runtime.scheduler.start(table.scope(), RadialProgress(seconds));
}

void LPlayer::StopTimer() {
    // The clock ticks through the local player's turn only.
    if (isProgress && isLocalUser()) table.localTimerSFX.setMuted(true);
    isProgress = false;
    timerTask.cancel();
    if (BoxIndicateObj) BoxIndicateObj->setActive(false);
    if (_subPlayer && _subPlayer->timerImg) _subPlayer->timerImg->setFillAmount(0);
}

engine::Task LPlayer::RadialProgress(double seconds) {
    // A table without a turn length runs the ring on the time the server gave, never on nothing.
    double T = table.context().gs.L_Table.userTurnTimer;
    if (T <= 0) T = std::max(seconds, 1.0);
    const double rate = 1.0 / T;
    progress = static_cast<float>((T - seconds) / T);
    minimizedSeconds = 0;
    auto* ring = _subPlayer ? _subPlayer->timerImg : nullptr;
    auto setFill = [ring](double fill) {
        if (!ring) return;
        fill = std::clamp(fill, 0.0, 1.0);
        ring->setFillAmount(static_cast<float>(fill));
        // Green while there is time, amber later, red at the end.
        ring->setColor(fill > 0.5 ? engine::Color{126, 224, 90, 255}
                                  : fill > 0.2 ? engine::Color{255, 183, 3, 255} : engine::Color{224, 49, 49, 255});
    };
    setFill(1.0 - progress);
    const engine::Clock& clock = table.context().runtime.clock;
    for (;;) {
        co_await engine::nextFrame();
        if (!isProgress) co_return;
        if (progress > LPlayUI::kTimerLock) {
            // The last tenth of a turn: too late to roll or pick.
            table.isDiceRolled = true;
            table.isdiceRotating = true;
            table.DisablePinIndicater();
            show(table.diceIndicatorObj, false);
        }
        if (progress >= 1.0) {
            setFill(0);
            table.DisablePinIndicater();
            if (isLocalUser()) table.localTimerSFX.setMuted(true);
            isProgress = false;
            if (BoxIndicateObj) BoxIndicateObj->setActive(false);
            co_return;
        }
        if (minimizedSeconds > 0) {
            progress += minimizedSeconds / T;
            minimizedSeconds = 0;
        }
        table.localTimerSFX.setEnabled(table.context().gs.isSound);
        progress += clock.realDelta() * rate;
        setFill(1.0 - progress);
        if (1.0 - progress > LPlayUI::kTickHurryFill && isLocalUser())
            table.localTimerSFX.setPitch(LPlayUI::kTickPitchHurried);
    }
}

// ---------------------------------------------------------------- the ticking clock

void TimerSound::setPitch(float pitch) {
    if (pitch_ == pitch && looping_) return;  // the rings set it every frame
    pitch_ = pitch;
    apply();
}

void TimerSound::setMuted(bool muted) {
    if (muted_ == muted && looping_) return;
    muted_ = muted;
    apply();
}

void TimerSound::setEnabled(bool enabled) {
    if (enabled_ == enabled) return;
    enabled_ = enabled;
    apply();
}

void TimerSound::stop() {
    if (!looping_) return;
    looping_ = false;
    gs_.services().audio.stopLoop();
}

void TimerSound::apply() {
    if (clip_ < 0 || static_cast<std::size_t>(clip_) >= gs_.scene.clipFiles.size()) return;
    auto& audio = gs_.services().audio;
    audio.setLoopMuted(muted_ || !enabled_);
    audio.playLoop(clip_, pitch_);  // the same clip at the same pitch goes on as it is
    looping_ = true;
}

// ---------------------------------------------------------------- the screen

LPlayUI::LPlayUI(ScreenContext& ctx) : LayoutNode(kScreenName), localTimerSFX(ctx.gs, kClipTick), ctx_(ctx) {
    Inst = this;
    tableRotate = require("boardLayer/tableRotate");
    boardImg = require<engine::Image>("boardLayer/tableRotate/boardImg");
    pinParent = require("pins");
    otherParent = require("glows");
    boardParent = require("seats");
    seatBacks_ = require("boardLayer/seatBacks");
    waitingLbl = require<engine::Label>("waitingPanel/waitingLbl");
    ludoBackBtn = require<engine::Button>("topBar/back");
    ludoTablePotGO = require("potPanel");
    ludoTablePotTxt = require<engine::Label>("potPanel/potTxt");
    privateTableCodeGO = require("topBar/roomCode");
    ludoPrivateCodeTxt = require<engine::Label>("topBar/roomCode/code");
    chatBtn = require<engine::Button>("chatBtn");
    auto* diceBtn = require<engine::Button>("dice");
    diceIndicatorObj = require("dice/hint");
    turnIndicator = dynamic_cast<engine::Image*>(diceIndicatorObj);
    for (int j = 0; j < 4; ++j) {
        _4playerPosRef[j] = require("boardLayer/anchors/" + std::to_string(j));
        inviteBtns[j] = _4playerPosRef[j] ? _4playerPosRef[j]->find("invite") : nullptr;
    }
    if (auto* version = find<engine::Label>("versionTxt")) version->setText("version: " MARIGOLD_VERSION);
    if (auto* backdrop = find<engine::Image>("boardLayer/backdrop")) paint(backdrop, "table/backdrop", {43, 26, 68, 255});
    if (diceBtn) dice = std::make_unique<DiceScript>(*this, *diceBtn);

    if (tableRotate && pinParent && otherParent && boardParent) {
        buildBoard();
        buildSeats();
    }
    setClickHandler([this](const std::string& action) { OnUIClick(action); });
    ctx_.runtime.scheduler.onFrame(scope(), [this] { updateTurnIndicator(); });
    setShown(false);

    GS::OnOpenUI.subscribe(this, [this](const std::string& name) { OpenUI(name); });
    ctx_.gs.onApplicationPause.subscribe(this, [this](bool paused) { onPause(paused); });
    ctx_.gs.tableView = this;
}

LPlayUI::~LPlayUI() {
    GS::OnOpenUI.unsubscribeAll(this);
    ctx_.gs.onApplicationPause.unsubscribeAll(this);
    if (ctx_.gs.tableView == this) ctx_.gs.tableView = nullptr;
    if (Inst == this) Inst = nullptr;
}

void LPlayUI::buildBoard() {
    const bool art = hasArt("table/board-0");
    if (boardImg) paint(boardImg, "table/board-0", {245, 240, 230, 255});
    auto* squares = tableRotate->emplaceChild<engine::Node>("squares");
    squares->setSize({board::kSize, board::kSize});
    // Without the board picture the squares draw themselves.
    auto square = [&](const std::string& name, board::GridPoint at, engine::Color colour) -> engine::Node* {
        engine::Node* node;
        if (art) {
            node = squares->emplaceChild<engine::Node>(name);
        } else {
            auto* img = squares->emplaceChild<engine::Image>(name);
            img->setColor(colour);
            node = img;
        }
        node->setSize({board::kCell - 2, board::kCell - 2});
        node->setLocalPosition(board::toBoard(at));
        return node;
    };
    const auto& seats = board::seats();
    if (!art) {
        // The four yards as coloured blocks of six by six cells.
        for (int s = 0; s < 4; ++s) {
            const auto c = board::toBoard(seats[s].base[0]);
            const auto d = board::toBoard(seats[s].base[3]);
            auto* yard = squares->emplaceChild<engine::Image>(std::string("yard") + kColourNames[s]);
            yard->setColor(kSeatColours[s]);
            yard->setSize({6 * board::kCell - 4, 6 * board::kCell - 4});
            yard->setLocalPosition({(c.x + d.x) / 2, (c.y + d.y) / 2});
        }
    }
    for (int s = 0; s < 4; ++s) {
        for (int i = 0; i < 13; ++i) {
            const int position = (i - 8 + 13) % 13;  // this colour's own numbers in its quarter
            const bool start = i == 8, safe = i == 8 || i == 3;
            engine::Color c = start ? kSeatColours[s] : safe ? engine::Color{200, 200, 200, 255} : engine::Color::white();
            (void)position;
            track_[13 * s + i] = square("t" + std::to_string(13 * s + i), seats[s].outer[i], c);
        }
        for (int j = 0; j < 6; ++j)
            columns_[s][j] = square(std::string("c") + kColourNames[s] + std::to_string(j), seats[s].inner[j], kSeatColours[s]);
        for (int k = 0; k < 4; ++k) {
            baseSlots_[s][k] = square(std::string("b") + kColourNames[s] + std::to_string(k), seats[s].base[k],
                                      engine::Color::white());
        }
    }
}

void LPlayUI::buildSeats() {
    for (int s = 0; s < 4; ++s) {
        auto seat = std::make_unique<LPlayer>(*this, static_cast<UserType>(s));
        for (auto* slot : baseSlots_[s]) seat->homePositions.push_back(slot);
        for (int p = 0; p <= ludo::kHome; ++p) {
            const ludo::Square sq = ludo::squareOf(s, p);
            switch (sq.kind) {
                case ludo::Square::Kind::Track: seat->movePositions.push_back(track_[sq.index]); break;
                case ludo::Square::Kind::Column: seat->movePositions.push_back(columns_[s][sq.index]); break;
                case ludo::Square::Kind::Home: seat->movePositions.push_back(columns_[s][5]); break;
                case ludo::Square::Kind::Base: break;
            }
        }
        if (engine::Node* panel = engine::Layouts::instantiate("LSubPlayer", *boardParent)) {
            panel->setName(std::string("sub_") + kColourNames[s]);
            seat->_subPlayer = std::make_unique<LSubPlayer>(*panel, ctx_.socialLogin, &ctx_.http, &ctx_.gs);
            seat->crownGO = panel->find("crown");
            seat->crownTxt = panel->find<engine::Label>("crown/text");
            seat->BoxIndicateObj = panel->find("timerGlow");
            if (auto* ring = seat->_subPlayer->timerImg) paint(ring, "table/timer-ring", kSeatColours[s]);
            if (seatBacks_) seat->_subPlayer->keepBackgroundIn(*seatBacks_);
            seat->_subPlayer->setShown(false);
        }
        onLudoTimer.subscribe(seat.get(), [p = seat.get()](const std::string& id, double t) { p->onLudoTimer(id, t); });
        originalPlayerList[s] = std::move(seat);
    }
    LPlayerList.clear();
    for (auto& seat : originalPlayerList) LPlayerList.push_back(seat.get());
}

void LPlayUI::setShown(bool shownNow) {
    shown_ = shownNow;
    setLocalScale(shownNow ? 1.0f : 0.0f);
    setInteractable(shownNow);
}

bool LPlayUI::isTableOpen() const { return shown_; }

void LPlayUI::OpenUI(const std::string& name) {
    if (name != kScreenName) {
        // Nothing of a table that is left stays over the next screen or the next table.
        if (shown_) closeTablePopups();
        setShown(false);
        localTimerSFX.stop();
        return;
    }
    setShown(true);
    ctx_.gs.currentGameState = UIState::LudoPlay;
    show(diceIndicatorObj, false);
    for (auto* invite : inviteBtns)
        if (invite) invite->setActive(true);
    StartTable();
    const std::string& code = ctx_.gs.privateTableCode;
    show(privateTableCodeGO, !code.empty());
    if (ludoPrivateCodeTxt) ludoPrivateCodeTxt->setText(code);
    // Waiting for more players: the search overlay lights a slot per seated player.
    if (static_cast<double>(ctx_.gs.ludoplayerInfoList.size()) < ctx_.gs.L_Table.ms) {
        if (!SearchingOpponentUI::Inst)
            SearchingOpponentUI::Open(ctx_, *this, static_cast<std::int32_t>(ctx_.gs.L_Table.ms), code,
                                      [this] { return localPlayer() != nullptr; });
        updateSearching();
    }
}

void LPlayUI::updateSearching() {
    if (!SearchingOpponentUI::Inst) return;
    std::vector<SearchingOpponentUI::Seated> seated;
    for (const auto& info : ctx_.gs.ludoplayerInfoList)
        seated.push_back({K::STRING_ParseAndGetValue(info.data, "name", ""), info._playerID == ctx_.gs.myProfile.playerId});
    SearchingOpponentUI::Inst->UpdatePlayerWithIndex(seated);
}

void LPlayUI::closeSearching() { SearchingOpponentUI::destroyIfOpen(); }

void LPlayUI::OnUIClick(const std::string& action) {
    ctx_.gs.PlaySFX(GS::kClipClick);
    if (action == "dice") {
        if (dice) dice->OnDiceClick();
    } else if (action == "back") {
        if (hooks.openQuitAlert) {
            hooks.openQuitAlert();
        } else {
            // Until the confirmation exists, the back control leaves at once.
            engine::log::info(kTag, "no leave confirmation: leaving at once");
            tables::sendLeaveRequest(ctx_.gs, localPlayer() != nullptr);
        }
    } else if (action == "menu") {
        if (hooks.toggleOptions) hooks.toggleOptions();
        else engine::log::info(kTag, "the options menu is not built yet");
    } else if (action == "chat") {
        if (hooks.openChat) hooks.openChat();
        else engine::log::info(kTag, "the chat panel is not built yet");
    } else if (action == "sharecode") {
        const std::string text = "I want to play Ludo with you!\nPlease install from Android:\n" +
                                 ctx_.gs.androidGameURL +
                                 "\nStart game and go to Private Online Multiplayer mode and enter Room code " +
                                 ctx_.gs.privateTableCode + ".Believe me this is an awesome game!";
        if (ctx_.share) ctx_.share->shareText(text);
        else engine::log::info(kTag, "no share sheet on this platform");
    } else if (action == "invite") {
        engine::log::info(kTag, "inviting is not built yet");
    }
}

const char* LPlayUI::leaveCode() const { return tables::leaveRequestCode(localPlayer() != nullptr); }

bool LPlayUI::onKey(Key key) {
    if (!shown_) return false;
    switch (key) {
        case Key::Back:
            if (hooks.closeTopPopup && hooks.closeTopPopup()) return true;
            OnUIClick("back");
            return true;
        case Key::Roll:
            if (!dice || !isDiceEnable() || !dice->button.interactableInHierarchy()) return false;
            OnUIClick("dice");
            return true;
        default: {
            const std::size_t n = static_cast<std::size_t>(key) - static_cast<std::size_t>(Key::Pick1);
            std::vector<PinCell*> hinted;
            for (auto* pin : allPin())
                if (pin->hintShown()) hinted.push_back(pin);
            // In token order, not drawing order, so a key always means the same token.
            std::sort(hinted.begin(), hinted.end(), [](const PinCell* a, const PinCell* b) {
                return std::pair(a->_pin.seatIndex, a->_pin.pinNumber) < std::pair(b->_pin.seatIndex, b->_pin.pinNumber);
            });
            if (n >= hinted.size()) return false;
            return hinted[n]->OnPointerUp();
        }
    }
}

// ---------------------------------------------------------------- laying out

void LPlayUI::StartTable() {
    ClearPlay();
    int t = 0;
    for (const auto& info : ctx_.gs.ludoplayerInfoList)
        if (K::STRING_ParseAndGetValue(info.data, "_id", "") == ctx_.gs.myProfile._id)
            t = K::INT_ParseAndGetValue(info.data, "si", 0);
    PlayerReOrder(t, true);
}

void LPlayUI::PlayerReOrder(int t, bool isGT) {
    if (!isGT) {
        if (!ctx_.gs.ludoplayerInfoList.empty()) PlayerJoinTable(ctx_.gs.ludoplayerInfoList.back());
        RepositionPlayerKukari();
        return;
    }
    localSeat = t;
    const float rotation = ludo::boardRotation(t);
    if (tableRotate) tableRotate->setRotation(rotation);
    if (boardImg) {
        paint(boardImg, "table/board-" + std::to_string(t), {245, 240, 230, 255});
        boardImg->setRotation(-rotation);  // the picture stays upright while the group turns
    }
    LPlayerList.clear();
    for (int k = 0; k < 4; ++k) {
        LPlayer* seat = originalPlayerList[k].get();
        const int anchor = ludo::anchorOfSeat(t, k);
        if (seat->_subPlayer && _4playerPosRef[anchor]) {
            seat->_subPlayer->panel.setWorldPosition(_4playerPosRef[anchor]->worldPosition());
            seat->_subPlayer->isLeftPos = anchor < 2;
            seat->_subPlayer->UpdateSubBg();
        }
        LPlayerList.push_back(seat);
    }
    for (auto& info : ctx_.gs.ludoplayerInfoList) PlayerJoinTable(info);
    RepositionPlayerKukari();
}

void LPlayUI::PlayerJoinTable(LudoPlayerInformation& info) {
    const int si = K::INT_ParseAndGetValue(info.data, "si", 0);
    if (!ludo::isSeat(si)) return;  // refused by the handlers already
    LPlayerList[si]->UpdatePlayerInfo(info.data);
    std::optional<std::array<int, 4>> positions;
    if (info.data.has("dvp")) {
        positions = ludo::startPositions(info.data["dvp"]);
        // Placed once; a later re-lay starts these tokens in base.
        info.data.remove("dvp");
    }
    InitPlayerData(si, positions);
    InitPin(si);
}

void LPlayUI::InitPlayerData(int seat, const std::optional<std::array<int, 4>>& positions) {
    const LPlayer& view = *LPlayerList[seat];
    LudoTablePlayerInfo info;
    info.userType = view.userType;
    info.userID = view._playerData.userID;
    info.playerId = view._playerData.playerId;
    info.seatIndex = view._playerData.seatIndex;
    if (positions) info.kukriPos = *positions;
    gamePlayers.push_back(info);
}

void LPlayUI::InitPin(int seat) {
    LPlayer& view = *LPlayerList[seat];
    view.playerPins.clear();
    const LudoTablePlayerInfo& info = gamePlayers.back();
    for (int i = 0; i < ludo::kTokens; ++i) {
        PIN pin;
        pin.pinNumber = i;
        pin.pinType = view.userType;
        pin.seatIndex = seat;
        pin.pinIndex = std::min(info.kukriPos[i], ludo::kHome);
        pin.movePath.push_back(view.homePositions[i]);
        pin.movePath.insert(pin.movePath.end(), view.movePositions.begin(), view.movePositions.end());
        auto* cell = pinParent->emplaceChild<PinCell>(*this, pin);
        cell->setName(std::string(kColourNames[seat]) + std::to_string(i));
        cell->placeOn(cell->_pin.movePath[static_cast<std::size_t>(cell->_pin.pinIndex + 1)]);
        view.playerPins.push_back(cell);
    }
}

void LPlayUI::ClearPlay() {
    // A re-laid table starts with no turn, countdown or roll of the old one still pending.
    turnTask_.cancel();
    roundTimer_.cancel();
    if (dice) {
        dice->stopRolling();
        dice->resetFace();
    }
    gameRunning_ = false;
    localMove_.reset();
    ludoPotVal = 0;
    if (ludoTablePotTxt) ludoTablePotTxt->setText("0");
    ispinMoving = false;
    isdiceRotating = false;
    if (dice) dice->button.setInteractable(false);
    onLudoTimer.emit(std::string(), 0.0);
    if (dice) show(&dice->button, false);
    for (auto* seat : LPlayerList) seat->ClearLudoPlayer();
    for (auto* pin : allPin()) pin->destroy();
    gamePlayers.clear();
    if (ctx_.gs.ludoplayerInfoList.size() <= 1 && waitingLbl) waitingLbl->setText("Searching for a player..");
    const double ms = ctx_.gs.L_Table.ms;
    for (int j = 0; j < 4; ++j) {
        const bool hidden = (ms == 2 && (j == 1 || j == 3)) || (ms == 3 && j == 3);
        if (inviteBtns[j]) inviteBtns[j]->setActive(!hidden);
    }
}

void LPlayUI::ResetAllKukari() {
    for (auto& info : ctx_.gs.ludoplayerInfoList) {
        if (!info.data.has("dvp")) continue;
        JsonValue base = JsonValue::array();
        for (int i = 0; i < ludo::kTokens; ++i) base.push(ludo::kBase);
        info.data.set("dvp", base);
    }
    StartTable();
}

// ---------------------------------------------------------------- seats and tokens

std::vector<PinCell*> LPlayUI::allPin() const {
    std::vector<PinCell*> out;
    if (!pinParent) return out;
    for (const auto& child : pinParent->children())
        if (auto* pin = dynamic_cast<PinCell*>(child.get()); pin && !pin->isDestroyed()) out.push_back(pin);
    return out;
}

LPlayer* LPlayUI::seatOf(int seat) const {
    for (auto* view : LPlayerList)
        if (view->_playerData.seatIndex == seat && seat >= 0) return view;
    return nullptr;
}

LPlayer* LPlayUI::currentPlayer() const {
    for (auto* view : LPlayerList)
        if (view->userType == currentTurnType) return view;
    return nullptr;
}

LPlayer* LPlayUI::localPlayer() const {
    for (auto* view : LPlayerList)
        if (view->_playerData.seatIndex >= 0 && view->isLocalUser()) return view;
    return nullptr;
}

void LPlayUI::RepositionPlayerKukari() {
    auto pins = allPin();
    for (auto* pin : pins) ReSizeAndSibling(pin->sourceRect);
    // Screen y grows upward here: the lowest token on screen is drawn last, in front.
    // Tokens at one height are taken last-first, so that making each the first
    // child keeps their order (and their places on a shared square) from turn to turn.
    std::vector<std::pair<float, std::size_t>> order;
    for (std::size_t i = 0; i < pins.size(); ++i) order.emplace_back(pins[i]->worldPosition().y, pins.size() - i);
    std::sort(order.begin(), order.end());
    for (const auto& entry : order) pins[pins.size() - entry.second]->makeFirstChild();
}

void LPlayUI::ReSizeAndSibling(engine::Node* square) {
    if (!square) return;
    std::vector<PinCell*> here;
    for (auto* pin : allPin())
        if (pin->sourceRect == square && pin->_pin.pinIndex != ludo::kBase) here.push_back(pin);
    const int n = static_cast<int>(here.size());
    for (int i = 0; i < n; ++i) {
        const ludo::SharedSlot slot = ludo::sharedSlot(n, i);
        here[i]->setLayout(slot.x, slot.width);
        here[i]->makeLastChild();
    }
}

void LPlayUI::DisablePinIndicater() {
    for (auto* pin : allPin()) pin->setHint(false);
}

LPlayUI::TokenLookup LPlayUI::findToken(int seat, int token) const {
    const LPlayer* view = seatOf(seat);
    if (!view) return TokenLookup::NoSeat;
    for (auto* pin : allPin())
        if (pin->_pin.pinType == view->userType && pin->_pin.pinNumber == token) return TokenLookup::Found;
    return TokenLookup::NoToken;
}

void LPlayUI::OpponentPlayerMoveKukari(int seat, int token, bool /*isAutoPlay*/) {
    LPlayer* view = seatOf(seat);
    if (!view) {
        ctx_.gs.ShowToastMsg("No user found!");
        return;
    }
    // The move goes by the value rolled: a face still finishing its roll shows now.
    if (dice) dice->showPendingResult();
    if (view->isLocalUser() && localMove_) {
        // One move a turn, and the server's is the one that counts. Ours, or the
        // same token chosen by the server as the turn ran out, is made already.
        const int ours = *localMove_;
        localMove_.reset();
        if (ours == token) return;
        resync("the server moved token " + std::to_string(token) + " where token " + std::to_string(ours) +
               " was moved here");
        return;
    }
    for (auto* pin : allPin()) {
        if (pin->_pin.pinType != view->userType || pin->_pin.pinNumber != token) continue;
        pin->MoveKukri(false);
        return;
    }
}

void LPlayUI::resync(const std::string& why) {
    engine::log::warn(kTag, "the board is laid again from the server's: " + why);
    JsonValue data = JsonValue::object();
    data.set("tbid", ctx_.gs.L_Table._id);
    ctx_.gs.SocketHandler_OnSocketEmit("RJT", data);
}

void LPlayUI::stayForNextGame() {
    JsonValue data = JsonValue::object();
    data.set("tbid", ctx_.gs.L_Table._id);
    ctx_.gs.SocketHandler_OnSocketEmit("RJT", data);
}

void LPlayUI::autoTurnPlayed(int seat, int count, int limit) {
    LPlayer* view = seatOf(seat);
    if (!view || !view->_subPlayer) return;
    autoTurnLimit_ = limit;
    const int left = limit - count;
    // From the second one on, the seat shows how many are left before the server unseats it.
    view->_subPlayer->showAutoPlay(count < 2 ? "Auto" : "Auto: " + std::to_string(left) + " left");
    if (view->isLocalUser() && count >= 2)
        ctx_.gs.ShowToastMsg(left > 0 ? "Your turn was played for you. " + std::to_string(left) +
                                            " more and you leave the table."
                                      : "Your turn was played for you. You leave the table after this one.");
}

void LPlayUI::seatPlaysItself(int seat) {
    if (LPlayer* view = seatOf(seat); view && view->_subPlayer) view->_subPlayer->showAutoPlay("");
}

void LPlayUI::closeTablePopups() {
    if (hooks.closeAllPopups) hooks.closeAllPopups();
}

void LPlayUI::autoPlayTookOver() {
    isMyTurn = false;
    DisablePinIndicater();
}

// ---------------------------------------------------------------- messages

void LPlayUI::prepareTable() {
    // The table is laid from the server's state: nothing of the last one stays over it.
    closeTablePopups();
    if (auto* panel = waitingLbl ? waitingLbl->parent() : nullptr; panel && !shown(panel)) {
        show(panel, true);
        waitingLbl->setText("Searching for player ...");
    }
    ludoBootVal = ctx_.gs.L_Table.tblBootedAmount;
    show(ludoTablePotGO, ludoBootVal != 0);
}

void LPlayUI::playerJoined() {
    PlayerReOrder(localSeat, false);
    updateSearching();
}

void LPlayUI::LudoRoundTimer(double seconds) {
    roundTimer_.cancel();  // a newer countdown replaces the one still running
    roundTimer_ = ctx_.runtime.scheduler.start(scope(), roundTimerTask(seconds));
}

engine::Task LPlayUI::roundTimerTask(double seconds) {
    closeSearching();
    if (ludoBackBtn) ludoBackBtn->setInteractable(false);
    auto* panel = waitingLbl ? waitingLbl->parent() : nullptr;
    for (auto n = static_cast<long long>(std::trunc(seconds)); n > 0; --n) {
        if (waitingLbl) waitingLbl->setText("Game Starting in " + std::to_string(n));
        show(panel, true);
        co_await engine::realSeconds(1.0);
    }
    show(panel, false);
}

void LPlayUI::roundStarted(int tos, double turnSeconds, const JsonValue& payload) {
    closeSearching();
    roundTimer_.cancel();  // the game runs: a countdown still going would show its panel again
    if (!ctx_.gs.privateTableCode.empty()) show(privateTableCodeGO, false);
    if (ludoBackBtn) ludoBackBtn->setInteractable(true);
    show(diceIndicatorObj, false);
    if (waitingLbl) show(waitingLbl->parent(), false);
    UpdatePotAmount();
    gameRunning_ = true;
    startTurn(tos, 0.0, turnSeconds, payload);
}

void LPlayUI::newRound(double seconds) {
    // The result of the last game, if it is still up, gives way to the countdown.
    closeTablePopups();
    ResetAllKukari();
    if (!ctx_.gs.privateTableCode.empty()) show(privateTableCodeGO, false);
    LudoRoundTimer(seconds);
}

void LPlayUI::CollectBootAmount(const std::vector<int>& seats) {
    if (waitingLbl) show(waitingLbl->parent(), false);
    gameRunning_ = true;
    for (int s : seats) {
        LPlayer* view = seatOf(s);
        if (!view) continue;
        view->_playerData.userchips -= ludoBootVal;
        if (view->_subPlayer) view->_subPlayer->UpdateUserData(view->_playerData, ctx_.gs._server == ChooseSERVER::Dev);
        CollectChip(*view, ludoBootVal);
    }
}

void LPlayUI::CollectChip(LPlayer& seat, double amount) {
    if (seat._subPlayer && seat._subPlayer->playerName && ludoTablePotTxt) {
        auto* chip = emplaceChild<engine::Label>("collectChip", FormatNumber(amount) + kCoinTag);
        chip->setSize({160, 40});
        chip->setFontSize(26);
        chip->setBold(true);
        chip->setColor({255, 214, 90, 255});
        chip->setWorldPosition(seat._subPlayer->playerName->worldPosition());
        const auto to = worldToLocal(ludoTablePotTxt->worldPosition()).value_or(engine::Vec2{});
        engine::NodeRef<engine::Label> ref(chip);
        engine::tweenPosition(ctx_.runtime.tweens, *chip, to, kChipFlightSeconds, engine::Ease::Linear, [ref] {
            if (ref) ref->destroy();
        });
    }
    // The pot counts the stake at once, not on arrival.
    ludoPotVal += amount;
    setPotLabel(true);
}

void LPlayUI::UpdatePotAmount() {
    ludoPotVal = ctx_.gs.L_Table.pv;
    setPotLabel(false);
}

void LPlayUI::setPotLabel(bool withIcon) {
    if (ludoTablePotTxt) ludoTablePotTxt->setText(FormatNumber(ludoPotVal) + (withIcon ? kCoinTag : ""));
}

void LPlayUI::PlayerTurn(int seat, double turnSeconds, const std::optional<std::array<int, 4>>& dvp) {
    if (dvp) {
        if (LPlayer* view = seatOf(seat); view && !Error_On_Table(*view, *dvp)) return;
    }
    startTurn(seat, kTurnWait, turnSeconds, std::nullopt);
}

bool LPlayUI::Error_On_Table(LPlayer& seat, const std::array<int, 4>& serverPositions) {
    // A multiset comparison: each token takes one matching entry.
    std::vector<int> left(serverPositions.begin(), serverPositions.end());
    JsonValue mine = JsonValue::array();
    bool match = true;
    for (auto* pin : seat.playerPins) {
        if (pin->isDestroyed()) continue;
        mine.push(pin->_pin.pinIndex);
        auto it = std::find(left.begin(), left.end(), pin->_pin.pinIndex);
        if (it == left.end()) match = false;
        else left.erase(it);
    }
    if (match) return true;
    engine::log::error(kTag, "Pins : " + mine.dump());
    ctx_.gs.SocketHandler_OnSocketEmit("errorOnTurn", mine);
    ctx_.gs.ShowAlert("Seems like your internet connection is slow OR Server report an exception\nRe-connecting.");
    if (ctx_.gs.connection) ctx_.gs.connection->dropConnection();
    ctx_.gs.LogEvent_Analytics("Error_on_turn");
    return false;
}

void LPlayUI::startTurn(int seat, double wait, double turnSeconds, std::optional<JsonValue> payload) {
    // A newer turn replaces the one still waiting, so two never write the same flags.
    turnTask_.cancel();
    turnTask_ = ctx_.runtime.scheduler.start(scope(), turnTask(seat, wait, turnSeconds, std::move(payload)));
}

engine::Task LPlayUI::turnTask(int seat, double wait, double turnSeconds, std::optional<JsonValue> payload) {
    // The previous turn is over the moment a new one is announced: during the
    // wait below an opponent may already roll, and that roll is not ours to move.
    isMyTurn = false;
    localMove_.reset();
    DisablePinIndicater();
    if (dice) {
        dice->ResetDiceInit();
        dice->button.setInteractable(false);
    }
    if (wait > 0) co_await engine::realSeconds(wait);
    if (ludoBackBtn) ludoBackBtn->setInteractable(true);
    show(diceIndicatorObj, false);
    LPlayer* view = seatOf(seat);
    if (!view) {
        ctx_.gs.ShowToastMsg("No user found!");
        co_return;
    }
    currentTurnType = view->userType;
    isDiceRolled = false;
    isMyTurn = view->isLocalUser();
    isdiceRotating = false;
    TurnINDICATE();
    RepositionPlayerKukari();
    onLudoTimer.emit(view->_playerData.userID, turnSeconds);
    if (dice && view->_subPlayer) {
        if (auto local = dice->button.parent()->worldToLocal(view->_subPlayer->getDicePosition()))
            dice->button.setLocalPosition(*local);
    }
    if (payload) {
        const JsonValue turn = K::JSONObjectArr_ParseAndGetValue(*payload, "pi")[static_cast<std::size_t>(seat)];
        if (K::INT_ParseAndGetValue(turn, "MCount", 0) != 0) {
            // Rolled before the rejoin: show that value again instead of a fresh dice, and keep the
            // keyboard from rolling a second time.
            // With the turn all but over, the server moves for the player: nothing is offered,
            // so no move is made here that the server makes too.
            double length = ctx_.gs.L_Table.userTurnTimer;
            if (length <= 0) length = std::max(turnSeconds, 1.0);
            const bool timeToPick = turnSeconds > (1.0 - kTimerLock) * length;
            isMyTurn = view->isLocalUser() && timeToPick;
            isDiceRolled = true;
            if (dice) {
                dice->button.setInteractable(false);
                dice->ShowDiceResult(K::INT_ParseAndGetValue(turn, "dv", 0), !isMyTurn);
            }
            show(diceIndicatorObj, false);
            co_return;
        }
    }
    if (dice) dice->button.setInteractable(isMyTurn);
}

void LPlayUI::TurnINDICATE() {
    DisablePinIndicater();
    if (!isMyTurn) return;
    ctx_.gs.PlaySFX(GS::kClipTurn);
    if (!shown(diceIndicatorObj)) show(diceIndicatorObj, true);
    if (ctx_.gs.isVibrate && ctx_.vibration) ctx_.vibration->vibrate();
}

void LPlayUI::updateTurnIndicator() {
    if (!turnIndicator || !shown_ || !shown(diceIndicatorObj)) return;
    // Ping-pong between the two hint colours, one unit a second.
    const double t = std::fmod(ctx_.runtime.clock.realTime(), 2.0 * kTurnPulseSpeed);
    const float f = static_cast<float>((t < kTurnPulseSpeed ? t : 2.0 * kTurnPulseSpeed - t) / kTurnPulseSpeed);
    const engine::Color a{255, 255, 255, 255}, b{255, 214, 90, 160};
    auto mix = [f](std::uint8_t x, std::uint8_t y) { return static_cast<std::uint8_t>(x + (y - x) * f); };
    turnIndicator->setColor({mix(a.r, b.r), mix(a.g, b.g), mix(a.b, b.b), mix(a.a, b.a)});
}

void LPlayUI::onPause(bool paused) {
    const double realNow = ctx_.runtime.clock.realTime();
    if (paused) {
        pausedAt_ = now();
        pausedRealTime_ = realNow;
        return;
    }
    if (pausedAt_ == std::chrono::steady_clock::time_point{}) return;
    // Only the part of the pause that frames did not already count.
    const double away = std::chrono::duration<double>(now() - pausedAt_).count() - (realNow - pausedRealTime_);
    pausedAt_ = {};
    if (away <= 0) return;
    for (auto& seat : originalPlayerList) seat->minimizedSeconds = away;
}

void LPlayUI::playClip(int clipId) {
    if (static_cast<std::size_t>(clipId) < ctx_.gs.scene.clipFiles.size()) ctx_.gs.PlaySFX(clipId);
}

void LPlayUI::RotateOtherUserDice() {
    if (dice) dice->RotateOtherUserDice();
}
void LPlayUI::ShowDiceResult(int value, bool isAutoPlay) {
    if (dice) dice->ShowDiceResult(value, isAutoPlay);
}
void LPlayUI::ResetDiceInit() {
    if (dice) dice->ResetDiceInit();
}

void LPlayUI::UserTmpWinner(const JsonValue& data) {
    const std::string pid = K::STRING_ParseAndGetValue(K::JSONObjectArr_ParseAndGetValue(data, "user")[0], "playerId", "");
    LPlayer* seat = nullptr;
    for (auto* view : LPlayerList)
        if (view->_playerData.seatIndex >= 0 && view->_playerData.playerId == pid) seat = view;
    if (!seat) {
        ctx_.gs.ShowToastMsg("No user found!");
        engine::log::warn(kTag, "No user found!");
        return;
    }
    onLudoTimer.emit(std::string(), 0.0);
    seat->ShowCrownObject(true, K::INT_ParseAndGetValue(data, "rank", 0));
    if (seat->isLocalUser()) localTimerSFX.setMuted(true);
    auto& list = ctx_.gs.ludoplayerInfoList;
    std::erase_if(list, [&](const LudoPlayerInformation& info) { return info._playerID == seat->_playerData.playerId; });
}

void LPlayUI::OpenWinUI(const JsonValue& data) {
    localTimerSFX.setMuted(true);
    show(diceIndicatorObj, false);
    // The game is over: no turn, ring or input of it goes on under the result.
    gameRunning_ = false;
    turnTask_.cancel();
    isMyTurn = false;
    DisablePinIndicater();
    onLudoTimer.emit(std::string(), 0.0);
    if (dice) dice->button.setInteractable(false);
    closeTablePopups();
    // The final board stays under the result. The table is laid for the next game
    // from the server's seats once the player stays ("GT"), never from what is left here.
    if (hooks.openWinUI) hooks.openWinUI(data);
    else engine::log::info(kTag, "the result pop-up is not built yet");
}

void LPlayUI::LeaveUser(const std::string& uid, const std::string& reason) {
    if (uid == ctx_.gs.myProfile._id) {
        GS::OpenScreenUI("DashboardUI");
        if (reason == "autoTurns") {
            const std::string turns = autoTurnLimit_ > 0 ? std::to_string(autoTurnLimit_) + " turns" : "Too many turns";
            ctx_.gs.ShowAlert("You were removed from the table: " + turns +
                              " in a row were played for you. Your stake stays in the pot.");
        } else if (reason == "notBack") {
            ctx_.gs.ShowToastMsg("You did not come back for the next game, so you left the table.");
        }
    }
    LPlayer* seat = nullptr;
    for (auto* view : LPlayerList)
        if (view->_playerData.seatIndex >= 0 && view->_playerData.userID == uid) {
            seat = view;
            break;
        }
    if (!seat) {
        ctx_.gs.ShowToastMsg("No user found!");
    } else {
        if (!seat->isLocalUser()) ctx_.gs.ShowToastMsg(seat->_playerData.userName + " left the board!");
        RemoveParticularUser(*seat);
    }
    closeSearching();
}

void LPlayUI::RemoveParticularUser(LPlayer& seat) {
    if (seat.isLocalUser()) localTimerSFX.setMuted(true);
    for (auto* pin : allPin()) {
        if (pin->_pin.seatIndex != seat._playerData.seatIndex) continue;
        // A token taken off mid-move never ends its move: the table must not stay locked.
        if (pin->isMoving()) ispinMoving = false;
        pin->destroy();
    }
    onLudoTimer.emit(std::string(), 0.0);
    const std::string id = seat._playerData.userID;
    std::erase_if(ctx_.gs.ludoplayerInfoList, [&](const LudoPlayerInformation& info) { return info._id == id; });
    seat.ClearLudoPlayer();
}

void LPlayUI::OnChatMessageSent(int seat, const std::string& message) {
    if (!seatOf(seat)) return;  // nobody there: nothing to show
    if (hooks.showChatMessage) hooks.showChatMessage(seat, message);
    else engine::log::debug(kTag, "no chat bubbles yet: " + message);
}

void LPlayUI::removeLocalSeat() {
    if (LPlayer* seat = localPlayer()) RemoveParticularUser(*seat);
}
