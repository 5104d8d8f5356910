#pragma once
// LudoSelection: the private-table creation screen. The player picks the
// number of seats, a token colour and a stake from the server's list of
// private stakes, sees what the winner is paid (the server's payout share of
// stake x seats), and creates the table through
// the game-mode pop-up (ModeUI). It stays open until the lobby closes it once
// the table screen shows, or until "close".
// Actions: "ludo" (create), "close", "minus"/"plus" (stake, stopping at both
// ends), "players0".."players2" (2, 3, 4 seats), "color0".."color3".
#include <cstdint>
#include <string>

#include "screens/tables/table_choice.h"

class LudoSelection : public tables::TableChoiceScreen {
public:

    // Creates the screen under `parent` (the lobby) and fades it in.
    static LudoSelection* open(ScreenContext& ctx, engine::Node& parent);

    explicit LudoSelection(ScreenContext& ctx);

    // "ludo": the game-mode pop-up that creates the table (or the reason there is none); "close".
    void onButton(const std::string& str) override;
    void onStakeArrow(const std::string& str) override;
    void chooseSeats(int playerIndex) override;
    // Shows the chosen stake and the winner's prize ("—" for both when there is no stake to choose).
    void showStakeAndPrize();

    std::int32_t lobbyIndex = 0;
    bool hasStake = false;  // whether choice.entryAmount is one of the private stakes
};
