#pragma once
// Small value types of the scene: points, rectangles, colours and 2D affine
// transforms.
//
// World space is the 720x1280 portrait layout with its origin at the centre of
// the screen, x to the right and y up (so "up 70" is +70). Screen space is the
// same area with its origin at the top-left corner and y down; pointer input
// and screenshots use it.
#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace engine {

inline constexpr float kLogicalWidth = 720.0f;
inline constexpr float kLogicalHeight = 1280.0f;

struct Vec2 {
    float x = 0.0f;
    float y = 0.0f;

    constexpr Vec2() = default;
    constexpr Vec2(float ax, float ay) : x(ax), y(ay) {}

    constexpr Vec2 operator+(Vec2 o) const { return {x + o.x, y + o.y}; }
    constexpr Vec2 operator-(Vec2 o) const { return {x - o.x, y - o.y}; }
    constexpr Vec2 operator-() const { return {-x, -y}; }
    constexpr Vec2 operator*(float s) const { return {x * s, y * s}; }
    constexpr Vec2 operator/(float s) const { return {x / s, y / s}; }
    constexpr Vec2& operator+=(Vec2 o) { x += o.x; y += o.y; return *this; }
    constexpr Vec2& operator-=(Vec2 o) { x -= o.x; y -= o.y; return *this; }
    constexpr bool operator==(const Vec2&) const = default;
    float length() const { return std::sqrt(x * x + y * y); }
};

// An axis-aligned rectangle: (x, y) is its minimum corner.
struct Rect {
    float x = 0.0f;
    float y = 0.0f;
    float w = 0.0f;
    float h = 0.0f;

    constexpr bool operator==(const Rect&) const = default;
    constexpr float right() const { return x + w; }
    constexpr float top() const { return y + h; }     // the far edge along y
    constexpr Vec2 center() const { return {x + w * 0.5f, y + h * 0.5f}; }
    constexpr bool empty() const { return !(w > 0.0f && h > 0.0f); }
    // Half-open on the far edges, so a zero-size rectangle contains nothing.
    constexpr bool contains(Vec2 p) const { return p.x >= x && p.x < x + w && p.y >= y && p.y < y + h; }
    Rect intersect(const Rect& o) const {
        const float x0 = std::fmax(x, o.x), y0 = std::fmax(y, o.y);
        const float x1 = std::fmin(right(), o.right()), y1 = std::fmin(top(), o.top());
        return {x0, y0, std::fmax(0.0f, x1 - x0), std::fmax(0.0f, y1 - y0)};
    }
};

// 8-bit RGBA colour.
struct Color {
    std::uint8_t r = 255;
    std::uint8_t g = 255;
    std::uint8_t b = 255;
    std::uint8_t a = 255;

    constexpr Color() = default;
    constexpr Color(std::uint8_t ar, std::uint8_t ag, std::uint8_t ab, std::uint8_t aa = 255) : r(ar), g(ag), b(ab), a(aa) {}
    constexpr bool operator==(const Color&) const = default;

    static constexpr Color white() { return {255, 255, 255, 255}; }
    static constexpr Color black() { return {0, 0, 0, 255}; }
    static constexpr Color clear() { return {0, 0, 0, 0}; }

    // "#rgb", "#rrggbb", "#rrggbbaa" or a colour name ("red", "yellow", ...).
    static std::optional<Color> parse(std::string_view text);
    // "#rrggbb", or "#rrggbbaa" when not opaque.
    std::string hex() const;
    Color withAlpha(float factor) const {
        const float f = std::fmin(1.0f, std::fmax(0.0f, factor));
        return {r, g, b, static_cast<std::uint8_t>(std::lround(static_cast<float>(a) * f))};
    }
    Color multiply(Color o) const {
        auto m = [](std::uint8_t p, std::uint8_t q) { return static_cast<std::uint8_t>((p * q + 127) / 255); };
        return {m(r, o.r), m(g, o.g), m(b, o.b), m(a, o.a)};
    }
};

namespace detail {
inline int hexDigit(char ch) {
    if (ch >= '0' && ch <= '9') return ch - '0';
    if (ch >= 'a' && ch <= 'f') return ch - 'a' + 10;
    if (ch >= 'A' && ch <= 'F') return ch - 'A' + 10;
    return -1;
}
inline bool equalsIgnoreCase(std::string_view p, std::string_view q) {
    if (p.size() != q.size()) return false;
    for (std::size_t i = 0; i < p.size(); ++i) {
        char u = p[i], v = q[i];
        if (u >= 'A' && u <= 'Z') u = static_cast<char>(u - 'A' + 'a');
        if (v >= 'A' && v <= 'Z') v = static_cast<char>(v - 'A' + 'a');
        if (u != v) return false;
    }
    return true;
}
}  // namespace detail

