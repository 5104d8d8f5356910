#pragma once
// Rich text of the labels: "<color=#rrggbb>" / "<color=name>" ... "</color>",
// "<size=N>" (also "N%", "+N", "-N") ... "</size>", "<b>" ... "</b>",
// "<sprite=N>" (an inline picture, N indexes the assets' inline sprite list),
// line breaks as '\n', the two characters "\n" or "<br>", and plain-text runs
// "<noparse>" ... "</noparse>" in which nothing is a tag or an escape (only a
// real line break still breaks the line).
//
// Anything that is not a well-formed known tag is shown as text. An opened
// tag without its closing tag lasts to the end; a stray closing tag is dropped.
// The tokenizer and the line breaker are pure so they can be tested without
// fonts; the renderer supplies the real font metrics.
#include <string>
#include <string_view>
#include <vector>

#include "engine/math.h"

namespace engine {

enum class HAlign { Left, Center, Right };
enum class VAlign { Top, Middle, Bottom };

struct TextStyle {
    float fontSize = 28.0f;
    Color color = Color::white();
    bool bold = false;
    HAlign hAlign = HAlign::Center;
    VAlign vAlign = VAlign::Middle;
    bool wrap = true;       // wrap within the box width
    bool rich = true;       // parse tags; false shows the text as it is
    float lineSpacing = 1.0f;
    bool keepEnd = false;   // a line too wide for the box shows its end (text fields)
    float minFontSize = 0;  // above 0: text too wide for the box shrinks, in whole sizes, down to this
    bool operator==(const TextStyle&) const = default;
};

namespace rich {

enum class TokenKind { Text, LineBreak, Sprite, ColorOpen, ColorClose, SizeOpen, SizeClose, BoldOpen, BoldClose };

struct SizeChange {
    enum class Mode { Absolute, Percent, Relative };
    Mode mode = Mode::Absolute;
    float value = 0.0f;
    bool operator==(const SizeChange&) const = default;
    float apply(float current) const;
};

struct Token {
    TokenKind kind = TokenKind::Text;
    std::string text;   // Text: the characters (valid UTF-8)
    Color color{};      // ColorOpen
    SizeChange size{};    // SizeOpen
    int sprite = -1;    // Sprite
    bool operator==(const Token&) const = default;
};

std::vector<Token> tokenize(std::string_view text);

// `text` as a plain-text run, to put someone else's words inside markup: it shows as typed.
std::string escape(std::string_view text);

// The text with tags removed and line breaks as '\n'; sprites become U+FFFC.
std::string plainText(std::string_view text);

// Replaces every malformed UTF-8 sequence with U+FFFD.
std::string sanitizeUtf8(std::string_view text);
// Number of code points in valid UTF-8.
std::size_t codepointCount(std::string_view utf8);
// Byte length of the first `count` code points.
std::size_t prefixBytes(std::string_view utf8, std::size_t count);

// What the line breaker needs to know about the font.
class FontMetrics {
public:
    virtual ~FontMetrics() = default;
    virtual float measure(std::string_view utf8, float size, bool bold) const = 0;
    virtual float lineHeight(float size, bool bold) const = 0;
    virtual float ascent(float size, bool bold) const = 0;
};

struct LaidItem {
    bool sprite = false;
    std::string text;
    int spriteIndex = -1;
    float x = 0.0f;  // from the box's left edge
    float y = 0.0f;  // top of the item, from the box's top edge, downwards
    float w = 0.0f;
    float h = 0.0f;
    float size = 0.0f;
    Color color{};
    bool bold = false;
};

struct TextLayout {
    std::vector<LaidItem> items;
    float width = 0.0f;   // widest line
    float height = 0.0f;  // all lines
    int lines = 0;
};

// Lays the text out in a box of the given size. A box of no width does not
// wrap, and a zero width or height aligns the text around the box's corner.
TextLayout layout(std::string_view text, const TextStyle& style, Vec2 box, const FontMetrics& metrics);

}  // namespace rich
}  // namespace engine
