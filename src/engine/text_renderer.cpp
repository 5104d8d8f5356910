/*
 * Turns rich text into one ARGB surface and answers the layout's questions about text size.
 * Rendering asks the layout for positioned items, passing itself as the source of metrics, then
 * finds the bounds of the text items, draws each run with SDL_ttf and blends it onto a shared
 * canvas. Metrics and drawing take their fonts from the same cache, filled on demand, so a run is
 * measured with the font that draws it. Inline sprites are handed back to the caller undrawn.
 */
#include "engine/text_renderer.h"

#include <SDL2/SDL.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "engine/log.h"

namespace engine {
namespace {

constexpr int kMaxSurfaceSide = 4096;
constexpr int kMaxPixelSize = 512;

// Non-premultiplied "over": lays src on dst where they overlap.
void blendOver(const SDL_Surface* src, SDL_Surface* dst, int dx, int dy) {
    // Pixels that fall outside the destination are skipped, so a run may hang over any edge. Both
    // surfaces must be ARGB8888, since the pixels are read as 32-bit words with alpha on top.
    for (int y = 0; y < src->h; ++y) {
        const int ty = dy + y;
        if (ty < 0 || ty >= dst->h) continue;
        const auto* s = reinterpret_cast<const Uint32*>(static_cast<const Uint8*>(src->pixels) + y * src->pitch);
        auto* d = reinterpret_cast<Uint32*>(static_cast<Uint8*>(dst->pixels) + ty * dst->pitch);
        for (int x = 0; x < src->w; ++x) {
            const int tx = dx + x;
            if (tx < 0 || tx >= dst->w) continue;
            const Uint32 sp = s[x];
            const Uint32 sa = sp >> 24;
            if (sa == 0) continue;
            const Uint32 dp = d[tx];
            const Uint32 da = dp >> 24;
            if (sa == 255 || da == 0) {
                d[tx] = sp;
                continue;
            }
            // With source alpha 128 over destination alpha 128, keep is 63 and the result alpha
            // 191; a source channel of 255 over 0 then gives 255 * 128 / 191 = 170. The divisor
            // cannot be zero, because a source alpha of 0 was skipped above.
            const Uint32 keep = da * (255 - sa) / 255;
            const Uint32 oa = sa + keep;
            auto ch = [&](int shift) {
                const Uint32 sc = (sp >> shift) & 255, dc = (dp >> shift) & 255;
                return ((sc * sa + dc * keep) / oa) << shift;
            };
            d[tx] = (oa << 24) | ch(16) | ch(8) | ch(0);
        }
    }
}

}  // namespace

TextRenderer::TextRenderer(std::filesystem::path regular, std::filesystem::path bold)
    : regular_(std::move(regular)), bold_(std::move(bold)) {
    if (TTF_Init() != 0) {
        log::error("text", std::string("TTF_Init failed: ") + TTF_GetError());
        return;
    }
    ttfInit_ = true;
    // Opening the regular font once shows at start-up whether text can be drawn at all.
    ok_ = font(28.0f, false) != nullptr;
}

TextRenderer::~TextRenderer() {
    // Fonts have to be closed before TTF_Quit. Null entries are remembered failures.
    for (auto& [key, f] : fonts_)
        if (f) TTF_CloseFont(f);
    fonts_.clear();
    if (ttfInit_) TTF_Quit();
}

void TextRenderer::setPixelScale(float scale) {
    // The metrics divide by the scale, so zero, negative and non-finite values are ignored and the
    // old scale stays.
    if (scale > 0.0f && std::isfinite(scale)) pixelScale_ = scale;
}

TTF_Font* TextRenderer::font(float size, bool bold) const {
    // Size 28 at scale 1.5 opens the font at 42 pixels. Sizes that round to the same pixel count
    // share one font.
    const int px = std::clamp(static_cast<int>(std::lround(size * pixelScale_)), 1, kMaxPixelSize);
    const auto key = std::make_pair(px, bold);
    if (auto it = fonts_.find(key); it != fonts_.end()) return it->second;
    const std::string path = (bold ? bold_ : regular_).string();
    TTF_Font* f = TTF_OpenFont(path.c_str(), px);
    // A missing bold face falls back to the regular one, still stored under the bold key.
    if (!f && bold) f = TTF_OpenFont(regular_.string().c_str(), px);
    if (!f) log::error("text", "cannot open font " + path + ": " + TTF_GetError());
    // A failure is stored as null too, so a missing font is tried and logged once per size and
    // weight instead of at each call.
    fonts_[key] = f;
    return f;
}

float TextRenderer::measure(std::string_view utf8, float size, bool bold) const {
    TTF_Font* f = font(size, bold);
    if (!f || utf8.empty()) return 0.0f;
    int w = 0, h = 0;
    // The view is copied into a string because SDL_ttf needs a terminating zero.
    if (TTF_SizeUTF8(f, std::string(utf8).c_str(), &w, &h) != 0) return 0.0f;
    return static_cast<float>(w) / pixelScale_;
}

float TextRenderer::lineHeight(float size, bool bold) const {
    TTF_Font* f = font(size, bold);
    // Without a font the layout still gets a usable line height: size 20 gives 24.
    return f ? static_cast<float>(TTF_FontLineSkip(f)) / pixelScale_ : size * 1.2f;
}

float TextRenderer::ascent(float size, bool bold) const {
    TTF_Font* f = font(size, bold);
    return f ? static_cast<float>(TTF_FontAscent(f)) / pixelScale_ : size;
}

TextRenderer::Rendered TextRenderer::render(std::string_view text, const TextStyle& style, Vec2 box) const {
    Rendered out;
    const rich::TextLayout laid = rich::layout(text, style, box, *this);
    float x0 = 1e30f, y0 = 1e30f, x1 = -1e30f, y1 = -1e30f;
    for (const auto& item : laid.items) {
        if (item.sprite) {
            out.sprites.push_back(item);
            continue;
        }
        x0 = std::min(x0, item.x);
        y0 = std::min(y0, item.y);
        x1 = std::max(x1, item.x + item.w);
        y1 = std::max(y1, item.y + item.h);
    }
    // With no text items the bounds are still inverted, and the result carries just the sprites.
    if (x1 <= x0 || y1 <= y0) return out;
    // A little room for glyphs that overhang their advance.
    const float pad = 2.0f / pixelScale_;
    x0 -= pad;
    x1 += pad * 2;
    // Text larger than the limit is cut off at the right or bottom, where blendOver drops the
    // excess.
    const int w = std::clamp(static_cast<int>(std::ceil((x1 - x0) * pixelScale_)), 1, kMaxSurfaceSide);
    const int h = std::clamp(static_cast<int>(std::ceil((y1 - y0) * pixelScale_)), 1, kMaxSurfaceSide);
    SurfacePtr canvas(SDL_CreateRGBSurfaceWithFormat(0, w, h, 32, SDL_PIXELFORMAT_ARGB8888));
    if (!canvas) return out;
    SDL_FillRect(canvas.get(), nullptr, 0);
    for (const auto& item : laid.items) {
        if (item.sprite || item.text.empty()) continue;
        TTF_Font* f = font(item.size, item.bold);
        if (!f) continue;
        const SDL_Color c{item.color.r, item.color.g, item.color.b, 255};
        SurfacePtr run(TTF_RenderUTF8_Blended(f, item.text.c_str(), c));
        if (!run) continue;
        if (run->format->format != SDL_PIXELFORMAT_ARGB8888) {
            // The conversion runs before reset() frees the old surface, so its source is still
            // alive.
            run.reset(SDL_ConvertSurfaceFormat(run.get(), SDL_PIXELFORMAT_ARGB8888, 0));
            if (!run) continue;
        }
        // Per-run alpha (a colour tag with alpha) scales the coverage.
        if (item.color.a != 255) {
            for (int y = 0; y < run->h; ++y) {
                auto* p = reinterpret_cast<Uint32*>(static_cast<Uint8*>(run->pixels) + y * run->pitch);
                for (int x = 0; x < run->w; ++x) {
                    // A pixel with alpha 200 in a run with alpha 128 ends up at 200 * 128 / 255 =
                    // 100.
                    const Uint32 a = (p[x] >> 24) * item.color.a / 255;
                    p[x] = (p[x] & 0x00FFFFFFu) | (a << 24);
                }
            }
        }
        const int dx = static_cast<int>(std::lround((item.x - x0) * pixelScale_));
        const int dy = static_cast<int>(std::lround((item.y - y0) * pixelScale_));
        blendOver(run.get(), canvas.get(), dx, dy);
    }
    out.surface = std::move(canvas);
    // The size is taken back from the whole-pixel canvas, not from the float bounds, so one
    // surface pixel stays one screen pixel.
    out.bounds = {x0, y0, static_cast<float>(w) / pixelScale_, static_cast<float>(h) / pixelScale_};
    return out;
}

}  // namespace engine
