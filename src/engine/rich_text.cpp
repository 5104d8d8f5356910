/*
 * Turns marked-up label text into positioned items in two stages. tokenize walks the bytes from
 * front to back, gathers plain characters and cleans their UTF-8 when a run ends; Breaker takes
 * the tokens in order, keeps one stack each for colour, size and boldness, and fills lines up to
 * the wrap width. layout joins the two, shifts the finished lines by the alignment and may repeat
 * the whole pass with a smaller font. Nothing is kept between calls, and text measurements come
 * from the FontMetrics passed in.
 */
#include "engine/rich_text.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace engine::rich {
namespace {

// Searching for '>' stops here so a text full of '<' stays linear.
constexpr std::size_t kMaxTagLength = 64;
constexpr float kMaxFontSize = 400.0f;

std::string lower(std::string_view s) {
    std::string out(s);
    for (auto& ch : out)
        if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
    return out;
}

std::string_view unquote(std::string_view v) {
    if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front())
        return v.substr(1, v.size() - 2);
    return v;
}

// The whole string has to be a number, so "12x" fails although from_chars reads the 12. The finite
// test is needed because from_chars also accepts "inf" and "nan". On failure out may already hold
// the part that was read.
bool parseFloat(std::string_view s, float& out) {
    if (s.empty()) return false;
    const char* end = s.data() + s.size();
    auto [ptr, ec] = std::from_chars(s.data(), end, out);
    return ec == std::errc() && ptr == end && std::isfinite(out);
}

// "+4" is relative, "50%" a percentage, "20" and "20px" absolute. The result is built in a local,
// so out changes only on success.
bool parseSize(std::string_view v, SizeChange& out) {
    v = unquote(v);
    if (v.empty()) return false;
    SizeChange change;
    if (v.front() == '+' || v.front() == '-') {
        change.mode = SizeChange::Mode::Relative;
        const bool negative = v.front() == '-';
        if (!parseFloat(v.substr(1), change.value)) return false;
        if (negative) change.value = -change.value;
    } else if (v.back() == '%') {
        change.mode = SizeChange::Mode::Percent;
        if (!parseFloat(v.substr(0, v.size() - 1), change.value) || change.value < 0.0f) return false;
    } else {
        if (v.size() > 2 && v.substr(v.size() - 2) == "px") v.remove_suffix(2);
        if (!parseFloat(v, change.value) || change.value < 0.0f) return false;
    }
    out = change;
    return true;
}

// The length limit keeps the number far inside int: 99999 is the largest index accepted.
// from_chars reads a minus sign, hence the test for negative values.
bool parseIndex(std::string_view v, int& out) {
    v = unquote(v);
    if (v.empty() || v.size() > 5) return false;
    int n = 0;
    auto [ptr, ec] = std::from_chars(v.data(), v.data() + v.size(), n);
    if (ec != std::errc() || ptr != v.data() + v.size() || n < 0) return false;
    out = n;
    return true;
}

// Recognises the inside of "<...>"; false leaves it to be shown as text.
bool parseTag(std::string_view inside, Token& out) {
    // Only the first '=' splits; without one, substr(0, npos) makes the whole inside the name.
    // Spaces are not trimmed, so "b " is not a known tag.
    const std::size_t eq = inside.find('=');
    const std::string name = lower(inside.substr(0, eq));
    const std::string_view value = eq == std::string_view::npos ? std::string_view{} : inside.substr(eq + 1);
    if (eq == std::string_view::npos) {
        if (name == "br") { out.kind = TokenKind::LineBreak; return true; }
        if (name == "b") { out.kind = TokenKind::BoldOpen; return true; }
        if (name == "/b") { out.kind = TokenKind::BoldClose; return true; }
        if (name == "/color") { out.kind = TokenKind::ColorClose; return true; }
        if (name == "/size") { out.kind = TokenKind::SizeClose; return true; }
        return false;
    }
    if (name == "color") {
        auto c = Color::parse(unquote(value));
        if (!c) return false;
        out.kind = TokenKind::ColorOpen;
        out.color = *c;
        return true;
    }
    if (name == "size") {
        if (!parseSize(value, out.size)) return false;
        out.kind = TokenKind::SizeOpen;
        return true;
    }
    if (name == "sprite" || name == "sprite index") {
        if (!parseIndex(value, out.sprite)) return false;
        out.kind = TokenKind::Sprite;
        return true;
    }
    return false;
}

