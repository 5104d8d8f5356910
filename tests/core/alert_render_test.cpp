// The alert in a real drawing: over the loading overlay, its panel scaled in,
// the message drawn in the panel's dark text colour.
#include <SDL2/SDL_image.h>
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

#include "core/alert_ui.h"
#include "core/preloader.h"
#include "engine/sdl_renderer.h"
#include "engine/widgets.h"
#include "gs_fixture.h"

namespace {

int countDark(SDL_Surface* s, engine::Rect r) {
    int n = 0;
    for (int y = std::max(0, int(r.y)); y < std::min(s->h, int(r.y + r.h)); ++y)
        for (int x = std::max(0, int(r.x)); x < std::min(s->w, int(r.x + r.w)); ++x) {
            Uint32 p = 0;
            std::memcpy(&p, static_cast<Uint8*>(s->pixels) + y * s->pitch + x * 4, 4);
            Uint8 cr, cg, cb, ca;
            SDL_GetRGBA(p, s->format, &cr, &cg, &cb, &ca);
            if (cr < 110 && cg < 70 && cb < 40) ++n;  // the message's dark brown
        }
    return n;
}

}  // namespace

TEST(AlertRender, TheAlertPanelAndItsMessageAreDrawnOverTheScreen) {
    GSFixture f;
    f.make();
    auto renderer = engine::SdlRenderer::createOffscreen();
    ASSERT_TRUE(renderer);
    engine::Node root("root");
    root.setSize({engine::kLogicalWidth, engine::kLogicalHeight});
    root.addChild(std::make_unique<Preloader>(f.runtime));
    AlertUI* alert = AlertUI::Show(root, f.runtime, f.browser, "Wrong password. Please try again.");
    renderer->draw(root);
    const engine::Rect panel = alert->Obj->screenRect();
    EXPECT_TRUE(panel.empty());  // scale 0 before its animation
    f.runtime.advance(0.35);
    renderer->draw(root);
    const engine::Rect shown = alert->Obj->screenRect();
    EXPECT_NEAR(shown.w, 600, 1);
    const auto dir = std::filesystem::path(MARIGOLD_BINARY_DIR) / "screenshots";
    std::filesystem::create_directories(dir);
    ASSERT_TRUE(renderer->saveScreenshot((dir / "alert.png").string()));
    EXPECT_GT(countDark(renderer->surface(), alert->msg->screenRect()), 300);
    root.destroyChildren();
    engine::Node::collectGarbage();
}
