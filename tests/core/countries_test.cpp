/*
 * Checks how a JSON country list becomes name and code entries, first on literal text and then on
 * a file. parseCountryList handles text and loadCountryList a path, and both give an empty list
 * plus one logged error when they get nothing usable. Each test holds its own log capture, so the
 * line counts cover that test's calls alone. The last test reads the real asset list and ties each
 * code to a flag file.
 */
#include "core/countries.h"

#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <set>
#include <string>

#include "engine/log.h"

namespace {

// A missing name becomes "India" and a missing code "in", each filled in independently, and none
// of these gaps is logged. Even the bare 7 keeps its place as a full default entry, so six
// elements give six entries. In the fifth, the first "name" key wins over the later "dup".
TEST(Countries, ParsesEntriesInFileOrder) {
    engine::log::Capture capture;
    const auto list = parseCountryList(
        R"([{"name":"Zambia","code":"zm"},{"code":"fr"},{"name":"Åland Islands"},{},{"name":"C\u00f4te d'Ivoire","code":"ci","name":"dup"},7])");
    ASSERT_EQ(list.size(), 6u);
    const std::pair<const char*, const char*> expected[] = {
        {"Zambia", "zm"}, {"India", "fr"}, {"Åland Islands", "in"}, {"India", "in"}, {"Côte d'Ivoire", "ci"},
        {"India", "in"}};
    for (std::size_t i = 0; i < list.size(); ++i) {
        EXPECT_EQ(list[i].name, expected[i].first) << i;
        EXPECT_EQ(list[i].code, expected[i].second) << i;
    }
    EXPECT_TRUE(capture.lines().empty());
}

TEST(Countries, NotAnArrayGivesEmptyListAndOneError) {
    // The inputs cover valid JSON of the wrong kind (object, string, null), a cut-off array, empty
    // text and plain words. An empty array is still an array, so it is checked apart from these,
    // after the loop.
    for (const char* text : {R"({"name":"India","code":"in"})", "\"in\"", "null", "[{", "", "garbage"}) {
        engine::log::Capture capture;
        EXPECT_TRUE(parseCountryList(text).empty()) << text;
        ASSERT_EQ(capture.lines().size(), 1u) << text;
        EXPECT_EQ(capture.lines()[0].level, engine::log::Level::Error) << text;
    }
    EXPECT_TRUE(parseCountryList("[]").empty());
}

TEST(Countries, MissingFileIsLogged) {
    engine::log::Capture capture;
    EXPECT_TRUE(loadCountryList("/nonexistent/countries.json").empty());
    EXPECT_EQ(capture.lines().size(), 1u);
}

// The shipped list: every entry has a name and a unique two-letter lower-case
// code, India is present, and each code has its flag picture.
TEST(Countries, ShippedListIsComplete) {
    const std::filesystem::path assets = MARIGOLD_SOURCE_ASSETS;
    engine::log::Capture capture;
    const auto list = loadCountryList(assets / "countries.json");
    EXPECT_TRUE(capture.lines().empty());
    ASSERT_GT(list.size(), 200u);
    std::set<std::string> codes;
    for (const auto& c : list) {
        EXPECT_FALSE(c.name.empty());
        ASSERT_EQ(c.code.size(), 2u) << c.name;
        // The casts matter because islower is undefined for negative values, which a plain char
        // can hold for non-ASCII bytes.
        EXPECT_TRUE(std::islower(static_cast<unsigned char>(c.code[0])) &&
                    std::islower(static_cast<unsigned char>(c.code[1])))
            << c.code;
        // insert reports false in second when the code is already in the set, which is how a
        // duplicate shows up.
        EXPECT_TRUE(codes.insert(c.code).second) << c.code;
        EXPECT_TRUE(std::filesystem::exists(assets / "art" / "flags" / (c.code + ".svg"))) << c.code;
    }
    EXPECT_TRUE(codes.count("in"));
}

}  // namespace
