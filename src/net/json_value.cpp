/*
 * Parses JSON text into a tree of JsonValue nodes, gives typed access to them and prints them
 * back. A parse descends from run() through value() into object() and array(), which call value()
 * again; the first failure stores a message and returns false up through the callers. Lookups that
 * miss return a shared null or an empty container, and typed getters return nullopt, so readers
 * can chain calls without checks. Numbers are held as signed, unsigned or double; the parser uses
 * the unsigned form just for integers above INT64_MAX, and equality builds on that.
 */
#include "net/json_value.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "engine/log.h"

namespace {

using Json = JsonValue::Json;

// Up to here a double holds each integer exactly; 2^53 + 1 already rounds to 2^53.
constexpr double kExactIntegerLimit = 9007199254740992.0;  // 2^53
// INT64_MAX itself has no exact double and would round up to this value, so range checks must
// exclude the limit above but may include its negative, which is INT64_MIN.
constexpr double kInt64Limit = 9223372036854775808.0;      // 2^63

bool isDigit(char c) { return c >= '0' && c <= '9'; }
// Just the four characters JSON allows; std::isspace would also take form feeds and vertical tabs
// and depend on the locale.
bool isSpace(char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t'; }

// Length of the well-formed UTF-8 sequence starting at `p` (RFC 3629: no
// overlong forms, no surrogates, nothing past U+10FFFF), or 0.
std::size_t utf8Length(const char* p, const char* end) {
    const auto c = static_cast<unsigned char>(*p);
    std::size_t len = 0;
    std::uint32_t cp = 0;
    if (c < 0x80) return 1;
    // Lead bytes C0 and C1 could start nothing but overlong forms, so two-byte sequences begin at
    // C2 and need no check of the code point afterwards.
    if (c >= 0xC2 && c <= 0xDF) { len = 2; cp = c & 0x1Fu; }
    else if (c >= 0xE0 && c <= 0xEF) { len = 3; cp = c & 0x0Fu; }
    else if (c >= 0xF0 && c <= 0xF4) { len = 4; cp = c & 0x07u; }
    else return 0;
    // Must come before the loop, which reads len - 1 bytes past the lead without looking at the
    // end.
    if (static_cast<std::size_t>(end - p) < len) return 0;
    for (std::size_t k = 1; k < len; ++k) {
        const auto b = static_cast<unsigned char>(p[k]);
        if ((b & 0xC0) != 0x80) return 0;
        // Each continuation byte adds six bits: E2 82 AC goes 0x2, 0x82, 0x20AC.
        cp = (cp << 6) | (b & 0x3Fu);
    }
    // The lead byte alone does not rule these out: E0 80 80 decodes to 0, ED A0 80 to 0xD800 and
    // F4 90 80 80 to 0x110000, and each is refused here.
    if ((len == 3 && cp < 0x800) || (len == 4 && (cp < 0x10000 || cp > 0x10FFFF)) || (cp >= 0xD800 && cp <= 0xDFFF))
        return 0;
    return len;
}

// Empty text passes. utf8Length reads its first byte unchecked, so it is called only while p is
// short of the end.
bool isUtf8Text(std::string_view s) {
    const char* p = s.data();
    const char* end = p + s.size();
    while (p != end) {
        if (static_cast<unsigned char>(*p) < 0x80) {
            ++p;
            continue;
        }
        const std::size_t n = utf8Length(p, end);
        if (n == 0) return false;
        p += n;
    }
    return true;
}

// Does not check its argument: the caller must pass a code point up to 0x10FFFF that is not a
// surrogate, which string() ensures. Example: 0xE9 becomes C3 A9.
void appendUtf8(std::string& out, std::uint32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

void appendEscaped(std::string& out, std::string_view s) {
    if (!isUtf8Text(s)) {
        // Rare: let nlohmann replace the bad bytes, as every earlier print did.
        out += Json(std::string(s)).dump(-1, ' ', false, Json::error_handler_t::replace);
        // The library's dump has already written the surrounding quotes.
        return;
    }
    static constexpr char kHex[] = "0123456789abcdef";
    out += '"';
    // Start of the stretch not yet copied. Characters that need no escape are appended in one
    // piece when an escape or the end is reached; valid non-ASCII text goes out as it is.
    std::size_t run = 0;
    for (std::size_t i = 0; i < s.size(); ++i) {
        const auto c = static_cast<unsigned char>(s[i]);
        if (c >= 0x20 && c != '"' && c != '\\') continue;
        out.append(s.data() + run, i - run);
        run = i + 1;
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\b': out += "\\b"; break;
            case '\f': out += "\\f"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default:
                out += "\\u00";
                out += kHex[c >> 4];
                out += kHex[c & 0xF];
        }
    }
    out.append(s.data() + run, s.size() - run);
    out += '"';
}

template <class T>
void appendNumber(std::string& out, T v) {
    // The longest 64-bit integers, -9223372036854775808 and 18446744073709551615, take 20
    // characters, so the conversion cannot run out of room and ec needs no check. Doubles are
    // printed elsewhere.
    char buffer[24];
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, v);
    out.append(buffer, end);
}

}  // namespace

