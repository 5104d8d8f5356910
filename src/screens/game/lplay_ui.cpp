/*
 * Draws the Ludo table and carries taps, keys and server events between the player, the table
 * model and the server. The constructor builds four seat views that last as long as the screen;
 * startTable lays them out anew for each game around the local seat. A turn runs as turnTask,
 * which places the dice; the dice reports back through diceShown, which lights the tokens on
 * offer, and pick sends the chosen one and animates it. Starting a turn or a countdown cancels the
 * one before, as both would write the same state. Pop-ups are reached through hooks, which may be
 * unset.
 */
#include "screens/game/lplay_ui.h"

#include <algorithm>
#include <cmath>

#include "core/ads_manager.h"
#include "core/format.h"
#include "core/gs.h"
#include "core/table/leave_request.h"
#include "engine/layout.h"
#include "engine/log.h"
#include "engine/node_tween.h"
#include "engine/runtime.h"
#include "engine/widgets.h"
#include "platform/share.h"
#include "platform/vibration.h"
#include "screens/game/table_art.h"

namespace {

constexpr std::string_view kTag = "table";
constexpr const char* kColourNames[4] = {"Blue", "Yellow", "Red", "Green"};
constexpr const char* kCoinTag = "<sprite=1>";
constexpr double kChipFlightSeconds = 1.0;
constexpr float kTurnPulseSpeed = 0.3f;  // LudoTurnIndicator's factor runs 0 -> this -> 0
using table_art::hasArt;
using table_art::paint;
using table_art::show;
using table_art::shown;

}  // namespace

LPlayUI::LPlayUI(ScreenContext& ctx) : LayoutNode(kScreenName), localTimerSFX(ctx.gs, kClipTick), ctx_(ctx) {
    tableRotate = require("boardLayer/tableRotate");
    boardImg = require<engine::Image>("boardLayer/tableRotate/boardImg");
    pinParent = require("pins");
    otherParent = require("glows");
    boardParent = require("seats");
    seatBacks_ = require("boardLayer/seatBacks");
    waitingLbl = require<engine::Label>("waitingPanel/waitingLbl");
    ludoBackBtn = require<engine::Button>("topBar/back");
    ludoTablePotGO = require("potPanel");
    ludoTablePotTxt = require<engine::Label>("potPanel/potTxt");
    privateTableCodeGO = require("topBar/roomCode");
    ludoPrivateCodeTxt = require<engine::Label>("topBar/roomCode/code");
    diceCommitTxt = find<engine::Label>("diceCommit");
    chatBtn = require<engine::Button>("chatBtn");
    auto* diceBtn = require<engine::Button>("dice");
    diceIndicatorObj = require("dice/hint");
    turnIndicator = dynamic_cast<engine::Image*>(diceIndicatorObj);
    for (int j = 0; j < 4; ++j) {
        seatAnchors[j] = require("boardLayer/anchors/" + std::to_string(j));
        inviteBtns[j] = seatAnchors[j] ? seatAnchors[j]->find("invite") : nullptr;
    }
    if (auto* version = find<engine::Label>("versionTxt")) version->setText("version: " MARIGOLD_VERSION);
    if (auto* backdrop = find<engine::Image>("boardLayer/backdrop")) paint(backdrop, "table/backdrop", {43, 26, 68, 255});
    if (diceBtn) dice = std::make_unique<DiceScript>(*this, *diceBtn);

    if (tableRotate && pinParent && otherParent && boardParent) {
        if (boardImg) paint(boardImg, "table/board-0", {245, 240, 230, 255});
        board_ = TableBoard::build(*tableRotate);
        buildSeats();
    }
    setClickHandler([this](const std::string& action) { onButton(action); });
    // Runs every frame while the screen node lives, also when the table is hidden;
    // updateTurnIndicator does its own check for that.
    ctx_.runtime.scheduler.onFrame(scope(), [this] {
        // The rings step only when their pixels change; the sound switch is followed every frame.
        for (auto& seat : seatViews)
            if (seat->ringRunning) {
                localTimerSFX.setEnabled(ctx_.gs.isSound);
                break;
            }
        updateTurnIndicator();
    });
    setShown(false);

    ctx_.gs.screenOpened.subscribe(this, [this](const std::string& name) { onScreenOpened(name); });
    ctx_.gs.onApplicationPause.subscribe(this, [this](bool paused) { onPause(paused); });
    ctx_.gs.tableView = this;
}

LPlayUI::~LPlayUI() {
    // The subscriptions capture `this`, so they must be gone before the object is.
    ctx_.gs.screenOpened.unsubscribeAll(this);
    ctx_.gs.onApplicationPause.unsubscribeAll(this);
    // Cleared only if it still points here: a newer table may have registered itself in the
    // meantime.
    if (ctx_.gs.tableView == this) ctx_.gs.tableView = nullptr;
}

