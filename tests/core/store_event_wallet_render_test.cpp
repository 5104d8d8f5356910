// The store page, the event page and the wallet in a real drawing: each shows
// its amounts as text with their icons.
#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <chrono>

#include "engine/sdl_renderer.h"
#include "engine/widgets.h"
#include "gs_fixture.h"
#include "screens/lobby/dashboard_ui.h"
#include "screens/lobby/event_ui.h"
#include "screens/lobby/kyc_popup.h"
#include "screens/lobby/store_ui.h"
#include "screens/lobby/wallet_popup.h"
#include "support/pixels.h"

namespace {

// Pixels inside `r` that are drawn in a dark brown, the colour of the cards' text.
int countDark(SDL_Surface* s, engine::Rect r) {
    return testpixels::count(s, r, [](engine::Color c) { return c.r < 150 && c.g < 90 && c.b < 60; });
}
// Close to full white: a blended pixel at the edge of a letter drops out as soon as one channel is
// 235 or less.
int countWhite(SDL_Surface* s, engine::Rect r) {
    return testpixels::count(s, r, [](engine::Color c) { return c.r > 235 && c.g > 235 && c.b > 235; });
}
// Gold: the coin icon.
int countGold(SDL_Surface* s, engine::Rect r) {
    // The limit on blue keeps white out, and the one on red keeps out the dark brown of the text.
    return testpixels::count(s, r, [](engine::Color c) { return c.r > 200 && c.g > 140 && c.b < 90; });
}

// Steps widgets and runtime together in frames of 1/60 s, so that opening animations have ended
// before a drawing is made; 0.7 s is about 42 frames.
void settle(engine::Runtime& runtime, double seconds) {
    for (double t = 0; t < seconds; t += 1.0 / 60) {
        engine::tickWidgets(1.0f / 60);
        runtime.frame(1.0 / 60);
    }
}

}  // namespace

// A label can hold the right text and still not be drawn, so the pixels inside each label's screen
// rectangle are counted too. One lobby serves all three drawings in turn.
TEST(StoreEventWalletRender, TheStoreTheEventPageAndTheWalletShowTheirAmounts) {
    GSFixture f;
    GS& gs = f.make();
    engine::Node screens("screens");
    screens.setSize({engine::kLogicalWidth, engine::kLogicalHeight});
    ScreenContext ctx{f.runtime, gs, f.browser, f.http, f.toast, nullptr, screens};
    // The tree owns the lobby, so this pointer holds only until the children are destroyed at the
    // end.
    auto* ui = static_cast<DashboardUI*>(screens.addChild(std::make_unique<DashboardUI>(ctx)));
    ASSERT_TRUE(ui->loaded());
    gs.session.myProfile.userName = "Marigold_Queen";
    gs.session.myProfile.chips = 12345;
    gs.session.myProfile.diamonds = 250;
    // The profile was filled by hand, so the signal that announces a change has to be sent by hand
    // as well.
    gs.userDataChanged.emit();
    gs.openScreen("DashboardUI");
    auto renderer = engine::SdlRenderer::createOffscreen();
    ASSERT_TRUE(renderer);

    // Three offers fill cells 0 to 2, which makes cell 3 the first one that must stay hidden.
    gs.routeMessage(*JsonValue::parse(R"({"en":"diamondPurchaseChipsStore","data":[
        {"_id":"x-2000","chips":2000,"diamonds":50},{"_id":"x-5000","chips":5000,"diamonds":110},
        {"_id":"x-12000","chips":12000,"diamonds":240}]})"));
    ui->onButton("store");
    settle(f.runtime, 0.7);
    renderer->draw(screens);
    ASSERT_TRUE(renderer->saveScreenshot((testpixels::screenshotDir() / "lobby-store.png").string()));
    const auto& cell = ui->storeUI->coinsToDiamondsListing[0];
    // Lower limits rather than exact counts, since smoothing at the edges of letters shifts the
    // exact number.
    EXPECT_GT(countDark(renderer->surface(), cell.coinsText->screenRect()), 80);
    EXPECT_GT(countGold(renderer->surface(), cell.coinsText->screenRect()), 20);  // the inline coin
    EXPECT_GT(countWhite(renderer->surface(), cell.priceText->screenRect()), 40);
    // A cell without an offer draws nothing of a cell.
    EXPECT_FALSE(ui->storeUI->coinsToDiamondsListing[3].button->visibleInHierarchy());

    // Fixes the page's clock at midnight on 25 December 2026. The event ends on the 27th at 05:30,
    // which gives the 2 days, 5 hours and 30 minutes expected below, whatever day the test runs.
    ui->eventUI->now = [] { return std::chrono::sys_days{std::chrono::year{2026} / 12 / 25}; };
    gs.routeMessage(*JsonValue::parse(R"({"en":"getCurrentEvent","message":"Successfully","data":{
        "event_id":"cup","event_name":"Marigold Cup","end_hours":"2026-12-27T05:30:00Z","event_level":1,
        "event_gifts":[{"level":1,"chips":500},{"level":2,"diamonds":5},{"level":3,"chips":1500},
                       {"level":4,"chips":2000,"diamonds":10},{"level":5,"chips":5000}],
        "user_attempt":1,"event_attempt":3,"diamonds":10,"event_collect_reward":1}})"));
    ui->onButton("event");
    settle(f.runtime, 0.7);
    renderer->draw(screens);
    ASSERT_TRUE(renderer->saveScreenshot((testpixels::screenshotDir() / "lobby-event.png").string()));
    EXPECT_EQ(ui->eventUI->eventEndDate->text(), "Ends in: 2d:5h:30m");
    EXPECT_GT(countWhite(renderer->surface(), ui->eventUI->eventName->screenRect()), 150);
    EXPECT_GT(countDark(renderer->surface(), ui->eventUI->eventWinIndex->screenRect()), 40);
    EXPECT_GT(countWhite(renderer->surface(), ui->eventUI->battleButton->screenRect()), 100);

    WalletPopup* wallet = WalletPopup::open(ctx, *ui);
    settle(f.runtime, 0.5);
    renderer->draw(screens);
    ASSERT_TRUE(renderer->saveScreenshot((testpixels::screenshotDir() / "lobby-wallet.png").string()));
    // 12345 chips are 12.345 thousand, shown as 12.34K and not rounded up to 12.35K. The sprite
    // tag is drawn as the coin, which the gold count below confirms.
    EXPECT_EQ(wallet->coinTxt->text(), "12.34K <sprite=1>");
    EXPECT_GT(countDark(renderer->surface(), wallet->coinTxt->screenRect()), 150);
    EXPECT_GT(countGold(renderer->surface(), wallet->coinTxt->screenRect()), 40);

    // Destroying and freeing are two steps; both run here while the fixture, GS and the context
    // that the pages work with still exist.
    screens.destroyChildren();
    engine::Node::collectGarbage();
}
