#pragma once
// The country list that comes with the app: a JSON array of {"name", "code"}.
#include <filesystem>
#include <string_view>
#include <vector>

#include "core/records.h"

// One entry per array element, in file order. Text that is not a JSON array
// gives an empty list and one error line.
std::vector<CountryDETAIL> parseCountryList(std::string_view text);

// Reads and parses the file; an unreadable file is logged and gives an empty list.
std::vector<CountryDETAIL> loadCountryList(const std::filesystem::path& file);
