/*
 * Keeps rasterised pictures on disk as a fixed header followed by tightly packed ARGB8888 rows, in
 * files named after the source hash and the size. Loading rebuilds that name, checks the header
 * against the request and returns null on a mismatch, so the caller can rasterise again. Storing
 * fills a temporary file that takes the real name only once it is complete. Both sides share the
 * header layout, the row packing and the size limit, so a change of layout needs a new kVersion to
 * have older files refused.
 */
#include "engine/raster_cache.h"

#include <SDL2/SDL.h>
#include <pwd.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "engine/log.h"

namespace engine {
namespace {

constexpr char kMagic[4] = {'M', 'G', 'R', 'C'};
constexpr std::uint32_t kVersion = 1;
constexpr int kMaxSide = 8192;

struct Header {
    char magic[4];
    std::uint32_t version;
    std::uint32_t width;
    std::uint32_t height;
    std::uint64_t sourceHash;
};
// The struct is written and read as raw bytes, so padding would end up in the file: 4 + 4 + 4 + 4
// + 8 = 24 leaves none.
static_assert(sizeof(Header) == 24);

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

}  // namespace

std::uint64_t RasterCache::hash(std::string_view bytes) {
    std::uint64_t h = 14695981039346656037ull;
    // Unsigned, because a signed char above 0x7f would sign-extend and flip the upper bits of h in
    // the xor.
    for (unsigned char c : bytes) {
        h ^= c;
        h *= 1099511628211ull;
    }
    return h;
}

std::filesystem::path RasterCache::fileFor(std::uint64_t sourceHash, int width, int height) const {
    char name[64];
    std::snprintf(name, sizeof name, "%016llx-%dx%d.raster", static_cast<unsigned long long>(sourceHash), width,
                  height);
    return folder_ / name;
}

SurfacePtr RasterCache::load(std::string_view source, int width, int height) const {
    // The side limit also bounds the pixel data, at 8192 x 8192 x 4 bytes = 256 MiB.
    if (folder_.empty() || width <= 0 || height <= 0 || width > kMaxSide || height > kMaxSide) return nullptr;
    const std::uint64_t sourceHash = hash(source);
    const auto path = fileFor(sourceHash, width, height);
    File f(std::fopen(path.c_str(), "rb"));
    if (!f) return nullptr;  // not made yet
    Header header{};
    const std::size_t bytes = static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4;
    if (std::fread(&header, sizeof header, 1, f.get()) != 1 || std::memcmp(header.magic, kMagic, 4) != 0 ||
        header.version != kVersion || header.width != static_cast<std::uint32_t>(width) ||
        header.height != static_cast<std::uint32_t>(height) || header.sourceHash != sourceHash) {
        log::warn("assets", "cached picture " + path.string() + " does not match its source; drawing it again");
        return nullptr;
    }
    SurfacePtr picture(SDL_CreateRGBSurfaceWithFormat(0, width, height, 32, SDL_PIXELFORMAT_ARGB8888));
    if (!picture) return nullptr;
    const std::size_t row = static_cast<std::size_t>(width) * 4;
    auto* pixels = static_cast<unsigned char*>(picture->pixels);
    bool whole = true;
    // SDL may pad its rows, so one read of the whole block works only when the pitch equals the
    // packed row; otherwise each row is read to its own offset.
    if (static_cast<std::size_t>(picture->pitch) == row) {
        whole = std::fread(pixels, 1, bytes, f.get()) == bytes;
    } else {
        for (int y = 0; whole && y < height; ++y)
            whole = std::fread(pixels + static_cast<std::size_t>(y) * picture->pitch, 1, row, f.get()) == row;
    }
    // Nothing may follow the pixels: a longer file is not one we wrote.
    if (!whole || std::fgetc(f.get()) != EOF) {
        log::warn("assets", "cached picture " + path.string() + " is cut short or too long; drawing it again");
        return nullptr;
    }
    return picture;
}

bool RasterCache::store(std::string_view source, const SDL_Surface& picture) const {
    if (folder_.empty() || picture.format->format != SDL_PIXELFORMAT_ARGB8888 || picture.w <= 0 || picture.h <= 0 ||
        picture.w > kMaxSide || picture.h > kMaxSide)
        return false;
    std::error_code ec;
    std::filesystem::create_directories(folder_, ec);
    const auto path = fileFor(hash(source), picture.w, picture.h);
    // Written aside and renamed, so a reader never sees half a file under the real name.
    auto temp = path;
    // The process id keeps two processes storing the same picture out of each other's temporary
    // file, and staying in the same folder lets the rename replace the target in one step.
    temp += ".tmp" + std::to_string(::getpid());
    bool ok = false;
    if (File f{std::fopen(temp.c_str(), "wb")}) {
        Header header{};
        std::memcpy(header.magic, kMagic, 4);
        header.version = kVersion;
        header.width = static_cast<std::uint32_t>(picture.w);
        header.height = static_cast<std::uint32_t>(picture.h);
        header.sourceHash = hash(source);
        ok = std::fwrite(&header, sizeof header, 1, f.get()) == 1;
        const std::size_t row = static_cast<std::size_t>(picture.w) * 4;
        const auto* pixels = static_cast<const unsigned char*>(picture.pixels);
        for (int y = 0; ok && y < picture.h; ++y)
            ok = std::fwrite(pixels + static_cast<std::size_t>(y) * picture.pitch, 1, row, f.get()) == row;
        // Flushing brings out write errors still held in the buffer, such as a full disk, before
        // the rename is decided. The file is closed at the end of this block, ahead of the rename.
        ok = std::fflush(f.get()) == 0 && ok;
    }
    if (ok) {
        std::filesystem::rename(temp, path, ec);
        ok = !ec;
    }
    if (!ok) {
        std::filesystem::remove(temp, ec);
        log::warn("assets", "cannot keep a rasterised picture in " + folder_.string());
    }
    return ok;
}

std::optional<std::filesystem::path> RasterCache::defaultFolder() {
    if (const char* xdg = std::getenv("XDG_CACHE_HOME"); xdg && *xdg) {
        std::filesystem::path p(xdg);
        if (p.is_absolute()) return p / "marigold" / "rasters";  // relative values are invalid by XDG rules
    }
    if (const char* home = std::getenv("HOME"); home && *home)
        return std::filesystem::path(home) / ".cache" / "marigold" / "rasters";
    // The user database is asked only when HOME is unset or empty.
    if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir && *pw->pw_dir)
        return std::filesystem::path(pw->pw_dir) / ".cache" / "marigold" / "rasters";
    return std::nullopt;
}

}  // namespace engine