void LPlayUI::buildSeats() {
    for (int s = 0; s < 4; ++s) {
        // View `s` keeps its home slots, path and colour for good. Between games only the players
        // shown in it and the place of its panel change.
        auto seat = std::make_unique<LPlayer>(*this, static_cast<UserType>(s));
        for (auto* slot : board_.baseSlots[s]) seat->homePositions.push_back(slot);
        seat->movePositions = board_.paths[s];
        if (engine::Node* panel = engine::Layouts::instantiate("LSubPlayer", *boardParent)) {
            panel->setName(std::string("sub_") + kColourNames[s]);
            seat->seatPanel = std::make_unique<LSubPlayer>(*panel, ctx_.socialLogin, &ctx_.http, &ctx_.gs);
            seat->crownGO = panel->find("crown");
            seat->crownTxt = panel->find<engine::Label>("crown/text");
            seat->ringGlow = panel->find("timerGlow");
            if (auto* ring = seat->seatPanel->timerImg) paint(ring, "table/timer-ring", table_art::kSeatColours[s]);
            if (seatBacks_) seat->seatPanel->keepBackgroundIn(*seatBacks_);
            seat->seatPanel->setShown(false);
            panel->setClickHandler([this, p = seat->seatPanel.get()](const std::string& action) { onSeatButton(*p, action); });
        }
        // An emit reaches all four seats with the id of the player whose time runs, and each view
        // gets to compare it with its own player.
        onLudoTimer.subscribe(seat.get(), [p = seat.get()](const std::string& id, double t) { p->onLudoTimer(id, t); });
        seatViews[s] = std::move(seat);
    }
    seatOrder.clear();
    for (auto& seat : seatViews) seatOrder.push_back(seat.get());
}

// Hiding scales the node to nothing and blocks its input but keeps it alive, so it still hears
// screenOpened and can show itself again.
void LPlayUI::setShown(bool shownNow) {
    shown_ = shownNow;
    setLocalScale(shownNow ? 1.0f : 0.0f);
    setInteractable(shownNow);
}

bool LPlayUI::isTableOpen() const { return shown_; }

void LPlayUI::onScreenOpened(const std::string& name) {
    if (name != kScreenName) {
        // Nothing of a table that is left stays over the next screen or the next table.
        if (shown_) closeTablePopups();
        setShown(false);
        localTimerSFX.stop();
        return;
    }
    setShown(true);
    ctx_.gs.currentGameState = UIState::LudoPlay;
    show(diceIndicatorObj, false);
    for (auto* invite : inviteBtns)
        if (invite) invite->setActive(true);
    // Comes after the invite buttons are switched on: clearTable, called from here, switches off
    // those a smaller table has no seat for.
    startTable();
    const std::string& code = ctx_.gs.table.privateTableCode();
    show(privateTableCodeGO, !code.empty());
    if (ludoPrivateCodeTxt) ludoPrivateCodeTxt->setText(code);
    // Waiting for more players: the search overlay lights a slot per seated player.
    if (static_cast<double>(ctx_.gs.table.seatedCount()) < ctx_.gs.table.detail().ms && hooks.openSearching)
        hooks.openSearching();
    updateSearching();
}

void LPlayUI::updateSearching() {
    if (hooks.updateSearching) hooks.updateSearching();
}

void LPlayUI::closeSearching() {
    if (hooks.closeSearching) hooks.closeSearching();
}

void LPlayUI::onButton(const std::string& action) {
    ctx_.gs.playSound(GS::kClipClick);
    if (action == "dice") {
        if (dice) dice->onDiceTapped();
    } else if (action == "back") {
        if (hooks.openQuitAlert) {
            hooks.openQuitAlert();
        } else {
            // Until the confirmation exists, the back control leaves at once.
            engine::log::info(kTag, "no leave confirmation: leaving at once");
            // The second argument tells whether the local player holds a seat or only looks on.
            table::sendLeaveRequest(ctx_.gs, localPlayer() != nullptr);
        }
    } else if (action == "menu") {
        if (hooks.toggleOptions) hooks.toggleOptions();
        else engine::log::info(kTag, "the options menu is not built yet");
    } else if (action == "chat") {
        if (hooks.openChat) hooks.openChat();
        else engine::log::info(kTag, "the chat panel is not built yet");
    } else if (action == "sharecode") {
        const std::string text = "I want to play Ludo with you!\nPlease install from Android:\n" +
                                 ctx_.gs.config.storeUrl +
                                 "\nStart game and go to Private Online Multiplayer mode and enter Room code " +
                                 ctx_.gs.table.privateTableCode() + ".Believe me this is an awesome game!";
        if (ctx_.share) ctx_.share->shareText(text);
        else engine::log::info(kTag, "no share sheet on this platform");
    } else if (action == "viewFriends") {
        if (hooks.openFriendsList) hooks.openFriendsList();
        else engine::log::info(kTag, "no friends list to invite from");
    }
}

