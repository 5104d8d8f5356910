#pragma once
// Draws the scene with SDL2: in a resizable, high-DPI aware window, or in
// software onto an offscreen surface (benchmarks, screenshots, tests).
// The 720x1280 layout is letterboxed into the output, centred and scaled to
// fit. Sprites and rendered text are kept as textures between frames; a
// label's text is rendered again only when it changes. Vector art is
// rasterised at the pixel size it is drawn at, once that size holds for three
// frames (a size in motion is drawn scaled from the picture it has), so
// steady pictures are copied 1:1.
#include <SDL2/SDL.h>

#include <atomic>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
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
        // When the GPU path is a software rasteriser (llvmpipe, softpipe), SDL's
        // own software renderer draws the same scene for a fraction of the CPU.
        bool preferSoftware = true;
        // Auto decides before any renderer is made (see glWouldRunOnCpu); the
        // others force one.
        enum class Backend { Auto, Software, Gpu };
        Backend backend = Backend::Auto;
    };

    // Whether an OpenGL renderer string names a rasteriser that runs on the CPU.
    static bool isSoftwareRasteriser(std::string_view glRenderer);

    // What the machine tells without making a GL context: true when OpenGL
    // could only be Mesa's CPU rasteriser (told so by LIBGL_ALWAYS_SOFTWARE or
    // GALLIUM_DRIVER, or an X11 / Wayland session without a GPU device node).
    struct GlHints {
        std::string videoDriver;  // SDL's, "x11", "wayland", ...
        std::string alwaysSoftware;  // LIBGL_ALWAYS_SOFTWARE
        std::string galliumDriver;   // GALLIUM_DRIVER
        bool gpuDevice = false;      // /dev/dri/renderD*, /dev/dri/card* or /dev/nvidia0
    };
    static bool glWouldRunOnCpu(const GlHints& hints);
    static GlHints currentGlHints();
    // "auto", "software" or "gpu" (also "opengl"); nullopt for anything else.
    static std::optional<Options::Backend> parseBackend(std::string_view name);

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
    // Cached layers are drawn from their pictures (on by default, when the
    // renderer can draw into a texture); off, they are drawn as usual.
    void setLayerCaching(bool on) { layerCaching_ = on; }
    // The pictures of cached layers are drawn again at their next frame (the
    // device lost what was drawn into textures).
    void resetLayers() { layersLost_ = true; }
    SDL_Window* window() const { return window_; }
    // The offscreen target (software mode) or null.
    SDL_Surface* surface() const { return surface_.get(); }
    // Output pixels per layout unit in the last frame.
    float pixelScale() const { return scale_; }
    // SDL's name of the renderer in use ("software", "opengl", ...).
    std::string rendererName() const;
    // Some picture was drawn scaled while its exact size waits to be rasterised:
    // one more frame shows it 1:1.
    bool wantsRedraw() const override { return pendingSized_; }

    struct Stats {
        int quads = 0;        // sprites and rectangles drawn
        int texts = 0;        // text blocks drawn
        int textRenders = 0;  // text blocks rendered anew (cache misses)
        int hidden = 0;       // draw calls skipped under a picture that hides the whole screen
        int rasterised = 0;   // vector pictures rasterised at a new size
        int scaledVectors = 0;  // vector pictures drawn scaled (their size was in motion)
        int layersCopied = 0;   // cached layers shown from their pictures
        int layersBuilt = 0;    // cached layers drawn into their pictures
    };
    const Stats& lastFrame() const { return stats_; }

