// An ad creative and a fill answer as the ad service's HTTP hands them over.
// The first byte picks: even, the bytes are a creative (GIF, WebP or anything)
// for the shape check and the decoder; odd, the rest is a fill answer.
// Checks: no crash; a decoded creative stays within the frame and pixel
// bounds the shape check promises; an ad read from a fill answer has a token
// in plain characters, a length within (0, 120] s and a creative on the
// service's own host.
#include <SDL2/SDL.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "engine/assets.h"
#include "fuzz_support.h"
#include "platform/ads_player.h"
#include "platform/ads_service.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::quietLog();
    if (size == 0) return 0;
    const std::string bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
    if ((data[0] & 1) == 0) {
        const auto shape = platform::peekCreative(bytes);
        const auto animation = platform::decodeAdAnimation(bytes, "ads/fuzz");
        if (!animation) return 0;
        fuzz::check(shape.has_value(), "decoded a creative whose shape was not read");
        fuzz::check(animation->sprites.size() <= platform::SceneAdPlayer::kMaxCreativeFrames, "too many frames kept");
        fuzz::check(animation->sprites.size() == animation->delays.size(), "a frame without its delay");
        const long long pixels = static_cast<long long>(animation->width) * animation->height *
                                 static_cast<long long>(animation->sprites.size());
        fuzz::check(pixels <= platform::SceneAdPlayer::kMaxCreativePixels, "decoded past the pixel budget");
        for (double d : animation->delays) fuzz::check(d > 0, "a frame shown for no time");
        platform::releaseAdAnimation(*animation);
        return 0;
    }
    const std::string base = "http://127.0.0.1:3210/ads";
    const auto ad = platform::ServiceAds::readFill(bytes, base);
    if (!ad) return 0;
    fuzz::check(!ad->token.empty() && ad->token.size() <= 100 &&
                    ad->token.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789_-") ==
                        std::string::npos,
                "a token outside the plain characters");
    fuzz::check(ad->seconds > 0 && ad->seconds <= 120, "a length out of bounds");
    fuzz::check(ad->creative.rfind("http://127.0.0.1:3210/", 0) == 0, "a creative elsewhere");
    fuzz::check(ad->sound.empty() || ad->sound.rfind("http://127.0.0.1:3210/", 0) == 0, "a sound elsewhere");
    fuzz::check(ad->creative.find("..") == std::string::npos, "a creative path that climbs");
    return 0;
}
