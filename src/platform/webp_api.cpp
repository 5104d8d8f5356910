#include "platform/webp_api.h"

#include <SDL2/SDL_error.h>
#include <SDL2/SDL_loadso.h>

#include <string>
#include <type_traits>

#include "engine/log.h"

namespace platform {
namespace {

WebpApi load() {
    WebpApi api;
    void* lib = SDL_LoadObject("libwebpdemux.so.2");
    if (!lib) {
        engine::log::error("ads", std::string("cannot load libwebpdemux: ") + SDL_GetError());
        return api;
    }
    bool all = true;
    auto get = [&](auto& fn, const char* name) {
        fn = reinterpret_cast<std::remove_reference_t<decltype(fn)>>(SDL_LoadFunction(lib, name));
        if (!fn) {
            engine::log::error("ads", std::string("libwebpdemux has no ") + name);
            all = false;
        }
    };
    get(api.options_init, "WebPAnimDecoderOptionsInitInternal");
    get(api.decoder_new, "WebPAnimDecoderNewInternal");
    get(api.get_info, "WebPAnimDecoderGetInfo");
    get(api.has_more_frames, "WebPAnimDecoderHasMoreFrames");
    get(api.get_next, "WebPAnimDecoderGetNext");
    get(api.decoder_delete, "WebPAnimDecoderDelete");
    api.ok = all;
    return api;
}

}  // namespace

const WebpApi& webpApi() {
    static const WebpApi api = load();
    return api;
}

}  // namespace platform