// Returns true when the key was used up. Back is always taken while the table is shown, even when
// it does nothing.
bool LPlayUI::onKey(Key key) {
    if (!shown_) return false;
    switch (key) {
        case Key::Back:
            if (hooks.closeTopPopup && hooks.closeTopPopup()) return true;
            // The back control rules Esc too: nothing while it is disabled (the start countdown).
            if (ludoBackBtn && !ludoBackBtn->interactable()) return true;
            onButton("back");
            return true;
        case Key::Roll:
            // Checked before onButton so that a key pressed out of turn makes no click sound.
            if (!dice || !ctx_.gs.table.turn().canRoll() || !dice->button.interactableInHierarchy()) return false;
            onButton("dice");
            return true;
        default: {
            // Pick1 gives 0, the next key 1. A key that comes before Pick1 wraps round to a huge
            // number and fails the size check below, which relies on the type being unsigned.
            const std::size_t n = static_cast<std::size_t>(key) - static_cast<std::size_t>(Key::Pick1);
            std::vector<PinCell*> hinted;
            for (auto* pin : allPin())
                if (pin->hintShown()) hinted.push_back(pin);
            // In token order, not drawing order, so a key always means the same token.
            std::sort(hinted.begin(), hinted.end(), [](const PinCell* a, const PinCell* b) {
                return std::pair(a->tokenInfo.seatIndex, a->tokenInfo.pinNumber) < std::pair(b->tokenInfo.seatIndex, b->tokenInfo.pinNumber);
            });
            if (n >= hinted.size()) return false;
            return hinted[n]->onTapped();
        }
    }
}

// ---------------------------------------------------------------- laying out

void LPlayUI::startTable() {
    // Must run before seatOrder is rebuilt, because it clears the seats through the old order.
    clearTable();
    const table::TableModel& model = ctx_.gs.table;
    const int mine = model.seatOfUser(ctx_.gs.session.myProfile._id);
    // Someone without a seat sees the table from seat 0.
    localSeat = mine >= 0 ? mine : 0;
    const float rotation = ludo::boardRotation(localSeat);
    if (tableRotate) tableRotate->setRotation(rotation);
    if (boardImg) {
        paint(boardImg, "table/board-" + std::to_string(localSeat), {245, 240, 230, 255});
        boardImg->setRotation(-rotation);  // the picture stays upright while the group turns
    }
    seatOrder.clear();
    for (int k = 0; k < 4; ++k) {
        LPlayer* seat = seatViews[k].get();
        // `k` is the server's seat and `anchor` the place on screen it gets once the board is
        // turned for the local seat.
        const int anchor = ludo::anchorOfSeat(localSeat, k);
        if (seat->seatPanel && seatAnchors[anchor]) {
            // Panels and anchors hang under different parents, so the position is passed on in
            // world coordinates.
            seat->seatPanel->panel.setWorldPosition(seatAnchors[anchor]->worldPosition());
            // Anchors 0 and 1 are on the left half; the panel mirrors its layout by this flag.
            seat->seatPanel->onLeft = anchor < 2;
            seat->seatPanel->layOutForSide();
        }
        seatOrder.push_back(seat);
    }
    // Only once seatOrder is full, since seatPlayer looks the view up in it.
    for (int s = 0; s < ludo::kSeats; ++s)
        if (model.seat(s)) seatPlayer(s);
    layOutTokens();
}

void LPlayUI::seatPlayer(int si) {
    const auto& record = ctx_.gs.table.seat(si);
    if (!record) return;
    LPlayer& view = *seatOrder[static_cast<std::size_t>(si)];
    // `si` must be 0 to 3 and startTable or buildSeats must have filled seatOrder.
    view.showSeat(*record);
    // Reads view.playerData, so it has to follow showSeat.
    showSeatButtons(view);
    // A rank above 0 means this player has already finished, as can be the case when the table is
    // laid after a rejoin.
    if (record->rank > 0) view.showCrown(true, record->rank);
    placeTokens(si);
}

void LPlayUI::showSeatButtons(LPlayer& view) {
    if (!view.seatPanel) return;
    const bool other = !view.isLocalUser() && !view.playerData.playerId.empty();
    if (auto* profile = view.seatPanel->panel.find("viewProfileBtn")) profile->setActive(other);
    // Asking a robot, or a friend already, is no use.
    const bool canAdd = other && !view.playerData.isBot && !ctx_.gs.isFriend(view.playerData.playerId);
    if (auto* add = view.seatPanel->panel.find("addFriendBtn")) add->setActive(canAdd);
}

void LPlayUI::onSeatButton(const LSubPlayer& panel, const std::string& action) {
    ctx_.gs.playSound(GS::kClipClick);
    // Taken from the panel at the moment of the tap, because the panel stays while the players in
    // it change.
    const std::string& id = panel.shownPlayerId;
    // The local player's own panel asks for nothing.
    if (id.empty() || id == ctx_.gs.localPlayerId()) return;
    JsonValue data = JsonValue::object();
    data.set("playerId", id);
    if (action == "viewProfile") {
        ctx_.gs.request("viewProfile", data);
    } else if (action == "addFriend") {
        ctx_.gs.request("addFriend", data);
        ctx_.gs.showToast("Friend Request Sent!");
        // Hidden at once without waiting for an answer. showSeatButtons decides afresh the next
        // time the seat is filled.
        if (auto* add = panel.panel.find("addFriendBtn")) add->setActive(false);
    }
}

