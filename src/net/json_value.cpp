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

// Builds the tree from parser events. Keys are appended straight to the
// ordered map's vector (its own insert searches linearly, which made large
// objects quadratic); a hash set per open object drops later duplicates, so
// the first of duplicate keys wins. Errors are recorded, never thrown.
class TreeBuilder final : public nlohmann::json_sax<Json> {
public:
    Json root;
    std::string error;

    bool null() override { return add(nullptr); }
    bool boolean(bool v) override { return add(v); }
    bool number_integer(number_integer_t v) override { return add(v); }
    bool number_unsigned(number_unsigned_t v) override { return add(v); }
    bool number_float(number_float_t v, const string_t&) override {
        Json j(v);
        normalizeNumber(j);
        return add(std::move(j));
    }
    bool string(string_t& v) override { return add(std::move(v)); }
    bool binary(binary_t&) override { return add(nullptr); }

    bool start_object(std::size_t) override { return open(Json::object()); }
    bool start_array(std::size_t) override { return open(Json::array()); }
    bool end_object() override { return close(); }
    bool end_array() override { return close(); }

    bool key(string_t& k) override {
        if (skipping_) return true;
        if (!seen_.back().insert(k).second) {
            skipping_ = true;  // drop the value that follows
            return true;
        }
        pendingKey_ = std::move(k);
        return true;
    }

    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& ex) override {
        error = ex.what();
        return false;
    }

private:
    // Places a value at the current position and returns where it went.
    Json* place(Json&& v) {
        if (stack_.empty()) {
            root = std::move(v);
            return &root;
        }
        Json& parent = *stack_.back();
        if (parent.is_array()) {
            auto& arr = parent.get_ref<Json::array_t&>();
            arr.push_back(std::move(v));
            return &arr.back();
        }
        std::vector<std::pair<const std::string, Json>>& members = parent.get_ref<Json::object_t&>();
        members.emplace_back(std::move(pendingKey_), std::move(v));
        pendingKey_.clear();
        return &members.back().second;
    }

    bool add(Json&& v) {
        if (skipping_) {
            if (skipNesting_ == 0) skipping_ = false;
            return true;
        }
        place(std::move(v));
        return true;
    }

    bool open(Json&& container) {
        if (skipping_) {
            ++skipNesting_;
            return true;
        }
        if (stack_.size() >= static_cast<std::size_t>(JsonValue::kMaxDepth)) {
            error = "nesting deeper than " + std::to_string(JsonValue::kMaxDepth) + " levels";
            return false;
        }
        const bool isObject = container.is_object();
        // Pointers stay valid: a parent gets no new members while a child is open.
        stack_.push_back(place(std::move(container)));
        if (isObject) seen_.emplace_back();
        return true;
    }

    bool close() {
        if (skipping_) {
            if (--skipNesting_ == 0) skipping_ = false;
            return true;
        }
        if (stack_.back()->is_object()) seen_.pop_back();
        stack_.pop_back();
        return true;
    }

    std::vector<Json*> stack_;
    std::vector<std::unordered_set<std::string>> seen_;
    std::string pendingKey_;
    bool skipping_ = false;
    int skipNesting_ = 0;
};

}  // namespace

JsonValue::JsonValue(double v) : j_(v) { normalizeNumber(j_); }

JsonValue JsonValue::object() { return JsonValue(Json::object()); }
JsonValue JsonValue::array() { return JsonValue(Json::array()); }

std::optional<JsonValue> JsonValue::parse(std::string_view text, std::string* error) {
    TreeBuilder builder;
    const bool ok = Json::sax_parse(text.begin(), text.end(), &builder);
    if (!ok) {
        if (error) *error = builder.error.empty() ? "not valid JSON" : builder.error;
        return std::nullopt;
    }
    return JsonValue(std::move(builder.root));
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

bool JsonValue::remove(std::string_view key) {
    if (!j_.is_object()) return false;
    auto it = j_.find(key);
    if (it == j_.end()) return false;
    j_.erase(it);
    return true;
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
