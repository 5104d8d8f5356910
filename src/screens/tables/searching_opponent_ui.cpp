/*
 * Shows the wait for opponents at a table of two, three or four seats. Opening it picks the
 * matching slot group, puts the player in its first slot and shows the room code if there is one;
 * later seat lists fill the remaining slots. Cancelling sends a leave request and locks the
 * button, but leaves the screen up. Removal is a separate, delayed step that runs once however
 * often it is asked for.
 */
#include "screens/tables/searching_opponent_ui.h"

#include <algorithm>
#include <array>

#include "core/gs.h"
#include "engine/log.h"
#include "engine/runtime.h"
#include "engine/widgets.h"
#include "core/table/leave_request.h"
#include "screens/tables/table_choice.h"

namespace {
constexpr std::string_view kTag = "tables";
constexpr std::array<const char*, 3> kGroups{"two", "three", "four"};
constexpr std::size_t kNameLength = 14;  // code points that fit a slot's plate

// A name cut to what a slot's plate holds, with an ellipsis when it was longer.
std::string plateName(const std::string& name) {
    std::size_t points = 0;
    for (std::size_t i = 0; i < name.size(); ++i) {
        // UTF-8 continuation bytes have the form 10xxxxxx; skipping them counts code points and
        // keeps the cut from splitting a character.
        if ((static_cast<unsigned char>(name[i]) & 0xC0) == 0x80) continue;  // inside a code point
        // The test sees the count before it is raised, so a name of 14 code points passes whole,
        // and one of 15 is cut at the start of its last and gets the ellipsis.
        if (points++ == kNameLength) return name.substr(0, i) + "\u2026";
    }
    return name;
}
}  // namespace

SearchingOpponentUI* SearchingOpponentUI::open(ScreenContext& ctx, engine::Node& parent, std::int32_t maxPlayer,
                                               const std::string& roomCode, std::function<bool()> holdsSeat) {
    auto* ui = static_cast<SearchingOpponentUI*>(parent.addChild(std::make_unique<SearchingOpponentUI>(ctx)));
    // Set before the screen is shown, so a cancel press finds it in place.
    ui->holdsSeat = std::move(holdsSeat);
    ui->showSearching(maxPlayer, roomCode);
    return ui;
}

SearchingOpponentUI::SearchingOpponentUI(ScreenContext& ctx)
    : PopupNode("SearchingOpponentUI", ctx.runtime), ctx_(ctx) {
    cancelBtn = require<engine::Button>("Obj/cancelBtn");
    cancelCaption = require<engine::Label>("Obj/cancelBtn/label");
    privateTableGO = require("Obj/privateTableGO");
    privateTableText = require<engine::Label>("Obj/privateTableGO/privateTableText");
    engine::Node** groups[] = {&twoPlayerGO, &threePlayerGO, &fourPlayerGO};
    std::vector<engine::Node*>* slots[] = {&twoPlayersObjects, &threePlayersObjects, &fourPlayersObjects};
    // The two arrays below follow the order of kGroups; a new group needs an entry in all three.
    for (std::size_t g = 0; g < kGroups.size(); ++g) {
        const std::string group = std::string("Obj/") + kGroups[g];
        *groups[g] = require(group);
        // Group g has g + 2 slots: "two" gets slot0 and slot1, "four" gets slot0 to slot3.
        for (std::size_t s = 0; s < g + 2; ++s)
            slots[g]->push_back(require(group + "/slot" + std::to_string(s) + "/player"));
    }
    setClickHandler([this](const std::string& action) { onButton(action); });
}

// Null means a size without a group, so callers passing a size from outside must check it.
std::vector<engine::Node*>* SearchingOpponentUI::slotsFor(std::int32_t size) {
    switch (size) {
        case 2: return &twoPlayersObjects;
        case 3: return &threePlayersObjects;
        case 4: return &fourPlayersObjects;
        default: return nullptr;
    }
}

