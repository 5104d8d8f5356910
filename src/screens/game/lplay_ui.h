#pragma once
// LPlayUI: the game table. It owns the board (turned so that the local
// colour sits bottom-left), the four seat views (LPlayer) with their info
// panels (LSubPlayer), the tokens (PinCell), the dice (DiceScript), the turn
// task, the start countdown, the seat timer rings and the pot. The table's
// message handlers reach it through TableView (core/table_view.h).
//
// The flags below are the only guard against overlapping input and
// animation: a token moves, the dice rolls, it is the local player's turn,
// the local player asked for a roll.
//
// Pop-ups built elsewhere (result, chat, options, leave confirmation, the
// are opened through `hooks`, which the composition root fills in; the
// opponent search overlay (screens/tables) is driven directly.
#include <array>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/layout_node.h"
#include "core/ludo_board.h"
#include "core/records.h"
#include "core/screen_context.h"
#include "core/table_view.h"
#include "engine/node.h"
#include "engine/scheduler.h"
#include "engine/signal.h"
#include "engine/task.h"
#include "engine/tween.h"

namespace engine {
class Button;
class Image;
class Label;
}  // namespace engine
namespace platform {
class Http;
class SocialLogin;
}  // namespace platform

class LPlayUI;
class LPlayer;

// One token as the board knows it.
struct PIN {
    int pinNumber = 0;  // 0-3
    UserType pinType = UserType::None;
    int seatIndex = -1;
    int pinIndex = ludo::kBase;  // position number, -1 in base ... 56 home
    // The base slot, then the 57 squares of the seat's path.
    std::vector<engine::Node*> movePath;
    bool isPinSafe() const { return ludo::isSafe(pinIndex) && pinIndex != ludo::kBase; }
};

// The record of a seat view.
struct LUDOPlayerData {
    std::string userID, userName, playerId, userPP;
    bool isFacebook = false;
    bool isBot = false;
    int seatIndex = -1;
    double userchips = 0;
    UserType userType = UserType::None;

    void SetPlayerData(const JsonValue& seat);
    void ClearPlayerData();
};

// The board record of a filled seat.
struct LudoTablePlayerInfo {
    std::string userID, playerId;
    int seatIndex = -1;
    UserType userType = UserType::None;
    std::array<int, ludo::kTokens> kukriPos{ludo::kBase, ludo::kBase, ludo::kBase, ludo::kBase};
};

// A token on the board.
class PinCell : public engine::Node {
public:
    static constexpr float kOneMoveTime = 0.12f;
    static constexpr float kKillStepTime = 0.05f;
    static constexpr float kKillHomeTime = 0.4f;
    static constexpr float kPulseTime = 0.1f;

    PinCell(LPlayUI& table, PIN pin);

    PIN _pin;
    engine::Image* pinImg = nullptr;
    engine::Node* pinIndicatorObj = nullptr;
    engine::Node* sourceRect = nullptr;
    engine::Node* targetRect = nullptr;
    MoveType _move = MoveType::Normal;
    std::vector<engine::NodeRef<PinCell>> killList;  // a victim's player may leave mid-move
    float oneMoveTime = kOneMoveTime;

    bool receivesPointer() const override { return true; }
    void onClick(const engine::PointerEvent& e) override;
    bool performClick() override;
    void writeSnapshot(nlohmann::json& out) const override;

    // A tap: moves when it is the local player's pick.
    bool OnPointerUp();
    // Moves by the dice value; `isUser` reports the move to the server. False when it cannot move.
    bool MoveKukri(bool isUser);
    bool isMoving() const { return moving_; }
    // Stands on a square at once, laid out alone.
    void placeOn(engine::Node* square);
    void setHint(bool shown);
    bool hintShown() const;
    void setLayout(float x, float width);

private:
    void TapMoved();
    void FirstMove();
    void NormalMove(std::size_t index);
    void LastMove();
    void KillPlaceAtHome(PinCell& victim);
    void walkBack(PinCell& victim, std::size_t index);
    void SentKukariInfo();
    void stepGlow(engine::Vec2 at);
    void settleRunningMove();
    engine::Vec2 pointOf(engine::Node* square) const;

    LPlayUI& table_;
    engine::Image* fill_ = nullptr;  // the colour inside the outline when the art is missing
    std::vector<engine::Vec2> _movePath, _killPath;
    engine::NodeRef<PinCell> walkingVictim_;  // the token this one sends back, while it walks
    bool moving_ = false;
};

// The single dice of the table.
class DiceScript {
public:
    static constexpr int kRollFrames = 5;
    static constexpr double kChangeRate = 0.08;
    // A roll is seen whole: the face waits until every roll frame has shown once.
    static constexpr double kMinRollSeconds = kRollFrames * kChangeRate;

