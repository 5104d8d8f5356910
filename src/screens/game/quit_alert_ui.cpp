/*
 * Asks the player to confirm leaving and turns button ids into actions: a switch id goes to the
 * sound switches, "yes" sends the leave request and destroys the pop-up at once, while "no" and
 * the close key let it animate away. Whether a seat is held is kept as a callback, so it is read
 * when the player answers, not when the pop-up opens.
 */
#include "screens/game/quit_alert_ui.h"

#include "core/gs.h"
#include "engine/widgets.h"
#include "core/table/leave_request.h"

void QuitAlertUI::leaveTable(GS& gs, bool holdsSeat) {
    gs.showLoading(kOverlaySeconds);
    table::sendLeaveRequest(gs, holdsSeat);
}

QuitAlertUI* QuitAlertUI::open(ScreenContext& ctx, engine::Node& parent, std::function<bool()> holdsSeat,
                               bool stakeAtRisk) {
    return static_cast<QuitAlertUI*>(
        parent.addChild(std::make_unique<QuitAlertUI>(ctx, std::move(holdsSeat), stakeAtRisk)));
}

QuitAlertUI::QuitAlertUI(ScreenContext& ctx, std::function<bool()> holdsSeat, bool stakeAtRisk)
    : PopupNode("QuitAlertUI", ctx.runtime), switches(*this, ctx.gs), ctx_(ctx), holdsSeat_(std::move(holdsSeat)) {
    if (auto* msg = find<engine::Label>("Obj/msg"))
        msg->setText(stakeAtRisk ? std::string(kAskText) + "\n" + kStakeLostText : kAskText);
    setClickHandler([this](const std::string& action) { onButton(action); });
}

void QuitAlertUI::onButton(const std::string& id) {
    // While the pop-up animates away its buttons are dead: a "yes" pressed after "no" sends
    // nothing.
    if (closing() || isDestroyed()) return;
    ctx_.gs.playSound(GS::kClipClick);  // before a switch flips, as in the settings
    if (switches.onClick(id)) {
        return;
    } else if (id == "yes") {
        // An empty callback counts as holding no seat.
        leaveTable(ctx_.gs, holdsSeat_ && holdsSeat_());
        close();
    } else if (id == "no") {
        closeAnimated();
    }
}

bool QuitAlertUI::closeByKey() {
    if (closing() || isDestroyed()) return false;
    closeAnimated();
    return true;
}

