/*
 * Reads the country list into records: loadCountryList takes in the whole file and
 * parseCountryList builds one CountryDETAIL from each array element. Failures are logged and come
 * back as an empty list, which a caller cannot tell from an empty array.
 */
#include "core/countries.h"

#include <fstream>
#include <sstream>
#include <string>

#include "engine/log.h"

std::vector<CountryDETAIL> parseCountryList(std::string_view text) {
    std::string error;
    const auto parsed = JsonValue::parse(text, &error);
    if (!parsed) {
        engine::log::error("countries", "country list is not valid JSON: " + error);
        return {};
    }
    if (!parsed->isArray()) {
        engine::log::error("countries", "country list is not a JSON array");
        return {};
    }
    std::vector<CountryDETAIL> list;
    list.reserve(parsed->size());
    for (std::size_t i = 0; i < parsed->size(); ++i) list.emplace_back(parsed->at(i));
    return list;
}

std::vector<CountryDETAIL> loadCountryList(const std::filesystem::path& file) {
    // Binary mode hands the parser the file's bytes unchanged.
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        engine::log::error("countries", "cannot read country list " + file.string());
        return {};
    }
    std::ostringstream text;
    text << in.rdbuf();
    return parseCountryList(text.str());
}
