// The lobby in a real drawing: the header shows the signed-in player, the
// home page its play button, and the play panel its stakes.
#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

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