private:
    SdlRenderer() = default;
    bool init(SDL_Renderer* renderer);

    struct SpriteTexture {
        SDL_Texture* texture = nullptr;
        Vec2 size{};               // layout units
        std::uint64_t revision = 0;
        bool opaque = false;
        bool vector = false;
        bool usable = false;         // it can be drawn (a vector one may not be rasterised yet)
        SDL_Rect interior{};         // an opaque block inside a picture that is not opaque all over
        int pixelW = 0, pixelH = 0;  // of the texture
    };
    // A vector picture rasterised at one pixel size.
    struct SizedKey {
        std::string name;
        int w = 0, h = 0;
        bool operator==(const SizedKey&) const = default;
    };
    struct SizedKeyView {
        std::string_view name;
        int w = 0, h = 0;
    };
    struct SizedKeyHash {
        using is_transparent = void;
        std::size_t operator()(const SizedKeyView& k) const {
            return std::hash<std::string_view>{}(k.name) ^ (static_cast<std::size_t>(k.w) * 0x9E3779B1u) ^
                   (static_cast<std::size_t>(k.h) << 20);
        }
        std::size_t operator()(const SizedKey& k) const { return (*this)(SizedKeyView{k.name, k.w, k.h}); }
    };
    struct SizedKeyEqual {
        using is_transparent = void;
        static SizedKeyView view(const SizedKey& k) { return {k.name, k.w, k.h}; }
        static SizedKeyView view(const SizedKeyView& k) { return k; }
        template <class A, class B>
        bool operator()(const A& a, const B& b) const {
            const SizedKeyView x = view(a), y = view(b);
            return x.w == y.w && x.h == y.h && x.name == y.name;
        }
    };
    struct SizedTexture {
        SDL_Texture* texture = nullptr;  // null: the size was seen once and not rasterised yet
        bool opaque = false;
        bool failed = false;  // cannot be rasterised at this size: the base picture stands in
        SDL_Rect interior{};
        int steadyFrames = 0;  // frames in a row it was drawn at this size
        std::uint64_t lastFrame = 0;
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
    bool beginLayer(const Node& layer, const Affine& world, float alpha) override;
    void endLayer(const Node& layer) override;

    SpriteTexture* sprite(std::string_view name);
    // drawSprite without the occlusion pass's counting (inline sprites of a text).
    void drawSpriteNow(const Affine& world, const Rect& local, std::string_view name, Color tint);
    // The texture to draw `base` with at `w` x `h` output pixels.
    SDL_Texture* sizedTexture(std::string_view name, SpriteTexture& base, int w, int h, bool& opaque, SDL_Rect& interior);
    void setTexture(SpriteTexture& entry, SDL_Surface* surface);
    // A vector sprite's first picture: at w x h pixels, or at the output scale when that is unknown.
    bool rasteriseBase(std::string_view name, SpriteTexture& entry, int w, int h);
    void dropSized();
    void evictSized();
    // Software only: an alpha-less picture of one colour, as large as the output.
    // A translucent fill copied from it costs a quarter of a blended fill.
    SDL_Texture* solidTexture(Color color);
    static void setBlend(SDL_Texture* texture, SDL_BlendMode mode);
    void drawTexture(SDL_Texture* texture, const Affine& world, const Rect& local, Color tint, bool opaque,
                     const SDL_Rect& interior = {});
    Vec2 toPixel(Vec2 world) const { return {offset_.x + (world.x + kLogicalWidth * 0.5f) * scale_, offset_.y + (kLogicalHeight * 0.5f - world.y) * scale_}; }
    void beginFrame();
    // Clears the target (black, then the clear colour over the layout), or only the letterbox bars.
    void clearTarget(bool barsOnly);
    void applyClip();
    void dropSprites();
    void evictTexts();

    SDL_Window* window_ = nullptr;
    SDL_Renderer* renderer_ = nullptr;
    SDL_Texture* frame_ = nullptr;  // windowed on a GPU: the frame is drawn here, then shown
    bool software_ = false;         // SDL's software renderer: draws straight into the window's pixels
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
    std::unordered_map<SizedKey, SizedTexture, SizedKeyHash, SizedKeyEqual> sized_;
    std::filesystem::path sizedRoot_;  // the asset root the sized pictures came from
    int rasterBudget_ = 0;             // new sizes still allowed this frame
    bool pendingSized_ = false;
    struct SolidTexture {
        SDL_Texture* texture = nullptr;
        int w = 0, h = 0;
        std::uint64_t lastFrame = 0;
    };
    std::unordered_map<std::uint32_t, SolidTexture> solids_;
    // Each frame is walked twice: first to find the last opaque picture that
    // hides the whole screen, then to draw from it on.
    struct Occlusion {
        bool probing = false;
        int call = 0;        // draw calls so far in this pass
        int firstDrawn = 0;  // the first call that is drawn
        int clipDepth = 0;   // clips pushed while probing
        int covers = 0;      // times a cover moved firstDrawn
        bool layerCovers = false;  // the cover is a layer's picture, copied over the whole layout
    };
    Occlusion occlusion_;
    // Probing: counts the call and returns true. Drawing: whether the call is hidden.
    bool skipCall();
    bool coversScreen(const Affine& m, const Rect& r) const;
    // Probing: the texture drawSprite would use now and whether it is opaque; null when not known yet.
    SDL_Texture* probeSprite(std::string_view name, const Affine& world, const Rect& local, bool& opaque);
    // ---- cached layers ----
    // What the picture of one layer was drawn from: while all of it holds, it is the layer.
    struct LayerKey {
        std::uint64_t revision = 0;
        std::uint64_t scene = 0;
        std::uint64_t assets = 0;
        Affine world{};
        float alpha = 1.0f;
        bool interactable = true;  // controls under it draw disabled otherwise
        int w = 0, h = 0;
        bool operator==(const LayerKey&) const = default;
    };
    struct LayerTexture {
        SDL_Texture* texture = nullptr;
        int w = 0, h = 0;
        LayerKey key;
        bool valid = false;
        bool failed = false;  // no texture at this size: drawn as usual
        std::weak_ptr<const void> life;
        std::uint64_t lastFrame = 0;
    };
    // How a layer is drawn this frame, decided while probing so that both
    // passes count the same draw calls.
    enum class LayerPlan { Copy, Build, Direct };
    struct LayerStep {
        LayerPlan plan = LayerPlan::Direct;
        int endCall = 0;  // probing: the call after the layer's last one
    };
    struct OpenLayer {
        std::size_t step = 0;
        int startCall = 0;
        int covers = 0;                // probing: occlusion covers seen before it
        std::vector<SDL_Rect> clips;   // drawing a Build: the clips outside it
        bool pendingSized = false;     // drawing a Build: pictures waiting outside it
    };
    LayerKey layerKey(const Node& layer, const Affine& world, float alpha) const;
    void targetFrame();  // back to drawing the frame itself
    void dropLayers();
    void copyLayer(SDL_Texture* texture);
    void evictLayers();
    static int watchEvents(void* self, SDL_Event* event);
    bool layerCaching_ = true;
    bool targets_ = false;  // the renderer can draw into a texture
    Uint32 outputFormat_ = SDL_PIXELFORMAT_ARGB8888;
    int outputW_ = 0, outputH_ = 0;
    SDL_Rect screenArea_{};  // the layout's 720 x 1280 in output pixels
    std::atomic<bool> layersLost_{false};
    std::unordered_map<std::uint64_t, LayerTexture> layers_;
    std::vector<LayerStep> layerSteps_;
    std::size_t nextLayerStep_ = 0;
    std::vector<OpenLayer> openLayers_;

    std::uint64_t assetsGeneration_ = 0;
    std::uint64_t frameNo_ = 0;
    Stats stats_;
    bool drewFrame_ = false;
};

}  // namespace engine
