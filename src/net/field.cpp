/*
 * Reads typed values from parsed JSON whose fields may be absent, of another type or numbers
 * written as text. The functions that take a key look the field up and pass it to the matching
 * converter, which yields zero, false or empty text for what it cannot read. The caller's default
 * therefore covers an absent key, not an unreadable value. Text goes through the strict parsers at
 * the top, which accept the whole string or nothing.
 */
#include "net/field.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <optional>

#include "engine/log.h"

namespace {

// The range from tab to carriage return takes in newline, vertical tab and form feed. Unlike
// std::isspace, the result does not depend on the locale.
bool isSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

std::string_view trim(std::string_view s) {
    while (!s.empty() && isSpace(s.front())) s.remove_prefix(1);
    while (!s.empty() && isSpace(s.back())) s.remove_suffix(1);
    return s;
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// [sign] digits, nothing else (after trimming); nothing on overflow.
std::optional<std::int64_t> parseInteger(std::string_view s) {
    s = trim(s);
    bool negative = false;
    // The sign is taken off by hand because from_chars refuses a leading "+", and a "-" for an
    // unsigned type.
    if (!s.empty() && (s.front() == '+' || s.front() == '-')) {
        negative = s.front() == '-';
        s.remove_prefix(1);
    }
    if (s.empty()) return std::nullopt;
    for (char c : s) {
        if (!isDigit(c)) return std::nullopt;
    }
    // Parse the magnitude as unsigned so INT64_MIN still fits.
    std::uint64_t magnitude = 0;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), magnitude);
    if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
    constexpr auto kMax = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    if (negative) {
        // The negative side reaches one further: 9223372036854775808 is kMax + 1 and has no
        // positive int64 to negate, so the minimum is returned directly.
        if (magnitude > kMax + 1) return std::nullopt;
        return magnitude == kMax + 1 ? std::numeric_limits<std::int64_t>::min()
                                     : -static_cast<std::int64_t>(magnitude);
    }
    if (magnitude > kMax) return std::nullopt;
    return static_cast<std::int64_t>(magnitude);
}

// [sign] digits-with-group-commas [. digits] [e [sign] digits], at least one
// mantissa digit; no names such as "inf" or "nan". Nothing when out of range.
std::optional<double> parseReal(std::string_view s) {
    // Copies the accepted characters into `clean` for from_chars, without commas or a leading "+":
    // "+1,234.5e2" becomes "1234.5e2", so 123450.
    s = trim(s);
    std::string clean;
    clean.reserve(s.size());
    std::size_t i = 0;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
        if (s[i] == '-') clean.push_back('-');
        ++i;
    }
    bool mantissaDigits = false;
    // A comma counts only after a digit and before the point. Its position is not checked, so
    // "1,2" reads as 12.
    for (; i < s.size() && (isDigit(s[i]) || (s[i] == ',' && mantissaDigits)); ++i) {
        if (s[i] == ',') continue;
        clean.push_back(s[i]);
        mantissaDigits = true;
    }
    if (i < s.size() && s[i] == '.') {
        clean.push_back('.');
        for (++i; i < s.size() && isDigit(s[i]); ++i) {
            clean.push_back(s[i]);
            mantissaDigits = true;
        }
    }
    // Refuses "." and a lone sign, while ".5" and "5." pass.
    if (!mantissaDigits) return std::nullopt;
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        clean.push_back('e');
        ++i;
        if (i < s.size() && (s[i] == '+' || s[i] == '-')) clean.push_back(s[i++]);
        bool expDigits = false;
        for (; i < s.size() && isDigit(s[i]); ++i) {
            clean.push_back(s[i]);
            expDigits = true;
        }
        // Without this, from_chars would read "1e" as 1 and stop at the "e".
        if (!expDigits) return std::nullopt;
    }
    if (i != s.size()) return std::nullopt;
    double value = 0;
    auto [end, ec] = std::from_chars(clean.data(), clean.data() + clean.size(), value);
    // A value too large for a double, such as "1e999", is reported as an error by from_chars and
    // gives nothing.
    if (ec != std::errc() || end != clean.data() + clean.size() || !std::isfinite(value)) return std::nullopt;
    return value;
}

