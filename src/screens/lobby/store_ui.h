#pragma once
// StoreUI: the lobby's store page (page 0). Its exchange cells show the
// server's offers of coins for gems; pressing one asks the server for the
// exchange ("diamondsPurchaseChips"). The offers are the lobby's
// (DashboardUI::diamondsToCoinsListing); the page shows them when they arrive
// and when the store tab is opened.
//
// InAppListing is the coin-balance panel that the deposit screen carries.
#include <memory>
#include <string>
#include <vector>

#include "core/layout_node.h"
#include "core/request_guard.h"
#include "core/screen_context.h"
#include "net/json_value.h"

namespace engine {
class Button;
class Label;
}  // namespace engine

// One exchange cell of the store page.
class InAppListingCell {
public:
    static constexpr const char* kCoinIcon = "<sprite=1>";
    static constexpr const char* kGemIcon = " <size=10><sprite=2>";

    InAppListingCell(engine::Button& cellButton, engine::Label* coins, engine::Label* price);

    // Fills the cell from one offer: the coins of `nameType` ("chips") and the price in gems; shows it.
    void updateDetailsCoinsDiamonds(const JsonValue& offer, const std::string& nameType);
    void hide();

    std::string _id;
    std::string _name;
    engine::Button* button;
    engine::Label* coinsText;
    engine::Label* priceText;
};

class StoreUI : public core::LayoutNode {
public:
    static constexpr const char* kReplyCode = "diamondsPurchaseChips";

    // Builds the page inside `page` (the lobby's store page); `offers` is the lobby's list.
    static StoreUI* attach(ScreenContext& ctx, engine::Node& page, const std::vector<JsonValue>& offers);

    StoreUI(ScreenContext& ctx, const std::vector<JsonValue>& offers);
    ~StoreUI() override;

    // The store tab was opened.
    void openStoreUI() { updateUI(); }
    // Fills a cell per offer, in order; cells past the last offer are hidden, offers past the last cell are not shown.
    void updateUI();
    // The cell's button: asks for the exchange of that offer.
    void onBuyCoinsToDiamonds(std::size_t cell);

    std::vector<InAppListingCell> coinsToDiamondsListing;

private:
    ScreenContext& ctx_;
    const std::vector<JsonValue>& offers_;
    core::RequestGuard guard_;
};

// The coin balance panel: shows the signed-in player's coins now and whenever the user's data changes.
class InAppListing {
public:
    InAppListing(GS& gs, engine::Label* balanceLabel);
    ~InAppListing();
    InAppListing(const InAppListing&) = delete;
    InAppListing& operator=(const InAppListing&) = delete;

    void refresh();

    engine::Label* coinTxt;

private:
    GS& gs_;
};
