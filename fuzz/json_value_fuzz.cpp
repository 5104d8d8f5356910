// libFuzzer target for the JSON parser and the field readers. Not built by
// default; with clang:
//   clang++ -std=c++20 -g -O1 -fsanitize=fuzzer,address,undefined -Isrc \
//     fuzz/json_value_fuzz.cpp src/net/json_value.cpp src/net/kq_utility.cpp \
//     src/engine/log.cpp -o build/json_value_fuzz
//   build/json_value_fuzz -max_total_time=60 -max_len=4096
// Checks: no crash on any input, printed text parses back to the same value,
// no object keeps a duplicate key, and every reader accepts every field.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>
#include <string_view>

#include "engine/log.h"
#include "net/json_value.h"
#include "net/kq_utility.h"

namespace {

void check(const JsonValue& v, int depth) {
    if (depth > JsonValue::kMaxDepth) std::abort();
    if (v.isObject()) {
        std::set<std::string> seen;
        for (const std::string& key : v.keys()) {
            if (!seen.insert(key).second) std::abort();
            (void)KQUtility::STRING_ParseAndGetValue(v, key, "");
            (void)KQUtility::INT_ParseAndGetValue(v, key, 0);
            (void)KQUtility::LONG_ParseAndGetValue(v, key, 0);
            (void)KQUtility::DOUBLE_ParseAndGetValue(v, key, 0);
            (void)KQUtility::FLOAT_ParseAndGetValue(v, key, 0);
            (void)KQUtility::BOOL_ParseAndGetValue(v, key, false);
            (void)KQUtility::JSONObjectArr_ParseAndGetValue(v, key);
            check(v.get(key), depth + 1);
        }
    } else if (v.isArray()) {
        for (std::size_t i = 0; i < v.size(); ++i) check(v[i], depth + 1);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const auto quiet = engine::log::setSink([](engine::log::Level, std::string_view, std::string_view) {});
    (void)quiet;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    std::string error;
    const auto v = JsonValue::parse(text, &error);
    if (!v) {
        if (error.empty()) std::abort();
        return 0;
    }
    const auto again = JsonValue::parse(v->dump());
    if (!again || !(*again == *v)) std::abort();
    check(*v, 0);
    return 0;
}
