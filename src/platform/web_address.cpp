/*
 * Decides by text tests alone whether a string is a web address: first the scheme, then every
 * byte, then the host. Nothing is looked up or decoded.
 */
#include "platform/web_address.h"

#include <cctype>

namespace platform {
namespace {

// Only s is folded, so prefix must be lower case.
bool startsWithNoCase(std::string_view s, std::string_view prefix) {
    if (s.size() < prefix.size()) return false;
    for (size_t i = 0; i < prefix.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(s[i])) != prefix[i]) return false;
    return true;
}

}  // namespace

bool isWebAddress(std::string_view url) {
    std::string_view rest;
    if (startsWithNoCase(url, "https://")) rest = url.substr(8);
    else if (startsWithNoCase(url, "http://")) rest = url.substr(7);
    else return false;
    for (char c : url) {
        auto u = static_cast<unsigned char>(c);
        // Spaces, controls and non-ASCII bytes must arrive percent-encoded.
        if (u <= 0x20 || u >= 0x7F || c == '\\') return false;
    }
    std::string_view authority = rest.substr(0, rest.find_first_of("/?#"));
    // User info ends at the last '@': "user@host:80" leaves "host:80".
    if (auto at = authority.rfind('@'); at != std::string_view::npos) authority = authority.substr(at + 1);
    std::string_view host = authority;
    if (!host.empty() && host.front() == '[') {
        // A bracketed IPv6 host holds colons itself, so it ends at ']'. "[]" has close == 1 and no
        // host.
        auto close = host.find(']');
        if (close == std::string_view::npos || close == 1) return false;
        return close + 1 == host.size() || host[close + 1] == ':';
    }
    // ":80" leaves an empty host and is refused.
    host = host.substr(0, host.find(':'));
    return !host.empty();
}

}  // namespace platform
