#pragma once
// LPlayUI: the game table. It shows the table model (GS::table): the board,
// turned so that the local colour sits bottom-left, the four seat views
// (LPlayer, with their panels LSubPlayer), the tokens (PinCell) and the dice
// (DiceScript). It runs the turn's wait, the start countdown and the pot, and
// takes the player's actions. The table's message handlers reach it through
// TableView (core/table_view.h), after they changed the model.
//
// Pop-ups built elsewhere (result, chat, options, leave confirmation) are
// opened through `hooks`, which the composition root fills in; the opponent
// search overlay (screens/tables) is driven directly.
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
#include "screens/game/dice_script.h"
#include "screens/game/lplayer.h"
#include "screens/game/pin_cell.h"
#include "screens/game/table_board.h"
#include "screens/game/table_screen.h"
#include "screens/game/timer_sound.h"

namespace engine {
class Button;
class Image;
class Label;
}  // namespace engine

class LPlayUI : public core::LayoutNode, public TableView, public TableScreen {
public:
    static constexpr const char* kScreenName = "LPlayUI";
    static constexpr double kTurnWait = 1.0;

    explicit LPlayUI(ScreenContext& ctx);
    ~LPlayUI() override;

    // ---- opening and laying out ----
    void onScreenOpened(const std::string& name);
    void onButton(const std::string& action);
    // Lays the whole table out from the model: seats, panels and every token.
    void startTable();
    // Keys: Space/Enter roll, 1-4 pick the hinted tokens in order, Esc leaves. True when used.
    enum class Key { Roll, Pick1, Pick2, Pick3, Pick4, Back };
    bool onKey(Key key);

    // ---- TableView ----
    bool isTableOpen() const override;
    void prepareTable() override;
    void startCountdown(double seconds) override;
    void roundStarted(double turnSeconds, bool rolled) override;
    void playerJoined(int seat) override;
    void collectStakes(const std::vector<int>& seats) override;
    void seatBalancesChanged(const std::vector<int>& seats) override;
    void newRound(double seconds) override;
    void turnStarted(double turnSeconds) override;
    void rollStarted() override;
    void rollValue(bool autoPlay) override;
    void resetDice() override;
    void showRollNow() override;
    void showMove(const ludo::Move& move) override;
    void autoPlayTookOver() override;
    void autoTurnPlayed(int seat, int count, int limit) override;
    void seatPlaysItself(int seat) override;
    void playerFinished(int seat, int rank) override;
    void openWinUI(const JsonValue& data) override;
    void localPlayerLeft(const std::string& reason) override;
    void playerLeft(int seat, const std::string& name) override;
    void chatReceived(int seat, const std::string& message) override;

    // ---- the local player's actions ----
    // A pick of one of the local seat's tokens: the model's move, shown and sent as "MUK". False when refused.
    bool pick(int token) override;
    // The dice's value shows: the local player is offered the tokens (or moves the only one).
    void diceShown(bool autoPlay) override;
    // The result pop-up's "Play again": the server keeps the seat and re-lays the table for the next game.
    void stayForNextGame();
    // The result pop-up's "menu": the local player's seat is cleared, when he still holds one.
    void removeLocalSeat();
    // A game is running: leaving now loses the stake in the pot.
    bool stakeAtRisk() const { return gameRunning_ && bootValue > 0; }

    // ---- board ----
    std::vector<PinCell*> allPin() const override;
    PinCell* token(int seat, int token) const;
    void layOutTokens();
    void layOutSquare(engine::Node* square);
    void hideTokenHints() override;
    LPlayer* seatOf(int seat) const;  // the seat view holding that seat, or null
    LPlayer* localPlayer() const;
    // A token started or ended its move; the input waits for every move to end.
    void tokenMoving(bool moving) override;
    ScreenContext& context() override { return ctx_; }
    engine::Scope& tableScope() override { return scope(); }
    void playClip(int clipId) override;
    engine::Node* tokenGlowLayer() override { return otherParent; }
    engine::Node* diceIndicator() override { return diceIndicatorObj; }
    TimerSound& localTimerSound() override { return localTimerSFX; }
    int localSeatIndex() const override { return localSeat; }
    engine::Node* inviteButton(int anchor) override { return inviteBtns[static_cast<std::size_t>(anchor)]; }

    // ---- pop-ups built elsewhere ----
    struct Hooks {
        std::function<void()> openQuitAlert;            // "back" and Esc: the leave confirmation
        std::function<void()> toggleOptions;            // "menu": the in-game options menu
        std::function<bool()> closeTopPopup;            // Esc: closes the open pop-up; false when none was open
        std::function<void()> openChat;                 // "chat": the chat panel
        std::function<void(const JsonValue& data)> openWinUI;  // "userWinner": the result pop-up
        std::function<void()> closeAllPopups;           // the table ends, is laid anew or is left
        // The opponent search over the table: opened while seats are free, told when they fill,
        // closed when the countdown starts or the player leaves.
        std::function<void()> openSearching, updateSearching, closeSearching;
        // "tableChat" from a seated player: the bubble (the message as received; reading it is the chat's).
        std::function<void(int seat, const std::string& message)> showChatMessage;
        // A seat's invite control ("viewFriends"): the friends list, to invite one to this table.
        std::function<void()> openFriendsList;
    } hooks;

    // ---- the views ----
    std::array<std::unique_ptr<LPlayer>, 4> seatViews;
    std::vector<LPlayer*> seatOrder;
    double bootValue = 0, potValue = 0;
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
    engine::Label* diceCommitTxt = nullptr;  // the dice's commitment, its first eight digits
    engine::Button* chatBtn = nullptr;
    engine::Image* turnIndicator = nullptr;  // LudoTurnIndicator: pulses on the local player's turn
    std::array<engine::Node*, 4> seatAnchors{};  // seat anchors in screen order
    std::array<engine::Node*, 4> inviteBtns{};
    engine::Signal<const std::string&, double> onLudoTimer;
    std::function<std::chrono::steady_clock::time_point()> now = [] { return std::chrono::steady_clock::now(); };

private:
    void buildSeats();
    // A seat panel's own controls: "viewProfile" (another player's), "addFriend".
    void onSeatButton(const LSubPlayer& panel, const std::string& action);
    void showSeatButtons(LPlayer& view);
    void seatPlayer(int seat);
    void placeTokens(int seat);
    void removeSeatView(LPlayer& seat);
    void flyStake(LPlayer& seat, double amount);
    void showPot();
    void setPotLabel(bool withIcon);
    void showDiceCommit();
    void clearTable();
    void signalTurn();
    void startTurn(double wait, double turnSeconds, bool rolled);
    engine::Task turnTask(double wait, double turnSeconds, bool rolled);
    engine::Task roundTimerTask(double seconds);
    void updateSearching();
    void closeSearching();
    void setShown(bool shown);
    void onPause(bool paused);
    void updateTurnIndicator();
    void closeTablePopups();

    ScreenContext& ctx_;
    TableBoard board_;
    engine::Node* seatBacks_ = nullptr;  // the panels' backgrounds, in the unchanging layer
    engine::TaskHandle turnTask_, roundTimer_;
    std::chrono::steady_clock::time_point pausedAt_{};
    double pausedRealTime_ = 0;
    bool shown_ = false;
    bool gameRunning_ = false;
    int movingTokens_ = 0;
    int autoTurnLimit_ = 0;  // the server's limit of automatic turns, once told
};