// Length of the valid UTF-8 sequence at s[i], or 0 when malformed.
std::size_t validSequence(std::string_view s, std::size_t i) {
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    const unsigned char c = byte(i);
    if (c < 0x80) return 1;
    std::size_t len = 0;
    // Limits for the second byte only. Narrowing them after certain lead bytes is enough to refuse
    // overlong forms, surrogates and values past U+10FFFF.
    unsigned char lo = 0x80, hi = 0xBF;
    if (c >= 0xC2 && c <= 0xDF) len = 2;
    else if (c >= 0xE0 && c <= 0xEF) {
        len = 3;
        if (c == 0xE0) lo = 0xA0;
        if (c == 0xED) hi = 0x9F;  // no surrogates
    } else if (c >= 0xF0 && c <= 0xF4) {
        len = 4;
        if (c == 0xF0) lo = 0x90;
        if (c == 0xF4) hi = 0x8F;
    } else {
        return 0;
    }
    if (i + len > s.size()) return 0;
    if (byte(i + 1) < lo || byte(i + 1) > hi) return 0;
    for (std::size_t k = 2; k < len; ++k)
        if (byte(i + k) < 0x80 || byte(i + k) > 0xBF) return 0;
    return len;
}

constexpr std::string_view kNoParseOpen = "<noparse>";
constexpr std::string_view kNoParseClose = "</noparse>";

bool startsWithTag(std::string_view s, std::string_view tag) {
    return s.size() >= tag.size() && lower(s.substr(0, tag.size())) == tag;
}

// Where `tag` (any case) starts at or after `from`; the text's size when it does not.
std::size_t findTag(std::string_view s, std::size_t from, std::string_view tag) {
    for (std::size_t k = s.find('<', from); k != std::string_view::npos; k = s.find('<', k + 1))
        if (startsWithTag(s.substr(k), tag)) return k;
    return s.size();
}

Token kindToken(TokenKind kind) {
    Token t;
    t.kind = kind;
    return t;
}

}  // namespace

// Mode::Absolute ignores current. From 28, "50%" gives 14, "+4" gives 32 and "-40" gives -12,
// which the clamp raises to 1.
float SizeChange::apply(float current) const {
    float v = value;
    if (mode == Mode::Percent) v = current * value / 100.0f;
    if (mode == Mode::Relative) v = current + value;
    return std::clamp(v, 1.0f, kMaxFontSize);
}

std::string sanitizeUtf8(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        const std::size_t len = validSequence(text, i);
        if (len == 0) {
            // Only one byte is skipped, so decoding picks up again at the next possible start: E2
            // 82 41 gives two replacement characters and then "A".
            out += "\xEF\xBF\xBD";
            ++i;
            continue;
        }
        const char ch = text[i];
        if (len == 1 && static_cast<unsigned char>(ch) < 0x20 && ch != '\n') {
            if (ch == '\t') out += ' ';  // other control characters are dropped
        } else {
            out.append(text.substr(i, len));
        }
        i += len;
    }
    return out;
}

std::size_t codepointCount(std::string_view utf8) {
    std::size_t n = 0;
    for (unsigned char ch : utf8)
        if ((ch & 0xC0) != 0x80) ++n;
    return n;
}

// Stops at the lead byte that follows the first count code points, so a cut never lands inside
// one. In "aéb" (four bytes) a count of 2 gives 3; a count past the end gives the full size.
std::size_t prefixBytes(std::string_view utf8, std::size_t count) {
    std::size_t seen = 0;
    for (std::size_t i = 0; i < utf8.size(); ++i) {
        if ((static_cast<unsigned char>(utf8[i]) & 0xC0) != 0x80) {
            if (seen == count) return i;
            ++seen;
        }
    }
    return utf8.size();
}

