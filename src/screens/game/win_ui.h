#pragma once
// WinUI: the result pop-up of "userWinner". It fades in over the table, lists
// up to four finishers (WinCell rows), shows the signed-in player's win or
// loss with its title, art and sound, and takes the player's balances from
// the server's row. Its "menu" action leaves the table for the lobby; "Play
// again" (or Esc) tells the server the player stays for the next game. The
// server waits `nextIn` seconds for that answer and starts the next game
// without those who gave none, so a player never pays for a game not shown.
#include <functional>
#include <string>
#include <vector>

#include "core/layout_node.h"
#include "core/screen_context.h"
#include "engine/math.h"
#include "engine/scheduler.h"
#include "engine/task.h"
#include "net/json_value.h"

namespace engine {
class Image;
class Label;
}  // namespace engine

// What the table screen lends the result pop-up.
struct WinUIHooks {
    int winClip = -1;  // sound effect ids; -1 plays nothing
    int lossClip = -1;
    std::function<void()> showVideoAd;      // the advert shown as the result opens
    std::function<void()> leaveTable;       // "menu": leaves the table (and its seat, when held)
    std::function<void()> playAgain;        // "playAgain", Esc: stays for the next game
};

class WinUI : public core::LayoutNode {
public:
    static constexpr std::size_t kMaxRows = 4;
    static constexpr double kFadeSeconds = 0.5;
    static constexpr const char* kWinTitle = "Congratulations";
    static constexpr const char* kLossTitle = "You Lose!";
    static constexpr const char* kStayText = "Play again to stay for the next game: ";

    using Hooks = WinUIHooks;


    // Makes the pop-up under `parent` and fills it from "userWinner"'s payload.
    // The result is answered or dismissed: it is going.
    bool closing() const { return closing_; }

    static WinUI* open(ScreenContext& ctx, engine::Node& parent, const JsonValue& data, Hooks hooks = {});

    WinUI(ScreenContext& ctx, Hooks hooks);

    void fillResult(const JsonValue& data);
    // Plays the click, then acts: "menu" leaves for the lobby, "playAgain" stays; both close the pop-up.
    void onChoice(const std::string& action);
    // Esc: the same as "playAgain". True when it was open.
    bool closeByKey();
    // Closes without an answer: the table ended or was left under it.
    void dismiss();

    engine::Node* _UI = nullptr;
    engine::Label* titleTxt = nullptr;
    engine::Node* winnerListRect = nullptr;
    engine::Image* panelBGImg = nullptr;
    engine::Image* crownBGImg = nullptr;
    engine::Node* particleSystem = nullptr;  // its pictures take the win or loss colour
    engine::Label* nextGameTxt = nullptr;    // the seconds left to stay for the next game
    engine::Label* diceTxt = nullptr;        // the dice's verdict; empty when the server gives no proof
    engine::Image* diceTick = nullptr;       // beside it when the dice were verified
    engine::Color verifiedColor{31, 107, 42, 255}, mismatchColor{179, 38, 30, 255}, unverifiedColor{90, 45, 12, 255};
    std::string winPanelSprite = "table/result-banner-win", winCrownSprite = "table/crown-win";
    std::string losePanelSprite = "table/result-banner-lose", loseCrownSprite = "table/crown-lose";
    engine::Color winColor{255, 210, 63, 255}, loseColor{154, 165, 177, 255};
    std::vector<JsonValue> winnersList;

private:
    void showLocalResult(bool won);
    void showDiceVerdict();
    void close();
    engine::Task countDown(double seconds);

    ScreenContext& ctx_;
    Hooks hooks_;
    bool closing_ = false;
    engine::TaskHandle countdown_;
};
