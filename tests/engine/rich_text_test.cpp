#include <gtest/gtest.h>

#include <string>

#include "engine/rich_text.h"

using namespace engine;
using namespace engine::rich;

namespace {

// A compact picture of a token list: T(text) C(#rrggbb) /C S(..) /S SP(n) BR B /B
std::string describe(const std::vector<Token>& tokens) {
    std::string out;
    for (const auto& t : tokens) {
        if (!out.empty()) out += ' ';
        switch (t.kind) {
        case TokenKind::Text: out += "T(" + t.text + ")"; break;
        case TokenKind::LineBreak: out += "BR"; break;
        case TokenKind::Sprite: out += "SP(" + std::to_string(t.sprite) + ")"; break;
        case TokenKind::ColorOpen: out += "C(" + t.color.hex() + ")"; break;
        case TokenKind::ColorClose: out += "/C"; break;
        case TokenKind::SizeOpen: {
            const char* mode = t.size.mode == SizeChange::Mode::Percent ? "%" : t.size.mode == SizeChange::Mode::Relative ? "rel" : "";
            out += "S(" + std::to_string(int(t.size.value)) + mode + ")";
            break;
        }
        case TokenKind::SizeClose: out += "/S"; break;
        case TokenKind::BoldOpen: out += "B"; break;
        case TokenKind::BoldClose: out += "/B"; break;
        }
    }
    return out;
}

// Every code point is half the font size wide.
class Mono : public FontMetrics {
public:
    float measure(std::string_view s, float size, bool) const override { return float(codepointCount(s)) * size * 0.5f; }
    float lineHeight(float size, bool) const override { return size * 1.2f; }
    float ascent(float size, bool) const override { return size * 0.9f; }
};

TextStyle style(float size = 10, HAlign h = HAlign::Left, VAlign v = VAlign::Top) {
    TextStyle s;
    s.fontSize = size;
    s.hAlign = h;
    s.vAlign = v;
    s.color = Color::white();
    return s;
}

std::string lineTexts(const TextLayout& l) {
    std::string out;
    float lastY = -1;
    for (const auto& item : l.items) {
        if (!out.empty()) out += item.y != lastY ? "|" : "+";
        out += item.sprite ? "[sprite]" : item.text;
        lastY = item.y;
    }
    return out;
}

}  // namespace

