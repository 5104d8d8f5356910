#pragma once
// The asset folder: layouts, art, fonts and sounds, found by name under one
// root (the source tree's assets/ by default). Names are relative paths with
// '/' separators; anything that could leave the root is refused.
//
// Sprites are named without extension ("icons/coin" is art/icons/coin.svg or
// .png; "art/icons/coin.svg" names the same file). Pictures that arrive at run time (profile pictures) are registered
// under a name of their own and are then drawn like any sprite.
#include <SDL2/SDL_surface.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/math.h"
#include "engine/surface.h"

namespace engine {

class Assets {
public:
    Assets();
    // The process-wide asset folder that layouts and renderers use.
    static Assets& get();

    void setRoot(std::filesystem::path root);
    const std::filesystem::path& root() const { return root_; }

    // root/relative, or empty when the name is absolute, climbs out with
    // "..", or holds a backslash or NUL.
    std::optional<std::filesystem::path> resolve(std::string_view relative) const;
    // Whole file, or empty when missing, unreadable or larger than maxBytes.
    std::optional<std::string> readText(std::string_view relative, std::size_t maxBytes = 4u << 20) const;

    std::optional<std::filesystem::path> spritePath(std::string_view name) const;
    bool hasSprite(std::string_view name) const;
    // Decoded picture (ARGB8888), SVGs rasterised at `scale` times their
    // size. Registered pictures win over files. Null (and a log line) on failure.
    SurfacePtr loadSprite(std::string_view name, float scale = 1.0f) const;
    // A vector sprite rasterised at exactly `width` x `height` pixels; null
    // (and a log line) when it is not an SVG file or cannot be drawn.
    SurfacePtr loadVectorSprite(std::string_view name, int width, int height) const;
    // Size in layout units (cached).
    std::optional<Vec2> spriteSize(std::string_view name);
    // Sprite names under art/<folder>, sorted by name.
    std::vector<std::string> listSprites(std::string_view folder) const;

    // Decodes an image held in memory (PNG, JPEG, SVG ...) and makes it a
    // sprite; false (and a log line) when the bytes are not a picture.
    bool registerImage(const std::string& name, const void* data, std::size_t size);
    // Makes a decoded picture (any pixel format; converted to ARGB8888) a sprite, e.g. one frame of an
    // animation; false (and a log line) when it is null or cannot be converted.
    bool registerSurface(const std::string& name, SurfacePtr surface);
    void unregisterImage(const std::string& name);
    // Changes whenever that registered picture changes; 0 for files.
    std::uint64_t imageRevision(std::string_view name) const;
    // Changes whenever any registration or the root changes.
    std::uint64_t generation() const { return generation_; }

    // Where rasterised vector art is kept between runs (RasterCache); empty keeps none.
    void setRasterCacheFolder(std::filesystem::path folder);
    // While held, a new raster is kept in memory and written by
    // writeHeldRasters() (after the first frame, which need not wait for the disk).
    void setRasterWritesHeld(bool held) { rasterWritesHeld_ = held; }
    void writeHeldRasters();

    std::filesystem::path fontPath(bool bold) const;
    // The sprite of "<sprite=N>", empty when N is not in art/inline_sprites.json.
    std::string inlineSprite(int index);

private:
    struct Registered {
        SurfacePtr surface;
        std::uint64_t revision = 0;
    };
    std::filesystem::path root_;
    std::map<std::string, Registered, std::less<>> registered_;
    std::map<std::string, std::optional<Vec2>, std::less<>> sizes_;
    std::optional<std::vector<std::string>> inline_;
    std::filesystem::path rasterCache_;
    bool rasterWritesHeld_ = false;
    struct HeldRaster {
        std::string source;
        SurfacePtr picture;
    };
    mutable std::vector<HeldRaster> heldRasters_;
    std::uint64_t generation_ = 1;
};

}  // namespace engine