std::vector<Token> tokenize(std::string_view text) {
    std::vector<Token> tokens;
    std::string pending;
    // pending is gathered byte by byte, so its UTF-8 is checked only here, when the run is
    // complete. A run of nothing but dropped control characters makes no token.
    auto flush = [&] {
        if (pending.empty()) return;
        std::string clean = sanitizeUtf8(pending);
        pending.clear();
        if (clean.empty()) return;
        if (!tokens.empty() && tokens.back().kind == TokenKind::Text) tokens.back().text += clean;
        else {
            Token t = kindToken(TokenKind::Text);
            t.text = std::move(clean);
            tokens.push_back(std::move(t));
        }
    };
    // The gathered text goes out first; otherwise a tag would take effect before the characters in
    // front of it.
    auto emit = [&](Token t) {
        flush();
        tokens.push_back(std::move(t));
    };
    std::size_t i = 0;
    while (i < text.size()) {
        const char ch = text[i];
        if (ch == '\n') {
            emit(kindToken(TokenKind::LineBreak));
            ++i;
        } else if (ch == '\r') {
            ++i;  // "\r\n" is one break; a lone '\r' is dropped
        } else if (ch == '\\' && i + 1 < text.size() && text[i + 1] == 'n') {
            emit(kindToken(TokenKind::LineBreak));
            i += 2;
        } else if (ch == '<' && startsWithTag(text.substr(i), kNoParseOpen)) {
            // A plain-text run: up to its closing tag (or the end) nothing is a tag or an escape.
            i += kNoParseOpen.size();
            // Equals text.size() when the run is never closed. The rest is then plain text, and i
            // must not step past the end for a closing tag that is not there.
            const std::size_t end = findTag(text, i, kNoParseClose);
            for (std::size_t k = i; k < end; ++k) {
                if (text[k] == '\n') emit(kindToken(TokenKind::LineBreak));
                else if (text[k] != '\r') pending += text[k];
            }
            i = end == text.size() ? end : end + kNoParseClose.size();
        } else if (ch == '<') {
            const std::size_t limit = std::min(text.size(), i + 1 + kMaxTagLength);
            std::size_t close = std::string_view::npos;
            for (std::size_t k = i + 1; k < limit; ++k) {
                if (text[k] == '>') { close = k; break; }
                // A second '<' or a line break ends the search, so in "a < b" followed by a bold
                // tag the first '<' is text and the tag still works.
                if (text[k] == '<' || text[k] == '\n') break;
            }
            Token tag;
            if (close != std::string_view::npos && parseTag(text.substr(i + 1, close - i - 1), tag)) {
                emit(std::move(tag));
                i = close + 1;
            } else {
                pending += '<';
                ++i;
            }
        } else {
            pending += ch;
            ++i;
        }
    }
    flush();
    return tokens;
}

// Cuts each closing tag inside the text after its '<'. For "a", a closing tag and "b", the first
// run holds "a<" and the second "/noparse>b"; tokenize gathers both into one text, so the tag
// shows as typed.
std::string escape(std::string_view text) {
    std::string out(kNoParseOpen);
    std::size_t from = 0;
    // A closing tag inside the text is split across two runs so it shows as typed.
    for (std::size_t at = findTag(text, 0, kNoParseClose); at < text.size(); at = findTag(text, from, kNoParseClose)) {
        out.append(text.substr(from, at - from));
        out += "<";
        out += kNoParseClose;
        out += kNoParseOpen;
        out.append(text.substr(at + 1, kNoParseClose.size() - 1));
        from = at + kNoParseClose.size();
    }
    out.append(text.substr(from));
    out += kNoParseClose;
    return out;
}

std::string plainText(std::string_view text) {
    std::string out;
    for (const auto& t : tokenize(text)) {
        if (t.kind == TokenKind::Text) out += t.text;
        else if (t.kind == TokenKind::LineBreak) out += '\n';
        else if (t.kind == TokenKind::Sprite) out += "\xEF\xBF\xBC";
    }
    return out;
}

