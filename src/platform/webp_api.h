#pragma once
// libwebpdemux's animation decoder, loaded by the first animated WebP advert
// rather than linked: the first frame never needs it.
#include <webp/demux.h>

namespace platform {

struct WebpApi {
    // demux.h's inline WebPAnimDecoderOptionsInit and WebPAnimDecoderNew call these with its ABI version.
    int (*options_init)(WebPAnimDecoderOptions*, int) = nullptr;
    WebPAnimDecoder* (*decoder_new)(const WebPData*, const WebPAnimDecoderOptions*, int) = nullptr;
    int (*get_info)(const WebPAnimDecoder*, WebPAnimInfo*) = nullptr;
    int (*has_more_frames)(const WebPAnimDecoder*) = nullptr;
    int (*get_next)(WebPAnimDecoder*, std::uint8_t**, int*) = nullptr;
    void (*decoder_delete)(WebPAnimDecoder*) = nullptr;
    bool ok = false;  // every function was found; false means no WebP adverts (and a log line, once)
};

// Loaded once, by the first caller on any thread; the library stays for the process's life.
const WebpApi& webpApi();

}  // namespace platform
