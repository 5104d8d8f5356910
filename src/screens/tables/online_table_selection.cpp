/*
 * Shows the selected public offer for a seat count and asks the server for a seat at that stake.
 * The selection itself lives in the shared tableOffers model: arrows and seat buttons change the
 * model, and its changed signal brings the result back through showStake(). That method copies the
 * offer into bootValue and hasOffer, which the join request is built from.
 */
#include "screens/tables/online_table_selection.h"

#include <cmath>

#include "core/format.h"
#include "core/gs.h"
#include "engine/log.h"
#include "engine/widgets.h"

namespace {
constexpr std::string_view kTag = "tables";
}

OnlineTableSelection* OnlineTableSelection::open(ScreenContext& ctx, engine::Node& parent) {
    return static_cast<OnlineTableSelection*>(parent.addChild(std::make_unique<OnlineTableSelection>(ctx)));
}

OnlineTableSelection::OnlineTableSelection(ScreenContext& ctx)
    : TableChoiceScreen("OnlineTableSelection", ctx) {
    tableType = TableType::TwoP;
    showTick(playerSelectTickObjs, 0);
    showTick(colorSelectTickObjs, choice.pinColorIndex);
    playOpening();
    // Shows the present offer at once; the subscription below covers later changes only.
    showStake();
    ctx_.gs.tableOffers.changed.subscribe(this, [this] { showStake(); });
}

OnlineTableSelection::~OnlineTableSelection() {
    // The subscribed callback holds a plain this, and the model can outlive the screen, so it must
    // be removed here.
    ctx_.gs.tableOffers.changed.unsubscribeAll(this);
}

void OnlineTableSelection::showStake() {
    const auto& offers = ctx_.gs.tableOffers;
    const int seats = static_cast<int>(tableType);
    const TableDetail* offer = offers.selected(seats);
    hasOffer = offer != nullptr;
    // With no offer the stake drops to 0, which would pass the chips check; hasOffer is what stops
    // the request.
    bootValue = offer ? offer->tblBootedAmount : 0;
    if (betAmountTxt) betAmountTxt->setText(offers.stakeLabel(seats));
}

void OnlineTableSelection::onStakeArrow(const std::string& str) {
    ctx_.gs.playSound(GS::kClipClick);
    // The second argument is the direction: true for "plus", false for "minus".
    if (str == "minus" || str == "plus") ctx_.gs.tableOffers.step(static_cast<int>(tableType), str == "plus");
    else showStake();
}

void OnlineTableSelection::chooseSeats(int playerIndex) {
    ctx_.gs.playSound(GS::kClipClick);
    const std::int32_t seats = tables::seatsForButton(playerIndex);
    choice.players = seats;
    showTick(playerSelectTickObjs, playerIndex);
    // The cast relies on the enumerators being the seat counts themselves, 2 to 4. It must come
    // before the model is reset, because showStake() reads tableType to choose the offer to
    // display.
    tableType = static_cast<TableType>(seats);
    ctx_.gs.tableOffers.selectFirstOffers();  // shows the new seat count's first offer
}

void OnlineTableSelection::onButton(const std::string& str) {
    ctx_.gs.playSound(GS::kClipClick);
    if (str == "close") return closeUI();
    if (str != "ludo") return;
    if (!hasOffer) {
        engine::log::info(kTag, "no public offer for " + std::to_string(static_cast<int>(tableType)) + " seats");
        ctx_.gs.showToast("No table available!");
        return;
    }
    // Compares the stake before truncation, so an offer of 2.5 needs 2.5 chips although 2 is sent.
    if (bootValue > ctx_.gs.session.myProfile.chips) {
        ctx_.gs.showToast("You have not enough chips!");
        return;
    }
    ctx_.gs.showLoading(tables::kOverlaySeconds);
    JsonValue data = JsonValue::object();
    data.set("gameType", "ludo");
    data.set("type", "normal");
    data.set("modeType", 4);
    // Drops any fraction: 500 stays 500 and 2.5 becomes 2. The private-table request sends its
    // stake unrounded.
    data.set("bv", std::trunc(bootValue));  // a whole stake: integral values go out as integers
    data.set("ms", static_cast<int>(tableType));
    data.set("kukariColor", 0);  // the seat the server gives is the colour
    ctx_.gs.request("selectTableAndJoin", data);
    closeUI();
}
