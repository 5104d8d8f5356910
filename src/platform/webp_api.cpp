/*
 * Opens libwebpdemux at run time and fills a table with its animation decoder functions; callers
 * must test ok before using a pointer.
 */
#include "platform/webp_api.h"

#include <string>

#include "engine/library_loader.h"

namespace platform {
namespace {

WebpApi load() {
    WebpApi api;
    engine::LibraryLoader lib("libwebpdemux.so.2", "libwebpdemux", "ads");
    if (!lib.opened()) return api;
    lib.get(api.options_init, "WebPAnimDecoderOptionsInitInternal");
    lib.get(api.decoder_new, "WebPAnimDecoderNewInternal");
    lib.get(api.get_info, "WebPAnimDecoderGetInfo");
    lib.get(api.has_more_frames, "WebPAnimDecoderHasMoreFrames");
    lib.get(api.get_next, "WebPAnimDecoderGetNext");
    lib.get(api.decoder_delete, "WebPAnimDecoderDelete");
    api.ok = lib.complete();
    return api;
}

}  // namespace

const WebpApi& webpApi() {
    // Initialised once even when threads race to it; a failed load is kept and not retried.
    static const WebpApi api = load();
    return api;
}

}  // namespace platform