// Folds only `a`, so `b` must be given in lower case.
bool equalsIgnoreCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i];
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
        if (x != b[i]) return false;
    }
    return true;
}

}  // namespace

namespace field {

std::string textOf(const JsonValue& v) { return v.isNull() ? std::string() : v.text(); }

std::int64_t integer64Of(const JsonValue& v) {
    if (v.isNumber()) return v.integer().value_or(0);
    if (const auto* s = v.stringPtr()) return parseInteger(*s).value_or(0);
    return 0;
}

std::int32_t integerOf(const JsonValue& v) {
    const std::optional<std::int64_t> n = v.isNumber() ? v.integer()
                                          : v.isString() ? parseInteger(*v.stringPtr())
                                                         : std::nullopt;
    // Checked while still 64 bits wide, so 3000000000 reads as 0 and is neither wrapped nor
    // clamped to the limit.
    if (!n || *n < std::numeric_limits<std::int32_t>::min() || *n > std::numeric_limits<std::int32_t>::max()) return 0;
    return static_cast<std::int32_t>(*n);
}

double numberOf(const JsonValue& v) {
    if (auto n = v.number()) return std::isfinite(*n) ? *n : 0.0;
    if (const auto* s = v.stringPtr()) return parseReal(*s).value_or(0.0);
    return 0.0;
}

float floatNumberOf(const JsonValue& v) {
    const double d = numberOf(v);
    // Tested before the cast, since converting a double beyond float's range is undefined. 1e39
    // gives 0.
    if (std::fabs(d) > static_cast<double>(std::numeric_limits<float>::max())) return 0.0f;
    return static_cast<float>(d);
}

bool booleanOf(const JsonValue& v) {
    if (auto b = v.boolean()) return *b;
    // Among texts only "true" counts, in any case and with outer spaces allowed; "1" and "yes" are
    // false.
    if (const auto* s = v.stringPtr()) return equalsIgnoreCase(trim(*s), "true");
    return false;
}

std::string string(const JsonValue& obj, std::string_view key, std::string_view def) {
    const JsonValue* v = obj.find(key);
    // A null is no text: without this a player could be named "null".
    if (!v || v->isNull()) return std::string(def);
    return textOf(*v);
}

std::int32_t integer(const JsonValue& obj, std::string_view key, std::int32_t def) {
    const JsonValue* v = obj.find(key);
    // With a default of 5, an absent key gives 5 but the text "abc" gives 0. The lookups below
    // follow the same rule.
    return v ? integerOf(*v) : def;
}

std::int64_t integer64(const JsonValue& obj, std::string_view key, std::int64_t def) {
    const JsonValue* v = obj.find(key);
    return v ? integer64Of(*v) : def;
}

double number(const JsonValue& obj, std::string_view key, double def) {
    const JsonValue* v = obj.find(key);
    return v ? numberOf(*v) : def;
}

float floatNumber(const JsonValue& obj, std::string_view key, float def) {
    const JsonValue* v = obj.find(key);
    return v ? floatNumberOf(*v) : def;
}

bool boolean(const JsonValue& obj, std::string_view key, bool def) {
    const JsonValue* v = obj.find(key);
    return v ? booleanOf(*v) : def;
}

JsonValue array(const JsonValue& obj, std::string_view key) {
    const JsonValue* v = obj.find(key);
    // An absent key is ordinary and stays silent; a present value of another type, null included,
    // is logged before it reads as empty.
    if (!v) return JsonValue::array();
    if (!v->isArray()) {
        engine::log::warn("json", "\"" + std::string(key) + "\" is not an array; read as empty");
        return JsonValue::array();
    }
    return *v;
}

}  // namespace field
