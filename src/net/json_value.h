#pragma once
// The JSON value used for every server message, every request and the
// country list. Keys keep their received order, the first of duplicate keys
// wins, numbers keep their exact value (integers as 64-bit integers) and
// strings hold their characters with escapes resolved.
//
// Lookups return references into the tree, so reading a field copies
// nothing; `JsonValue v = msg["data"]` still makes a copy when one is wanted.
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

class JsonValue {
public:
    using Json = nlohmann::ordered_json;
    using Member = std::pair<std::string, JsonValue>;
    using Members = std::vector<Member>;
    using Elements = std::vector<JsonValue>;

    enum class Type { Null, String, Number, Object, Array, Bool };

    // Deeper nesting than this is refused at parse time: copying and printing
    // recurse, and a hostile message must not exhaust the stack.
    static constexpr int kMaxDepth = 256;

    JsonValue() = default;
    JsonValue(std::nullptr_t) {}
    JsonValue(bool b) : v_(b) {}
    template <std::signed_integral T>
        requires(!std::same_as<T, bool>)
    JsonValue(T v) : v_(static_cast<std::int64_t>(v)) {}
    template <std::unsigned_integral T>
        requires(!std::same_as<T, bool>)
    JsonValue(T v) {
        if (static_cast<std::uint64_t>(v) > static_cast<std::uint64_t>(INT64_MAX)) v_ = static_cast<std::uint64_t>(v);
        else v_ = static_cast<std::int64_t>(v);
    }
    // Integral doubles within 2^53 are held as integers so they print as
    // integers; NaN and infinities become null (JSON has no form for them).
    JsonValue(double v);
    JsonValue(const char* s) : v_(std::string(s ? s : "")) {}
    JsonValue(std::string s) : v_(std::move(s)) {}
    JsonValue(std::string_view s) : v_(std::string(s)) {}

    static JsonValue object();
    static JsonValue array();

    // Parses network or file text. Never throws on bad input: returns nothing
    // and, when `error` is given, a short description of the fault. `maxDepth`
    // is for wrappers that add their own levels around a message.
    static std::optional<JsonValue> parse(std::string_view text, std::string* error = nullptr);
    static std::optional<JsonValue> parse(std::string_view text, std::string* error, int maxDepth);

    Type type() const;
    bool isNull() const { return kind() == Kind::Null; }
    bool isBool() const { return kind() == Kind::Bool; }
    bool isNumber() const { return kind() == Kind::Int || kind() == Kind::Uint || kind() == Kind::Double; }
    bool isString() const { return kind() == Kind::String; }
    bool isArray() const { return kind() == Kind::Array; }
    bool isObject() const { return kind() == Kind::Object; }

    // Objects: a key is present only in an object that has it.
    bool has(std::string_view key) const { return find(key) != nullptr; }
    // The field's value, or null when absent or when this is not an object.
    const JsonValue& get(std::string_view key) const;
    const JsonValue& operator[](std::string_view key) const { return get(key); }
    const JsonValue& operator[](const char* key) const { return get(key); }
    const JsonValue& operator[](const std::string& key) const { return get(key); }
    // The field's value, or nothing.
    const JsonValue* find(std::string_view key) const;
    // Keys in received order (empty for non-objects).
    std::vector<std::string> keys() const;
    // Members in received order (empty for non-objects).
    const Members& members() const;

    // Arrays: element count (0 for anything else) and element access (null
    // when out of range or not an array).
    std::size_t size() const;
    const JsonValue& at(std::size_t index) const;
    template <std::integral T>
        requires(!std::same_as<T, bool>)
    const JsonValue& operator[](T index) const {
        if constexpr (std::is_signed_v<T>)
            if (index < 0) return null();
        return at(static_cast<std::size_t>(index));
    }
    // Elements (empty for non-arrays).
    const Elements& elements() const;
    // Moves an array's elements out; the value becomes null. Empty for anything else.
    Elements takeElements();

    // Typed access without any conversion between kinds.
    std::optional<bool> boolean() const;
    // Any number as a double; nothing for non-numbers.
    std::optional<double> number() const;
    // An integral number that fits in 64 bits, exactly.
    std::optional<std::int64_t> integer() const;
    // A string's characters; nothing for non-strings.
    std::optional<std::string> string() const;
    // The same without a copy; null for non-strings.
    const std::string* stringPtr() const { return std::get_if<std::string>(&v_); }

    // Building requests. `set` replaces an existing key in place or appends;
    // a null value becomes an object (array for `push`) first. On any other
    // kind the call is refused with an error line.
    JsonValue& set(std::string_view key, JsonValue value);
    JsonValue& push(JsonValue value);

    // Compact JSON text. Invalid UTF-8 in strings is replaced, never thrown.
    std::string dump() const;
    void dumpTo(std::string& out) const;
    // The value's text form: a string's characters, otherwise its JSON text.
    std::string text() const;

    // The same value as an nlohmann tree, for code that speaks nlohmann.
    Json raw() const;

    // Numbers compare by value whatever their stored kind; object keys in order.
    friend bool operator==(const JsonValue& a, const JsonValue& b);

    // A shared null for lookups that find nothing.
    static const JsonValue& null();

private:
    friend class JsonParser;

    enum class Kind { Null, Bool, Int, Uint, Double, String, Array, Object };
    Kind kind() const { return static_cast<Kind>(v_.index()); }

    // Alternatives in Kind's order.
    std::variant<std::monostate, bool, std::int64_t, std::uint64_t, double, std::string, Elements, Members> v_;
};
