/*
 * Lets only http and https addresses through to openChecked(), the step subclasses supply. False
 * means refused or failed, and both are logged here.
 */
#include "platform/browser.h"

#include <SDL.h>

#include "engine/log.h"
#include "platform/web_address.h"

namespace platform {

bool Browser::open(std::string_view url) {
    if (!isWebAddress(url)) {
        engine::log::warn("browser", "refused to open an address that is not http or https");
        return false;
    }
    // Copied because a string_view need not end in a zero, which c_str() guarantees for the
    // opener.
    return openChecked(std::string(url));
}

SdlBrowser::SdlBrowser() : opener_([](const char* url) { return SDL_OpenURL(url); }) {}

bool SdlBrowser::openChecked(const std::string& url) {
    if (opener_(url.c_str()) != 0) {
        engine::log::error("browser", std::string("cannot open the browser: ") + SDL_GetError());
        return false;
    }
    return true;
}

}  // namespace platform
