/*
 * Builds a copy of a message in which the values of secret keys read "***"; the original is left
 * unchanged. mask() walks the tree and asks isSecretKey() about each object key.
 */
#include "net/secrets.h"

#include <array>

namespace net {

namespace {
// Compared with the key lowered and without '_' and '-'.
constexpr std::array<std::string_view, 5> kSecretNames{"hodername", "bankname", "bankacnum", "ifsc", "paytmnumber"};
// Entries must be lower case without separators: "AUTH-Token" is folded to "authtoken" and matches
// "token".
constexpr std::array<std::string_view, 5> kSecretEndings{"token", "password", "passwd", "pwd", "secret"};
constexpr int kMaxDepth = 300;  // deeper than any message the parser accepts

JsonValue mask(const JsonValue& value, int depth) {
    // Anything nested deeper becomes null, which bounds the recursion without letting unmasked
    // values through.
    if (depth > kMaxDepth) return JsonValue();
    if (value.isObject()) {
        JsonValue out = JsonValue::object();
        // The key is tested before descending, so an object or array under a secret key is
        // replaced whole.
        for (const auto& [key, field] : value.members())
            out.set(key, isSecretKey(key) ? JsonValue("***") : mask(field, depth + 1));
        return out;
    }
    if (value.isArray()) {
        JsonValue out = JsonValue::array();
        // Elements have no key of their own; only keys inside them are tested.
        for (const auto& element : value.elements()) out.push(mask(element, depth + 1));
        return out;
    }
    return value;
}
}  // namespace

bool isSecretKey(std::string_view key) {
    std::string folded;
    folded.reserve(key.size());
    for (char c : key) {
        if (c == '_' || c == '-') continue;
        folded += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    }
    std::string_view k = folded;
    for (auto name : kSecretNames)
        if (k == name) return true;
    for (auto ending : kSecretEndings)
        if (k.ends_with(ending)) return true;
    return false;
}

JsonValue maskSecrets(const JsonValue& value) { return mask(value, 0); }

std::string maskedDump(const JsonValue& value) { return mask(value, 0).dump(); }

}  // namespace net
