// The JSON parser and the typed field readers, as every received message
// meets them. Checks: no crash on any input, a refusal always says why,
// printed text parses back to the same value, nesting stays within the cap,
// no object keeps a duplicate key, and every reader accepts every field and
// every array element.
#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <string_view>

#include "fuzz_support.h"
#include "net/json_value.h"
#include "net/field.h"

namespace {


void readAll(const JsonValue& v) {
    (void)field::textOf(v);
    (void)field::integerOf(v);
    (void)field::integer64Of(v);
    (void)field::numberOf(v);
    (void)field::floatNumberOf(v);
    (void)field::booleanOf(v);
    (void)v.text();
    (void)v.boolean();
    (void)v.number();
    (void)v.integer();
    (void)v.string();
}

void check(const JsonValue& v, int depth) {
    fuzz::check(depth <= JsonValue::kMaxDepth, "a value nested deeper than the cap");
    readAll(v);
    if (v.isObject()) {
        std::set<std::string> seen;
        for (const std::string& key : v.keys()) {
            fuzz::check(seen.insert(key).second, "an object kept a duplicate key");
            fuzz::check(v.has(key), "a listed key is not there");
            (void)field::string(v, key, "");
            (void)field::integer(v, key, 0);
            (void)field::integer64(v, key, 0);
            (void)field::number(v, key, 0);
            (void)field::floatNumber(v, key, 0);
            (void)field::boolean(v, key, false);
            (void)field::array(v, key);
            check(v.get(key), depth + 1);
        }
    } else if (v.isArray()) {
        for (std::size_t i = 0; i < v.size(); ++i) check(v[i], depth + 1);
        fuzz::check(v[v.size()].isNull(), "an element past the end is not null");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::quietLog();
    std::string error;
    const auto v = JsonValue::parse(fuzz::text(data, size), &error);
    if (!v) {
        fuzz::check(!error.empty(), "a refused text without a reason");
        return 0;
    }
    const auto again = JsonValue::parse(v->dump());
    fuzz::check(again && *again == *v, "printed text does not parse back to the same value");
    check(*v, 0);
    return 0;
}
