#pragma once
// OnlineTableSelection: the public-table screen the lobby's "online" button
// opens. The player picks the number of seats and the stake among the
// server's public offers, and asks to be seated. It steps the lobby's offer
// model (GS::tableOffers), so the lobby's stake labels and this screen share
// one selection per seat count.
// Actions: "ludo" (play), "close", "minus"/"plus" (stake), "players0".."players2"
// (2, 3, 4 seats), "color0".. (colour row, when the layout has one).
#include <string>
#include <vector>

#include "screens/tables/table_choice.h"

class OnlineTableSelection : public tables::TableChoiceScreen {
public:
    enum class TableType { TwoP = 2, ThreeP = 3, FourP = 4 };


    // Creates the screen under `parent` (the lobby) and fades it in.
    static OnlineTableSelection* open(ScreenContext& ctx, engine::Node& parent);

    explicit OnlineTableSelection(ScreenContext& ctx);
    ~OnlineTableSelection() override;

    // "ludo": the join request (or the reason there is none); "close". Plays the click first.
    void onButton(const std::string& str) override;
    // "minus" / "plus": the previous or next offer of the current seat count, cycling.
    void onStakeArrow(const std::string& str) override;
    // 0, 1, other: 2, 3, 4 seats; every seat count's selection goes back to its first offer.
    void chooseSeats(int playerIndex) override;
    // Shows the selected offer of the current seat count ("—" when it has none).
    void showStake();

    TableType tableType = TableType::TwoP;
    double bootValue = 0;
    bool hasOffer = false;  // whether bootValue names an offer
};
