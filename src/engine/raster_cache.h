#pragma once
// Vector art rasterised once and kept on disk, keyed by the source file's
// bytes and the size it is drawn at: a later start copies the pixels in
// instead of drawing the SVG again. A file that does not match what is asked
// for (another source, another size, a torn or foreign file) is not used and
// is written again from a fresh rasterisation.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

#include "engine/surface.h"

namespace engine {

class RasterCache {
public:
    explicit RasterCache(std::filesystem::path folder) : folder_(std::move(folder)) {}

    const std::filesystem::path& folder() const { return folder_; }

    // The picture stored for these source bytes at width x height, or null.
    SurfacePtr load(std::string_view source, int width, int height) const;
    // Keeps an ARGB8888 picture for these source bytes; false (and a log line) when it cannot be written.
    bool store(std::string_view source, const SDL_Surface& picture) const;

    // 64-bit FNV-1a of the bytes.
    static std::uint64_t hash(std::string_view bytes);
    std::filesystem::path fileFor(std::uint64_t sourceHash, int width, int height) const;

    // $XDG_CACHE_HOME/marigold, else ~/.cache/marigold; nothing without a home.
    static std::optional<std::filesystem::path> defaultFolder();

private:
    std::filesystem::path folder_;
};

}  // namespace engine
