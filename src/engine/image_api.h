#pragma once
// SDL_image, loaded the first time a picture is decoded, rasterised or saved
// rather than linked: with the first screen's art in the raster cache it is
// not needed before the first frame, and it brings seven codec libraries.
#include <SDL2/SDL_image.h>

namespace engine {

struct ImageApi {
    int (*Init)(int) = nullptr;
    SDL_Surface* (*Load)(const char*) = nullptr;
    SDL_Surface* (*Load_RW)(SDL_RWops*, int) = nullptr;
    SDL_Surface* (*LoadSizedSVG_RW)(SDL_RWops*, int, int) = nullptr;
    IMG_Animation* (*LoadAnimation_RW)(SDL_RWops*, int) = nullptr;
    void (*FreeAnimation)(IMG_Animation*) = nullptr;
    int (*SavePNG)(SDL_Surface*, const char*) = nullptr;
    bool ok = false;  // every function was found; false means no pictures (and a log line, once)
};

// Loaded once (and IMG_Init called), by the first caller; the library stays for the process's life.
const ImageApi& imageApi();

}  // namespace engine