void LPlayUI::placeTokens(int si) {
    LPlayer& view = *seatOrder[static_cast<std::size_t>(si)];
    // A seat can be filled again while its old tokens are still there; without this it would have
    // eight.
    for (auto* pin : view.playerPins)
        if (pin && !pin->isDestroyed()) pin->destroy();
    view.playerPins.clear();
    for (int i = 0; i < ludo::kTokens; ++i) {
        PIN pin;
        pin.pinNumber = i;
        pin.pinType = view.userType;
        pin.seatIndex = si;
        // The home slot takes index 0, so the first square of movePositions is index 1 in
        // movePath.
        pin.movePath.push_back(view.homePositions[static_cast<std::size_t>(i)]);
        pin.movePath.insert(pin.movePath.end(), view.movePositions.begin(), view.movePositions.end());
        auto* cell = pinParent->emplaceChild<PinCell>(*this, pin);
        cell->setName(std::string(kColourNames[si]) + std::to_string(i));
        // The model's position is used, not the base, so a table laid in the middle of a game
        // shows its tokens where they stand.
        cell->placeAt(ctx_.gs.table.position(si, i));
        view.playerPins.push_back(cell);
    }
}

void LPlayUI::clearTable() {
    // A re-laid table starts with no turn, countdown or roll of the old one still pending.
    turnTask_.cancel();
    roundTimer_.cancel();
    if (dice) dice->resetFace();
    gameRunning_ = false;
    // Tokens destroyed below will not report the end of a move, so the count and the model's
    // animating flag are reset by hand. Left set, they would carry over into the next game.
    movingTokens_ = 0;
    ctx_.gs.table.turn().setAnimating(false);
    potValue = 0;
    if (ludoTablePotTxt) ludoTablePotTxt->setText("0");
    if (dice) dice->button.setInteractable(false);
    onLudoTimer.emit(std::string(), 0.0);
    if (dice) show(&dice->button, false);
    for (auto* seat : seatOrder) seat->clearSeat();
    // allPin returns a list of its own, so destroying tokens does not disturb the loop.
    for (auto* pin : allPin()) pin->destroy();
    if (ctx_.gs.table.seatedCount() <= 1 && waitingLbl) waitingLbl->setText("Searching for a player..");
    const double ms = ctx_.gs.table.detail().ms;
    for (int j = 0; j < 4; ++j) {
        // A table for two uses places 0 and 2, which face each other, and one for three leaves out
        // place 3. Any other size keeps all four invites.
        const bool hidden = (ms == 2 && (j == 1 || j == 3)) || (ms == 3 && j == 3);
        if (inviteBtns[j]) inviteBtns[j]->setActive(!hidden);
    }
}

// ---------------------------------------------------------------- seats and tokens

std::vector<PinCell*> LPlayUI::allPin() const {
    // Collected from the children on every call, in drawing order. Destroyed tokens can still hang
    // under the parent for a while and are left out.
    std::vector<PinCell*> out;
    if (!pinParent) return out;
    for (const auto& child : pinParent->children())
        if (auto* pin = dynamic_cast<PinCell*>(child.get()); pin && !pin->isDestroyed()) out.push_back(pin);
    return out;
}

PinCell* LPlayUI::token(int seat, int number) const {
    for (auto* pin : allPin())
        if (pin->tokenInfo.seatIndex == seat && pin->tokenInfo.pinNumber == number) return pin;
    return nullptr;
}

LPlayer* LPlayUI::seatOf(int seat) const {
    // Looks for the seat number stored in the view, so a seat nobody sits in gives null. The `seat
    // >= 0` test keeps a caller's -1 from matching a view without a player.
    for (auto* view : seatOrder)
        if (view->playerData.seatIndex == seat && seat >= 0) return view;
    return nullptr;
}

LPlayer* LPlayUI::localPlayer() const {
    // Null when the local user only looks on or has already left, so callers have to check.
    for (auto* view : seatOrder)
        if (view->playerData.seatIndex >= 0 && view->isLocalUser()) return view;
    return nullptr;
}

void LPlayUI::layOutTokens() {
    // Taken before layOutSquare moves children about, so equal heights below are settled by the
    // order the tokens had before this call.
    auto pins = allPin();
    // A square with several tokens is laid out once for each of them, with the same result each
    // time.
    for (auto* pin : pins) layOutSquare(pin->sourceRect);
    // Screen y grows upward here: the lowest token on screen is drawn last, in front.
    // Tokens at one height are taken last-first, so that making each the first
    // child keeps their order (and their places on a shared square) from turn to turn.
    std::vector<std::pair<float, std::size_t>> order;
    // With three tokens the second values are 3, 2, 1, so the index is found again as size minus
    // second and stays in range.
    for (std::size_t i = 0; i < pins.size(); ++i) order.emplace_back(pins[i]->worldPosition().y, pins.size() - i);
    std::sort(order.begin(), order.end());
    // Three tokens at one height are taken as 2, 1, 0, each put in front of the last, which leaves
    // them as 0, 1, 2.
    for (const auto& entry : order) pins[pins.size() - entry.second]->makeFirstChild();
}

