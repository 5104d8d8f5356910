#include "net/secrets.h"

#include <array>

namespace net {

namespace {
constexpr std::array<std::string_view, 10> kSecretKeys{"password",  "newPassword", "token",       "accessToken",
                                                       "access_token", "hoderName", "bankName", "bankAcNum",
                                                       "ifsc",      "paytmNumber"};
constexpr int kMaxDepth = 300;  // deeper than any message the parser accepts

JsonValue mask(const JsonValue& value, int depth) {
    if (depth > kMaxDepth) return JsonValue();
    if (value.isObject()) {
        JsonValue out = JsonValue::object();
        for (const auto& key : value.keys())
            out.set(key, isSecretKey(key) ? JsonValue("***") : mask(value.get(key), depth + 1));
        return out;
    }
    if (value.isArray()) {
        JsonValue out = JsonValue::array();
        for (std::size_t i = 0; i < value.size(); ++i) out.push(mask(value.at(i), depth + 1));
        return out;
    }
    return value;
}
}  // namespace

bool isSecretKey(std::string_view key) {
    for (auto secret : kSecretKeys)
        if (key == secret) return true;
    return false;
}

JsonValue maskSecrets(const JsonValue& value) { return mask(value, 0); }

}  // namespace net
