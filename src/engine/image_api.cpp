/*
 * Opens SDL_image at run time and fills one process-wide table of its functions; a failed open
 * leaves the pointers null and `ok` false.
 */
#include "engine/image_api.h"


#include <string>

#include "engine/library_loader.h"
#include "engine/log.h"

namespace engine {
namespace {

ImageApi load() {
    ImageApi api;
    LibraryLoader lib("libSDL2_image-2.0.so.0", "SDL_image", "assets");
    if (!lib.opened()) return api;
    lib.get(api.Init, "IMG_Init");
    lib.get(api.Load, "IMG_Load");
    lib.get(api.Load_RW, "IMG_Load_RW");
    lib.get(api.LoadSizedSVG_RW, "IMG_LoadSizedSVG_RW");
    lib.get(api.LoadAnimation_RW, "IMG_LoadAnimation_RW");
    lib.get(api.FreeAnimation, "IMG_FreeAnimation");
    lib.get(api.SavePNG, "IMG_SavePNG");
    api.ok = lib.complete();
    // Calls through the table, so it has to wait until `complete` has reported on the lookups
    // above.
    if (api.ok) api.Init(IMG_INIT_PNG | IMG_INIT_JPG);
    return api;
}

}  // namespace

const ImageApi& imageApi() {
    static const ImageApi api = load();
    return api;
}

}  // namespace engine