// Recursive descent straight into the tree, with the depth bounded. Keys of
// an object are checked for duplicates by a linear scan while the object is
// small, and through an index reused for every object at that depth once it
// grows, so large objects stay linear and small ones allocate nothing extra.
class JsonParser {
public:
    // Keeps pointers into the text, which must stay alive and unchanged until run() returns.
    JsonParser(std::string_view text, int maxDepth)
        : begin_(text.data()), p_(text.data()), end_(text.data() + text.size()), maxDepth_(maxDepth) {}

    // The top value sits at depth 0 and the outermost container at depth 1, so a maxDepth of 1
    // accepts [] but refuses [[]], and 0 accepts scalars alone.
    bool run(JsonValue& out) {
        skipSpace();
        if (!value(out, 0)) return false;
        skipSpace();
        if (p_ != end_) return fail("unexpected text after the value");
        return true;
    }

    std::string error;

private:
    static constexpr std::size_t kLinearKeys = 16;
    // Most objects and arrays in messages are small: one allocation instead of growing 1, 2, 4.
    static constexpr std::size_t kFirstCapacity = 4;

    // Open-addressing hash table with linear probing. Slots hold positions rather than pointers,
    // so they stay valid when the member list reallocates. The slot count must be a power of two
    // for the mask to work, and some slots must stay empty, because an empty slot is what ends a
    // probe.
    struct KeyIndex {
        std::vector<std::uint32_t> slots;  // member index + 1; 0 is empty
        bool active = false;

        // Expects the member to be in the list already and its key to be new; it does not look for
        // duplicates.
        void insert(const JsonValue::Members& members, std::uint32_t index) {
            const std::size_t mask = slots.size() - 1;
            std::size_t at = std::hash<std::string_view>{}(members[index].first) & mask;
            while (slots[at] != 0) at = (at + 1) & mask;
            slots[at] = index + 1;
        }
        // Leaves the table at most a quarter full: 17 members need 68 slots and get 128; the 65th
        // member then triggers a rebuild with 512.
        void build(const JsonValue::Members& members) {
            std::size_t size = 64;
            while (size < members.size() * 4) size *= 2;
            // Wipes what an earlier object at the same depth left behind while reusing its memory.
            slots.assign(size, 0);
            for (std::uint32_t i = 0; i < members.size(); ++i) insert(members, i);
            active = true;
        }
        bool contains(const JsonValue::Members& members, std::string_view key) const {
            const std::size_t mask = slots.size() - 1;
            for (std::size_t at = std::hash<std::string_view>{}(key) & mask; slots[at] != 0; at = (at + 1) & mask)
                if (members[slots[at] - 1].first == key) return true;
            return false;
        }
    };

    // Keeps the first message, with the byte offset where reading stood. Returns false so that
    // callers can return its result directly.
    bool fail(const char* what) {
        if (error.empty()) error = "syntax error at byte " + std::to_string(p_ - begin_) + ": " + what;
        return false;
    }

    void skipSpace() {
        while (p_ != end_ && isSpace(*p_)) ++p_;
    }

    // Expects white space to be skipped already and leaves p_ just past the value. `depth` counts
    // the containers open around it.
    bool value(JsonValue& out, int depth) {
        if (p_ == end_) return fail("unexpected end of input");
        switch (*p_) {
            case '{': return object(out, depth + 1);
            case '[': return array(out, depth + 1);
            case '"': {
                std::string s;
                if (!string(s)) return false;
                out.v_ = std::move(s);
                return true;
            }
            case 't': return literal("true", out, JsonValue(true));
            case 'f': return literal("false", out, JsonValue(false));
            case 'n': return literal("null", out, JsonValue());
            default:
                if (*p_ == '-' || isDigit(*p_)) return number(out);
                return fail("unexpected character");
        }
    }

