// The alert in a real drawing: over the loading overlay, its panel scaled in,
// the message drawn in the panel's dark text colour.
#include <SDL2/SDL_image.h>
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

#include "core/alert_ui.h"
#include "screens/common/preloader.h"
#include "engine/sdl_renderer.h"
#include "engine/widgets.h"
#include "gs_fixture.h"
#include "support/pixels.h"

namespace {

int countDark(SDL_Surface* s, engine::Rect r) {
    // the message's dark brown
    return testpixels::count(s, r, [](engine::Color c) { return c.r < 110 && c.g < 70 && c.b < 40; });
}

}  // namespace

TEST(AlertRender, TheAlertPanelAndItsMessageAreDrawnOverTheScreen) {
    GSFixture f;
    f.make();
    auto renderer = engine::SdlRenderer::createOffscreen();
    ASSERT_TRUE(renderer);
    engine::Node root("root");
    root.setSize({engine::kLogicalWidth, engine::kLogicalHeight});
    root.addChild(std::make_unique<Preloader>(f.runtime, *f.gs));
    AlertUI* alert = f.gs->showAlertIn(root, "Wrong password. Please try again.");
    renderer->draw(root);
    const engine::Rect panel = alert->Obj->screenRect();
    EXPECT_TRUE(panel.empty());  // scale 0 before its animation
    f.runtime.advance(0.35);
    renderer->draw(root);
    const engine::Rect shown = alert->Obj->screenRect();
    EXPECT_NEAR(shown.w, 600, 1);
    ASSERT_TRUE(renderer->saveScreenshot((testpixels::screenshotDir() / "alert.png").string()));
    EXPECT_GT(countDark(renderer->surface(), alert->msg->screenRect()), 300);
    root.destroyChildren();
    engine::Node::collectGarbage();
}