    DiceScript(LPlayUI& table, engine::Button& button);

    engine::Button& button;
    engine::Image* diceImg = nullptr;
    int steps = -1;
    double changeRate = kChangeRate;
    bool breakRotate = false;
    int rollFrame = -1;  // the roll frame shown, -1 when a face is shown

    void OnDiceClick();
    void RotateOtherUserDice();
    void ShowDiceResult(int value, bool isAutoPlay);
    void ResetDiceInit();
    void AfterStopDiceRotating();
    void stopRolling();
    // A value still waiting for its roll to be seen whole shows now (a move follows).
    void showPendingResult();
    // A new table: no value of the last one shows.
    void resetFace();

private:
    struct PendingResult {
        int value;
        bool isAutoPlay;
    };
    engine::Task StartRotating2D();
    void showFace(int entry);  // 0-5 the faces, 6 idle
    void applyResult(int value, bool isAutoPlay);
    LPlayUI& table_;
    engine::TaskHandle rolling_;
    double rolledFor_ = 0;  // real seconds the running roll has shown
    std::optional<PendingResult> pending_;
};

// A seat's info panel.
class LSubPlayer {
public:
    static constexpr int kFacebookPicturePixels = 256;
    static constexpr const char* kDefaultPicture = "lobby/default_avatar";

    // `social` may be null: Facebook players then keep the default picture. With `http`
    // and `gs`, other players' pictures come from the image server ("pp" of the seat).
    explicit LSubPlayer(engine::Node& panel, platform::SocialLogin* social = nullptr, platform::Http* http = nullptr,
                        const GS* gs = nullptr);
    ~LSubPlayer();
    LSubPlayer(const LSubPlayer&) = delete;
    LSubPlayer& operator=(const LSubPlayer&) = delete;

    engine::Node& panel;
    engine::Image* leftProfileImg = nullptr;
    engine::Image* rightProfileImg = nullptr;
    engine::Label* playerName = nullptr;
    engine::Label* playerChips = nullptr;
    engine::Image* timerImg = nullptr;
    engine::Node* leftBg = nullptr;
    engine::Node* leftDiceRef = nullptr;
    engine::Node* robotBadge = nullptr;
    engine::Label* autoTxt = nullptr;  // "Auto" while the server plays this seat's turns
    engine::Node* chatTransform_Left = nullptr;
    engine::Node* chatTransform_Right = nullptr;
    std::string _playerID;
    bool isLeftPos = true;

    void UpdateUserData(const LUDOPlayerData& record, bool devServer);
    // Empty hides the automatic-play mark.
    void showAutoPlay(const std::string& text);
    // Fetches that Facebook player's picture for both images; on an error
    // logs "Error FB Profile" and leaves the pictures as they are.
    void GetFBProfileSprite(const std::string& playerId);
    // Downloads the picture at that path of the image server for both images;
    // on an error the default stays.
    void loadServerPicture(const std::string& path);
    // The sprite both pictures show.
    std::string pictureSprite() const;
    // Lays the panel out for its side of the screen.
    void UpdateSubBg();
    // Shows or hides the panel (scale 0), its background with it.
    void setShown(bool shown);
    // The background is drawn in the table's unchanging layer (under the
    // tokens, which never reach the panels), following the panel.
    void keepBackgroundIn(engine::Node& layer);
    engine::Vec2 getDicePosition() const;
    static std::string getTrimName(const std::string& name);

private:
    void showPicture(const std::string& sprite);
    void showDownloaded(const std::string& bytes, const std::string& from);
    void syncBackground();

    std::vector<std::pair<engine::Node*, float>> leftX_;  // where each part sits on a left-half panel
    platform::SocialLogin* social_;
    platform::Http* http_;
    const GS* gs_;
    std::string pictureName_;  // this panel's downloaded picture
    std::string pictureOf_;    // whose picture is shown (or on its way): the player and where it comes from
    engine::Scope pictureLoad_;
};

// A seat view: one per colour.
class LPlayer {
public:
    LPlayer(LPlayUI& table, UserType colour);

    LPlayUI& table;
    UserType userType;
    LUDOPlayerData _playerData;
    std::vector<engine::Node*> homePositions;  // the four base slots
    std::vector<engine::Node*> movePositions;  // the 57 squares of this colour's path
    std::unique_ptr<LSubPlayer> _subPlayer;
    std::vector<PinCell*> playerPins;
    engine::Node* crownGO = nullptr;
    engine::Label* crownTxt = nullptr;
    engine::Node* BoxIndicateObj = nullptr;  // the ring's glow while this seat's timer runs

    // Turn timer.
    bool isProgress = false;
    double progress = 0;
    double minimizedSeconds = 0;
    engine::TaskHandle timerTask;