void LPlayUI::layOutSquare(engine::Node* square) {
    if (!square) return;
    std::vector<PinCell*> here;
    // Tokens at base stand on home slots of their own and share nothing.
    for (auto* pin : allPin())
        if (pin->sourceRect == square && pin->tokenInfo.position != ludo::kBase) here.push_back(pin);
    const int n = static_cast<int>(here.size());
    for (int i = 0; i < n; ++i) {
        const ludo::SharedSlot slot = ludo::sharedSlot(n, i);
        here[i]->setLayout(slot.x, slot.width);
        here[i]->makeLastChild();
    }
}

void LPlayUI::hideTokenHints() {
    for (auto* pin : allPin()) pin->setHint(false);
}

void LPlayUI::tokenMoving(bool moving) {
    // A count and not a flag, since a capture may move two tokens: after two starts and one end it
    // is 1 and the table stays locked. The floor of 0 covers a move that ends after clearTable has
    // reset the count.
    movingTokens_ = std::max(0, movingTokens_ + (moving ? 1 : -1));
    ctx_.gs.table.turn().setAnimating(movingTokens_ > 0);
    // Shared squares and drawing order are settled only when the last token has stopped, so that
    // nothing shifts under a moving one.
    if (movingTokens_ == 0) layOutTokens();
}

void LPlayUI::showMove(const ludo::Move& move) {
    PinCell* mover = token(move.mover.seat, move.mover.token);
    if (!mover) return;
    PinCell* victim = move.victim ? token(move.victim->seat, move.victim->token) : nullptr;
    mover->animate(move, victim);
}

bool LPlayUI::pick(int number) {
    table::TableModel& model = ctx_.gs.table;
    // The turn and the offered tokens are checked here and not by the callers, so taps, keys and
    // the forced pick all pass the same test. False means nothing was sent.
    if (!model.turn().canPick()) return false;
    const auto offered = model.offered();
    if (std::find(offered.begin(), offered.end(), number) == offered.end()) return false;
    const int si = model.turn().seat();
    // Worked out before anything moves, as it also names the token that is captured.
    const auto move = model.move(si, number);
    if (!move) return false;
    model.setLocalMove(number);
    hideTokenHints();
    JsonValue data = JsonValue::object();
    data.set("kukari", number);
    // The victim is read only for a kill; for other moves it may be unset.
    const bool wk = move->result == MoveType::Kill;
    data.set("wk", wk);
    if (wk) {
        data.set("okukari", move->victim->token);
        data.set("osi", move->victim->seat);
    }
    ctx_.gs.request("MUK", data);
    // Animated at once, without waiting for the server's answer.
    showMove(*move);
    return true;
}

void LPlayUI::diceShown(bool autoPlay) {
    table::TableModel& model = ctx_.gs.table;
    // Must come first: canPick and the offered tokens below depend on the roll being known to the
    // model.
    model.rolled(autoPlay);
    if (!model.turn().canPick()) return;
    for (int number : model.offered())
        if (PinCell* pin = token(model.turn().seat(), number)) pin->setHint(true);
    // Goes through pick like a tap, so it is sent and animated the same way, and the hints just
    // lit go out again.
    if (const auto forced = model.forcedPick()) pick(*forced);
}

void LPlayUI::autoPlayTookOver() { hideTokenHints(); }

void LPlayUI::stayForNextGame() { ctx_.gs.rejoinTable(ctx_.gs.table.detail()._id); }

void LPlayUI::autoTurnPlayed(int seat, int count, int limit) {
    LPlayer* view = seatOf(seat);
    if (!view || !view->seatPanel) return;
    // Kept for localPlayerLeft, which names the limit in its message.
    autoTurnLimit_ = limit;
    // With a limit of 5 and a count of 3 the seat shows "Auto: 2 left". On the first one it shows
    // just "Auto" and there is no toast.
    const int left = limit - count;
    // From the second one on, the seat shows how many are left before the server unseats it.
    view->seatPanel->showAutoPlay(count < 2 ? "Auto" : "Auto: " + std::to_string(left) + " left");
    if (view->isLocalUser() && count >= 2)
        ctx_.gs.showToast(left > 0 ? "Your turn was played for you. " + std::to_string(left) +
                                            " more and you leave the table."
                                      : "Your turn was played for you. You leave the table after this one.");
}

void LPlayUI::seatPlaysItself(int seat) {
    if (LPlayer* view = seatOf(seat); view && view->seatPanel) view->seatPanel->showAutoPlay("");
}

void LPlayUI::closeTablePopups() {
    if (hooks.closeAllPopups) hooks.closeAllPopups();
}

// ---------------------------------------------------------------- messages