namespace {

struct Line {
    std::vector<LaidItem> items;
    float contentWidth = 0.0f;  // without trailing spaces
    float ascent = 0.0f;
    float height = 0.0f;
    // Runs parallel to items: the two are pushed and popped together, and layout reads both with
    // one index.
    std::vector<float> itemAscents;
};

struct Style {
    Color color;
    float size;
    bool bold;
};

// Fills lines from left to right with a pen at x_. lines_ holds at least one line from the
// constructor until finish moves them out, and no stack drops below its base entry, so back() has
// something to return. One object therefore serves one text, with finish as the last call.
class Breaker {
public:
    Breaker(const TextStyle& base, float wrapWidth, const FontMetrics& m) : wrap_(wrapWidth), m_(m) {
        colors_.push_back(base.color);
        sizes_.push_back(std::clamp(base.fontSize, 1.0f, kMaxFontSize));
        bolds_.push_back(base.bold);
        spacing_ = base.lineSpacing > 0.0f ? base.lineSpacing : 1.0f;
        lines_.emplace_back();
    }

    void apply(const Token& t) {
        switch (t.kind) {
        case TokenKind::Text: addText(t.text); break;
        case TokenKind::LineBreak: newLine(false); break;
        case TokenKind::Sprite: addSprite(t.sprite); break;
        case TokenKind::ColorOpen: colors_.push_back(t.color); break;
        case TokenKind::ColorClose: if (colors_.size() > 1) colors_.pop_back(); break;
        // Percent and relative sizes build on the enclosing size: from a base of 28, 50% gives 14
        // and a nested +4 gives 18.
        case TokenKind::SizeOpen: sizes_.push_back(t.size.apply(sizes_.back())); break;
        case TokenKind::SizeClose: if (sizes_.size() > 1) sizes_.pop_back(); break;
        case TokenKind::BoldOpen: bolds_.push_back(true); break;
        case TokenKind::BoldClose: if (bolds_.size() > 1) bolds_.pop_back(); break;
        }
    }

    // Each '\n' opens a line, so "a\n" gives two lines, the second blank. An empty text leaves the
    // single line made by the constructor.
    void addPlain(std::string_view text) {
        std::size_t start = 0;
        while (start <= text.size()) {
            const std::size_t nl = text.find('\n', start);
            addText(text.substr(start, nl == std::string_view::npos ? std::string_view::npos : nl - start));
            if (nl == std::string_view::npos) break;
            newLine(false);
            start = nl + 1;
        }
    }

    std::vector<Line> finish() {
        for (auto& line : lines_) closeMetrics(line);
        return std::move(lines_);
    }

private:
    Style style() const { return {colors_.back(), sizes_.back(), bolds_.back()}; }
    Line& line() { return lines_.back(); }

    // A line without items got no metrics from place, so it takes those of the current font;
    // otherwise a blank line would have no height.
    void closeMetrics(Line& l) const {
        const Style s = style();
        if (l.items.empty()) {
            l.ascent = m_.ascent(s.size, s.bold);
            l.height = m_.lineHeight(s.size, s.bold) * spacing_;
        }
    }

    // wrapped tells a break made by the width from a typed one. Leading spaces are dropped only
    // after the former; typed indentation stays.
    void newLine(bool wrapped) {
        closeMetrics(line());
        lines_.emplace_back();
        continuation_ = wrapped;
        x_ = 0.0f;
    }

    void place(LaidItem item, float ascent, float height) {
        Line& l = line();
        l.ascent = std::max(l.ascent, ascent);
        l.height = std::max(l.height, height * spacing_);
        // Neighbours of the same style that touch become one item, so "a", " " and "b" end up as
        // "a b". The tolerance absorbs rounding in the summed widths. No ascent is added, since
        // the merged text keeps one size and boldness.
        if (!item.sprite && !l.items.empty()) {
            LaidItem& last = l.items.back();
            if (!last.sprite && last.color == item.color && last.size == item.size && last.bold == item.bold &&
                std::fabs(last.x + last.w - item.x) < 0.01f) {
                last.text += item.text;
                last.w += item.w;
                x_ = last.x + last.w;
                return;
            }
        }
        x_ = item.x + item.w;
        l.itemAscents.push_back(ascent);
        l.items.push_back(std::move(item));
    }

