/*
 * Exercises the JSON value type on its own: parsing, lookups, building a message with set() and
 * push(), comparing and printing. Most tests parse a literal through parseOk() and compare dump()
 * with the expected text, which checks key order, number form and escaping at once. The rules held
 * in place are that objects keep the order in which keys came, the first of duplicate keys wins,
 * bad input gives no value but a reason, and a failed lookup gives null.
 */
#include "net/json_value.h"

#include <gtest/gtest.h>

#include <string>

#include "engine/log.h"

namespace {

// A failed parse is reported with its reason but does not end the test: the caller goes on with a
// null value.
JsonValue parseOk(std::string_view text) {
    std::string error;
    auto v = JsonValue::parse(text, &error);
    EXPECT_TRUE(v.has_value()) << text << ": " << error;
    return v.value_or(JsonValue());
}

TEST(JsonValue, KeepsReceivedKeyOrder) {
    const JsonValue v = parseOk(R"({"zeta":1,"alpha":2,"mid":3})");
    EXPECT_EQ(v.keys(), (std::vector<std::string>{"zeta", "alpha", "mid"}));
    EXPECT_EQ(v.dump(), R"({"zeta":1,"alpha":2,"mid":3})");
}

TEST(JsonValue, FirstOfDuplicateKeysWinsAtEveryLevel) {
    struct Case { const char* text; const char* expected; };
    const Case cases[] = {
        {R"({"a":1,"a":2})", R"({"a":1})"},
        {R"({"a":1,"b":2,"a":3,"c":4})", R"({"a":1,"b":2,"c":4})"},
        // The dropped duplicate holds an object of its own: later keys of
        // the outer object must still be checked against the outer set.
        {R"({"a":{"x":1},"a":{"y":2,"y":3},"b":1,"b":2})", R"({"a":{"x":1},"b":1})"},
        {R"({"o":{"k":1,"k":2},"p":{"k":3}})", R"({"o":{"k":1},"p":{"k":3}})"},
        // Sibling objects in an array each get their own set of keys.
        {R"([{"k":1,"k":2},{"k":3,"k":4}])", R"([{"k":1},{"k":3}])"},
        {R"({"a":[{"a":1,"a":2}],"a":0,"b":[1,2]})", R"({"a":[{"a":1}],"b":[1,2]})"},
    };
    // In the last row the inner "a" is no duplicate of the outer one, as it belongs to another
    // object. It stays with its first value 1, while the second outer "a" is dropped.
    for (const auto& c : cases) EXPECT_EQ(parseOk(c.text).dump(), c.expected) << c.text;
}

TEST(JsonValue, ParseFailuresReturnNothingWithAReason) {
    // Besides cut-off text the list holds half of a surrogate pair, a byte that is not UTF-8 and a
    // number beyond the range of a double. These must fail too, not be replaced or turned into
    // infinity.
    const char* bad[] = {"", "{", "{\"a\":}", "[1,2", "{\"a\":1}x", "tru", "{'a':1}", "\"\\ud800\"", "\"\xff\"",
                         "[1,]", "nul", "1e400"};
    for (const char* text : bad) {
        std::string error;
        EXPECT_FALSE(JsonValue::parse(text, &error).has_value()) << text;
        EXPECT_FALSE(error.empty()) << text;
    }
    EXPECT_FALSE(JsonValue::parse("{").has_value());  // no error sink needed
}

TEST(JsonValue, RefusesNestingBeyondTheLimit) {
    // The brackets are balanced, so depth is the only reason to refuse the text, and the message
    // has to say so.
    const std::string deep(100000, '[');
    std::string error;
    EXPECT_FALSE(JsonValue::parse(deep + std::string(100000, ']'), &error).has_value());
    EXPECT_NE(error.find("nesting"), std::string::npos) << error;

    std::string ok;
    // Builds kMaxDepth objects, one inside the other, around a 1: the limit itself is still
    // accepted, and the number at the centre does not count as a level.
    for (int i = 0; i < JsonValue::kMaxDepth; ++i) ok += "{\"a\":";
    ok += "1" + std::string(JsonValue::kMaxDepth, '}');
    EXPECT_TRUE(JsonValue::parse(ok).has_value());
}

TEST(JsonValue, StringsHaveEscapesResolved) {
    struct Case { const char* json; std::string chars; };
    const Case cases[] = {
        {R"("\u0930\u093e\u091c")", "\xe0\xa4\xb0\xe0\xa4\xbe\xe0\xa4\x9c"},  // राज
        {R"("a\"b")", "a\"b"},
        {R"("\"quoted\"")", "\"quoted\""},
        {R"("tab\there\nline\\")", "tab\there\nline\\"},
        {R"("\ud83d\ude00")", "\xf0\x9f\x98\x80"},
        {R"("")", ""},
    };
    for (const auto& c : cases) {
        const JsonValue v = parseOk(c.json);
        ASSERT_TRUE(v.isString()) << c.json;
        EXPECT_EQ(v.string().value(), c.chars) << c.json;
        EXPECT_EQ(v.text(), c.chars) << c.json;
        // Printing escapes again and reads back the same characters.
        EXPECT_EQ(parseOk(v.dump()), v) << c.json;
    }
}

