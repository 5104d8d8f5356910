/*
 * Checks that rasterised pictures kept on disk come back pixel for pixel, only for the same source
 * text and size, and that damaged files are refused. The helpers make numbered test pictures,
 * compare them, and read or overwrite cache files directly. The last test goes through Assets
 * instead, then works out the expected file name with a separate RasterCache on the same folder.
 */
#include <gtest/gtest.h>

#include <SDL2/SDL.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

#include "engine/assets.h"
#include "engine/raster_cache.h"
#include "support/temp_folder.h"

namespace fs = std::filesystem;
using engine::Assets;
using engine::RasterCache;
using engine::SurfacePtr;

namespace {

const char* const kSvg =
    R"(<svg xmlns="http://www.w3.org/2000/svg" width="10" height="20"><rect width="10" height="10" fill="#ff0000"/>)"
    R"(<rect y="10" width="10" height="10" fill="#0000ff"/></svg>)";

// Pixels count up from the seed in reading order, so a shifted or swapped row cannot pass as
// equal. With w = 7 and h = 5 the last pixel is seed + 34.
SurfacePtr picture(int w, int h, Uint32 seed) {
    SurfacePtr s(SDL_CreateRGBSurfaceWithFormat(0, w, h, 32, SDL_PIXELFORMAT_ARGB8888));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            reinterpret_cast<Uint32*>(static_cast<Uint8*>(s->pixels) + y * s->pitch)[x] = seed + Uint32(y * w + x);
    return s;
}

// Compares w * 4 bytes a row and steps by each surface's own pitch, so row padding never counts.
// Both surfaces must have 32-bit pixels; the format itself is not compared.
bool samePixels(const SDL_Surface& a, const SDL_Surface& b) {
    if (a.w != b.w || a.h != b.h) return false;
    for (int y = 0; y < a.h; ++y)
        if (std::memcmp(static_cast<const Uint8*>(a.pixels) + y * a.pitch, static_cast<const Uint8*>(b.pixels) + y * b.pitch,
                        static_cast<std::size_t>(a.w) * 4) != 0)
            return false;
    return true;
}

std::string readFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

void writeFile(const fs::path& p, const std::string& bytes) {
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out << bytes;
}

}  // namespace

TEST(RasterCache, KeepsAPictureForItsSourceAndSizeOnly) {
    TempFolder dir;
    RasterCache cache(dir.path() / "rasters");
    auto kept = picture(7, 5, 0xff000000u);
    ASSERT_TRUE(cache.store("source", *kept));

    auto back = cache.load("source", 7, 5);
    ASSERT_TRUE(back);
    EXPECT_TRUE(samePixels(*back, *kept));
    EXPECT_FALSE(cache.load("source, edited", 7, 5)) << "another source is another picture";
    // 5x7 has as many pixels as 7x5, so matching on the area alone would wrongly succeed here.
    EXPECT_FALSE(cache.load("source", 5, 7));
    EXPECT_FALSE(RasterCache(fs::path()).load("source", 7, 5)) << "no folder, no cache";
}

// A file under the right name that is not what we wrote is not used, whatever is wrong with it.
TEST(RasterCache, RefusesFilesItDidNotWrite) {
    TempFolder dir;
    RasterCache cache(dir.path());
    auto kept = picture(4, 3, 0x80000000u);
    ASSERT_TRUE(cache.store("src", *kept));
    const fs::path file = cache.fileFor(RasterCache::hash("src"), 4, 3);
    const std::string good = readFile(file);
    // A 24-byte header, then 12 pixels of 4 bytes: 72 bytes in all. The cases below change bytes
    // at fixed offsets in that header.
    ASSERT_EQ(good.size(), 24u + 4 * 3 * 4);

    struct Case {
        const char* what;
        std::function<std::string(std::string)> spoil;
    } cases[] = {
        {"empty", [](std::string) { return std::string(); }},
        {"header only", [](std::string s) { return s.substr(0, 24); }},
        {"one byte short", [](std::string s) { return s.substr(0, s.size() - 1); }},
        {"one byte more", [](std::string s) { return s + "x"; }},
        {"another magic", [](std::string s) { s[0] = 'X'; return s; }},
        {"another version", [](std::string s) { s[4] = 9; return s; }},
        {"another width", [](std::string s) { s[8] = 5; return s; }},
        {"another source's hash", [](std::string s) { s[16] ^= 1; return s; }},
    };
    for (const auto& c : cases) {
        // Each case spoils a fresh copy of the good bytes, so damage does not add up.
        writeFile(file, c.spoil(good));
        EXPECT_FALSE(cache.load("src", 4, 3)) << c.what;
    }
    // With the original bytes back the load works again, so the refusals came from the damage
    // alone.
    writeFile(file, good);
    EXPECT_TRUE(cache.load("src", 4, 3));
}

// The asset folder rasterises once, keeps it, and draws again when the file changes.
TEST(RasterCache, AssetsUseItAndNoticeAnEditedFile) {
    TempFolder dir;
    fs::create_directories(dir.path() / "assets" / "art");
    const fs::path svg = dir.path() / "assets" / "art" / "two.svg";
    writeFile(svg, kSvg);
    Assets assets;
    assets.setRoot(dir.path() / "assets");
    assets.setRasterCacheFolder(dir.path() / "cache");

    auto drawn = assets.loadVectorSprite("two", 10, 20);
    ASSERT_TRUE(drawn);
    const fs::path kept = RasterCache(dir.path() / "cache").fileFor(RasterCache::hash(kSvg), 10, 20);
    ASSERT_TRUE(fs::exists(kept));
    auto again = assets.loadVectorSprite("two", 10, 20);
    ASSERT_TRUE(again);
    EXPECT_TRUE(samePixels(*drawn, *again));

    // A stale entry under the old content's name is never read for the new content.
    std::string edited = kSvg;
    // Both colours are seven characters, so the file keeps its length and only its content tells
    // of the edit.
    edited.replace(edited.find("#ff0000"), 7, "#00ff00");
    writeFile(svg, edited);
    auto redrawn = assets.loadVectorSprite("two", 10, 20);
    ASSERT_TRUE(redrawn);
    // The first pixel lies in the upper rectangle, the one recoloured; the mask leaves out alpha.
    const Uint32 top = static_cast<const Uint32*>(redrawn->pixels)[0];
    EXPECT_EQ(top & 0x00ffffffu, 0x0000ff00u);
    EXPECT_TRUE(fs::exists(RasterCache(dir.path() / "cache").fileFor(RasterCache::hash(edited), 10, 20)));
}
