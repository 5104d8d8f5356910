/*
 * Pins down how the typed field readers turn a JSON value into a string, integer, real, boolean or
 * array, mostly through tables of JSON text and expected result. Each row goes through
 * objectWith(), which makes the text the value of "v" in a small object. The rule behind the
 * tables is that a default stands in for an absent key or a parent that is no object, while a
 * present value that cannot be converted reads as zero, false or an empty array. The string reader
 * departs from this for null, which gives the default.
 */
#include "net/field.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

#include "engine/log.h"

namespace {

// One object holding a field "v" with the given JSON text as its value.
JsonValue objectWith(const std::string& json) {
    // The text is pasted in as it stands, so it must be complete JSON, quotes included. A parse
    // failure is reported, and the empty object returned then makes a reader see an absent field.
    auto v = JsonValue::parse("{\"v\":" + json + "}");
    EXPECT_TRUE(v.has_value()) << json;
    return v.value_or(JsonValue::object());
}

// A string gives its characters with escapes resolved. Other kinds except null give their printed
// JSON, so 5.0 reads as "5" and an object as its compact text.
TEST(Field, StringReader) {
    struct Case { const char* json; const char* expected; };
    const Case cases[] = {
        {R"("abc")", "abc"},
        {R"("\"quoted\"")", "\"quoted\""},  // characters exactly, quotes at the ends kept
        {R"("a\"b")", "a\"b"},
        {R"("\u0930\u093e\u091c")", "\xe0\xa4\xb0\xe0\xa4\xbe\xe0\xa4\x9c"},
        {R"("")", ""},
        {"12345678", "12345678"},
        {"5.0", "5"},
        {"5.5", "5.5"},
        {"-3", "-3"},
        {"true", "true"},
        {"false", "false"},
        {"null", "dflt"},  // a null is no name: no player is called "null"
        {R"({"a":1,"b":"x"})", R"({"a":1,"b":"x"})"},
        {R"([1,"2"])", R"([1,"2"])"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(field::string(objectWith(c.json), "v", "dflt"), c.expected) << c.json;
    EXPECT_EQ(field::string(objectWith("1"), "other", "dflt"), "dflt");
    // Array elements have no default: a null one reads as empty text.
    const JsonValue names = objectWith(R"(["raj",null,7])")["v"];
    EXPECT_EQ(field::textOf(names[0]), "raj");
    EXPECT_EQ(field::textOf(names[1]), "");
    EXPECT_EQ(field::textOf(names[2]), "7");
}

// The default 99 is in no expected column, so a 0 shows that the value was found and refused, not
// taken as absent. Range is judged per width: 3000000000 is above 2147483647, so it is 0 as 32
// bits and itself as 64 bits. Strings are held to stricter rules than numbers: blanks around them
// and a sign pass, but "5.0" and "1e3" give 0 where the bare numbers give 5 and 1000.
TEST(Field, IntegerReaders) {
    struct Case { const char* json; std::int32_t asInt; std::int64_t asLong; };
    const Case cases[] = {
        {"5", 5, 5},
        {"5.0", 5, 5},
        {"-7", -7, -7},
        {"5.5", 0, 0},
        {"2147483647", 2147483647, 2147483647},
        {"-2147483648", std::numeric_limits<std::int32_t>::min(), -2147483648LL},
        {"3000000000", 0, 3000000000LL},
        {"12345678", 12345678, 12345678},
        {"9223372036854775807", 0, std::numeric_limits<std::int64_t>::max()},
        {"9223372036854775808", 0, 0},
        {"1e3", 1000, 1000},  // a number: its value counts, not its spelling
        {"1e30", 0, 0},
        {R"("5")", 5, 5},
        {R"(" 5 ")", 5, 5},
        {R"("\t+5\n")", 5, 5},
        {R"("-12")", -12, -12},
        {R"("1")", 1, 1},
        {R"("5.0")", 0, 0},
        {R"("1e3")", 0, 0},
        {R"("1,000")", 0, 0},
        {R"("5 5")", 0, 0},
        {R"("+")", 0, 0},
        {R"("")", 0, 0},
        {R"("3000000000")", 0, 3000000000LL},
        {R"("-9223372036854775808")", 0, std::numeric_limits<std::int64_t>::min()},
        {R"("99999999999999999999")", 0, 0},
        {R"("abc")", 0, 0},
        {"true", 0, 0},
        {"false", 0, 0},
        {"null", 0, 0},
        {R"({"a":1})", 0, 0},
        {"[1]", 0, 0},
    };
    for (const auto& c : cases) {
        const JsonValue obj = objectWith(c.json);
        EXPECT_EQ(field::integer(obj, "v", 99), c.asInt) << c.json;
        EXPECT_EQ(field::integer64(obj, "v", 99), c.asLong) << c.json;
    }
    // Only "v" exists in this object, so "level" is absent and the default comes back.
    const JsonValue obj = objectWith("1");
    EXPECT_EQ(field::integer(obj, "level", 7), 7);
    EXPECT_EQ(field::integer64(obj, "level", -1), -1);
}

// Strings may hold more here than for the integer readers: an exponent, a point with digits on one
// side only, and commas between digits before the point. "1,234,567" is 1234567, yet ",5" and
// "1.5,0" are 0, as are words for infinity, hex text and the overflowing "1e999".
TEST(Field, RealReaders) {
    struct Case { const char* json; double expected; };
    const Case cases[] = {
        {"12345678", 12345678.0},
        {"9007199254740992", 9007199254740992.0},
        {"0.1", 0.1},
        {"-2.5e3", -2500.0},
        {R"("12345678")", 12345678.0},
        {R"(" -1.5 ")", -1.5},
        {R"("1,000.25")", 1000.25},
        {R"("1,234,567")", 1234567.0},
        {R"("+.5")", 0.5},
        {R"("5.")", 5.0},
        {R"("2E-3")", 0.002},
        {R"("1e")", 0.0},
        {R"(",5")", 0.0},
        {R"("1.2.3")", 0.0},
        {R"("1.5,0")", 0.0},
        {R"("inf")", 0.0},
        {R"("NaN")", 0.0},
        {R"("1e999")", 0.0},
        {R"("0x10")", 0.0},
        {R"("")", 0.0},
        {R"("x")", 0.0},
        {"true", 0.0},
        {"null", 0.0},
        {R"({"a":1})", 0.0},
        {"[2]", 0.0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(field::number(objectWith(c.json), "v", 99.0), c.expected) << c.json;
        // Compared with the double rounded to float, so 0.1 is expected as the float nearest to
        // it.
        EXPECT_EQ(field::floatNumber(objectWith(c.json), "v", 99.0f), static_cast<float>(c.expected))
            << c.json;
    }
    // A finite double that no float can hold becomes 0, neither infinity nor the default 1.
    EXPECT_EQ(field::floatNumber(objectWith("1e300"), "v", 1.0f), 0.0f);  // beyond float range
    EXPECT_EQ(field::number(objectWith("1e300"), "v", 1.0), 1e300);
    EXPECT_EQ(field::number(objectWith("1"), "chips", 3.5), 3.5);
    EXPECT_EQ(field::floatNumber(objectWith("1"), "t", 2.5f), 2.5f);
}

// Only true itself and the word "true", in any case and with blanks around it, count as true. The
// number 1 and the strings "1" and "yes" are false.
TEST(Field, BoolReader) {
    struct Case { const char* json; bool expected; };
    const Case cases[] = {
        {"true", true},       {"false", false},      {R"("True")", true},  {R"(" TRUE ")", true},
        {R"("false")", false}, {R"("yes")", false},   {R"("1")", false},    {"1", false},
        {"0", false},         {"null", false},       {R"({"a":true})", false}, {"[true]", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(field::boolean(objectWith(c.json), "v", false), c.expected) << c.json;
        // A present value never falls back to the default.
        EXPECT_EQ(field::boolean(objectWith(c.json), "v", true), c.expected) << c.json;
    }
    EXPECT_TRUE(field::boolean(objectWith("1"), "auto", true));
}

TEST(Field, ArrayReader) {
    const JsonValue obj = objectWith(R"([{"a":1},2])");
    const JsonValue arr = field::array(obj, "v");
    ASSERT_TRUE(arr.isArray());
    EXPECT_EQ(arr.dump(), R"([{"a":1},2])");

    const JsonValue absent = field::array(obj, "none");
    EXPECT_TRUE(absent.isArray());
    EXPECT_EQ(absent.size(), 0u);

    // Installed after the absent case, so the four lines counted below belong to the four values
    // of the wrong kind. Null is one of them: it counts as wrong, not as absent.
    engine::log::Capture capture;
    for (const char* json : {R"({"a":1})", R"("[1]")", "null", "3"}) {
        const JsonValue wrong = field::array(objectWith(json), "v");
        EXPECT_TRUE(wrong.isArray()) << json;
        EXPECT_EQ(wrong.size(), 0u) << json;
    }
    EXPECT_EQ(capture.lines().size(), 4u);
}

// Null, a text, an array and a number have no keys, so the readers act as if the field were absent
// and do not fail.
TEST(Field, ReadersOnAMissingOrNonObjectGiveDefaults) {
    for (const JsonValue& notObject : {JsonValue(), JsonValue("text"), JsonValue::array(), JsonValue(3)}) {
        EXPECT_EQ(field::string(notObject, "k", "d"), "d");
        EXPECT_EQ(field::integer(notObject, "k", 4), 4);
        EXPECT_EQ(field::number(notObject, "k", 1.5), 1.5);
        EXPECT_TRUE(field::boolean(notObject, "k", true));
        EXPECT_EQ(field::array(notObject, "k").size(), 0u);
    }
}

}  // namespace