void LPlayUI::prepareTable() {
    // The table is laid from the server's state: nothing of the last one stays over it.
    closeTablePopups();
    // The text is set only when the panel was hidden, so a message already on show is not
    // overwritten.
    if (auto* panel = waitingLbl ? waitingLbl->parent() : nullptr; panel && !shown(panel)) {
        show(panel, true);
        waitingLbl->setText("Searching for player ...");
    }
    // Kept for collectStakes, which runs later and flies this amount from each seat.
    bootValue = ctx_.gs.table.detail().tblBootedAmount;
    show(ludoTablePotGO, bootValue != 0);
    showDiceCommit();
}

void LPlayUI::showDiceCommit() {
    if (!diceCommitTxt) return;
    const auto& proof = ctx_.gs.diceProof;
    // In any other state of the proof the label is emptied, so the commitment of an earlier game
    // does not linger.
    diceCommitTxt->setText(proof.status() == dice::DiceProof::Status::Committed ? "Dice #" + proof.shortCommitment() : "");
}

void LPlayUI::playerJoined(int seat) {
    seatPlayer(seat);
    layOutTokens();
    updateSearching();
}

void LPlayUI::startCountdown(double seconds) {
    roundTimer_.cancel();  // a newer countdown replaces the one still running
    roundTimer_ = ctx_.runtime.scheduler.start(scope(), roundTimerTask(seconds));
    // A countdown with a room code: the code's panel gives way.
    if (!ctx_.gs.table.privateTableCode().empty()) show(privateTableCodeGO, false);
}

engine::Task LPlayUI::roundTimerTask(double seconds) {
    closeSearching();
    // The task does not switch it back on; roundStarted and turnTask do. A countdown that is
    // cancelled therefore relies on one of them following.
    if (ludoBackBtn) ludoBackBtn->setInteractable(false);
    auto* panel = waitingLbl ? waitingLbl->parent() : nullptr;
    // The fraction is dropped: 4.7 counts 4, 3, 2, 1, one real second each. Zero or less skips the
    // loop and only hides the panel.
    for (auto n = static_cast<long long>(std::trunc(seconds)); n > 0; --n) {
        if (waitingLbl) waitingLbl->setText("Game Starting in " + std::to_string(n));
        show(panel, true);
        co_await engine::realSeconds(1.0);
    }
    show(panel, false);
}

void LPlayUI::roundStarted(double turnSeconds, bool rolled) {
    closeSearching();
    roundTimer_.cancel();  // the game runs: a countdown still going would show its panel again
    if (!ctx_.gs.table.privateTableCode().empty()) show(privateTableCodeGO, false);
    if (ludoBackBtn) ludoBackBtn->setInteractable(true);
    show(diceIndicatorObj, false);
    if (waitingLbl) show(waitingLbl->parent(), false);
    // The server's total is shown, since a player coming back to a running game saw no stakes
    // collected.
    showPot();
    gameRunning_ = true;
    // No wait here, unlike turnStarted: there is no earlier turn whose end has to be seen first.
    startTurn(0.0, turnSeconds, rolled);
}

void LPlayUI::newRound(double seconds) {
    // The result of the last game, if it is still up, gives way to the countdown.
    closeTablePopups();
    // Before startCountdown, because clearTable inside it cancels the running countdown.
    startTable();
    showDiceCommit();
    startCountdown(seconds);
}

void LPlayUI::collectStakes(const std::vector<int>& seats) {
    roundTimer_.cancel();  // the game starts: a countdown still going would show its panel again
    if (waitingLbl) show(waitingLbl->parent(), false);
    gameRunning_ = true;
    for (int s : seats) {
        LPlayer* view = seatOf(s);
        if (!view) continue;
        // The model must already hold the balance after the stake; nothing is subtracted here.
        if (const auto& record = ctx_.gs.table.seat(s)) view->playerData.userchips = record->chips;
        if (view->seatPanel) view->seatPanel->showPlayer(view->playerData, ctx_.gs.config.server == ChooseSERVER::Dev);
        flyStake(*view, bootValue);
    }
}

void LPlayUI::seatBalancesChanged(const std::vector<int>& seats) {
    for (int s : seats) {
        LPlayer* view = seatOf(s);
        const auto& record = ctx_.gs.table.seat(s);
        if (!view || !record) continue;
        view->playerData.userchips = record->chips;
        if (view->seatPanel) view->seatPanel->showPlayer(view->playerData, ctx_.gs.config.server == ChooseSERVER::Dev);
    }
}

void LPlayUI::flyStake(LPlayer& seat, double amount) {
    if (seat.seatPanel && seat.seatPanel->playerName && ludoTablePotTxt) {
        auto* chip = emplaceChild<engine::Label>("collectChip", FormatNumber(amount) + kCoinTag);
        chip->setSize({160, 40});
        chip->setFontSize(26);
        chip->setBold(true);
        chip->setColor({255, 214, 90, 255});
        // The stake's clink, muted while sound is off (PlaySFX plays only while sound is on).
        playClip(kClipChips);
        chip->setWorldPosition(seat.seatPanel->playerName->worldPosition());
        // The chip is a child of this screen and the tween moves it in local coordinates, so the
        // pot's world position is converted first.
        const auto to = worldToLocal(ludoTablePotTxt->worldPosition()).value_or(engine::Vec2{});
        // The chip may be destroyed before its flight ends, so the callback holds a reference it
        // can test.
        engine::NodeRef<engine::Label> ref(chip);
        engine::tweenPosition(ctx_.runtime.tweens, *chip, to, kChipFlightSeconds, engine::Ease::Linear, [ref] {
            if (ref) ref->destroy();
        });
    }
    // The pot counts the stake at once, not on arrival.
    potValue += amount;
    setPotLabel(true);
}