    void addWordPiece(std::string_view word, const Style& s, float w) {
        LaidItem item;
        item.text = std::string(word);
        item.x = x_;
        item.w = w;
        item.h = m_.lineHeight(s.size, s.bold);
        item.size = s.size;
        item.color = s.color;
        item.bold = s.bold;
        place(std::move(item), m_.ascent(s.size, s.bold), m_.lineHeight(s.size, s.bold));
        // Set here and in addSprite but not in addSpace, so spaces at the end of a line do not
        // count for alignment.
        line().contentWidth = x_;
        continuation_ = false;
    }

    void addWord(std::string_view word) {
        const Style s = style();
        float w = m_.measure(word, s.size, s.bold);
        // With a wrap width of 100 and the pen at 80, a word of 20 stays and one of 30 wraps. At
        // the start of a line a wrap would only leave an empty line behind.
        if (wrap_ > 0.0f && x_ > 0.0f && x_ + w > wrap_) {
            x_ = line().contentWidth;
            trimTrailingSpaces();
            newLine(true);
        }
        // A word wider than the whole line is broken between code points.
        while (wrap_ > 0.0f && w > wrap_ - x_ && codepointCount(word) > 1) {
            // Starts at one code point so the loop moves on even in a box narrower than a single
            // character. The search stops at total - 1, because the whole word is already known
            // not to fit.
            std::size_t fit = 1;
            const std::size_t total = codepointCount(word);
            while (fit + 1 < total && m_.measure(word.substr(0, prefixBytes(word, fit + 1)), s.size, s.bold) <= wrap_ - x_)
                ++fit;
            const std::string_view head = word.substr(0, prefixBytes(word, fit));
            if (x_ > 0.0f && m_.measure(head, s.size, s.bold) > wrap_ - x_) {
                trimTrailingSpaces();
                newLine(true);
                continue;
            }
            addWordPiece(head, s, m_.measure(head, s.size, s.bold));
            word.remove_prefix(head.size());
            trimTrailingSpaces();
            newLine(true);
            w = m_.measure(word, s.size, s.bold);
        }
        if (!word.empty()) addWordPiece(word, s, w);
    }

    // A space never wraps by itself: it may run past the edge, and the pen it moves decides
    // whether the next word still fits.
    void addSpace() {
        if (continuation_) return;  // a wrapped line does not start with a space
        const Style s = style();
        LaidItem item;
        item.text = " ";
        item.x = x_;
        item.w = m_.measure(" ", s.size, s.bold);
        item.h = m_.lineHeight(s.size, s.bold);
        item.size = s.size;
        item.color = s.color;
        item.bold = s.bold;
        place(std::move(item), m_.ascent(s.size, s.bold), m_.lineHeight(s.size, s.bold));
    }

    // Walks back over the items: one of spaces alone is removed together with its ascent, and the
    // first with other characters is cut after the last of them. A sprite ends the walk.
    void trimTrailingSpaces() {
        Line& l = line();
        while (!l.items.empty() && !l.items.back().sprite) {
            std::string& t = l.items.back().text;
            std::size_t keep = t.find_last_not_of(' ');
            if (keep == std::string::npos) {
                l.items.pop_back();
                l.itemAscents.pop_back();
                continue;
            }
            if (keep + 1 < t.size()) {
                // The item's own style is used, because a tag may have changed the current one
                // since it was placed.
                const Style s{l.items.back().color, l.items.back().size, l.items.back().bold};
                t.resize(keep + 1);
                l.items.back().w = m_.measure(t, s.size, s.bold);
            }
            break;
        }
    }

    // Splits at ' ' only; other kinds of space stay inside the word. Each token is split by
    // itself, so a line may also break where a tag stands in the middle of a word.
    void addText(std::string_view text) {
        std::size_t i = 0;
        while (i < text.size()) {
            if (text[i] == ' ') {
                addSpace();
                ++i;
                continue;
            }
            std::size_t end = text.find(' ', i);
            if (end == std::string_view::npos) end = text.size();
            addWord(text.substr(i, end - i));
            i = end;
        }
    }

