// The table in a real drawing: the board, the seat panels, and tokens of two
// colours sharing one square side by side.
#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <cstring>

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
    EXPECT_TRUE(f.turn().animating());
}

// The board, its frame and the backdrop are drawn once and copied while
// tokens walk over them; a seat taken (its invite control goes) shows at
// once. Every frame equals the same table drawn as usual.
TEST(TableRender, TheUnchangingLayerIsCopiedAndLooksAsUsual) {
    TableFixture f;
    f.table({TableFixture::seat(0, "me", "[3,-1,-1,-1]"), TableFixture::seat(2, "bob", "[-1,-1,-1,-1]")}, 4);
    auto cached = engine::SdlRenderer::createOffscreen();
    auto plain = engine::SdlRenderer::createOffscreen();
    ASSERT_TRUE(cached && plain);
    plain->setLayerCaching(false);
    auto differing = [&] {
        cached->draw(f.screens);
        plain->draw(f.screens);
        SDL_Surface* a = cached->surface();
        SDL_Surface* b = plain->surface();
        int n = 0;
        for (int y = 0; y < a->h; ++y)
            n += std::memcmp(static_cast<Uint8*>(a->pixels) + y * a->pitch, static_cast<Uint8*>(b->pixels) + y * b->pitch,
                             static_cast<std::size_t>(a->w) * 4) != 0;
        return n;  // rows that differ
    };
    ASSERT_EQ(differing(), 0);
    f.receive("CBV", R"({"s":[0,2]})");
    f.turn(0, 20);
    f.roll(5);  // the one token on the board walks
    int copied = 0, built = 0;
    for (int i = 0; i < 40; ++i) {
        f.runtime.frame(1.0 / 30);
        ASSERT_EQ(differing(), 0) << "frame " << i;
        copied += cached->lastFrame().layersCopied;
        built += cached->lastFrame().layersBuilt;
    }
    EXPECT_GT(copied, 30);
    EXPECT_LT(built, 5);
    engine::Node* invite = f.ui->inviteBtns[1];
    ASSERT_TRUE(invite && invite->visibleInHierarchy());
    f.receive("JT", TableFixture::seat(1, "ann"));
    ASSERT_FALSE(invite->visibleInHierarchy());
    EXPECT_EQ(differing(), 0);
    EXPECT_EQ(cached->lastFrame().layersBuilt, 1);
}

// The panels' backgrounds are drawn in that layer, under the tokens: each
// stays exactly under its panel, shown and hidden with it, wherever the
// local colour puts the panels; no token or glow ever reaches a panel.
TEST(TableRender, SeatBackgroundsFollowTheirPanelsAndNoTokenReachesThem) {
    TableFixture f;
    f.table({TableFixture::seat(2, "me", "[3,-1,-1,-1]"), TableFixture::seat(0, "bob", "[-1,-1,-1,-1]")}, 4);
    auto check = [&](const char* when) {
        SCOPED_TRACE(when);
        for (auto& seat : f.ui->seatViews) {
            const engine::Node& panel = seat->seatPanel->panel;
            const engine::Node* bg = seat->seatPanel->leftBg;
            ASSERT_TRUE(bg);
            EXPECT_FALSE(panel.isAncestorOf(*bg));
            EXPECT_EQ(bg->visibleInHierarchy(), panel.visibleInHierarchy()) << panel.name();
            const engine::Rect a = bg->screenRect(), b = panel.screenRect();
            EXPECT_NEAR(a.x, b.x, 0.01);
            EXPECT_NEAR(a.y, b.y, 0.01);
            EXPECT_NEAR(a.w, b.w, 0.01);
            EXPECT_NEAR(a.h, b.h, 0.01);
        }
    };
    check("seated");
    f.receive("JT", TableFixture::seat(3, "ann"));
    check("joined");
    // A token on any square it can reach, at the peak of its pulse and with its hint ring, and a
    // step glow there, are all clear of every panel.
    std::vector<engine::Rect> panels;
    for (auto& seat : f.ui->seatViews) panels.push_back(seat->seatPanel->panel.screenRect());
    auto clear = [&](const engine::Rect& a, const std::string& what) {
        for (const auto& r : panels)
            EXPECT_FALSE(a.x < r.x + r.w && r.x < a.x + a.w && a.y < r.y + r.h && r.y < a.y + a.h) << what;
    };
    int squares = 0;
    for (PinCell* pin : f.ui->allPin()) {
        pin->pinImg->setLocalScale(1.2f);
        pin->setHint(true);
        for (std::size_t i = 0; i < pin->tokenInfo.movePath.size(); ++i) {
            engine::Node* at = pin->tokenInfo.movePath[i];
            pin->placeAt(static_cast<int>(i) - 1);
            clear(pin->pinImg->screenRect(), at->name() + " token");
            clear(pin->pinIndicatorObj->screenRect(), at->name() + " hint");
            const engine::Rect sq = at->screenRect();
            clear({sq.x + sq.w / 2 - 23, sq.y + sq.h / 2 - 23, 46, 46}, at->name() + " glow");
            ++squares;
        }
    }
    EXPECT_GT(squares, 3 * 57);
}

}  // namespace