void LPlayUI::showPot() {
    potValue = ctx_.gs.table.detail().pv;
    setPotLabel(false);
}

void LPlayUI::setPotLabel(bool withIcon) {
    if (ludoTablePotTxt) ludoTablePotTxt->setText(FormatNumber(potValue) + (withIcon ? kCoinTag : ""));
}

void LPlayUI::turnStarted(double turnSeconds) { startTurn(kTurnWait, turnSeconds, false); }

void LPlayUI::startTurn(double wait, double turnSeconds, bool rolled) {
    // A newer turn replaces the one still waiting, so two never write the same state.
    turnTask_.cancel();
    turnTask_ = ctx_.runtime.scheduler.start(scope(), turnTask(wait, turnSeconds, rolled));
}

engine::Task LPlayUI::turnTask(double wait, double turnSeconds, bool rolled) {
    table::TableModel& model = ctx_.gs.table;
    // The previous turn is over the moment a new one is announced: during the
    // wait below an opponent may already roll, and that roll is not ours to move.
    hideTokenHints();
    if (dice) {
        dice->resetDice();
        dice->button.setInteractable(false);
    }
    if (wait > 0) co_await engine::realSeconds(wait);
    if (ludoBackBtn) ludoBackBtn->setInteractable(true);
    show(diceIndicatorObj, false);
    // Looked up after the wait, so it is the seat whose turn it is now and not the one at the time
    // of the call.
    LPlayer* view = seatOf(model.turn().seat());
    if (!view) {
        ctx_.gs.showToast("No user found!");
        co_return;
    }
    // A turn already rolled must not get the dice a second time.
    if (!rolled) model.turn().handDice();
    signalTurn();
    layOutTokens();
    onLudoTimer.emit(view->playerData.userID, turnSeconds);
    if (dice && view->seatPanel) {
        // The seat's dice place is in world coordinates and has to be turned into the dice
        // parent's own. If that fails the dice stays where it was.
        if (auto local = dice->button.parent()->worldToLocal(view->seatPanel->getDicePosition()))
            dice->button.setLocalPosition(*local);
    }
    if (rolled) {
        // Rolled before the rejoin: the value shows again instead of a fresh dice. With the turn
        // all but over the server moves for the player, so nothing is offered that it moves too.
        double length = model.detail().userTurnTimer;
        // Without a turn length in the detail the seconds left are used, and at least 1, so the
        // comparison below always has a positive length.
        if (length <= 0) length = std::max(turnSeconds, 1.0);
        const bool timeToPick = turnSeconds > (1.0 - kTimerLock) * length;
        if (dice) {
            dice->button.setInteractable(false);
            // resetDice has stopped any roll, so the value shows at once and, with time to pick,
            // its tokens are offered through diceShown.
            dice->rollValue(!timeToPick);
        }
        show(diceIndicatorObj, false);
        co_return;
    }
    // The dice stands at every player's seat in turn but takes taps only in the local player's.
    if (dice) dice->button.setInteractable(model.turn().isLocal());
}

void LPlayUI::signalTurn() {
    hideTokenHints();
    if (!ctx_.gs.table.turn().isLocal()) return;
    ctx_.gs.playSound(GS::kClipTurn);
    if (!shown(diceIndicatorObj)) show(diceIndicatorObj, true);
    if (ctx_.gs.isVibrate && ctx_.vibration) ctx_.vibration->vibrate();
}

void LPlayUI::updateTurnIndicator() {
    if (!turnIndicator || !shown_ || !shown(diceIndicatorObj)) return;
    // The factor runs 0 -> kTurnPulseSpeed -> 0 and mixes the two hint colours by it. A soft
    // glow needs no more than 20 steps a second; the frames between them draw nothing.
    // The rings step on the same grid, so the two share their frames.
    constexpr double kStep = 1.0 / 20;
    const double at = ctx_.runtime.clock.realTime();
    const double into = std::fmod(at, kStep);
    // Asks for the next frame just past the next grid point. The extra 0.1 ms keeps rounding from
    // landing short of it and drawing the same step twice.
    ctx_.runtime.scheduler.requestFrameIn(kStep - into + 1e-4);
    // One pulse lasts 0.6 s: at 0.15 and at 0.45 the factor is 0.15, and it peaks at 0.3. The
    // colour thus goes at most 30 percent of the way to `b`, its blue from 255 to about 205.
    const double t = std::fmod(at - into, 2.0 * kTurnPulseSpeed);
    const float f = static_cast<float>(t < kTurnPulseSpeed ? t : 2.0 * kTurnPulseSpeed - t);
    const engine::Color a{255, 255, 255, 255}, b{255, 214, 90, 160};
    auto mix = [f](std::uint8_t x, std::uint8_t y) { return static_cast<std::uint8_t>(x + (y - x) * f); };
    turnIndicator->setColor({mix(a.r, b.r), mix(a.g, b.g), mix(a.b, b.b), mix(a.a, b.a)});
}