    // The picture takes a square as wide as the font size, with a twentieth of it free on each
    // side: at size 40 it starts 2 in, is 36 wide, and the pen ends 40 further on.
    void addSprite(int index) {
        const Style s = style();
        const float side = s.size;
        if (wrap_ > 0.0f && x_ > 0.0f && x_ + side > wrap_) {
            trimTrailingSpaces();
            newLine(true);
        }
        LaidItem item;
        item.sprite = true;
        item.spriteIndex = index;
        item.x = x_ + side * 0.05f;
        item.w = side * 0.9f;
        item.h = side * 0.9f;
        item.size = s.size;
        item.color = Color::white();
        // Sits on the baseline with a small drop below it.
        const float ascent = item.h * 0.85f;
        const float height = std::max(m_.lineHeight(s.size, s.bold), item.h);
        place(std::move(item), ascent, height);
        x_ += side * 0.05f;
        line().contentWidth = x_;
        continuation_ = false;
    }

    float wrap_;
    const FontMetrics& m_;
    float spacing_ = 1.0f;
    std::vector<Color> colors_;
    std::vector<float> sizes_;
    std::vector<bool> bolds_;
    std::vector<Line> lines_;
    float x_ = 0.0f;
    // True from a width break until the first word or sprite is placed.
    bool continuation_ = false;
};

}  // namespace

TextLayout layout(std::string_view text, const TextStyle& style, Vec2 box, const FontMetrics& metrics) {
    if (style.minFontSize > 0.0f && box.x > 0.0f) {
        TextStyle fitted = style;
        // With the minimum cleared, the nested call skips this branch and lays the text out just
        // once.
        fitted.minFontSize = 0.0f;
        TextLayout out = layout(text, fitted, box, metrics);
        // Width grows with the size nearly in proportion: a step or two lands on it.
        for (int i = 0; i < 4 && out.width > box.x && fitted.fontSize > style.minFontSize; ++i) {
            // For size 28, box width 100 and text width 150 this gives floor(18.67) = 18. The next
            // line makes each try at least 1 smaller but never goes below minFontSize. After four
            // tries, or at the minimum, the last result stands even if it is still too wide.
            const float smaller = std::floor(fitted.fontSize * box.x / out.width);
            fitted.fontSize = std::max(style.minFontSize, std::min(smaller, fitted.fontSize - 1.0f));
            out = layout(text, fitted, box, metrics);
        }
        return out;
    }
    const float wrapWidth = style.wrap && box.x > 0.0f ? box.x : 0.0f;
    Breaker breaker(style, wrapWidth, metrics);
    if (style.rich) {
        for (const auto& t : tokenize(text)) breaker.apply(t);
    } else {
        breaker.addPlain(sanitizeUtf8(text));
    }
    std::vector<Line> lines = breaker.finish();

    TextLayout out;
    out.lines = static_cast<int>(lines.size());
    for (const auto& l : lines) {
        out.width = std::max(out.width, l.contentWidth);
        out.height += l.height;
    }
    // A box of no width or height aligns the text around its corner point.
    const float alignWidth = box.x > 0.0f ? box.x : 0.0f;
    const float boxHeight = box.y > 0.0f ? box.y : 0.0f;
    float top = 0.0f;
    if (style.vAlign == VAlign::Middle) top = (boxHeight - out.height) * 0.5f;
    if (style.vAlign == VAlign::Bottom) top = boxHeight - out.height;
    for (auto& l : lines) {
        float dx = 0.0f;
        if (style.hAlign == HAlign::Center) dx = (alignWidth - l.contentWidth) * 0.5f;
        if (style.hAlign == HAlign::Right) dx = alignWidth - l.contentWidth;
        // Overrides the alignment for a line that is too wide: 130 in a box of 100 gives -30, so
        // the start runs out on the left and the end shows.
        if (style.keepEnd && l.contentWidth > alignWidth) dx = alignWidth - l.contentWidth;
        for (std::size_t k = 0; k < l.items.size(); ++k) {
            LaidItem& item = l.items[k];
            if (!item.sprite && item.text.find_first_not_of(' ') == std::string::npos) continue;
            item.x += dx;
            // Puts the items of a line on one baseline: with a line ascent of 30, an item whose
            // ascent is 20 starts 10 lower.
            item.y = top + (l.ascent - l.itemAscents[k]);
            out.items.push_back(std::move(item));
        }
        top += l.height;
    }
    return out;
}

}  // namespace engine::rich
