#include "platform/share.h"

#include <SDL.h>

#include <cctype>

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

bool ClipboardShare::shareFile(const std::filesystem::path& file) {
    std::error_code ec;
    if (!file.is_absolute() || !std::filesystem::is_regular_file(file, ec)) {
        engine::log::warn("share", "no file to share at " + file.string());
        return false;
    }
    // A file address is percent-encoded outside the characters a path may keep as they are.
    std::string address = "file://";
    static constexpr char kHex[] = "0123456789ABCDEF";
    for (const unsigned char c : file.string()) {
        if (std::isalnum(c) || c == '/' || c == '-' || c == '_' || c == '.' || c == '~') {
            address += static_cast<char>(c);
        } else {
            address += '%';
            address += kHex[c >> 4];
            address += kHex[c & 15];
        }
    }
    return shareText(address);
}

}  // namespace platform
