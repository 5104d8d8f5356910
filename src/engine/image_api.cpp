#include "engine/image_api.h"

#include <SDL2/SDL_loadso.h>

#include <string>
#include <type_traits>

#include "engine/log.h"

namespace engine {
namespace {

ImageApi load() {
    ImageApi api;
    void* lib = SDL_LoadObject("libSDL2_image-2.0.so.0");
    if (!lib) {
        log::error("assets", std::string("cannot load SDL_image: ") + SDL_GetError());
        return api;
    }
    bool all = true;
    auto get = [&](auto& fn, const char* name) {
        fn = reinterpret_cast<std::remove_reference_t<decltype(fn)>>(SDL_LoadFunction(lib, name));
        if (!fn) {
            log::error("assets", std::string("SDL_image has no ") + name);
            all = false;
        }
    };
    get(api.Init, "IMG_Init");
    get(api.Load, "IMG_Load");
    get(api.Load_RW, "IMG_Load_RW");
    get(api.LoadSizedSVG_RW, "IMG_LoadSizedSVG_RW");
    get(api.LoadAnimation_RW, "IMG_LoadAnimation_RW");
    get(api.FreeAnimation, "IMG_FreeAnimation");
    get(api.SavePNG, "IMG_SavePNG");
    api.ok = all;
    if (all) api.Init(IMG_INIT_PNG | IMG_INIT_JPG);
    return api;
}

}  // namespace

const ImageApi& imageApi() {
    static const ImageApi api = load();
    return api;
}

}  // namespace engine