    // Looks at the word alone: in "truex" it accepts "true", and the caller then rejects the x
    // where a separator or the end should be.
    bool literal(std::string_view word, JsonValue& out, JsonValue v) {
        if (static_cast<std::size_t>(end_ - p_) < word.size() || std::memcmp(p_, word.data(), word.size()) != 0)
            return fail("unknown literal");
        p_ += word.size();
        out = std::move(v);
        return true;
    }

    // Bounds the recursion, so deeply nested input ends in an error instead of exhausting the
    // stack.
    bool tooDeep() {
        error = "nesting deeper than " + std::to_string(maxDepth_) + " levels";
        return false;
    }

    // Starts on '[' and fills `out` only once the closing bracket is read.
    bool array(JsonValue& out, int depth) {
        if (depth > maxDepth_) return tooDeep();
        ++p_;
        JsonValue::Elements elements;
        skipSpace();
        if (p_ != end_ && *p_ != ']') elements.reserve(kFirstCapacity);
        if (p_ != end_ && *p_ == ']') {
            ++p_;
            out.v_ = std::move(elements);
            return true;
        }
        for (;;) {
            skipSpace();
            // Parsed in place: nested values grow their own lists, so the reference to the new
            // element stays valid. After a trailing comma, as in "[1,]", value() meets the bracket
            // and fails.
            if (!value(elements.emplace_back(), depth)) return false;
            skipSpace();
            if (p_ == end_) return fail("unexpected end of input");
            if (*p_ == ',') {
                ++p_;
                continue;
            }
            if (*p_ != ']') return fail("expected ',' or ']'");
            ++p_;
            break;
        }
        out.v_ = std::move(elements);
        return true;
    }

    bool object(JsonValue& out, int depth) {
        if (depth > maxDepth_) return tooDeep();
        ++p_;
        JsonValue::Members members;
        skipSpace();
        if (p_ != end_ && *p_ != '}') members.reserve(kFirstCapacity);
        if (p_ != end_ && *p_ == '}') {
            ++p_;
            out.v_ = std::move(members);
            return true;
        }
        const auto level = static_cast<std::size_t>(depth);
        // A nested object may resize indexes_ again and move its entries, so the helpers take the
        // level and look the index up anew instead of holding a reference across value().
        if (indexes_.size() <= level) indexes_.resize(level + 1);
        for (;;) {
            skipSpace();
            if (p_ == end_ || *p_ != '"') return fail("expected a key");
            std::string key;
            if (!string(key)) return false;
            skipSpace();
            if (p_ == end_ || *p_ != ':') return fail("expected ':'");
            ++p_;
            skipSpace();
            if (isDuplicate(members, key, level)) {
                // The value must still be parsed, both to move past it and to check its syntax.
                // {"a":1,"a":2} gives a = 1, whereas set() lets the later value replace the
                // earlier.
                JsonValue dropped;  // the first of duplicate keys wins
                if (!value(dropped, depth)) return false;
            } else {
                members.emplace_back(std::move(key), JsonValue());
                if (!value(members.back().second, depth)) return false;
                // Must follow the append, since it indexes the last member. Dropped duplicates are
                // not noted.
                noteKey(members, level);
            }
            skipSpace();
            if (p_ == end_) return fail("unexpected end of input");
            if (*p_ == ',') {
                ++p_;
                continue;
            }
            if (*p_ != '}') return fail("expected ',' or '}'");
            ++p_;
            break;
        }
        // The next object at this depth must start with a linear scan; a table left active would
        // point at members of the finished object.
        indexes_[level].active = false;
        out.v_ = std::move(members);
        return true;
    }

    bool isDuplicate(const JsonValue::Members& members, std::string_view key, std::size_t level) const {
        const KeyIndex& index = indexes_[level];
        if (index.active) return index.contains(members, key);
        for (const auto& member : members)
            if (member.first == key) return true;
        return false;
    }