TEST(RichText, Tokenize) {
    struct Case { const char* in; const char* out; };
    const Case cases[] = {
        {"plain text", "T(plain text)"},
        {"<color=#ff0000>red</color>", "C(#ff0000) T(red) /C"},
        {"<color=yellow><size=50>Bob</size></color>\n<size=20>invited you", "C(#ffff00) S(50) T(Bob) /S /C BR S(20) T(invited you)"},
        {"<COLOR=Green>x</Color>", "C(#00ff00) T(x) /C"},
        {"<color=\"#112233\">q</color>", "C(#112233) T(q) /C"},
        {"<color=#ff000080>half</color>", "C(#ff000080) T(half) /C"},
        {"<color=#f00>short</color>", "C(#ff0000) T(short) /C"},
        {"a<br>b", "T(a) BR T(b)"},
        {"a\\nb", "T(a) BR T(b)"},
        {"a\r\nb", "T(a) BR T(b)"},
        {"100<sprite=1>", "T(100) SP(1)"},
        {"5 <size=10><sprite=2>", "T(5 ) S(10) SP(2)"},
        {"<sprite index=2>", "SP(2)"},
        {"<size=150%>x</size><size=+4>y</size><size=-2>z", "S(150%) T(x) /S S(4rel) T(y) /S S(-2rel) T(z)"},
        {"<b>bold</b>", "B T(bold) /B"},
        {"</color>stray", "/C T(stray)"},
        // Not tags: shown as they are.
        {"<foo>bar</foo>", "T(<foo>bar</foo>)"},
        {"<color=notacolour>x", "T(<color=notacolour>x)"},
        {"<color=#12345>x", "T(<color=#12345>x)"},
        {"<size=abc>x", "T(<size=abc>x)"},
        {"<size=>x", "T(<size=>x)"},
        {"<sprite=-1>", "T(<sprite=-1>)"},
        {"<sprite=1.5>", "T(<sprite=1.5>)"},
        {"<color=red", "T(<color=red)"},
        {"a < b > c", "T(a < b > c)"},
        {"<<b>x</b>", "T(<) B T(x) /B"},
        {"trailing <", "T(trailing <)"},
        {"<color=red\n>x", "T(<color=red) BR T(>x)"},
        // UTF-8: kept when valid, replaced when not; control characters dropped.
        {"h\xC3\xA9llo <b>w\xC3\xB6rld</b> \xF0\x9F\x8E\xB2", "T(h\xC3\xA9llo ) B T(w\xC3\xB6rld) /B T( \xF0\x9F\x8E\xB2)"},
        {"a\xFF" "b", "T(a\xEF\xBF\xBD" "b)"},
        {"ab\xE2\x82", "T(ab\xEF\xBF\xBD\xEF\xBF\xBD)"},
        {"\xC0\xAF", "T(\xEF\xBF\xBD\xEF\xBF\xBD)"},
        {"\xED\xA0\x80", "T(\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD)"},
        {"a\x01" "b\tc", "T(ab c)"},
        {"", ""},
        // Plain-text runs: nothing inside is a tag or an escape, a real line break still breaks.
        {"<color=yellow><noparse><b>Bo\\nb</b></noparse></color>", "C(#ffff00) T(<b>Bo\\nb</b>) /C"},
        {"<NoParse>a\nb</NOPARSE>c", "T(a) BR T(bc)"},
        {"<noparse><size=9>to the end", "T(<size=9>to the end)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(describe(tokenize(c.in)), c.out);
    }
}

TEST(RichText, EscapedTextShowsAsTyped) {
    const char* texts[] = {"<color=red>Eve</color>", "a\\nb <br> <sprite=1>", "x</noparse><b>y", "</NoParse></noparse>",
                           "<noparse>", "", "plain"};
    for (const char* t : texts) {
        SCOPED_TRACE(t);
        EXPECT_EQ(plainText(escape(t)), t);
        // Inside markup the run keeps the markup's style and stays one text.
        EXPECT_EQ(describe(tokenize("<color=yellow>" + escape(t) + "</color>")),
                  std::string("C(#ffff00) ") + (*t ? "T(" + std::string(t) + ") " : "") + "/C");
    }
}

TEST(RichText, ManyOpenBracketsStayText) {
    const std::string text(20000, '<');
    auto tokens = tokenize(text);
    ASSERT_EQ(tokens.size(), 1u);
    EXPECT_EQ(tokens[0].text, text);
    EXPECT_EQ(plainText("<color=red>1 000</color><sprite=1>\\nend"), "1 000\xEF\xBF\xBC\nend");
}

TEST(RichText, WrapsAtSpacesAndBreaksLongWords) {
    Mono m;
    struct Case { const char* text; float width; const char* lines; int count; };
    const Case cases[] = {
        {"aaa bbb ccc", 40, "aaa bbb|ccc", 2},           // 5 units a letter
        {"aaaa bbbb", 30, "aaaa|bbbb", 2},               // no space at the start of a wrapped line
        {"abcdefghij", 20, "abcd|efgh|ij", 3},           // a word wider than the line
        {"ab abcdefghij", 20, "ab|abcd|efgh|ij", 4},
        {"a\n\nb", 100, "a|b", 3},                       // the empty line still counts
        {"one two", 0, "one two", 1},                    // no width: no wrapping
        {"fits exactly", 60, "fits exactly", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        TextLayout l = layout(c.text, style(), {c.width, 0}, m);
        EXPECT_EQ(lineTexts(l), c.lines);
        EXPECT_EQ(l.lines, c.count);
        EXPECT_FLOAT_EQ(l.height, 12.0f * float(c.count));
        if (c.width > 0) {
            for (const auto& item : l.items) EXPECT_LE(item.x + item.w, c.width + 0.01f);
        }
    }
    TextStyle noWrap = style();
    noWrap.wrap = false;
    EXPECT_EQ(layout("aaa bbb ccc", noWrap, {20, 0}, m).lines, 1);
}

TEST(RichText, StylesApplyToTheirRuns) {
    Mono m;
    TextLayout l = layout("a<color=red>b<color=#0000ff>c</color>d</color>e", style(), {0, 0}, m);
    ASSERT_EQ(l.items.size(), 5u);
    const Color expect[] = {Color::white(), {255, 0, 0}, {0, 0, 255}, {255, 0, 0}, Color::white()};
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(l.items[i].color, expect[i]) << i;
        EXPECT_FLOAT_EQ(l.items[i].x, 5.0f * float(i));
    }
    // An unterminated size lasts to the end and raises the line.
    l = layout("a<size=20>b", style(), {0, 0}, m);
    ASSERT_EQ(l.items.size(), 2u);
    EXPECT_FLOAT_EQ(l.items[1].size, 20.0f);
    EXPECT_FLOAT_EQ(l.height, 24.0f);
    EXPECT_FLOAT_EQ(l.items[0].y, 9.0f);  // baselines meet: 18 - 9
    EXPECT_FLOAT_EQ(l.items[1].y, 0.0f);
    // Percent and relative sizes, bold.
    l = layout("<size=200%>x</size><size=+5>y</size><b>z</b>", style(), {0, 0}, m);
    ASSERT_EQ(l.items.size(), 3u);
    EXPECT_FLOAT_EQ(l.items[0].size, 20.0f);
    EXPECT_FLOAT_EQ(l.items[1].size, 15.0f);
    EXPECT_TRUE(l.items[2].bold);
    // Sprites take a box of about the font size.
    l = layout("5<sprite=1>", style(), {0, 0}, m);
    ASSERT_EQ(l.items.size(), 2u);
    EXPECT_TRUE(l.items[1].sprite);
    EXPECT_EQ(l.items[1].spriteIndex, 1);
    EXPECT_NEAR(l.items[1].w, 9.0f, 0.01f);
    EXPECT_GE(l.items[1].x, 5.0f);
    // Tags are plain text when rich text is off.
    TextStyle plain = style();
    plain.rich = false;
    l = layout("<b>x</b>", plain, {0, 0}, m);
    ASSERT_EQ(l.items.size(), 1u);
    EXPECT_EQ(l.items[0].text, "<b>x</b>");
}

TEST(RichText, BestFitShrinksALineTooWideDownToItsFloor) {
    Mono m;
    struct Case {
        const char* text;
        float box, min, size;  // the box width, the floor, the size it lands on
    };
    const Case cases[] = {
        {"abcd", 100, 6, 10},           // fits: unchanged
        {"abcdefghijklmnop", 60, 4, 7}, // 16 letters: 7 * 0.5 * 16 = 56
        {"abcdefghijklmnop", 20, 6, 6}, // stops at the floor, wider than the box
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        TextStyle s = style(10);
        s.wrap = false;
        s.minFontSize = c.min;
        const TextLayout l = layout(c.text, s, {c.box, 0}, m);
        ASSERT_EQ(l.items.size(), 1u);
        EXPECT_FLOAT_EQ(l.items[0].size, c.size);
    }
}

TEST(RichText, Alignment) {
    Mono m;
    struct Case { HAlign h; VAlign v; float x; float y; };
    const Case cases[] = {
        {HAlign::Left, VAlign::Top, 0, 0},
        {HAlign::Center, VAlign::Middle, 45, 44},
        {HAlign::Right, VAlign::Bottom, 90, 88},
    };
    for (const auto& c : cases) {
        TextLayout l = layout("ab", style(10, c.h, c.v), {100, 100}, m);
        ASSERT_EQ(l.items.size(), 1u);
        EXPECT_FLOAT_EQ(l.items[0].x, c.x);
        EXPECT_FLOAT_EQ(l.items[0].y, c.y);
    }
    // With no box the text centres on the point.
    TextLayout free = layout("abcd", style(10, HAlign::Center, VAlign::Middle), {0, 0}, m);
    ASSERT_EQ(free.items.size(), 1u);
    EXPECT_FLOAT_EQ(free.items[0].x, -10);
    EXPECT_FLOAT_EQ(free.items[0].y, -6);
    // Each line is aligned on its own.
    TextLayout l = layout("abcd\nab", style(10, HAlign::Center), {100, 0}, m);
    ASSERT_EQ(l.items.size(), 2u);
    EXPECT_FLOAT_EQ(l.items[0].x, 40);
    EXPECT_FLOAT_EQ(l.items[1].x, 45);
    // A text field shows the end of a line that does not fit.
    TextStyle field = style();
    field.wrap = false;
    field.keepEnd = true;
    l = layout("abcdefghij", field, {20, 0}, m);
    ASSERT_EQ(l.items.size(), 1u);
    EXPECT_FLOAT_EQ(l.items[0].x + l.items[0].w, 20);
}