    bool isLocalUser() const;
    void UpdatePlayerInfo(const JsonValue& data);
    void ClearLudoPlayer();
    void ShowCrownObject(bool shown, int rank);
    void onLudoTimer(const std::string& userId, double seconds);
    void StartTimerFillImg(double seconds);
    void StopTimer();

private:
    engine::Task RadialProgress(double seconds);
};

// localTimerSFX: the clock that ticks through the local player's turn, on the
// audio's loop voice, so that the table's other sounds never cut it off. It
// loops from the first turn timer on; the rings set its pitch and mute it.
class TimerSound {
public:
    TimerSound(GS& gs, int clip) : gs_(gs), clip_(clip) {}
    ~TimerSound() { stop(); }
    TimerSound(const TimerSound&) = delete;
    TimerSound& operator=(const TimerSound&) = delete;

    void setPitch(float pitch);
    void setMuted(bool muted);
    // Sound switched on in the settings.
    void setEnabled(bool enabled);
    void stop();
    float pitch() const { return pitch_; }
    bool muted() const { return muted_; }
    // Heard now: looping, not muted, sound on.
    bool audible() const { return looping_ && !muted_ && enabled_; }

private:
    void apply();

    GS& gs_;
    int clip_;
    float pitch_ = 1.0f;
    bool muted_ = true, enabled_ = true, looping_ = false;
};

class LPlayUI : public core::LayoutNode, public TableView {
public:
    static LPlayUI* Inst;
    static constexpr const char* kScreenName = "LPlayUI";
    static constexpr double kTimerLock = 0.9;  // beyond this share of a turn the local input is locked
    static constexpr double kTurnWait = 1.0;
    // The table's sound clips, after GS's three.
    static constexpr int kClipStep = 3, kClipCapture = 4, kClipHome = 5, kClipDice = 6, kClipWin = 7, kClipLoss = 8,
                         kClipTick = 9;
    static constexpr float kTickPitch = 0.3f, kTickPitchHurried = 0.6f;
    static constexpr double kTickHurryFill = 0.7;

    explicit LPlayUI(ScreenContext& ctx);
    ~LPlayUI() override;

    // ---- opening and laying out ----
    void OpenUI(const std::string& name);
    void OnUIClick(const std::string& action);
    void StartTable();
    void PlayerReOrder(int localSeat, bool isGT);
    void PlayerJoinTable(LudoPlayerInformation& info);
    void ClearPlay();
    void ResetAllKukari();
    // Keys: Space/Enter roll, 1-4 pick the hinted tokens in order, Esc leaves. True when used.
    enum class Key { Roll, Pick1, Pick2, Pick3, Pick4, Back };
    bool onKey(Key key);

    // ---- TableView ----
    bool isTableOpen() const override;
    void prepareTable() override;
    void LudoRoundTimer(double seconds) override;
    void roundStarted(int tos, double turnSeconds, const JsonValue& payload) override;
    void playerJoined() override;
    void CollectBootAmount(const std::vector<int>& seats) override;
    void newRound(double seconds) override;
    void PlayerTurn(int seat, double turnSeconds, const std::optional<std::array<int, 4>>& dvp) override;
    void RotateOtherUserDice() override;
    void ShowDiceResult(int value, bool isAutoPlay) override;
    void ResetDiceInit() override;
    TokenLookup findToken(int seat, int token) const override;
    void OpponentPlayerMoveKukari(int seat, int token, bool isAutoPlay) override;
    void autoPlayTookOver() override;
    void autoTurnPlayed(int seat, int count, int limit) override;
    void seatPlaysItself(int seat) override;
    void UserTmpWinner(const JsonValue& data) override;
    void OpenWinUI(const JsonValue& data) override;
    void LeaveUser(const std::string& uid, const std::string& reason) override;
    void OnChatMessageSent(int seat, const std::string& message) override;

    // ---- board ----
    std::vector<PinCell*> allPin() const;
    void RepositionPlayerKukari();
    void ReSizeAndSibling(engine::Node* square);
    void DisablePinIndicater();
    LPlayer* seatOf(int seat) const;  // the seat view holding that seat, or null
    LPlayer* currentPlayer() const;
    LPlayer* localPlayer() const;
    bool isDiceEnable() const { return isMyTurn && !ispinMoving && !isDiceRolled && !isdiceRotating; }
    // The leave request for the back action: "leaveTable" while the local player holds a seat.
    const char* leaveCode() const;
    // The result pop-up's "menu": the local player's seat is cleared, when he still holds one.
    void removeLocalSeat();
    // The result pop-up's "Play again": the server keeps the seat and re-lays the table for the next game.
    void stayForNextGame();
    // The local player's pick went to the server this turn.
    void noteLocalMove(int token) { localMove_ = token; }
    // A game is running: leaving now loses the stake in the pot.
    bool stakeAtRisk() const { return gameRunning_ && ludoBootVal > 0; }
    void raiseLudoTimer(const std::string& userId, double seconds) { onLudoTimer.emit(userId, seconds); }
    ScreenContext& context() { return ctx_; }
    // Plays one of the table's clips when this build has it.
    void playClip(int clipId);

