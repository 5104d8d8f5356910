/*
 * Fills the store page's exchange cells from a list of offers and sends the id of the pressed one
 * to the server; a separate small panel keeps a coin balance label current. The cells are
 * collected once, in the constructor, and matched to offers by position, so updateUI can rewrite
 * them all whenever the list changes. A press uses the id stored in the cell, and `guard_` decides
 * whether the request may go out.
 */
#include "screens/lobby/store_ui.h"

#include "core/format.h"
#include "core/gs.h"
#include "engine/log.h"
#include "engine/widgets.h"
#include "net/field.h"

namespace {
constexpr const char* kCellsPath = "cells";
}

InAppListingCell::InAppListingCell(engine::Button& cellButton, engine::Label* coins, engine::Label* price)
    : button(&cellButton), coinsText(coins), priceText(price) {}

// An offer with an empty id is still shown, but a press on it is refused in onBuyCoinsToDiamonds.
void InAppListingCell::updateDetailsCoinsDiamonds(const JsonValue& offer, const std::string& nameType) {
    _id = field::string(offer, "_id", "");
    _name = field::string(offer, "name", "");
    if (coinsText) coinsText->setText(FormatNumber(field::number(offer, nameType, 0)) + kCoinIcon);
    if (priceText) priceText->setText(formatGeneral(field::number(offer, "diamonds", 0)) + kGemIcon);
    button->setActive(true);
}

void InAppListingCell::hide() {
    // The id goes too, so a hidden cell has nothing left to send.
    _id.clear();
    _name.clear();
    button->setActive(false);
}

StoreUI* StoreUI::attach(ScreenContext& ctx, engine::Node& page, const std::vector<JsonValue>& offers) {
    return static_cast<StoreUI*>(page.addChild(std::make_unique<StoreUI>(ctx, offers)));
}

// The list is held by reference: it has to outlive this page, and a change in it shows at the next
// updateUI.
StoreUI::StoreUI(ScreenContext& ctx, const std::vector<JsonValue>& offers)
    : LayoutNode("StoreUI"), ctx_(ctx), offers_(offers), guard_(ctx.gs, ctx.runtime, scope()) {
    if (engine::Node* cells = require(kCellsPath)) {
        for (const auto& child : cells->children()) {
            auto* button = dynamic_cast<engine::Button*>(child.get());
            if (!button) continue;
            // Counts buttons, not children: a label followed by two buttons gives cells 0 and 1.
            const std::size_t index = coinsToDiamondsListing.size();
            coinsToDiamondsListing.emplace_back(*button, button->findDescendant<engine::Label>("coinsText"),
                                                button->findDescendant<engine::Label>("priceText"));
            // Captures the index because the vector may move its cells as it grows, which would
            // leave a pointer to a cell dangling.
            button->setClickHandler([this, index](const std::string&) { onBuyCoinsToDiamonds(index); });
        }
    }
    ctx_.gs.links.storeUpdateUI = [this] { updateUI(); };
    updateUI();
}

// The link captures this object, so it is cleared before the page goes.
StoreUI::~StoreUI() { ctx_.gs.links.storeUpdateUI = nullptr; }

void StoreUI::updateUI() {
    for (std::size_t i = 0; i < coinsToDiamondsListing.size(); ++i) {
        auto& cell = coinsToDiamondsListing[i];
        // A shorter list than before must not leave an old offer to be pressed.
        if (i < offers_.size()) cell.updateDetailsCoinsDiamonds(offers_[i], "chips");
        else cell.hide();
    }
}

void StoreUI::onBuyCoinsToDiamonds(std::size_t index) {
    if (index >= coinsToDiamondsListing.size()) return;
    ctx_.gs.playSound(GS::kClipClick);
    const InAppListingCell& cell = coinsToDiamondsListing[index];
    if (cell._id.empty()) {
        engine::log::warn("store", "an exchange offer without an id was not sent");
        return;
    }
    // The buttons of all cells go to the guard, not just the pressed one, since they share one
    // reply code. begin has to come before the request, and when it returns false nothing is sent.
    std::vector<engine::Node*> buttons;
    for (auto& c : coinsToDiamondsListing) buttons.push_back(c.button);
    if (!guard_.begin(kReplyCode, std::move(buttons))) return;
    JsonValue data = JsonValue::object();
    data.set("purchase_id", cell._id);
    ctx_.gs.request("diamondsPurchaseChips", data);
}

InAppListing::InAppListing(GS& gs, engine::Label* balanceLabel) : coinTxt(balanceLabel), gs_(gs) {
    // The subscription covers later changes; the refresh after it shows the balance held now. The
    // destructor has to unsubscribe because the callback captures this panel.
    gs_.userDataChanged.subscribe(this, [this] { refresh(); });
    refresh();
}

InAppListing::~InAppListing() { gs_.userDataChanged.unsubscribeAll(this); }

void InAppListing::refresh() {
    if (coinTxt) coinTxt->setText(FormatNumber(gs_.session.myProfile.chips) + " <sprite=1>");
}
