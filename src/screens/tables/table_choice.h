#pragma once
// What the table-selection screens share: the table choice being assembled
// (LudoTableChoose), and the full screen that fades in when it starts and out
// before it goes (TableChoiceScreen), with its rows of tick marks.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/layout_node.h"
#include "core/screen_context.h"
#include "engine/tween.h"

namespace engine {
class Label;
}

// A table choice: colour, seats and stake.
struct LudoTableChoose {
    std::int32_t pinColorIndex = 0;  // position of the chosen button in the colour row
    std::int32_t players = 2;        // 2, 3 or 4 seats
    double entryAmount = 10;         // stake per seat in coins
};

namespace tables {

// The stake label when there is nothing to choose.
inline constexpr const char* kNoStake = "\u2014";
inline constexpr const char* kCoinTag = " <sprite=1>";
inline constexpr double kOverlaySeconds = 10;

// Seats for a seat-count button: 0 → 2, 1 → 3, anything else → 4.
std::int32_t seatsForButton(int playerIndex);

// The number after `prefix` in an action name ("players2" → 2), or -1.
int actionIndex(std::string_view action, std::string_view prefix);

class TableChoiceScreen : public core::LayoutNode {
public:
    static constexpr double kFadeSeconds = 0.3;

    TableChoiceScreen(std::string_view layoutName, ScreenContext& ctx);

    // The fade's step: the whole screen's opacity.
    void setFade(float val) { setAlpha(val); }
    // Fades out, then destroys the screen; presses meanwhile are ignored.
    void closeUI();
    // Destroys the screen (the fade-out's completion).
    void hidePanel();
    bool closing() const { return closing_; }

    engine::Node* Obj = nullptr;  // the panel
    std::vector<engine::Node*> colorSelectTickObjs;
    std::vector<engine::Node*> playerSelectTickObjs;
    engine::Label* betAmountTxt = nullptr;
    engine::Label* winAmountTxt = nullptr;
    LudoTableChoose choice;  // the choice being assembled

    // The screen's own answers: "ludo" and "close", the stake arrows, the seat-count row.
    virtual void onButton(const std::string& str) = 0;
    virtual void onStakeArrow(const std::string& str) = 0;
    virtual void chooseSeats(int playerIndex) = 0;
    // The colour row: the click, the colour, its tick.
    void chooseColour(int pinColorIndex);

protected:
    // Routes a control to the answers above; a press while it fades out changes nothing.
    void onAction(const std::string& action);
    // The opening: the panel rises into place while the screen fades in.
    void playOpening();
    // Shows tick i of `ticks` exactly when i equals `chosen`.
    static void showTick(const std::vector<engine::Node*>& ticks, int chosen);
    // Once, when the closing starts: the place to let go of what the screen holds.
    virtual void onClosing() {}

    ScreenContext& ctx_;

private:
    bool closing_ = false;
    engine::TweenHandle fade_;
};

}  // namespace tables
