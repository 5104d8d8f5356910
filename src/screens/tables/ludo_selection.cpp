/*
 * Lets the player put together a private table and hands the result to ModeUI, which sends it.
 * Seat and stake changes are written into choice and both end in showStakeAndPrize(), which
 * refreshes the labels and hasStake. Creation depends on that flag and on the player's chips, so
 * any new way of changing the stake must go through the same method.
 */
#include "screens/tables/ludo_selection.h"

#include "core/format.h"
#include "core/gs.h"
#include "engine/log.h"
#include "engine/widgets.h"
#include "screens/tables/mode_ui.h"

namespace {
constexpr std::string_view kTag = "tables";
constexpr int kClassicMode = 4;
}  // namespace

LudoSelection* LudoSelection::open(ScreenContext& ctx, engine::Node& parent) {
    return static_cast<LudoSelection*>(parent.addChild(std::make_unique<LudoSelection>(ctx)));
}

LudoSelection::LudoSelection(ScreenContext& ctx) : TableChoiceScreen("LudoSelection", ctx) {
    // Button 0 stands for two seats; the colour tick follows the index already in choice.
    showTick(playerSelectTickObjs, 0);
    showTick(colorSelectTickObjs, choice.pinColorIndex);
    playOpening();
    showStakeAndPrize();
}

void LudoSelection::showStakeAndPrize() {
    const auto& stakes = ctx_.gs.serverConfig.privateBetList;
    // The index is checked against the list on each call, so an empty or shortened list leads to
    // the "no stake" labels instead of a read past its end.
    hasStake = lobbyIndex >= 0 && static_cast<std::size_t>(lobbyIndex) < stakes.size();
    if (!hasStake) {
        if (betAmountTxt) betAmountTxt->setText(tables::kNoStake);
        if (winAmountTxt) winAmountTxt->setText(tables::kNoStake);
        return;
    }
    const double stake = stakes[static_cast<std::size_t>(lobbyIndex)];
    // Reached with a valid stake only. Without one, entryAmount keeps its earlier value, which is
    // why hasStake must be tested before it is used.
    choice.entryAmount = stake;
    if (betAmountTxt) betAmountTxt->setText(FormatNumber(stake) + tables::kCoinTag);
    // What the server pays the winner, not the whole pot.
    if (winAmountTxt) winAmountTxt->setText(formatGeneral(ctx_.gs.serverConfig.winnerPrize(stake, choice.players)));
}

void LudoSelection::onStakeArrow(const std::string& str) {
    ctx_.gs.playSound(GS::kClipClick);
    // Signed on purpose: for an empty list count - 1 is -1 and "plus" does nothing, where an
    // unsigned 0 - 1 would wrap to a huge limit. With three stakes the index stops at 2.
    const auto count = static_cast<std::int32_t>(ctx_.gs.serverConfig.privateBetList.size());
    if (str == "minus" && lobbyIndex > 0) --lobbyIndex;
    else if (str == "plus" && lobbyIndex < count - 1) ++lobbyIndex;
    showStakeAndPrize();
}

void LudoSelection::chooseSeats(int playerIndex) {
    ctx_.gs.playSound(GS::kClipClick);
    choice.players = tables::seatsForButton(playerIndex);
    showTick(playerSelectTickObjs, playerIndex);
    // The prize depends on the number of seats as well as the stake, so it is worked out again.
    showStakeAndPrize();
}

void LudoSelection::onButton(const std::string& str) {
    ctx_.gs.playSound(GS::kClipClick);
    if (str == "close") return closeUI();
    if (str != "ludo") return;
    if (!hasStake) {
        engine::log::info(kTag, "no private stake to create a table with");
        ctx_.gs.showToast("No table available!");
        return;
    }
    // A stake equal to the player's chips is allowed.
    if (choice.entryAmount > ctx_.gs.session.myProfile.chips) {
        ctx_.gs.showToast("You have not enough chips!");
        return;
    }
    // The only mode there is: the pop-up sends the request and goes at once.
    ModeUI* mode = ModeUI::open(ctx_, *this);
    // Must come before the mode is chosen: a ModeUI without a choice closes without sending
    // anything.
    mode->setChoice(choice);
    mode->onModeTypeChoose(kClassicMode);
}