TEST(JsonValue, NumbersKeepTheirExactValue) {
    const JsonValue v = parseOk(
        R"({"chips":12345678,"big":9007199254740993,"neg":-42,"five":5.0,"half":5.5,"tiny":1e-7,"u":18446744073709551615})");
    EXPECT_EQ(v["chips"].integer(), 12345678);
    // This is 2^53 + 1, which would turn into 9007199254740992 if it passed through a double.
    EXPECT_EQ(v["big"].integer(), 9007199254740993);  // beyond a double's exact range
    EXPECT_EQ(v["neg"].integer(), -42);
    // integer() goes by value: 5.0 is whole and gives 5, while 5.5 gives nothing and is not cut
    // down.
    EXPECT_EQ(v["five"].integer(), 5);
    EXPECT_FALSE(v["half"].integer().has_value());
    EXPECT_EQ(v["half"].number(), 5.5);
    EXPECT_EQ(v["tiny"].number(), 1e-7);
    // 2^64 - 1 is above the signed 64-bit maximum, so integer() has nothing to give, yet the value
    // is still a number and prints with all its digits.
    EXPECT_FALSE(v["u"].integer().has_value());
    EXPECT_TRUE(v["u"].isNumber());
    EXPECT_EQ(v.dump(),
              R"({"chips":12345678,"big":9007199254740993,"neg":-42,"five":5,"half":5.5,"tiny":1e-07,"u":18446744073709551615})");
}

TEST(JsonValue, RequestsPrintNumbersExactly) {
    JsonValue data = JsonValue::object();
    data.set("coins", 10000000)
        .set("balance", 10000000.0)
        .set("big", std::int64_t{123456789012345})
        .set("stake", 0.5)
        .set("nan", std::nan(""))
        .set("name", "ra\"j")
        .set("ok", true)
        .set("none", nullptr);
    // A whole double prints like an integer, without point or exponent, so both forms of 10000000
    // look alike. NaN has no JSON form and prints as null.
    EXPECT_EQ(data.dump(),
              R"({"coins":10000000,"balance":10000000,"big":123456789012345,"stake":0.5,"nan":null,"name":"ra\"j","ok":true,"none":null})");
}

TEST(JsonValue, BuildingRequests) {
    JsonValue req;  // null becomes an object on the first set
    req.set("en", "userLogin").set("data", JsonValue::object());
    req.set("en", "RJT");  // replaces in place, order kept
    JsonValue pins;
    // The first push turns a null into an array, as the first set() turns one into an object.
    pins.push(1).push(-1).push(56);
    req.set("pins", pins);
    EXPECT_EQ(req.dump(), R"({"en":"RJT","data":{},"pins":[1,-1,56]})");

    engine::log::Capture capture;
    // Neither call can apply to a text: the value stays as it was, and the two refusals make the
    // two log lines.
    JsonValue text("x");
    text.set("k", 1).push(2);
    EXPECT_EQ(text.dump(), R"("x")");
    EXPECT_EQ(capture.lines().size(), 2u);
}