    // Call once after each new key. The 17th key builds the table; later keys are inserted singly
    // until more than half the slots would be used, and then it is rebuilt larger.
    void noteKey(const JsonValue::Members& members, std::size_t level) {
        KeyIndex& index = indexes_[level];
        if (index.active) {
            if (members.size() * 2 > index.slots.size()) index.build(members);
            else index.insert(members, static_cast<std::uint32_t>(members.size() - 1));
        } else if (members.size() > kLinearKeys) {
            index.build(members);
        }
    }

    // Reads four hex digits, first digit highest, and moves past them: "00e9" gives 0xE9.
    bool hex4(std::uint32_t& out) {
        if (end_ - p_ < 4) return fail("short \\u escape");
        out = 0;
        for (int k = 0; k < 4; ++k) {
            const char c = *p_++;
            out <<= 4;
            if (c >= '0' && c <= '9') out |= static_cast<std::uint32_t>(c - '0');
            else if (c >= 'a' && c <= 'f') out |= static_cast<std::uint32_t>(c - 'a' + 10);
            else if (c >= 'A' && c <= 'F') out |= static_cast<std::uint32_t>(c - 'A' + 10);
            else return fail("bad \\u escape");
        }
        return true;
    }

    // Steps over plain characters: printable ASCII other than '"' and '\\'.
    void skipPlain() {
#if defined(__SSE2__)
        // Sixteen at a time; a signed compare below 0x20 catches control bytes and non-ASCII alike.
        const __m128i quote = _mm_set1_epi8('"');
        const __m128i backslash = _mm_set1_epi8('\\');
        const __m128i space = _mm_set1_epi8(0x20);
        // The load reads a full 16 bytes, so a shorter remainder is left to the plain loop below
        // to stay inside the text.
        while (end_ - p_ >= 16) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p_));
            const __m128i special = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, quote), _mm_cmpeq_epi8(v, backslash)),
                                                 _mm_cmplt_epi8(v, space));
            const int mask = _mm_movemask_epi8(special);
            if (mask != 0) {
                // Bit k of the mask stands for byte k, so the count of trailing zeros is the
                // distance to the first special byte: mask 0b101000 moves on by 3.
                p_ += __builtin_ctz(static_cast<unsigned>(mask));
                return;
            }
            p_ += 16;
        }
