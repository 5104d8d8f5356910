// The store page: the exchange cells filled from the server's offers, and one
// exchange request per press until its reply.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/log.h"
#include "engine/widgets.h"
#include "screens/lobby/store_ui.h"
#include "tables_fixture.h"

namespace {

struct Store : TablesFixture {
    StoreUI* store() { return lobby->storeUI; }
    void route(const std::string& json) {
        auto message = JsonValue::parse(json);
        ASSERT_TRUE(message) << json;
        gs().routeMessage(*message);
    }
    void offersArrive(const std::string& list) { route(R"({"en":"diamondPurchaseChipsStore","data":)" + list + "}"); }
    // What each cell shows, "-" for a hidden one.
    std::vector<std::string> cells() {
        std::vector<std::string> out;
        for (const auto& cell : store()->coinsToDiamondsListing)
            out.push_back(cell.button->activeSelf() ? cell.coinsText->text() + "|" + cell.priceText->text() : "-");
        return out;
    }
};

}  // namespace

TEST(StorePage, CellsShowEachOfferAndHideWhatNoOfferFills) {
    Store s;
    ASSERT_TRUE(s.store());
    ASSERT_EQ(s.store()->coinsToDiamondsListing.size(), 6u);
    EXPECT_EQ(s.cells(), std::vector<std::string>(6, "-"));  // nothing before the offers arrive

    s.offersArrive(R"([{"_id":"o1","name":"Pile","chips":2000,"diamonds":50},
                       {"_id":"o2","chips":1234567},
                       {"_id":"o3","chips":500,"diamonds":"12.5"}])");
    const std::vector<std::string> three{"2K<sprite=1>|50 <size=10><sprite=2>",
                                         "1.23M<sprite=1>|0 <size=10><sprite=2>",
                                         "500<sprite=1>|12.5 <size=10><sprite=2>", "-", "-", "-"};
    EXPECT_EQ(s.cells(), three);
    EXPECT_EQ(s.store()->coinsToDiamondsListing[0]._name, "Pile");

    // More offers than cells: the first six show.
    std::string eight = "[";
    for (int i = 0; i < 8; ++i) eight += (i ? "," : "") + std::string(R"({"_id":"x)") + std::to_string(i) + R"(","chips":)" + std::to_string(100 * (i + 1)) + R"(,"diamonds":1})";
    s.offersArrive(eight + "]");
    EXPECT_EQ(s.cells().back(), "600<sprite=1>|1 <size=10><sprite=2>");

    // A shorter list hides the cells it no longer fills: no old offer is left to press.
    s.offersArrive(R"([{"_id":"only","chips":10,"diamonds":1}])");
    EXPECT_EQ(s.cells(), (std::vector<std::string>{"10<sprite=1>|1 <size=10><sprite=2>", "-", "-", "-", "-", "-"}));
    EXPECT_EQ(s.store()->coinsToDiamondsListing[1]._id, "");
}

TEST(StorePage, APressSendsOneExchangeUntilTheReplyOrTheOverlaysTime) {
    Store s;
    s.gs().session.myProfile.chips = 100;
    s.gs().session.myProfile.diamonds = 80;
    s.offersArrive(R"([{"_id":"o1","chips":2000,"diamonds":50},{"_id":"o2","chips":9000,"diamonds":200}])");
    auto& cell = s.store()->coinsToDiamondsListing[0];

    ASSERT_TRUE(cell.button->performClick());
    EXPECT_FALSE(cell.button->performClick());  // off until the reply
    EXPECT_FALSE(s.store()->coinsToDiamondsListing[1].button->usable());
    ASSERT_EQ(s.sender.payloads("diamondsPurchaseChips").size(), 1u);
    EXPECT_EQ(s.sender.payloads("diamondsPurchaseChips")[0].dump(), R"({"purchase_id":"o1"})");

    // The reply: balances (a key it lacks keeps its value), the toast, and the cells back on.
    s.route(R"({"en":"diamondsPurchaseChips","data":{"chips":2100,"purchase_chips":2000}})");
    EXPECT_EQ(s.gs().session.myProfile.chips, 2100);
    EXPECT_EQ(s.gs().session.myProfile.diamonds, 80);
    EXPECT_EQ(s.toasts().back(), "2000 Coins added successfully!");
    EXPECT_EQ(s.lobby->usercoinTxt->text(), "2.1K <sprite=1>");
    EXPECT_TRUE(cell.button->usable());

    // A refusal ends the wait as well, as an alert.
    ASSERT_TRUE(cell.button->performClick());
    s.route(R"({"en":"diamondsPurchaseChips","status":"error","message":"Not enough gems"})");
    EXPECT_TRUE(cell.button->usable());

    // No reply at all: usable again once the overlay's time is up, not before.
    ASSERT_TRUE(s.store()->coinsToDiamondsListing[1].button->performClick());
    s.advance(9.9);
    EXPECT_FALSE(cell.button->usable());
    s.advance(0.2);
    EXPECT_TRUE(cell.button->usable());
    EXPECT_EQ(s.sender.payloads("diamondsPurchaseChips").size(), 3u);
}

TEST(StorePage, TheStoreTabRefillsOnlyWhenItMovesThere) {
    Store s;
    s.offersArrive(R"([{"_id":"o1","chips":2000,"diamonds":50}])");
    // Written over by hand: a refill would put the offer back.
    s.store()->coinsToDiamondsListing[0].coinsText->setText("stale");
    s.lobby->onButton("dashboard");  // already there
    s.lobby->onButton("store");
    EXPECT_EQ(s.store()->coinsToDiamondsListing[0].coinsText->text(), "2K<sprite=1>");
    s.store()->coinsToDiamondsListing[0].coinsText->setText("stale");
    s.advance(1.0);
    s.lobby->onButton("store");  // already shown
    EXPECT_EQ(s.store()->coinsToDiamondsListing[0].coinsText->text(), "stale");
}

TEST(StorePage, OffersThatAreNotAListChangeNothingAndAnOfferWithoutAnIdIsNotSent) {
    Store s;
    s.offersArrive(R"([{"_id":"o1","chips":2000,"diamonds":50},"junk"])");
    engine::log::Capture log;
    for (const char* bad : {R"({"_id":"o9"})", R"("offers")", "null"}) s.offersArrive(bad);
    EXPECT_EQ(s.cells()[0], "2K<sprite=1>|50 <size=10><sprite=2>");
    EXPECT_TRUE(log.contains("not a list"));
    // An element that is no offer shows as nothing to buy, and pressing it sends nothing.
    EXPECT_EQ(s.cells()[1], "0<sprite=1>|0 <size=10><sprite=2>");
    ASSERT_TRUE(s.store()->coinsToDiamondsListing[1].button->performClick());
    EXPECT_TRUE(s.sender.payloads("diamondsPurchaseChips").empty());
    EXPECT_TRUE(log.contains("without an id"));
    EXPECT_TRUE(s.store()->coinsToDiamondsListing[0].button->usable());
}