TEST(JsonValue, InvalidUtf8IsReplacedWhenPrinting) {
    JsonValue v = JsonValue::object();
    // The literal is split so that the b is not read as one more hex digit of \xff. The parser
    // refuses such a byte, but set() takes it, so printing has to put U+FFFD (ef bf bd) in its
    // place.
    v.set("name", std::string("a\xff" "b"));
    EXPECT_EQ(v.dump(), "{\"name\":\"a\xef\xbf\xbd" "b\"}");
}

// A missing key, an index past the end and a lookup on the wrong kind all give null, so a chain
// such as v["s"]["k"] needs no check at each step.
TEST(JsonValue, LookupsOnTheWrongKindGiveNull) {
    const JsonValue v = parseOk(R"({"arr":[1,"two",null],"obj":{"k":true},"s":"text"})");
    EXPECT_TRUE(v.has("arr"));
    EXPECT_FALSE(v.has("missing"));
    EXPECT_TRUE(v["missing"].isNull());
    EXPECT_TRUE(v["s"]["k"].isNull());
    EXPECT_FALSE(v["s"].has("k"));
    EXPECT_FALSE(v["arr"].has("0"));
    EXPECT_EQ(v["arr"].size(), 3u);
    EXPECT_EQ(v["arr"][1].string(), "two");
    EXPECT_TRUE(v["arr"][3].isNull());
    EXPECT_EQ(v["obj"].size(), 0u);  // size counts array elements only
    EXPECT_TRUE(v["obj"][0].isNull());
    EXPECT_EQ(v["obj"]["k"].boolean(), true);
    EXPECT_EQ(v["arr"].type(), JsonValue::Type::Array);
    EXPECT_EQ(v["obj"].type(), JsonValue::Type::Object);
    EXPECT_EQ(v["arr"][2].type(), JsonValue::Type::Null);
    EXPECT_EQ(v["arr"][0].type(), JsonValue::Type::Number);
}

// A string gives its bare characters, without the quotes that dump() adds. Null reads as "null"
// here, unlike field::textOf(), which gives empty text.
TEST(JsonValue, TextForms) {
    struct Case { const char* json; const char* text; };
    const Case cases[] = {
        {R"("plain")", "plain"}, {"null", "null"},           {"true", "true"},
        {"false", "false"},      {"12345678", "12345678"},   {"5.0", "5"},
        {"-0.25", "-0.25"},      {R"({"a":[1, "b"]})", R"({"a":[1,"b"]})"},
    };
    for (const auto& c : cases) EXPECT_EQ(parseOk(c.json).text(), c.text) << c.json;
}

}  // namespace

namespace {

TEST(JsonValue, LargeObjectsKeepTheFirstOfDuplicateKeysInLinearTime) {
    // Past a few keys the duplicate check switches from a scan to an index; both must agree.
    std::string text = "{";
    // The second round repeats each key with 10000 added to its value, so k5 would read 10005 if a
    // later duplicate won.
    for (int round = 0; round < 2; ++round)
        for (int i = 0; i < 3000; ++i) text += "\"k" + std::to_string(i) + "\":" + std::to_string(i + round * 10000) + ",";
    text += R"("inner":{"a":1,"a":2},"k5":"late"})";
    const JsonValue v = parseOk(text);
    const auto& members = v.members();
    // 3000 different k keys plus "inner"; the late "k5" at the end is one more duplicate and adds
    // nothing.
    ASSERT_EQ(members.size(), 3001u);
    for (int i = 0; i < 3000; ++i) ASSERT_EQ(v["k" + std::to_string(i)].integer(), i);
    EXPECT_EQ(v["inner"].dump(), R"({"a":1})");
    // Sibling objects at the same depth do not share what they have seen.
    std::string siblings = "[";
    // The three objects use the same keys "0" to "39", each with the object's own index as value.
    // If what was seen were shared, the second and third would lose their members.
    for (int i = 0; i < 3; ++i) {
        siblings += i ? ",{" : "{";
        for (int k = 0; k < 40; ++k) siblings += (k ? ",\"" : "\"") + std::to_string(k) + "\":" + std::to_string(i);
        siblings += "}";
    }
    siblings += "]";
    const JsonValue s = parseOk(siblings);
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(s[i].members().size(), 40u);
        EXPECT_EQ(s[i]["39"].integer(), static_cast<std::int64_t>(i));
    }
}