void SearchingOpponentUI::showSearching(std::int32_t size, const std::string& roomCode) {
    // Remembered because the seat-list overload of showSeated() picks its group by maxPlayer. The
    // overload called below doesn't set it.
    maxPlayer = size;
    showSeated(size, roomCode);
}

void SearchingOpponentUI::showSeated(std::int32_t size, const std::string& roomCode) {
    if (twoPlayerGO) twoPlayerGO->setActive(size == 2);
    if (threePlayerGO) threePlayerGO->setActive(size == 3);
    if (fourPlayerGO) fourPlayerGO->setActive(size == 4);
    // The player's name goes into the first slot of all three groups, while only the group of this
    // size has that slot lit. The other slots are left as they are.
    for (std::int32_t group = 2; group <= 4; ++group) {
        auto* slots = slotsFor(group);
        if (slots->empty() || !slots->front()) continue;
        slots->front()->setActive(size == group);
        if (auto* name = slots->front()->find<engine::Label>("name")) name->setText(plateName(ctx_.gs.session.myProfile.userName));
    }
    // An unsupported size hides all three groups; the room code below is still shown.
    if (!slotsFor(size)) engine::log::warn(kTag, "no seat group for a table of " + std::to_string(size));
    // An empty code means there is none to share, so its box is hidden.
    if (privateTableGO) privateTableGO->setActive(!roomCode.empty());
    if (privateTableText) privateTableText->setText(roomCode);
}

void SearchingOpponentUI::showSeated(const std::vector<Seated>& seated) {
    auto* slots = slotsFor(maxPlayer);
    // Nothing to fill before showSearching() has set a supported size.
    if (!slots) return;
    if (seated.size() > slots->size())
        engine::log::debug(kTag, std::to_string(seated.size()) + " seated at a table of " + std::to_string(maxPlayer));
    // Slot 0 is the player's own; the others follow in arrival order.
    std::vector<const Seated*> order;
    // Two passes put the local player first and keep the rest in order: A, B (local), C gives B,
    // A, C. The pointers refer into seated and are valid for this call only.
    for (const auto& s : seated)
        if (s.isLocal) order.push_back(&s);
    for (const auto& s : seated)
        if (!s.isLocal) order.push_back(&s);
    // Bounds the loop on both sides: surplus players are left out, and with fewer players the
    // remaining slots stay as they are, since nothing here turns a slot off.
    const std::size_t lit = std::min(order.size(), slots->size());
    for (std::size_t i = 0; i < lit; ++i) {
        engine::Node* slot = (*slots)[i];
        if (!slot) continue;
        slot->setActive(true);
        if (auto* name = slot->find<engine::Label>("name")) name->setText(plateName(order[i]->name));
    }
}

void SearchingOpponentUI::onButton(const std::string& str) {
    if (closing() || isDestroyed()) return;
    ctx_.gs.playSound(GS::kClipClick);
    // A button that is missing or already switched off sends nothing, which limits cancelling to
    // one request.
    if (str != "cancel" || !cancelBtn || !cancelBtn->interactable()) return;
    if (cancelCaption) cancelCaption->setText("Cancelling");
    cancelBtn->setInteractable(false);
    ctx_.gs.showLoading(tables::kOverlaySeconds);
    // holdsSeat is asked at the moment of the press, because a seat may have been given since the
    // screen opened. An unset callback counts as no seat.
    table::sendLeaveRequest(ctx_.gs, holdsSeat && holdsSeat());
}

void SearchingOpponentUI::removeSoon() {
    if (removing_ || isDestroyed()) return;  // the countdown and the leave reply may both ask
    // Not reset in this code, so the first request fixes the moment of removal and later ones
    // neither postpone nor repeat it.
    removing_ = true;
    ctx_.runtime.scheduler.invoke(scope(), kRemoveSeconds, [this] { close(); });
}