    // ---- pop-ups built elsewhere ----
    struct Hooks {
        std::function<void()> openQuitAlert;            // "back" and Esc: the leave confirmation
        std::function<void()> toggleOptions;            // "menu": the in-game options menu
        std::function<bool()> closeTopPopup;            // Esc: closes the open pop-up; false when none was open
        std::function<void()> openChat;                 // "chat": the chat panel
        std::function<void(const JsonValue& data)> openWinUI;  // "userWinner": the result pop-up
        std::function<void()> closeAllPopups;           // the table ends, is laid anew or is left
        // "tableChat" from a seated player: the bubble (the message as received; reading it is the chat's).
        std::function<void(int seat, const std::string& message)> showChatMessage;
    } hooks;

    // ---- state (names as the game uses them) ----
    std::array<std::unique_ptr<LPlayer>, 4> originalPlayerList;
    std::vector<LPlayer*> LPlayerList;
    std::vector<LudoTablePlayerInfo> gamePlayers;
    UserType currentTurnType = UserType::None;
    bool ispinMoving = false, isdiceRotating = false, isMyTurn = false, isDiceRolled = false;
    double ludoBootVal = 0, ludoPotVal = 0;
    int localSeat = 0;  // the colour at anchor 0
    std::unique_ptr<DiceScript> dice;
    engine::Node* tableRotate = nullptr;
    engine::Image* boardImg = nullptr;
    engine::Node* pinParent = nullptr;
    engine::Node* otherParent = nullptr;
    engine::Node* boardParent = nullptr;
    engine::Node* diceIndicatorObj = nullptr;
    TimerSound localTimerSFX;
    engine::Label* waitingLbl = nullptr;
    engine::Button* ludoBackBtn = nullptr;
    engine::Node* ludoTablePotGO = nullptr;
    engine::Label* ludoTablePotTxt = nullptr;
    engine::Node* privateTableCodeGO = nullptr;
    engine::Label* ludoPrivateCodeTxt = nullptr;
    engine::Button* chatBtn = nullptr;
    engine::Image* turnIndicator = nullptr;  // LudoTurnIndicator: pulses on the local player's turn
    std::array<engine::Node*, 4> _4playerPosRef{};  // seat anchors in screen order
    std::array<engine::Node*, 4> inviteBtns{};
    engine::Signal<const std::string&, double> onLudoTimer;
    std::function<std::chrono::steady_clock::time_point()> now = [] { return std::chrono::steady_clock::now(); };

private:
    void buildBoard();
    void buildSeats();
    void InitPlayerData(int seat, const std::optional<std::array<int, 4>>& positions);
    void InitPin(int seat);
    void RemoveParticularUser(LPlayer& seat);
    void CollectChip(LPlayer& seat, double amount);
    void UpdatePotAmount();
    void setPotLabel(bool withIcon);
    void TurnINDICATE();
    bool Error_On_Table(LPlayer& seat, const std::array<int, 4>& serverPositions);
    void startTurn(int seat, double wait, double turnSeconds, std::optional<JsonValue> payload);
    engine::Task turnTask(int seat, double wait, double turnSeconds, std::optional<JsonValue> payload);
    engine::Task roundTimerTask(double seconds);
    void updateSearching();
    void closeSearching();
    void setShown(bool shown);
    void onPause(bool paused);
    void updateTurnIndicator();
    void closeTablePopups();
    // Asks the server for the whole table again, which re-lays it ("GT").
    void resync(const std::string& why);

    ScreenContext& ctx_;
    std::array<engine::Node*, 4> baseSlots_[4]{};  // per seat
    std::array<engine::Node*, ludo::kTrackSquares> track_{};
    engine::Node* seatBacks_ = nullptr;  // the panels' backgrounds, in the unchanging layer
    std::array<std::array<engine::Node*, 6>, 4> columns_{};
    engine::TaskHandle turnTask_, roundTimer_;
    std::chrono::steady_clock::time_point pausedAt_{};
    double pausedRealTime_ = 0;
    bool shown_ = false;
    bool gameRunning_ = false;
    std::optional<int> localMove_;  // the token the local player moved this turn
    int autoTurnLimit_ = 0;         // the server's limit of automatic turns, once told
};