inline std::optional<Color> Color::parse(std::string_view text) {
    if (!text.empty() && text.front() == '#') {
        const std::string_view hexText = text.substr(1);
        if (hexText.size() != 3 && hexText.size() != 6 && hexText.size() != 8) return std::nullopt;
        int digits[8] = {};
        for (std::size_t i = 0; i < hexText.size(); ++i) {
            digits[i] = detail::hexDigit(hexText[i]);
            if (digits[i] < 0) return std::nullopt;
        }
        auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(digits[i] * 16 + digits[i + 1]); };
        if (hexText.size() == 3) {
            auto twice = [&](std::size_t i) { return static_cast<std::uint8_t>(digits[i] * 17); };
            return Color{twice(0), twice(1), twice(2)};
        }
        return Color{byte(0), byte(2), byte(4), hexText.size() == 8 ? byte(6) : std::uint8_t{255}};
    }
    struct Named { std::string_view name; Color color; };
    static constexpr Named kNames[] = {
        {"black", {0, 0, 0}},         {"white", {255, 255, 255}},   {"red", {255, 0, 0}},
        {"green", {0, 255, 0}},       {"blue", {0, 0, 255}},        {"yellow", {255, 255, 0}},
        {"orange", {255, 128, 0}},    {"purple", {160, 32, 240}},   {"grey", {128, 128, 128}},
        {"gray", {128, 128, 128}},    {"lightblue", {173, 216, 230}}, {"cyan", {0, 255, 255}},
        {"magenta", {255, 0, 255}},   {"brown", {165, 42, 42}},     {"clear", {0, 0, 0, 0}},
    };
    for (const auto& n : kNames)
        if (detail::equalsIgnoreCase(n.name, text)) return n.color;
    return std::nullopt;
}

inline std::string Color::hex() const {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out = "#";
    auto put = [&](std::uint8_t v) { out += kDigits[v >> 4]; out += kDigits[v & 15]; };
    put(r); put(g); put(b);
    if (a != 255) put(a);
    return out;
}

// x' = a*x + c*y + tx, y' = b*x + d*y + ty
struct Affine {
    float a = 1.0f, b = 0.0f, c = 0.0f, d = 1.0f, tx = 0.0f, ty = 0.0f;
    bool operator==(const Affine&) const = default;

    static Affine translation(Vec2 t) { return {1, 0, 0, 1, t.x, t.y}; }
    // Translate, then rotate counter-clockwise by degrees, then scale.
    static Affine trs(Vec2 t, float degrees, Vec2 s) {
        float cs = 1.0f, sn = 0.0f;
        if (degrees != 0.0f) {
            const double rad = static_cast<double>(degrees) * 3.14159265358979323846 / 180.0;
            cs = static_cast<float>(std::cos(rad));
            sn = static_cast<float>(std::sin(rad));
        }
        return {cs * s.x, sn * s.x, -sn * s.y, cs * s.y, t.x, t.y};
    }

    Affine operator*(const Affine& o) const {
        return {a * o.a + c * o.b, b * o.a + d * o.b,
                a * o.c + c * o.d, b * o.c + d * o.d,
                a * o.tx + c * o.ty + tx, b * o.tx + d * o.ty + ty};
    }
    Vec2 apply(Vec2 p) const { return {a * p.x + c * p.y + tx, b * p.x + d * p.y + ty}; }
    Vec2 applyVector(Vec2 v) const { return {a * v.x + c * v.y, b * v.x + d * v.y}; }
    float determinant() const { return a * d - b * c; }
    // Empty when the transform collapses space (a zero scale).
    std::optional<Affine> inverse() const {
        const float det = determinant();
        if (!(std::fabs(det) > 1e-12f)) return std::nullopt;
        const float ia = d / det, ib = -b / det, ic = -c / det, id = a / det;
        return Affine{ia, ib, ic, id, -(ia * tx + ic * ty), -(ib * tx + id * ty)};
    }
};

// World point to screen point and back.
inline Vec2 worldToScreen(Vec2 w) { return {w.x + kLogicalWidth * 0.5f, kLogicalHeight * 0.5f - w.y}; }
inline Vec2 screenToWorld(Vec2 s) { return {s.x - kLogicalWidth * 0.5f, kLogicalHeight * 0.5f - s.y}; }

}  // namespace engine
