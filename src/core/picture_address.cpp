/*
 * Builds a picture's full address in three stages: strip the escaped prefix and backslashes,
 * percent-encode the rest, then check the result. The checks run on the encoded text, the same
 * text that goes into the address.
 */
#include "core/picture_address.h"

#include <algorithm>
#include <string>

#include "platform/web_address.h"

namespace {

void eraseAll(std::string& text, std::string_view what) {
    // The search resumes where the last match was removed, so neighbouring copies all go.
    for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at)) text.erase(at, what.size());
}

bool isHex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

bool isUnreserved(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
           c == '_' || c == '~';
}

// A "." or ".." segment, also when its dots are escaped as %2E.
bool hasDotSegment(std::string_view path) {
    std::string plain;
    for (std::size_t i = 0; i < path.size(); ++i) {
        if (path[i] == '%' && i + 2 < path.size() && path[i + 1] == '2' && (path[i + 2] == 'e' || path[i + 2] == 'E')) {
            plain += '.';
            i += 2;
        } else {
            plain += path[i];
        }
    }
    std::size_t start = 0;
    while (start <= plain.size()) {
        const auto end = std::min(plain.find('/', start), plain.size());
        const auto segment = std::string_view(plain).substr(start, end - start);
        if (segment == "." || segment == "..") return true;
        start = end + 1;
    }
    return false;
}

}  // namespace

std::optional<std::string> pictureAddress(std::string_view base, std::string_view path) {
    std::string fixed(path);
    eraseAll(fixed, "http:\\/\\/");
    eraseAll(fixed, "\\");
    std::string encoded;
    encoded.reserve(fixed.size());
    static constexpr char kHex[] = "0123456789ABCDEF";
    for (std::size_t i = 0; i < fixed.size(); ++i) {
        const char c = fixed[i];
        if (isUnreserved(c) || c == '/') {
            encoded += c;
        } else if (c == '%' && i + 2 < fixed.size() && isHex(fixed[i + 1]) && isHex(fixed[i + 2])) {
            encoded += c;  // already escaped by the server
        } else {
            // Unsigned, because a negative char would index outside kHex. A space, 0x20, gives
            // digits 2 and 0, hence "%20"; a '%' that starts no valid escape becomes "%25".
            const auto byte = static_cast<unsigned char>(c);
            encoded += '%';
            encoded += kHex[byte >> 4];
            encoded += kHex[byte & 0x0F];
        }
    }
    if (encoded.empty() || hasDotSegment(encoded)) return std::nullopt;
    std::string url = std::string(base) + encoded;
    if (!platform::isWebAddress(url)) return std::nullopt;
    return url;
}
