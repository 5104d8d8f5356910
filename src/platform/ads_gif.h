#pragma once
// A GIF decoder of our own for ad creatives: every read is bounds-checked and
// the output is capped before it is made, since a creative is downloaded
// content (SDL_image's animation loader crashes on malformed GIFs).
// Frames come out as whole canvases in ARGB8888, with GIF's transparency and
// disposal applied, ready to show one after the other.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace platform {

struct GifFrame {
    std::vector<std::uint32_t> argb;  // width x height, rows top to bottom
    double seconds = 0;               // as the file says; 0 when it says nothing
};

struct GifImage {
    int width = 0, height = 0;
    std::vector<GifFrame> frames;
};

// Nothing when the bytes are not a GIF, hold no frame, or would make more than `maxPixels` pixels
// over all frames. A frame cut short keeps what was decoded; a broken block ends the frames there.
std::optional<GifImage> decodeGif(std::string_view bytes, long long maxPixels);

}  // namespace platform