void LPlayUI::onPause(bool paused) {
    const double realNow = ctx_.runtime.clock.realTime();
    if (paused) {
        pausedAt_ = now();
        pausedRealTime_ = realNow;
        return;
    }
    // An empty time marks that no pause is open, so a resume without a pause changes nothing.
    if (pausedAt_ == std::chrono::steady_clock::time_point{}) return;
    // Only the part of the pause that frames did not already count.
    const double away = std::chrono::duration<double>(now() - pausedAt_).count() - (realNow - pausedRealTime_);
    pausedAt_ = {};
    if (away <= 0) return;
    for (auto& seat : seatViews) seat->addAwayTime(away);
}

void LPlayUI::playClip(int clipId) {
    // A clip the config does not list is skipped. A negative id becomes a huge number in the cast
    // and is skipped as well.
    if (static_cast<std::size_t>(clipId) < ctx_.gs.config.clipFiles.size()) ctx_.gs.playSound(clipId);
}

void LPlayUI::rollStarted() {
    if (dice) dice->rollStarted();
}
void LPlayUI::rollValue(bool autoPlay) {
    if (dice) dice->rollValue(autoPlay);
}
void LPlayUI::showRollNow() {
    if (dice) dice->showNow();
}
void LPlayUI::resetDice() {
    if (dice) dice->resetDice();
}

void LPlayUI::playerFinished(int seat, int rank) {
    LPlayer* view = seatOf(seat);
    if (!view) return;
    onLudoTimer.emit(std::string(), 0.0);
    view->showCrown(true, rank);
    if (view->isLocalUser()) localTimerSFX.setMuted(true);
}

void LPlayUI::openWinUI(const JsonValue& data) {
    localTimerSFX.setMuted(true);
    show(diceIndicatorObj, false);
    // The game is over: no turn, ring or input of it goes on under the result.
    gameRunning_ = false;
    turnTask_.cancel();
    hideTokenHints();
    onLudoTimer.emit(std::string(), 0.0);
    if (dice) dice->button.setInteractable(false);
    closeTablePopups();
    // The final board stays under the result. The table is laid for the next game
    // from the server's seats once the player stays ("GT"), never from what is left here.
    if (hooks.openWinUI) hooks.openWinUI(data);
    else engine::log::info(kTag, "the result pop-up is not built yet");
}

void LPlayUI::localPlayerLeft(const std::string& reason) {
    ctx_.gs.openScreen("DashboardUI");
    if (reason == "autoTurns") {
        // The limit is known only if autoTurnPlayed ran for a seat in view; otherwise the wording
        // does without a number.
        const std::string turns = autoTurnLimit_ > 0 ? std::to_string(autoTurnLimit_) + " turns" : "Too many turns";
        ctx_.gs.showAlert("You were removed from the table: " + turns +
                          " in a row were played for you. Your stake stays in the pot.");
    } else if (reason == "notBack") {
        ctx_.gs.showToast("You did not come back for the next game, so you left the table.");
    }
    // Null for someone who only looked on; then no ad is shown and there is no seat to clear.
    if (LPlayer* seat = localPlayer()) {
        if (ctx_.ads) ctx_.ads->showVideoAd();
        removeSeatView(*seat);
    }
    closeSearching();
}

void LPlayUI::playerLeft(int seat, const std::string& name) {
    if (LPlayer* view = seatOf(seat)) {
        ctx_.gs.showToast(name + " left the board!");
        removeSeatView(*view);
    }
    // Runs even when the seat had no view, so the search overlay follows the model in any case.
    updateSearching();
}

void LPlayUI::removeSeatView(LPlayer& seat) {
    if (seat.isLocalUser()) localTimerSFX.setMuted(true);
    for (auto* pin : allPin()) {
        // Compares with the seat's own number, which is why clearSeat has to come last.
        if (pin->tokenInfo.seatIndex != seat.playerData.seatIndex) continue;
        // A token taken off mid-move never ends its move: the table must not stay locked.
        if (pin->isMoving()) tokenMoving(false);
        pin->destroy();
    }
    onLudoTimer.emit(std::string(), 0.0);
    seat.clearSeat();
}

void LPlayUI::chatReceived(int seat, const std::string& message) {
    if (!seatOf(seat)) return;  // nobody there: nothing to show
    if (hooks.showChatMessage) hooks.showChatMessage(seat, message);
    else engine::log::debug(kTag, "no chat bubbles yet: " + message);
}

void LPlayUI::removeLocalSeat() {
    // Takes the player off the board but leaves the table open, unlike localPlayerLeft, which goes
    // to the dashboard.
    if (LPlayer* seat = localPlayer()) removeSeatView(*seat);
}
