// The table in a real drawing: the board, the seat panels, and tokens of two
// colours sharing one square side by side.
#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include "engine/sdl_renderer.h"
#include "support/pixels.h"
#include "table_fixture.h"

namespace {

bool bluish(engine::Color c) { return c.b > c.r + 60 && c.b > c.g + 20; }
bool reddish(engine::Color c) { return c.r > c.b + 60 && c.r > c.g + 60; }

TEST(TableRender, TokensOfTwoColoursShareASquareSideBySide) {
    TableFixture f;
    // Blue 27 and Red 1 are the same square; Blue 40 stands alone.
    f.table({TableFixture::seat(0, "me", "[27,40,-1,-1]"), TableFixture::seat(2, "bob", "[1,-1,-1,-1]")}, 2);
    f.receive("CBV", R"({"s":[0,2]})");
    f.turn(0, 20);
    f.runtime.advance(0.5);

    auto renderer = engine::SdlRenderer::createOffscreen();
    ASSERT_TRUE(renderer);
    renderer->draw(f.screens);
    ASSERT_TRUE(renderer->saveScreenshot((testpixels::screenshotDir() / "table-shared.png").string()));
    SDL_Surface* s = renderer->surface();

    engine::Node* shared = f.square(0, 27);
    ASSERT_EQ(shared, f.square(2, 1));
    PinCell* blue = f.pin(0, 0);
    PinCell* red = f.pin(2, 0);
    // Side by side: each picture narrowed and shifted, neither covering the other.
    const engine::Rect b = blue->pinImg->screenRect(), r = red->pinImg->screenRect();
    EXPECT_NEAR(b.w, 20, 0.5);
    EXPECT_NEAR(r.w, 20, 0.5);
    EXPECT_LT(b.x + b.w / 2, r.x + r.w / 2);
    auto share = [s](engine::Rect rect, auto pick) {
        return static_cast<double>(testpixels::count(s, rect, pick)) / (rect.w * rect.h);
    };
    // The part of each picture the other does not overlap shows its own colour.
    const engine::Rect blueOnly{b.x, b.y, r.x - b.x, b.h}, redOnly{b.x + b.w, r.y, r.x + r.w - (b.x + b.w), r.h};
    EXPECT_GT(share(blueOnly, bluish), 0.35);
    EXPECT_GT(share(redOnly, reddish), 0.35);
    // A lone token is drawn whole, wider, over its own square.
    const engine::Rect lone = f.pin(0, 1)->pinImg->screenRect();
    EXPECT_NEAR(lone.w, 25, 0.5);
    EXPECT_GT(share(lone, bluish), 0.35);
    // An empty track square stays plain.
    const engine::Rect empty = f.square(0, 33)->screenRect();
    EXPECT_EQ(testpixels::count(s, empty, bluish) + testpixels::count(s, empty, reddish), 0);
}

TEST(TableRender, ARedPlayerSeesRedBottomLeftAndAMoveLeavesGlows) {
    TableFixture f;
    f.table({TableFixture::seat(2, "me", "[3,-1,-1,-1]"), TableFixture::seat(0, "bob", "[-1,-1,-1,-1]"),
             TableFixture::seat(1, "ann", "[20,-1,-1,-1]", 1000, R"(,"isBot":true)")},
            3);
    f.receive("CBV", R"({"s":[0,1,2]})");
    f.turn(2, 20);
    f.roll(5);  // the one token on the board moves by itself
    f.runtime.advance(0.3);

    auto renderer = engine::SdlRenderer::createOffscreen();
    ASSERT_TRUE(renderer);
    renderer->draw(f.screens);
    ASSERT_TRUE(renderer->saveScreenshot((testpixels::screenshotDir() / "table-red-moving.png").string()));
    SDL_Surface* s = renderer->surface();
    // The bottom-left yard is Red's, the top-right one Blue's.
    const engine::Rect board = f.ui->boardImg->screenRect();
    const engine::Rect bottomLeft{board.x + 20, board.y + board.h - 120, 100, 100};
    const engine::Rect topRight{board.x + board.w - 120, board.y + 20, 100, 100};
    EXPECT_GT(testpixels::count(s, bottomLeft, reddish), 2000);
    EXPECT_GT(testpixels::count(s, topRight, bluish), 2000);
    // Glows are left on the squares stepped on so far.
    EXPECT_GE(f.ui->otherParent->childCount(), 2u);
    EXPECT_TRUE(f.ui->ispinMoving);
}

}  // namespace
