#pragma once
// The JSON value used for every server message, every request and the
// country list. Keys keep their received order, the first of duplicate keys
// wins, numbers keep their exact value (integers as 64-bit integers) and
// strings hold their characters with escapes resolved.
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

class JsonValue {
public:
    using Json = nlohmann::ordered_json;

    enum class Type { Null, String, Number, Object, Array, Bool };

    // Deeper nesting than this is refused at parse time: copying and printing
    // recurse, and a hostile message must not exhaust the stack.
    static constexpr int kMaxDepth = 256;

    JsonValue() = default;
    JsonValue(std::nullptr_t) {}
    JsonValue(bool b) : j_(b) {}
    template <std::integral T>
        requires(!std::same_as<T, bool>)
    JsonValue(T v) : j_(v) {}
    // Integral doubles within 2^53 are held as integers so they print as
    // integers; NaN and infinities become null (JSON has no form for them).
    JsonValue(double v);
    JsonValue(const char* s) : j_(std::string(s ? s : "")) {}
    JsonValue(std::string s) : j_(std::move(s)) {}
    JsonValue(std::string_view s) : j_(std::string(s)) {}

    static JsonValue object();
    static JsonValue array();

    // Parses network or file text. Never throws on bad input: returns nothing
    // and, when `error` is given, a short description of the fault.
    static std::optional<JsonValue> parse(std::string_view text, std::string* error = nullptr);

    Type type() const;
    bool isNull() const { return j_.is_null(); }
    bool isBool() const { return j_.is_boolean(); }
    bool isNumber() const { return j_.is_number(); }
    bool isString() const { return j_.is_string(); }
    bool isArray() const { return j_.is_array(); }
    bool isObject() const { return j_.is_object(); }

    // Objects: a key is present only in an object that has it.
    bool has(std::string_view key) const;
    // The field's value, or null when absent or when this is not an object.
    JsonValue get(std::string_view key) const;
    JsonValue operator[](std::string_view key) const { return get(key); }
    // Keys in received order (empty for non-objects).
    std::vector<std::string> keys() const;

    // Arrays: element count (0 for anything else) and element access (null
    // when out of range or not an array).
    std::size_t size() const;
    JsonValue at(std::size_t index) const;
    JsonValue operator[](std::size_t index) const { return at(index); }

    // Typed access without any conversion between kinds.
    std::optional<bool> boolean() const;
    // Any number as a double; nothing for non-numbers.
    std::optional<double> number() const;
    // An integral number that fits in 64 bits, exactly.
    std::optional<std::int64_t> integer() const;
    // A string's characters; nothing for non-strings.
    std::optional<std::string> string() const;

    // Building requests. `set` replaces an existing key in place or appends;
    // a null value becomes an object (array for `push`) first. On any other
    // kind the call is refused with an error line.
    JsonValue& set(std::string_view key, JsonValue value);
    // Takes a key out of an object; false when it was not there.
    bool remove(std::string_view key);
    JsonValue& push(JsonValue value);

    // Compact JSON text. Invalid UTF-8 in strings is replaced, never thrown.
    std::string dump() const;
    // The value's text form: a string's characters, otherwise its JSON text.
    std::string text() const;

    const Json& raw() const { return j_; }

    friend bool operator==(const JsonValue& a, const JsonValue& b) { return a.j_ == b.j_; }

private:
    explicit JsonValue(Json j) : j_(std::move(j)) {}

    Json j_;
};
