#include "screens/tables/online_table_selection.h"

#include <cmath>

#include "core/format.h"
#include "core/gs.h"
#include "core/preloader.h"
#include "engine/log.h"
#include "engine/widgets.h"
#include "screens/lobby/dashboard_ui.h"

OnlineTableSelection* OnlineTableSelection::Inst = nullptr;

namespace {
constexpr std::string_view kTag = "tables";
}

OnlineTableSelection* OnlineTableSelection::Open(ScreenContext& ctx, engine::Node& parent) {
    return static_cast<OnlineTableSelection*>(parent.addChild(std::make_unique<OnlineTableSelection>(ctx)));
}

OnlineTableSelection::OnlineTableSelection(ScreenContext& ctx)
    : TableChoiceScreen("OnlineTableSelection", ctx) {
    Inst = this;
    setClickHandler([this](const std::string& action) { onAction(action); });
    tableType = TableType::TwoP;
    showTick(playerSelectTickObjs, 0);
    showTick(colorSelectTickObjs, _ludoTable.pinColorIndex);
    open();
    UpdateTableDetails();
}

OnlineTableSelection::~OnlineTableSelection() {
    if (Inst == this) Inst = nullptr;
}

void OnlineTableSelection::onClosing() {
    if (Inst == this) Inst = nullptr;
}

void OnlineTableSelection::onAction(const std::string& action) {
    if (closing() || isDestroyed()) return;  // a press while it fades out changes nothing
    if (action == "minus" || action == "plus") return onBetSelectionClick(action);
    if (const int players = tables::actionIndex(action, "players"); players >= 0) return OnPlayerSelectClick(players);
    if (const int colour = tables::actionIndex(action, "color"); colour >= 0) return OnPlayerColorClick(colour);
    onButton(action);
}

void OnlineTableSelection::UpdateTableDetails() {
    DashboardUI* lobby = DashboardUI::Inst;
    hasOffer = false;
    bootValue = 0;
    if (lobby) {
        const bool two = tableType == TableType::TwoP, three = tableType == TableType::ThreeP;
        const auto& list = two ? lobby->twoTableList : three ? lobby->threeTableList : lobby->fourTableList;
        const std::int32_t index = two ? lobby->twoIndex : three ? lobby->threeIndex : lobby->fourIndex;
        if (index >= 0 && static_cast<std::size_t>(index) < list.size()) {
            bootValue = list[static_cast<std::size_t>(index)].tblBootedAmount;
            hasOffer = true;
        }
    }
    if (betAmountTxt) betAmountTxt->setText(hasOffer ? FormatNumber(bootValue) + tables::kCoinTag : tables::kNoStake);
}

void OnlineTableSelection::onBetSelectionClick(const std::string& str) {
    ctx_.gs.PlaySFX(GS::kClipClick);
    if (tableType == TableType::ThreeP) ThreeTableList(str);
    else if (tableType == TableType::TwoP) TwoTableList(str);
    else FourTableList(str);
}

void OnlineTableSelection::stepList(std::vector<TableDetail>& list, std::int32_t& index, const std::string& str) {
    if (str == "minus") --index;
    else if (str == "plus") ++index;
    const auto last = static_cast<std::int32_t>(list.size()) - 1;
    if (index < 0) index = last < 0 ? 0 : last;
    else if (index > last) index = 0;
    if (DashboardUI::Inst) DashboardUI::Inst->UpdateTableDetails();
    UpdateTableDetails();
}

void OnlineTableSelection::TwoTableList(const std::string& str) {
    if (DashboardUI* lobby = DashboardUI::Inst) stepList(lobby->twoTableList, lobby->twoIndex, str);
}
void OnlineTableSelection::ThreeTableList(const std::string& str) {
    if (DashboardUI* lobby = DashboardUI::Inst) stepList(lobby->threeTableList, lobby->threeIndex, str);
}
void OnlineTableSelection::FourTableList(const std::string& str) {
    if (DashboardUI* lobby = DashboardUI::Inst) stepList(lobby->fourTableList, lobby->fourIndex, str);
}

void OnlineTableSelection::OnPlayerSelectClick(int playerIndex) {
    ctx_.gs.PlaySFX(GS::kClipClick);
    if (DashboardUI* lobby = DashboardUI::Inst) {
        lobby->twoIndex = lobby->threeIndex = lobby->fourIndex = 0;
        lobby->UpdateTableDetails();
    }
    const std::int32_t seats = tables::seatsForButton(playerIndex);
    _ludoTable.players = seats;
    showTick(playerSelectTickObjs, playerIndex);
    tableType = static_cast<TableType>(seats);
    UpdateTableDetails();
}

void OnlineTableSelection::OnPlayerColorClick(int pinColorIndex) {
    ctx_.gs.PlaySFX(GS::kClipClick);
    _ludoTable.pinColorIndex = pinColorIndex;
    showTick(colorSelectTickObjs, pinColorIndex);
}

void OnlineTableSelection::onButton(const std::string& str) {
    ctx_.gs.PlaySFX(GS::kClipClick);
    if (str == "close") return closeUI();
    if (str != "ludo") return;
    if (!hasOffer) {
        engine::log::info(kTag, "no public offer for " + std::to_string(static_cast<int>(tableType)) + " seats");
        ctx_.gs.ShowToastMsg("No table available!");
        return;
    }
    if (bootValue > ctx_.gs.myProfile.chips) {
        ctx_.gs.ShowToastMsg("You have not enough chips!");
        return;
    }
    if (Preloader::Inst) Preloader::Inst->EnablePreloader(tables::kOverlaySeconds, "");
    JsonValue data = JsonValue::object();
    data.set("gameType", "ludo");
    data.set("type", "normal");
    data.set("modeType", 4);
    data.set("bv", std::trunc(bootValue));  // a whole stake: integral values go out as integers
    data.set("ms", static_cast<int>(tableType));
    data.set("kukariColor", 0);  // the seat the server gives is the colour
    ctx_.gs.SocketHandler_OnSocketEmit("selectTableAndJoin", data);
    closeUI();
}