// Compares addresses, not contents: a lookup has to return a reference to the stored value, so
// that walking a deep message copies nothing.
TEST(JsonValue, LookupsAreReferencesIntoTheTree) {
    const JsonValue v = parseOk(R"({"data":{"list":[{"name":"raj"}]}})");
    const JsonValue& data = v["data"];
    EXPECT_EQ(&data, &v.members()[0].second);
    EXPECT_EQ(&data["list"][0]["name"], &data["list"].elements()[0].members()[0].second);
    // A missing key refers to the shared null and not to a temporary, so the reference stays
    // valid.
    EXPECT_EQ(&v["missing"], &JsonValue::null());
    // Code that wants a copy still gets one.
    JsonValue copy = v["data"];
    copy.set("extra", 1);
    EXPECT_FALSE(v["data"].has("extra"));
}

TEST(JsonValue, NumbersCompareByValueAndPrintAsReceived) {
    EXPECT_EQ(parseOk("5"), parseOk("5.0"));
    EXPECT_EQ(parseOk("18446744073709551615"), JsonValue(std::uint64_t{18446744073709551615u}));
    // Read as signed 64 bits, 2^64 - 1 would be -1, so the comparison must take the sign into
    // account.
    EXPECT_FALSE(parseOk("18446744073709551615") == parseOk("-1"));
    EXPECT_FALSE(parseOk("[1,2]") == parseOk("[2,1]"));
    EXPECT_FALSE(parseOk(R"({"a":1,"b":2})") == parseOk(R"({"b":2,"a":1})"));  // order is part of the value
    // Printing has to settle after one pass: the printed text, parsed and printed again, must not
    // change.
    for (const char* text : {"-9223372036854775808", "9223372036854775807", "0.1", "-0.25", "1e+300", "123456789.5"})
        EXPECT_EQ(parseOk(text).dump(), parseOk(parseOk(text).dump()).dump()) << text;
    EXPECT_EQ(parseOk("-9223372036854775808").integer(), INT64_MIN);
    EXPECT_EQ(parseOk("1e-400").number(), 0.0);  // underflow is zero, as JSON readers take it
    // Too large for a 64-bit integer but within the range of a double, so it is accepted as one,
    // whereas 1e400 fails to parse.
    EXPECT_EQ(parseOk("99999999999999999999").number(), 1e20);
}

TEST(JsonValue, ControlCharactersAreEscapedWhenPrinting) {
    JsonValue v(std::string("a\x01\x1f\b\"\\/z"));
    EXPECT_EQ(v.dump(), R"("a\u0001\u001f\b\"\\/z")");
    EXPECT_EQ(parseOk(v.dump()), v);
    // Among these are a raw control character, a high surrogate followed by an ordinary letter, a
    // leading zero, numbers that stop after the sign, the point or the e, and an overlong UTF-8
    // sequence.
    for (const char* bad : {"\"a\x01\"", "\"\\x\"", "\"\\u12\"", "\"\\udc00\"", "\"\\ud800\\u0041\"", "01", "-", "1.", "1e",
                            "[1 2]", "{\"a\" 1}", "{1:2}", "\"\xe0\x80\xaf\""}) {
        std::string error;
        EXPECT_FALSE(JsonValue::parse(bad, &error)) << bad;
        EXPECT_FALSE(error.empty()) << bad;
    }
}

}  // namespace
