#include "net/json_value.h"

#include <cmath>
#include <string>
#include <unordered_set>
#include <utility>

#include "engine/log.h"

namespace {

using Json = JsonValue::Json;

constexpr double kExactIntegerLimit = 9007199254740992.0;  // 2^53
constexpr double kInt64Limit = 9223372036854775808.0;      // 2^63

// Integral floats that a double holds exactly become integers, so 5.0 and 5
// are one value and print alike; non-finite numbers have no JSON form.
void normalizeNumber(Json& j) {
    if (!j.is_number_float()) return;
    const double d = j.get<double>();
    if (!std::isfinite(d)) {
        j = nullptr;
    } else if (std::trunc(d) == d && std::fabs(d) <= kExactIntegerLimit) {
        j = static_cast<std::int64_t>(d);
    }
}

// Parse state: one set of seen keys per open object, indexed by depth, so a
// later duplicate key is dropped and the first one wins.
struct ParseState {
    std::vector<std::unordered_set<std::string>> seen;
    bool tooDeep = false;
};

// Collects only the error text; used once a parse has failed.
struct ErrorSax final : nlohmann::json_sax<Json> {
    std::string message;
    bool null() override { return true; }
    bool boolean(bool) override { return true; }
    bool number_integer(number_integer_t) override { return true; }
    bool number_unsigned(number_unsigned_t) override { return true; }
    bool number_float(number_float_t, const string_t&) override { return true; }
    bool string(string_t&) override { return true; }
    bool binary(binary_t&) override { return true; }
    bool start_object(std::size_t) override { return true; }
    bool key(string_t&) override { return true; }
    bool end_object() override { return true; }
    bool start_array(std::size_t) override { return true; }
    bool end_array() override { return true; }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& ex) override {
        message = ex.what();
        return false;
    }
};

}  // namespace

JsonValue::JsonValue(double v) : j_(v) { normalizeNumber(j_); }

JsonValue JsonValue::object() { return JsonValue(Json::object()); }
JsonValue JsonValue::array() { return JsonValue(Json::array()); }

std::optional<JsonValue> JsonValue::parse(std::string_view text, std::string* error) {
    ParseState state;
    auto callback = [&state](int depth, Json::parse_event_t event, Json& parsed) -> bool {
        using Event = Json::parse_event_t;
        const auto level = static_cast<std::size_t>(depth);
        switch (event) {
        case Event::object_start:
        case Event::array_start:
            if (depth >= kMaxDepth) {
                state.tooDeep = true;
                return false;
            }
            if (event == Event::object_start) {
                if (state.seen.size() <= level) state.seen.resize(level + 1);
                state.seen[level].clear();
            }
            return true;
        case Event::key:
            // Keys of an object opened at depth d arrive with depth d + 1.
            if (level == 0 || level > state.seen.size()) return false;
            return state.seen[level - 1].insert(parsed.get<std::string>()).second;
        case Event::value:
            normalizeNumber(parsed);
            return true;
        default:
            return true;
        }
    };

    Json j = Json::parse(text.begin(), text.end(), callback, /*allow_exceptions=*/false);
    if (j.is_discarded() || state.tooDeep) {
        if (error) {
            if (state.tooDeep) {
                *error = "nesting deeper than " + std::to_string(kMaxDepth) + " levels";
            } else {
                ErrorSax sax;
                Json::sax_parse(text.begin(), text.end(), &sax);
                *error = sax.message.empty() ? "not valid JSON" : sax.message;
            }
        }
        return std::nullopt;
    }
    return JsonValue(std::move(j));
}

JsonValue::Type JsonValue::type() const {
    switch (j_.type()) {
    case Json::value_t::string: return Type::String;
    case Json::value_t::boolean: return Type::Bool;
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
    case Json::value_t::number_float: return Type::Number;
    case Json::value_t::object: return Type::Object;
    case Json::value_t::array: return Type::Array;
    default: return Type::Null;
    }
}

bool JsonValue::has(std::string_view key) const {
    return j_.is_object() && j_.find(key) != j_.end();
}

JsonValue JsonValue::get(std::string_view key) const {
    if (!j_.is_object()) return {};
    auto it = j_.find(key);
    if (it == j_.end()) return {};
    return JsonValue(*it);
}

std::vector<std::string> JsonValue::keys() const {
    std::vector<std::string> out;
    if (!j_.is_object()) return out;
    out.reserve(j_.size());
    for (auto it = j_.begin(); it != j_.end(); ++it) out.push_back(it.key());
    return out;
}

std::size_t JsonValue::size() const { return j_.is_array() ? j_.size() : 0; }

JsonValue JsonValue::at(std::size_t index) const {
    if (!j_.is_array() || index >= j_.size()) return {};
    return JsonValue(j_[index]);
}

std::optional<bool> JsonValue::boolean() const {
    if (!j_.is_boolean()) return std::nullopt;
    return j_.get<bool>();
}

std::optional<double> JsonValue::number() const {
    if (!j_.is_number()) return std::nullopt;
    return j_.get<double>();
}

std::optional<std::int64_t> JsonValue::integer() const {
    if (j_.is_number_unsigned()) {
        const auto u = j_.get<std::uint64_t>();
        if (u > static_cast<std::uint64_t>(INT64_MAX)) return std::nullopt;
        return static_cast<std::int64_t>(u);
    }
    if (j_.is_number_integer()) return j_.get<std::int64_t>();
    if (j_.is_number_float()) {
        const double d = j_.get<double>();
        if (!std::isfinite(d) || std::trunc(d) != d || d < -kInt64Limit || d >= kInt64Limit) return std::nullopt;
        return static_cast<std::int64_t>(d);
    }
    return std::nullopt;
}

std::optional<std::string> JsonValue::string() const {
    if (!j_.is_string()) return std::nullopt;
    return j_.get<std::string>();
}

JsonValue& JsonValue::set(std::string_view key, JsonValue value) {
    if (j_.is_null()) j_ = Json::object();
    if (!j_.is_object()) {
        engine::log::error("json", "set(\"" + std::string(key) + "\") on a value that is not an object");
        return *this;
    }
    auto it = j_.find(key);
    if (it != j_.end()) {
        *it = std::move(value.j_);
    } else {
        j_.emplace(std::string(key), std::move(value.j_));
    }
    return *this;
}

JsonValue& JsonValue::push(JsonValue value) {
    if (j_.is_null()) j_ = Json::array();
    if (!j_.is_array()) {
        engine::log::error("json", "push on a value that is not an array");
        return *this;
    }
    j_.push_back(std::move(value.j_));
    return *this;
}

std::string JsonValue::dump() const {
    return j_.dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::string JsonValue::text() const {
    if (j_.is_string()) return j_.get<std::string>();
    return dump();
}