#endif
        // Must stop at the same bytes as the vector loop, or results would depend on the platform.
        // 0x7F passes in both.
        while (p_ != end_) {
            const auto c = static_cast<unsigned char>(*p_);
            if (c < 0x20 || c == '"' || c == '\\' || c >= 0x80) return;
            ++p_;
        }
    }

    // Starts on the opening quote and ends past the closing one, appending the decoded text to
    // `out`. `run` marks raw text not yet copied, so a string without escapes is copied in one
    // append.
    bool string(std::string& out) {
        ++p_;
        const char* run = p_;
        for (;;) {
            skipPlain();
            if (p_ == end_) return fail("unterminated string");
            const auto c = static_cast<unsigned char>(*p_);
            if (c == '"') {
                out.append(run, p_);
                ++p_;
                return true;
            }
            if (c < 0x20) return fail("control character in a string");
            if (c >= 0x80) {
                const std::size_t n = utf8Length(p_, end_);
                if (n == 0) return fail("invalid UTF-8 in a string");
                // The checked bytes stay part of the run and are copied with it later.
                p_ += n;
                continue;
            }
            // Copies the text before the backslash first, so that the decoded character lands
            // after it.
            out.append(run, p_);
            if (++p_ == end_) return fail("unterminated string");
            switch (*p_++) {
                case '"': out += '"'; break;
                case '\\': out += '\\'; break;
                case '/': out += '/'; break;
                case 'b': out += '\b'; break;
                case 'f': out += '\f'; break;
                case 'n': out += '\n'; break;
                case 'r': out += '\r'; break;
                case 't': out += '\t'; break;
                case 'u': {
                    std::uint32_t cp = 0;
                    if (!hex4(cp)) return false;
                    if (cp >= 0xDC00 && cp <= 0xDFFF) return fail("lone low surrogate");
                    if (cp >= 0xD800 && cp <= 0xDBFF) {
                        std::uint32_t low = 0;
                        // The length test comes first so that p_[0] and p_[1] are read inside the
                        // text.
                        if (end_ - p_ < 2 || p_[0] != '\\' || p_[1] != 'u') return fail("lone high surrogate");
                        p_ += 2;
                        if (!hex4(low)) return false;
                        if (low < 0xDC00 || low > 0xDFFF) return fail("bad surrogate pair");
                        // Each half carries ten bits: D83D DE00 gives 0x10000 + 0xF400 + 0x200 =
                        // 0x1F600.
                        cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
                    }
                    appendUtf8(out, cp);
                    break;
                }
                default: return fail("bad escape");
            }
            // Restarts after the escape; otherwise its source characters would be copied too.
            run = p_;
        }
    }

    // Checks the JSON grammar by hand before converting, and moves p_ past the number. from_chars
    // then sees exactly the accepted span.
    bool number(JsonValue& out) {
        const char* start = p_;
        const bool negative = *p_ == '-';
        if (negative) ++p_;
        if (p_ == end_ || !isDigit(*p_)) return fail("bad number");
        // A leading zero ends the integer part, so "01" stops after the 0 and the caller rejects
        // the 1.
        if (*p_ == '0') ++p_;
        else
            while (p_ != end_ && isDigit(*p_)) ++p_;
        bool integral = true;
        if (p_ != end_ && *p_ == '.') {
            integral = false;
            ++p_;
            if (p_ == end_ || !isDigit(*p_)) return fail("bad number");
            while (p_ != end_ && isDigit(*p_)) ++p_;
        }
        if (p_ != end_ && (*p_ == 'e' || *p_ == 'E')) {
            integral = false;
            ++p_;
            if (p_ != end_ && (*p_ == '+' || *p_ == '-')) ++p_;
            if (p_ == end_ || !isDigit(*p_)) return fail("bad number");
            while (p_ != end_ && isDigit(*p_)) ++p_;
        }
        if (integral) {
            // "-0" takes this path and becomes the integer 0, without its sign.
            if (negative) {
                std::int64_t v = 0;
                if (std::from_chars(start, p_, v).ec == std::errc()) {
                    out.v_ = v;
                    return true;
                }
            } else {
                std::uint64_t u = 0;
                if (std::from_chars(start, p_, u).ec == std::errc()) {
                    // The smaller range is preferred, so equal integers read from text share one
                    // stored form, as operator== expects.
                    if (u <= static_cast<std::uint64_t>(INT64_MAX)) out.v_ = static_cast<std::int64_t>(u);
                    else out.v_ = u;
                    return true;
                }
            }
            // Beyond 64 bits: held as a double, as JSON readers do.
        }
        double d = 0;
        // from_chars leaves d unset when the magnitude is out of range either way. strtod tells
        // the cases apart: 1e999 becomes infinity and fails below, while 1e-999 shrinks to almost
        // nothing and is accepted. It needs a terminated string, hence the copy.
        if (std::from_chars(start, p_, d).ec != std::errc()) d = std::strtod(std::string(start, p_).c_str(), nullptr);
        if (!std::isfinite(d)) return fail("number out of range");
        // Goes through the constructor, not straight into v_, so "1e3" is stored as the integer
        // 1000.
        out = JsonValue(d);
        return true;
    }

    const char* begin_;
    const char* p_;
    const char* end_;
    int maxDepth_;
    std::vector<KeyIndex> indexes_;  // by depth; only objects past kLinearKeys fill one
};

JsonValue::JsonValue(double v) {
    // Integral floats that a double holds exactly become integers, so 5.0 and
    // 5 are one value and print alike; non-finite numbers have no JSON form.
    if (!std::isfinite(v)) return;
    // The limit also keeps the cast defined: 1e300 is integral but does not fit 64 bits, so it
    // stays a double. -0.0 becomes a plain 0.
    if (std::trunc(v) == v && std::fabs(v) <= kExactIntegerLimit) v_ = static_cast<std::int64_t>(v);
    else v_ = v;
}

// An empty object prints as {} and refuses push(), unlike a null value, which prints as null and
// becomes an object or an array on the first set() or push().
JsonValue JsonValue::object() {
    JsonValue v;
    v.v_ = Members();
    return v;
}

JsonValue JsonValue::array() {
    JsonValue v;
    v.v_ = Elements();
    return v;
}

// One shared instance that outlives its callers, so get() and at() can return a reference to it on
// a miss.
const JsonValue& JsonValue::null() {
    static const JsonValue kNull;
    return kNull;
}

std::optional<JsonValue> JsonValue::parse(std::string_view text, std::string* error) {
    return parse(text, error, kMaxDepth);
}

