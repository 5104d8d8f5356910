#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <string>
#include <utility>

#include <nlohmann/json.hpp>

#include "engine/assets.h"
#include "support/pixels.h"

using namespace engine;

namespace {

// Our SVG loader draws nothing for what it does not understand, so a picture that
// "loads" may still be blank: count pixels that are not see-through.
int opaquePixels(SDL_Surface* s) {
    return testpixels::count(s, Rect{0, 0, float(s->w), float(s->h)}, [](Color c) { return c.a > 200; });
}

Color hexColour(const std::string& hex) {
    const auto v = std::strtoul(hex.c_str() + 1, nullptr, 16);
    return {Uint8(v >> 16), Uint8(v >> 8), Uint8(v), 255};
}

// A quarter turn anticlockwise on screen, in cells: how picture 0 becomes picture 1.
std::pair<int, int> turnAnticlockwise(std::pair<int, int> p, int times) {
    for (int i = 0; i < times; ++i) p = {p.second, 14 - p.first};
    return p;
}

}  // namespace

TEST(TableArt, EveryPictureLoadsAndShowsSomething) {
    Assets& assets = Assets::get();
    const auto names = assets.listSprites("table");
    ASSERT_GT(names.size(), 60u);
    Vec2 diceSize{};
    for (const auto& name : names) {
        SCOPED_TRACE(name);
        SurfacePtr s = assets.loadSprite(name);
        ASSERT_TRUE(s);
        EXPECT_GT(opaquePixels(s.get()), s->w * s->h / 50);
        // The dice swaps these on one image, so they must share a size.
        if (name.rfind("table/dice-", 0) == 0 && name != "table/dice-hint") {
            const Vec2 size{float(s->w), float(s->h)};
            if (diceSize.x == 0) diceSize = size;
            EXPECT_EQ(size.x, diceSize.x);
            EXPECT_EQ(size.y, diceSize.y);
        }
    }
}

// The client places tokens from board-geometry.json in picture 0's frame and turns
// them with the board group; picture t must then show each seat's squares where the
// turned geometry puts them.
TEST(TableArt, BoardPicturesMatchTheGeometry) {
    Assets& assets = Assets::get();
    auto text = assets.readText("art/table/board-geometry.json");
    ASSERT_TRUE(text);
    const auto geometry = nlohmann::json::parse(*text, nullptr, false);
    ASSERT_FALSE(geometry.is_discarded());
    const int cell = geometry["cell"];
    ASSERT_EQ(geometry["seats"].size(), 4u);

    std::array<Color, 4> colours{};
    for (int s = 0; s < 4; ++s) colours[s] = hexColour(geometry["seats"][s]["colour"]);
    auto nearestSeat = [&](Color c) {
        int best = -1, bestDistance = 1 << 30;
        for (int s = 0; s < 4; ++s) {
            const int dr = c.r - colours[s].r, dg = c.g - colours[s].g, db = c.b - colours[s].b;
            if (const int d = dr * dr + dg * dg + db * db; d < bestDistance) best = s, bestDistance = d;
        }
        return best;
    };

    for (int t = 0; t < 4; ++t) {
        SurfacePtr board = assets.loadSprite("table/board-" + std::to_string(t));
        ASSERT_TRUE(board);
        ASSERT_EQ(board->w, geometry["board"][0].get<int>());
        ASSERT_EQ(board->h, geometry["board"][1].get<int>());
        for (int s = 0; s < 4; ++s) {
            const auto& seat = geometry["seats"][s];
            const int startIndex = geometry["startSquare"];
            std::vector<std::pair<int, int>> coloured{{seat["outer"][startIndex][0], seat["outer"][startIndex][1]}};
            for (int i = 0; i < 5; ++i) coloured.emplace_back(seat["inner"][i][0], seat["inner"][i][1]);
            for (auto square : coloured) {
                const auto [c, r] = turnAnticlockwise(square, t);
                SCOPED_TRACE("picture " + std::to_string(t) + ", seat " + std::to_string(s) + ", square " +
                             std::to_string(c) + "," + std::to_string(r));
                // Low in the square, clear of its star and its gloss.
                EXPECT_EQ(nearestSeat(testpixels::pixel(board.get(), c * cell + 9, r * cell + 38)), s);
            }
        }
        // Picture t has seat t's yard bottom-left, the next seat's top-left.
        EXPECT_EQ(nearestSeat(testpixels::pixel(board.get(), 12, board->h - 150)), t);
        EXPECT_EQ(nearestSeat(testpixels::pixel(board.get(), 12, 150)), (t + 1) % 4);
    }
}
