#include "platform/share.h"

#include <SDL.h>

#include "engine/log.h"

namespace platform {

bool ClipboardShare::shareText(std::string_view text) {
    // SDL wants a terminated string; an embedded NUL would cut the text short.
    if (text.find('\0') != std::string_view::npos) {
        engine::log::warn("share", "refused a text with a NUL character");
        return false;
    }
    std::string copy(text);
    if (SDL_SetClipboardText(copy.c_str()) != 0) {
        engine::log::error("share", std::string("cannot set the clipboard: ") + SDL_GetError());
        return false;
    }
    toast_.show(kCopiedText);
    return true;
}

}  // namespace platform