// `error` may be null and is written on failure alone. The result owns its strings, so the text
// may go once this returns.
std::optional<JsonValue> JsonValue::parse(std::string_view text, std::string* error, int maxDepth) {
    JsonParser parser(text, maxDepth);
    JsonValue out;
    if (!parser.run(out)) {
        if (error) *error = parser.error.empty() ? "not valid JSON" : parser.error;
        return std::nullopt;
    }
    return out;
}

JsonValue::Type JsonValue::type() const {
    switch (kind()) {
        case Kind::String: return Type::String;
        case Kind::Bool: return Type::Bool;
        case Kind::Int:
        case Kind::Uint:
        case Kind::Double: return Type::Number;
        case Kind::Object: return Type::Object;
        case Kind::Array: return Type::Array;
        default: return Type::Null;
    }
}

// Returns nullptr both for a missing key and for a value that is not an object; a key present with
// null gives a valid pointer. The pointer leads into this tree, and a set() that adds a key may
// invalidate it.
const JsonValue* JsonValue::find(std::string_view key) const {
    const auto* members = std::get_if<Members>(&v_);
    if (!members) return nullptr;
    for (const auto& member : *members)
        if (member.first == key) return &member.second;
    return nullptr;
}

// A missing key and a stored null look the same here; use find() to tell them apart.
const JsonValue& JsonValue::get(std::string_view key) const {
    const JsonValue* found = find(key);
    return found ? *found : null();
}

std::vector<std::string> JsonValue::keys() const {
    std::vector<std::string> out;
    const Members& all = members();
    out.reserve(all.size());
    for (const auto& member : all) out.push_back(member.first);
    return out;
}

const JsonValue::Members& JsonValue::members() const {
    static const Members kNone;
    const auto* members = std::get_if<Members>(&v_);
    return members ? *members : kNone;
}

// Counts array elements: an object gives 0, however many members it has.
std::size_t JsonValue::size() const { return elements().size(); }

const JsonValue& JsonValue::at(std::size_t index) const {
    const Elements& all = elements();
    return index < all.size() ? all[index] : null();
}

const JsonValue::Elements& JsonValue::elements() const {
    static const Elements kNone;
    const auto* elements = std::get_if<Elements>(&v_);
    return elements ? *elements : kNone;
}

// Moves the elements out without copying and leaves this value null. A value that is not an array
// is left as it was and gives an empty list.
JsonValue::Elements JsonValue::takeElements() {
    auto* elements = std::get_if<Elements>(&v_);
    if (!elements) return {};
    Elements out = std::move(*elements);
    v_ = std::monostate();
    return out;
}

std::optional<bool> JsonValue::boolean() const {
    if (const bool* b = std::get_if<bool>(&v_)) return *b;
    return std::nullopt;
}

// Integers past 2^53 may round: 9007199254740993 reads as 9007199254740992.
std::optional<double> JsonValue::number() const {
    switch (kind()) {
        case Kind::Int: return static_cast<double>(std::get<std::int64_t>(v_));
        case Kind::Uint: return static_cast<double>(std::get<std::uint64_t>(v_));
        case Kind::Double: return std::get<double>(v_);
        default: return std::nullopt;
    }
}

std::optional<std::int64_t> JsonValue::integer() const {
    switch (kind()) {
        case Kind::Int: return std::get<std::int64_t>(v_);
        case Kind::Uint: {
            const auto u = std::get<std::uint64_t>(v_);
            if (u > static_cast<std::uint64_t>(INT64_MAX)) return std::nullopt;
            return static_cast<std::int64_t>(u);
        }
        case Kind::Double: {
            const double d = std::get<double>(v_);
            // Doubles count when they are whole and in range: 1e18 is held as a double yet gives
            // its integer, while 2.5 and 1e19 give nullopt. The range test must precede the cast,
            // which is undefined outside it.
            if (!std::isfinite(d) || std::trunc(d) != d || d < -kInt64Limit || d >= kInt64Limit) return std::nullopt;
            return static_cast<std::int64_t>(d);
        }
        default: return std::nullopt;
    }
}

std::optional<std::string> JsonValue::string() const {
    if (const auto* s = stringPtr()) return *s;
    return std::nullopt;
}

