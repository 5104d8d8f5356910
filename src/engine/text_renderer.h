#pragma once
// Shapes and renders rich text with SDL_ttf. Fonts are opened at the pixel
// size the text will have on screen (layout size times the pixel scale) so
// text stays sharp in a large or high-DPI window; metrics are reported back in
// layout units.
#include <SDL2/SDL_ttf.h>

#include <filesystem>
#include <map>
#include <string_view>
#include <vector>

#include "engine/assets.h"
#include "engine/rich_text.h"

namespace engine {

class TextRenderer final : public rich::FontMetrics {
public:
    TextRenderer(std::filesystem::path regular, std::filesystem::path bold);
    ~TextRenderer() override;
    TextRenderer(const TextRenderer&) = delete;
    TextRenderer& operator=(const TextRenderer&) = delete;

    bool ok() const { return ok_; }
    void setPixelScale(float scale);
    float pixelScale() const { return pixelScale_; }

    float measure(std::string_view utf8, float size, bool bold) const override;
    float lineHeight(float size, bool bold) const override;
    float ascent(float size, bool bold) const override;

    struct Rendered {
        SurfacePtr surface;        // the text items, composed (ARGB8888), or null
        Rect bounds;               // the surface's place: from the box's top-left, y down, layout units
        std::vector<rich::LaidItem> sprites;  // inline sprites to draw on top
    };
    // Lays out and renders the text for a box of the given size.
    Rendered render(std::string_view text, const TextStyle& style, Vec2 box) const;

private:
    TTF_Font* font(float size, bool bold) const;

    bool ok_ = false;
    bool ttfInit_ = false;
    std::filesystem::path regular_, bold_;
    float pixelScale_ = 1.0f;
    mutable std::map<std::pair<int, bool>, TTF_Font*> fonts_;
};

}  // namespace engine
