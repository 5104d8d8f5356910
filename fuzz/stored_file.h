/*
 * Writes raw bytes to disk, reads them back, and models with nlohmann::json which entries of such
 * a file should survive loading. The map from expectedValues is what checkHolds then compares with
 * a live engine::Settings, key by key.
 */
#pragma once
// A stored settings file written from fuzz input, and what a reader should
// find in it, worked out independently of engine::Settings.
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <map>
#include <string>
#include <string_view>
#include <variant>

#include <nlohmann/json.hpp>

#include "engine/settings.h"
#include "fuzz_support.h"

namespace fuzz {

using StoredValues = std::map<std::string, std::variant<int, std::string>>;

inline void writeFile(const std::filesystem::path& file, std::string_view bytes) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    check(out.good(), "cannot write the scratch file");
}

// A file that cannot be opened reads as an empty string, with no failure reported.
inline std::string readFile(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The keys a reader keeps: 32-bit integers and texts of a JSON object.
// Nothing when the text is not an object.
inline std::optional<StoredValues> expectedValues(std::string_view bytes) {
    // With exceptions off, malformed text comes back as a discarded value instead of throwing.
    auto doc = nlohmann::json::parse(bytes, nullptr, false);
    if (doc.is_discarded() || !doc.is_object()) return std::nullopt;
    StoredValues values;
    for (auto& [key, value] : doc.items()) {
        // Tested before the signed case, which is also true for unsigned numbers: read as int64,
        // 18446744073709551615 would become -1 and pass the range check.
        if (value.is_number_unsigned()) {
            if (value.get<std::uint64_t>() <= static_cast<std::uint64_t>(std::numeric_limits<int>::max()))
                values[key] = static_cast<int>(value.get<std::uint64_t>());
        } else if (value.is_number_integer()) {
            auto v = value.get<std::int64_t>();
            // -2147483648 is kept and -2147483649 left out; a float such as 1.0 matches no branch.
            if (v >= std::numeric_limits<int>::min() && v <= std::numeric_limits<int>::max())
                values[key] = static_cast<int>(v);
        } else if (value.is_string()) {
            values[key] = value.get<std::string>();
        }
    }
    return values;
}

// Checks one way only: keys that settings holds beyond values go unnoticed.
inline void checkHolds(const engine::Settings& settings, const StoredValues& values, std::string_view when) {
    for (const auto& [key, value] : values) {
        check(settings.hasKey(key), std::string(when) + ": a stored key is missing");
        // The fallback always differs from the expected number (1 for a stored 0, otherwise 0), so
        // a returned default cannot pass for the stored value.
        if (auto* i = std::get_if<int>(&value))
            check(settings.getInt(key, *i == 0 ? 1 : 0) == *i, std::string(when) + ": a stored integer changed");
        else
            check(settings.getString(key, "\x01") == std::get<std::string>(value),
                  std::string(when) + ": a stored text changed");
    }
}

// Empties the scratch folder between inputs.
inline const std::filesystem::path& freshFolder() {
    const auto& folder = scratchFolder();
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) std::filesystem::remove_all(entry, ec);
    return folder;
}

}  // namespace fuzz
