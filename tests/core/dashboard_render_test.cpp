// The lobby in a real drawing: the header shows the signed-in player, the
// home page its play button, and the play panel its stakes.
#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>

#include "engine/scroll_snap.h"
#include "engine/sdl_renderer.h"
#include "engine/widgets.h"
#include "gs_fixture.h"
#include "screens/lobby/dashboard_ui.h"
#include "support/pixels.h"

namespace {

// Pixels inside `r` (screen space) that are nearly white: drawn text.
int countWhite(SDL_Surface* s, engine::Rect r) {
    return testpixels::count(s, r, [](engine::Color c) { return c.r > 235 && c.g > 235 && c.b > 235; });
}

}  // namespace

TEST(DashboardRender, TheLobbyShowsThePlayerTheHomePageAndThePlayPanel) {
    GSFixture f;
    GS& gs = f.make();
    engine::Node screens("screens");
    screens.setSize({engine::kLogicalWidth, engine::kLogicalHeight});
    ScreenContext ctx{f.runtime, gs, f.browser, f.http, f.toast, nullptr, screens};
    auto* ui = static_cast<DashboardUI*>(screens.addChild(std::make_unique<DashboardUI>(ctx)));
    ASSERT_TRUE(ui->loaded());

    gs.session.myProfile.userName = "Marigold_Queen";
    gs.session.myProfile.chips = 12345;
    gs.session.myProfile.diamonds = 250;
    gs.session.myProfile.level = 6;
    gs.session.myProfile.experience = 350;
    gs.session.myProfile.nextExperience = 1000;
    gs.dailyRewardTimer = 0;
    JsonValue offers = *JsonValue::parse(R"([{"_id":"a","ms":2,"tblBootedAmount":500},
        {"_id":"b","ms":3,"tblBootedAmount":2500},{"_id":"c","ms":4,"tblBootedAmount":1000000}])");
    gs.tableOffers.replace(offers);
    gs.userDataChanged.emit();
    gs.openScreen("DashboardUI");
    f.runtime.advance(0.5);

    auto renderer = engine::SdlRenderer::createOffscreen();
    ASSERT_TRUE(renderer);
    renderer->draw(screens);
    ASSERT_TRUE(renderer->saveScreenshot((testpixels::screenshotDir() / "lobby-home.png").string()));
    EXPECT_GT(countWhite(renderer->surface(), ui->userNameTxt->screenRect()), 150);
    EXPECT_GT(countWhite(renderer->surface(), ui->usercoinTxt->screenRect()), 100);

    ui->onButton("playnow");
    renderer->draw(screens);
    ASSERT_TRUE(renderer->saveScreenshot((testpixels::screenshotDir() / "lobby-play.png").string()));

    ui->onButton("social");
    for (int i = 0; i < 40; ++i) {  // the frame loop: widgets, then the frame's work
        engine::tickWidgets(1.0f / 60);
        f.runtime.frame(1.0 / 60);
    }
    renderer->draw(screens);
    ASSERT_TRUE(renderer->saveScreenshot((testpixels::screenshotDir() / "lobby-social.png").string()));

    screens.destroyChildren();
    engine::Node::collectGarbage();
}

TEST(DashboardRender, MidGlideThePagerShowsTheLeavingAndTheComingPage) {
    GSFixture f;
    GS& gs = f.make();
    engine::Node screens("screens");
    screens.setSize({engine::kLogicalWidth, engine::kLogicalHeight});
    ScreenContext ctx{f.runtime, gs, f.browser, f.http, f.toast, nullptr, screens};
    auto* ui = static_cast<DashboardUI*>(screens.addChild(std::make_unique<DashboardUI>(ctx)));
    gs.openScreen("DashboardUI");
    f.runtime.advance(0.5);

    ui->onButton("social");
    f.runtime.advance(2.0 / 60);
    const float x = ui->scrollSnap->scrollPanel()->localPosition().x;
    ASSERT_LT(x, -1440 - 100);  // well on its way, nowhere near either end
    ASSERT_GT(x, -2160 + 100);

    auto renderer = engine::SdlRenderer::createOffscreen();
    ASSERT_TRUE(renderer);
    renderer->draw(screens);
    ASSERT_TRUE(renderer->saveScreenshot((testpixels::screenshotDir() / "lobby-mid-glide.png").string()));
    // Both pages are drawn where the strip is: what is on the screen of the home title (white text) and of the
    // friends card (a white body).
    auto onScreen = [](engine::Rect r) {
        const float left = std::max(r.x, 0.0f), right = std::min(r.x + r.w, engine::kLogicalWidth);
        return engine::Rect{left, r.y, std::max(0.0f, right - left), r.h};
    };
    const engine::Rect home = onScreen(ui->find("scrollSnap/content/dashboard/mainUIObj/title")->screenRect());
    const engine::Rect social = onScreen(ui->find("scrollSnap/content/social/card")->screenRect());
    ASSERT_GT(home.w, 100);
    ASSERT_GT(social.w, 100);
    EXPECT_LT(home.x + home.w, social.x + social.w);
    EXPECT_GT(countWhite(renderer->surface(), home), 150);
    EXPECT_GT(countWhite(renderer->surface(), social), 5000);

    // At rest the home title has left the screen.
    f.runtime.advance(0.5);
    renderer->draw(screens);
    EXPECT_EQ(onScreen(ui->find("scrollSnap/content/dashboard/mainUIObj/title")->screenRect()).w, 0.0f);
    screens.destroyChildren();
    engine::Node::collectGarbage();
}
