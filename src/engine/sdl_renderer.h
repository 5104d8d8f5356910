#pragma once
// Draws the scene with SDL2: in a resizable, high-DPI aware window, or in
// software onto an offscreen surface (benchmarks, screenshots, tests).
// The 720x1280 layout is letterboxed into the output, centred and scaled to
// fit. Sprites and rendered text are kept as textures between frames; a
// label's text is rendered again only when it changes.
#include <SDL2/SDL.h>

#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/assets.h"
#include "engine/renderer.h"
#include "engine/text_renderer.h"

namespace engine {

class SdlRenderer final : public Renderer, private Canvas {
public:
    struct Options {
        std::string title = "Marigold";
        int width = 450;   // window size in points
        int height = 800;
        bool vsync = true;
    };

    // Null (and a log line) when no window or renderer can be made.
    static std::unique_ptr<SdlRenderer> createWindow(const Options& options);
    static std::unique_ptr<SdlRenderer> createOffscreen(int width = 720, int height = 1280);
    ~SdlRenderer() override;
    SdlRenderer(const SdlRenderer&) = delete;
    SdlRenderer& operator=(const SdlRenderer&) = delete;

    void draw(const Node& root) override;
    bool saveScreenshot(const std::string& path) override;
    std::optional<Vec2> windowToLogical(Vec2 windowPoint) const override;

    void setClearColor(Color c) { clear_ = c; }
    SDL_Window* window() const { return window_; }
    // The offscreen target (software mode) or null.
    SDL_Surface* surface() const { return surface_.get(); }
    // Output pixels per layout unit in the last frame.
    float pixelScale() const { return scale_; }

    struct Stats {
        int quads = 0;        // sprites and rectangles drawn
        int texts = 0;        // text blocks drawn
        int textRenders = 0;  // text blocks rendered anew (cache misses)
    };
    const Stats& lastFrame() const { return stats_; }

private:
    SdlRenderer() = default;
    bool init(SDL_Renderer* renderer);

    struct SpriteTexture {
        SDL_Texture* texture = nullptr;
        Vec2 size{};               // layout units
        std::uint64_t revision = 0;
        float scale = 1.0f;
        bool opaque = false;
    };
    struct TextTexture {
        SDL_Texture* texture = nullptr;
        std::uint64_t revision = 0;
        Vec2 box{};
        float scale = 0.0f;
        Rect bounds{};
        std::vector<rich::LaidItem> sprites;
        std::uint64_t lastFrame = 0;
    };
    struct StringHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
    };

    // Canvas
    void fillRect(const Affine& world, const Rect& local, Color color) override;
    void drawSprite(const Affine& world, const Rect& local, std::string_view sprite, Color tint) override;
    void drawRadial(const Affine& world, const Rect& local, std::string_view sprite, Color tint, float amount) override;
    void drawText(const Affine& world, const Rect& local, const TextBlock& text) override;
    void pushClip(const Affine& world, const Rect& local) override;
    void popClip() override;
    std::optional<Vec2> spriteSize(std::string_view sprite) override;

    SpriteTexture* sprite(std::string_view name);
    static void setBlend(SDL_Texture* texture, SDL_BlendMode mode);
    void drawTexture(SDL_Texture* texture, const Affine& world, const Rect& local, Color tint, bool opaque);
    Vec2 toPixel(Vec2 world) const { return {offset_.x + (world.x + kLogicalWidth * 0.5f) * scale_, offset_.y + (kLogicalHeight * 0.5f - world.y) * scale_}; }
    void beginFrame();
    void applyClip();
    void dropSprites();
    void evictTexts();

    SDL_Window* window_ = nullptr;
    SDL_Renderer* renderer_ = nullptr;
    SDL_Texture* frame_ = nullptr;  // windowed: the frame is drawn here, then shown
    int frameW_ = 0, frameH_ = 0;
    SurfacePtr surface_;
    bool videoInit_ = false;
    std::unique_ptr<TextRenderer> text_;
    Color clear_{0, 0, 0, 255};
    float scale_ = 1.0f;
    float spriteScale_ = 1.0f;
    Vec2 offset_{};
    std::vector<SDL_Rect> clips_;
    std::unordered_map<std::string, SpriteTexture, StringHash, std::equal_to<>> sprites_;
    std::unordered_map<std::uint64_t, TextTexture> texts_;
    std::uint64_t assetsGeneration_ = 0;
    std::uint64_t frameNo_ = 0;
    Stats stats_;
    bool drewFrame_ = false;
};

}  // namespace engine