// Turns null into an object first. An existing key keeps its position and gets the new value;
// other types are logged and left unchanged. Returns this value so calls can be chained. Each call
// scans the members, so building a large object this way takes quadratic time.
JsonValue& JsonValue::set(std::string_view key, JsonValue value) {
    if (isNull()) v_ = Members();
    auto* members = std::get_if<Members>(&v_);
    if (!members) {
        engine::log::error("json", "set(\"" + std::string(key) + "\") on a value that is not an object");
        return *this;
    }
    for (auto& member : *members) {
        if (member.first == key) {
            member.second = std::move(value);
            return *this;
        }
    }
    members->emplace_back(std::string(key), std::move(value));
    return *this;
}

// Turns null into an array first; on other types it logs and changes nothing.
JsonValue& JsonValue::push(JsonValue value) {
    if (isNull()) v_ = Elements();
    auto* elements = std::get_if<Elements>(&v_);
    if (!elements) {
        engine::log::error("json", "push on a value that is not an array");
        return *this;
    }
    elements->push_back(std::move(value));
    return *this;
}

// Appends without clearing `out`, so the recursion writes the whole tree into one buffer, without
// white space and with members in stored order.
void JsonValue::dumpTo(std::string& out) const {
    switch (kind()) {
        case Kind::Null: out += "null"; return;
        case Kind::Bool: out += std::get<bool>(v_) ? "true" : "false"; return;
        case Kind::Int: appendNumber(out, std::get<std::int64_t>(v_)); return;
        case Kind::Uint: appendNumber(out, std::get<std::uint64_t>(v_)); return;
        // nlohmann's shortest form ("1e-07", "0.0001"), as requests always printed.
        case Kind::Double: out += Json(std::get<double>(v_)).dump(); return;
        case Kind::String: appendEscaped(out, std::get<std::string>(v_)); return;
        case Kind::Array: {
            out += '[';
            bool first = true;
            for (const auto& element : std::get<Elements>(v_)) {
                if (!first) out += ',';
                first = false;
                element.dumpTo(out);
            }
            out += ']';
            return;
        }
        case Kind::Object: {
            out += '{';
            bool first = true;
            for (const auto& [key, value] : std::get<Members>(v_)) {
                if (!first) out += ',';
                first = false;
                appendEscaped(out, key);
                out += ':';
                value.dumpTo(out);
            }
            out += '}';
            return;
        }
    }
}

std::string JsonValue::dump() const {
    std::string out;
    dumpTo(out);
    return out;
}

// A string comes back without quotes or escapes; other values come back as their JSON text, so
// null gives "null".
std::string JsonValue::text() const {
    if (const auto* s = stringPtr()) return *s;
    return dump();
}

// Makes a deep copy as an nlohmann value; later changes to either side do not reach the other.
JsonValue::Json JsonValue::raw() const {
    switch (kind()) {
        case Kind::Null: return nullptr;
        case Kind::Bool: return std::get<bool>(v_);
        case Kind::Int: return std::get<std::int64_t>(v_);
        case Kind::Uint: return std::get<std::uint64_t>(v_);
        case Kind::Double: return std::get<double>(v_);
        case Kind::String: return std::get<std::string>(v_);
        case Kind::Array: {
            Json out = Json::array();
            for (const auto& element : std::get<Elements>(v_)) out.push_back(element.raw());
            return out;
        }
        case Kind::Object: {
            Json out = Json::object();
            // Keys are unique already; appending skips ordered_map's linear search.
            auto& members = out.get_ref<Json::object_t&>();
            for (const auto& [key, value] : std::get<Members>(v_)) members.emplace_back(key, value.raw());
            return out;
        }
    }
    return nullptr;
}

bool operator==(const JsonValue& a, const JsonValue& b) {
    using Kind = JsonValue::Kind;
    if (a.isNumber() && b.isNumber()) {
        // Mixed pairs compare as doubles, so a double of 2^60 also equals the integer 2^60 + 1,
        // which rounds to it.
        if (a.kind() == Kind::Double || b.kind() == Kind::Double) return *a.number() == *b.number();
        if (a.kind() == b.kind()) return a.v_ == b.v_;
        // One signed, one beyond INT64_MAX: never equal.
        return false;
    }
    if (a.kind() != b.kind()) return false;
    switch (a.kind()) {
        case Kind::Array: return a.elements() == b.elements();
        // Order counts: {"a":1,"b":2} and {"b":2,"a":1} are not equal.
        case Kind::Object: return a.members() == b.members();
        default: return a.v_ == b.v_;
    }
}
