#pragma once
// Reading rendered pictures in tests: one pixel, or how many pixels of a
// rectangle (screen space) pass a test; and the folder screenshots go to.
#include <SDL2/SDL.h>

#include <algorithm>
#include <cstring>
#include <filesystem>

#include "engine/math.h"

namespace testpixels {

inline engine::Color pixel(SDL_Surface* s, int x, int y) {
    Uint32 p = 0;
    std::memcpy(&p, static_cast<Uint8*>(s->pixels) + y * s->pitch + x * 4, 4);
    Uint8 r, g, b, a;
    SDL_GetRGBA(p, s->format, &r, &g, &b, &a);
    return {r, g, b, a};
}

template <class Pick>
int count(SDL_Surface* s, engine::Rect r, Pick pick) {
    int n = 0;
    for (int y = std::max(0, int(r.y)); y < std::min(s->h, int(r.y + r.h)); ++y)
        for (int x = std::max(0, int(r.x)); x < std::min(s->w, int(r.x + r.w)); ++x)
            if (pick(pixel(s, x, y))) ++n;
    return n;
}

inline std::filesystem::path screenshotDir() {
    auto dir = std::filesystem::path(MARIGOLD_BINARY_DIR) / "screenshots";
    std::filesystem::create_directories(dir);
    return dir;
}

}  // namespace testpixels
