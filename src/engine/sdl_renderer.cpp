/*
 * Draws a node tree by walking it twice. The first walk, probing, numbers the draw calls and notes
 * the last one that hides the whole screen; the second skips the calls before that one and draws
 * the rest. Calls and layers are matched between the walks by their order alone, so both walks
 * must make the same ones. Pictures, texts, plain fills and whole layers are kept as textures
 * between frames, and beginFrame discards those that no longer fit the output or the assets.
 * Layout coordinates are scaled and centred into output pixels, with bars on the sides left over.
 */
#include "engine/sdl_renderer.h"

#include <SDL2/SDL_image.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <filesystem>

#include "engine/image_api.h"
#include "engine/log.h"
#include "engine/node.h"

namespace engine {
namespace {

constexpr float kPi = 3.14159265358979323846f;
// Rendered texts and sized pictures not drawn for this many frames are let go.
constexpr std::uint64_t kTextIdleFrames = 300;
// A new picture size is rasterised once drawn in this many frames in a row (an
// animation's steps rarely hold that long); meanwhile it is drawn scaled.
constexpr int kSteadyFrames = 3;
// New picture sizes rasterised per frame; the rest wait a frame (drawn scaled meanwhile).
constexpr int kRastersPerFrame = 12;
// Larger pictures are drawn scaled from their base raster.
constexpr int kMaxSizedSide = 4096;
constexpr unsigned kGlRenderer = 0x1F01;  // GL_RENDERER
// Translucent fills of at least this many pixels are copied from a solid picture in software.
constexpr float kSolidMinPixels = 4096.0f;
// One per colour; a further colour takes the place of the one unused for longest.
constexpr std::size_t kMaxSolids = 16;
// A solid picture is this many rows, copied strip by strip: a whole-screen one held 1.4 MiB per colour.
constexpr int kSolidRows = 64;

// The OpenGL renderer string of the current context, when the renderer is SDL's OpenGL one.
std::string glRendererString(SDL_Renderer* renderer) {
    // The driver is asked only when SDL's own name for the renderer begins with "opengl", since
    // glGetString needs a current GL context. An empty answer means nothing is known, and
    // isSoftwareRasteriser takes it for a GPU.
    SDL_RendererInfo info{};
    if (SDL_GetRendererInfo(renderer, &info) != 0 || !info.name) return {};
    const std::string_view name = info.name;
    if (name.substr(0, 6) != "opengl") return {};
    using GetString = const unsigned char* (*)(unsigned);
    auto getString = reinterpret_cast<GetString>(SDL_GL_GetProcAddress("glGetString"));
    const unsigned char* text = getString ? getString(kGlRenderer) : nullptr;
    return text ? std::string(reinterpret_cast<const char*>(text)) : std::string();
}

// The smallest upright box around the points. It starts from p[0], so n must be at least 1.
SDL_FRect bounds(const Vec2* p, int n) {
    float x0 = p[0].x, y0 = p[0].y, x1 = p[0].x, y1 = p[0].y;
    for (int i = 1; i < n; ++i) {
        x0 = std::min(x0, p[i].x);
        y0 = std::min(y0, p[i].y);
        x1 = std::max(x1, p[i].x);
        y1 = std::max(y1, p[i].y);
    }
    return {x0, y0, x1 - x0, y1 - y0};
}

// The alpha of an ARGB8888 pixel is its top byte. A surface in another format is answered with
// false without a look at its pixels, which costs only speed: it is blended instead of copied.
// Rows are found through the pitch, as they may be padded beyond their width.
bool fullyOpaque(SDL_Surface* s) {
    if (s->format->format != SDL_PIXELFORMAT_ARGB8888) return false;
    for (int y = 0; y < s->h; ++y) {
        const auto* row = reinterpret_cast<const Uint32*>(static_cast<const Uint8*>(s->pixels) + y * s->pitch);
        for (int x = 0; x < s->w; ++x)
            if ((row[x] >> 24) != 255) return false;
    }
    return true;
}

// The largest block of whole opaque rows around the middle of a picture with
// see-through edges (rounded corners, a soft shadow): copied rather than
// blended, it saves most of the blending of a large card. Empty when small.
SDL_Rect opaqueInterior(SDL_Surface* s) {
    if (s->format->format != SDL_PIXELFORMAT_ARGB8888 || s->w < 32 || s->h < 32) return {};
    auto alpha = [s](int x, int y) {
        return static_cast<const Uint32*>(static_cast<const void*>(static_cast<const Uint8*>(s->pixels) + y * s->pitch))[x] >> 24;
    };
    // The width comes from the middle row alone, grown from the centre until a pixel is not
    // opaque. Rows are then added upward and downward while they are opaque over that whole width,
    // so the first row that is narrower ends the block.
    const int mid = s->h / 2;
    int x0 = s->w / 2, x1 = s->w / 2;
    if (alpha(x0, mid) != 255) return {};
    while (x0 > 0 && alpha(x0 - 1, mid) == 255) --x0;
    while (x1 + 1 < s->w && alpha(x1 + 1, mid) == 255) ++x1;
    auto rowOpaque = [&](int y) {
        for (int x = x0; x <= x1; ++x)
            if (alpha(x, y) != 255) return false;
        return true;
    };
    int y0 = mid, y1 = mid;
    while (y0 > 0 && rowOpaque(y0 - 1)) --y0;
    while (y1 + 1 < s->h && rowOpaque(y1 + 1)) ++y1;
    // In a picture of 200 by 100, a block of 180 by 80 is kept: twice its 14400 pixels is more
    // than the 20000 of the whole. One of 100 by 90 is dropped, as 18000 is less.
    const SDL_Rect r{x0, y0, x1 - x0 + 1, y1 - y0 + 1};
    // Four extra copies cost more than they save on a small block.
    if (static_cast<long>(r.w) * r.h * 2 < static_cast<long>(s->w) * s->h || r.w * r.h < 4096) return {};
    return r;
}

SDL_Vertex vertex(Vec2 p, Color c, float u, float v) {
    SDL_Vertex out;
    out.position = {p.x, p.y};
    out.color = {c.r, c.g, c.b, c.a};
    out.tex_coord = {u, v};
    return out;
}

}  // namespace

// Settles on a renderer in steps: the hints may rule out OpenGL beforehand, an accelerated
// renderer may turn out to run on the CPU, and whatever is left without a renderer gets SDL's
// software one. Every failure returns null, and the destructor then undoes just the parts that
// were already made.
std::unique_ptr<SdlRenderer> SdlRenderer::createWindow(const Options& options) {
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        log::error("render", std::string("cannot start SDL video: ") + SDL_GetError());
        return nullptr;
    }
    std::unique_ptr<SdlRenderer> r(new SdlRenderer());
    // Set as soon as SDL video has started, so that the destructor balances the start on each
    // early return below.
    r->videoInit_ = true;
    r->window_ = SDL_CreateWindow(options.title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                  std::max(1, options.width), std::max(1, options.height),
                                  SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
    if (!r->window_) {
        log::error("render", std::string("cannot open a window: ") + SDL_GetError());
        return nullptr;
    }
    SDL_SetWindowMinimumSize(r->window_, 180, 320);
    // Decided before a renderer is made: a GL renderer on llvmpipe costs a
    // tenth of a second, tens of MB and a thread per core even when dropped.
    bool software = options.backend == Options::Backend::Software;
    if (options.backend == Options::Backend::Auto && options.preferSoftware && glWouldRunOnCpu(currentGlHints())) {
        log::info("render", "no GPU for OpenGL here; drawing with SDL's software renderer");
        software = true;
    }
    SDL_Renderer* ren = nullptr;
    if (!software) {
        Uint32 flags = SDL_RENDERER_ACCELERATED | SDL_RENDERER_TARGETTEXTURE;
        if (options.vsync) flags |= SDL_RENDERER_PRESENTVSYNC;
        // A failure here is not final: ren stays null and the software renderer is tried below,
        // for the Gpu backend as well. Render targets are asked for because the frame and the
        // cached layers are drawn into textures.
        ren = SDL_CreateRenderer(r->window_, -1, flags);
    }
    if (ren && options.preferSoftware && options.backend == Options::Backend::Auto) {
        // A GPU device node that Mesa could not use still ends on the CPU.
        const std::string gl = glRendererString(ren);
        if (isSoftwareRasteriser(gl)) {
            log::info("render", "OpenGL runs on the CPU here (" + gl + "); drawing with SDL's software renderer");
            // A window can have only one renderer, so this one has to go before the software
            // renderer is made.
            SDL_DestroyRenderer(ren);
            ren = nullptr;
        }
    }
    if (!ren) {
        // Straight to the window through X shared memory, not through a GL texture.
        SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
        ren = SDL_CreateRenderer(r->window_, -1, SDL_RENDERER_SOFTWARE);
    }
    if (!ren) {
        log::error("render", std::string("cannot make a renderer: ") + SDL_GetError());
        return nullptr;
    }
    if (!r->init(ren)) return nullptr;
    return r;
}

// Draws into a surface of its own, with neither a window nor SDL video started. A set surface_ is
// what tells the other methods that they work offscreen. It is a member, so it outlives the
// renderer drawing into it, which the destructor's body destroys first.
std::unique_ptr<SdlRenderer> SdlRenderer::createOffscreen(int width, int height) {
    std::unique_ptr<SdlRenderer> r(new SdlRenderer());
    r->surface_.reset(SDL_CreateRGBSurfaceWithFormat(0, std::max(1, width), std::max(1, height), 32, SDL_PIXELFORMAT_ARGB8888));
    if (!r->surface_) {
        log::error("render", std::string("cannot make an offscreen surface: ") + SDL_GetError());
        return nullptr;
    }
    SDL_Renderer* ren = SDL_CreateSoftwareRenderer(r->surface_.get());
    if (!ren) {
        log::error("render", std::string("cannot make a software renderer: ") + SDL_GetError());
        return nullptr;
    }
    if (!r->init(ren)) return nullptr;
    return r;
}

bool SdlRenderer::isSoftwareRasteriser(std::string_view gl) {
    std::string lower(gl);
    // The cast to unsigned char matters: std::tolower is undefined for negative values, which a
    // plain char may hold.
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    for (std::string_view word : {"llvmpipe", "softpipe", "software rasterizer", "swrast", "swiftshader"})
        if (lower.find(word) != std::string::npos) return true;
    return false;
}

// Works from the hints alone. The two environment settings outrank the device: with either naming
// the CPU the answer is true even beside a GPU. An alwaysSoftware of "0" or "false" counts as not
// set. Without such settings, "x11" with no device gives true, while a video driver other than x11
// and wayland gives false.
bool SdlRenderer::glWouldRunOnCpu(const GlHints& h) {
    if (!h.alwaysSoftware.empty() && h.alwaysSoftware != "0" && h.alwaysSoftware != "false") return true;
    for (std::string_view cpu : {"llvmpipe", "softpipe", "swr"})
        if (h.galliumDriver == cpu) return true;
    // Without a device node Mesa has nothing but its CPU rasterisers; other
    // systems' drivers are not looked into.
    if (h.videoDriver == "x11" || h.videoDriver == "wayland") return !h.gpuDevice;
    return false;
}

// Needs SDL video to be started, otherwise there is no current video driver to name and
// videoDriver stays empty.
SdlRenderer::GlHints SdlRenderer::currentGlHints() {
    GlHints h;
    if (const char* v = SDL_GetCurrentVideoDriver()) h.videoDriver = v;
    if (const char* v = SDL_getenv("LIBGL_ALWAYS_SOFTWARE")) h.alwaysSoftware = v;
    if (const char* v = SDL_getenv("GALLIUM_DRIVER")) h.galliumDriver = v;
    std::error_code ec;
    if (std::filesystem::exists("/dev/nvidia0", ec)) h.gpuDevice = true;
    // Errors go to ec instead of being thrown: where /dev/dri does not exist, the loop body never
    // runs and gpuDevice keeps its value. Names such as renderD128 and card0 count as a GPU.
    for (std::filesystem::directory_iterator it("/dev/dri", ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name.rfind("renderD", 0) == 0 || name.rfind("card", 0) == 0) h.gpuDevice = true;
    }
    return h;
}

// Takes exact lower-case names. "opengl" is another word for Gpu, which asks for an accelerated
// renderer of whatever kind SDL picks.
std::optional<SdlRenderer::Options::Backend> SdlRenderer::parseBackend(std::string_view name) {
    if (name == "auto") return Options::Backend::Auto;
    if (name == "software") return Options::Backend::Software;
    if (name == "gpu" || name == "opengl") return Options::Backend::Gpu;
    return std::nullopt;
}

std::string SdlRenderer::rendererName() const {
    SDL_RendererInfo info{};
    if (!renderer_ || SDL_GetRendererInfo(renderer_, &info) != 0 || !info.name) return {};
    return info.name;
}

// Owns the renderer from its first line on, so the destructor frees it whatever follows. A missing
// font is logged but does not fail the start: drawText then returns at once and the rest is drawn.
bool SdlRenderer::init(SDL_Renderer* renderer) {
    renderer_ = renderer;
    SDL_RendererInfo info{};
    software_ = SDL_GetRendererInfo(renderer_, &info) == 0 && (info.flags & SDL_RENDERER_SOFTWARE) != 0;
    SDL_SetRenderDrawBlendMode(renderer_, SDL_BLENDMODE_BLEND);
    targets_ = SDL_RenderTargetSupported(renderer_) == SDL_TRUE;
    // A layer's picture has the format of what it stands in for, so that
    // drawing into it blends exactly as drawing into the frame does.
    if (surface_) {
        outputFormat_ = surface_->format->format;
    } else if (software_) {
        if (SDL_Surface* ws = SDL_GetWindowSurface(window_)) outputFormat_ = ws->format->format;
    }
    // Paired with the removal in the destructor, which must pass the same function and the same
    // pointer for SDL to find the entry.
    SDL_AddEventWatch(&SdlRenderer::watchEvents, this);
    text_ = std::make_unique<TextRenderer>(Assets::get().fontPath(false), Assets::get().fontPath(true));
    if (!text_->ok()) log::error("render", "no font: text will not be drawn");
    return true;
}

// The order matters. The event watch goes first, so no event reaches an object half torn down;
// textures go before the renderer they belong to, the renderer before its window, and the video
// subsystem last.
SdlRenderer::~SdlRenderer() {
    if (renderer_) SDL_DelEventWatch(&SdlRenderer::watchEvents, this);
    dropLayers();
    dropSprites();
    dropSized();
    for (auto& [key, solid] : solids_) SDL_DestroyTexture(solid.texture);
    solids_.clear();
    for (auto& [id, t] : texts_)
        if (t.texture) SDL_DestroyTexture(t.texture);
    texts_.clear();
    text_.reset();
    if (frame_) SDL_DestroyTexture(frame_);
    if (renderer_) SDL_DestroyRenderer(renderer_);
    if (window_) SDL_DestroyWindow(window_);
    if (videoInit_) SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

// Entries kept for failures go as well, so a name that could not be loaded is looked up, and
// reported, once more.
void SdlRenderer::dropSprites() {
    for (auto& [name, s] : sprites_)
        if (s.texture) SDL_DestroyTexture(s.texture);
    sprites_.clear();
}

void SdlRenderer::dropSized() {
    for (auto& [key, s] : sized_)
        if (s.texture) SDL_DestroyTexture(s.texture);
    sized_.clear();
}

// Looks only on every 60th frame, so a picture goes between 301 and 360 frames after it was last
// drawn. One last drawn in frame 10 stays at the check in frame 300 and goes at the one in frame
// 360.
void SdlRenderer::evictSized() {
    if (frameNo_ % 60 != 0) return;
    for (auto it = sized_.begin(); it != sized_.end();) {
        if (it->second.lastFrame + kTextIdleFrames < frameNo_) {
            if (it->second.texture) SDL_DestroyTexture(it->second.texture);
            it = sized_.erase(it);
        } else {
            ++it;
        }
    }
}

// Gives a picture of one plain colour, as wide as the output and at most kSolidRows high. The
// result may be null, and fillRect then fills in the ordinary way. A later call with another
// colour may destroy the texture, so it is meant for use at once.
SDL_Texture* SdlRenderer::solidTexture(Color color) {
    int w = 0, h = 0;
    SDL_GetRendererOutputSize(renderer_, &w, &h);
    if (w <= 0 || h <= 0) return nullptr;
    h = std::min(h, kSolidRows);
    // Alpha is left out of the key, since fillRect applies it as the texture's alpha: one picture
    // serves every translucency of a colour. Red 255, green 128 and blue 0 give 0xFF8000.
    const std::uint32_t key = (static_cast<std::uint32_t>(color.r) << 16) | (static_cast<std::uint32_t>(color.g) << 8) | color.b;
    auto it = solids_.find(key);
    // A picture made for another output size may be too narrow for a full-width strip, so it is
    // made anew.
    if (it != solids_.end() && (it->second.w != w || it->second.h != h)) {
        SDL_DestroyTexture(it->second.texture);
        solids_.erase(it);
        it = solids_.end();
    }
    if (it == solids_.end()) {
        if (solids_.size() >= kMaxSolids) {
            auto oldest = std::min_element(solids_.begin(), solids_.end(),
                                           [](const auto& a, const auto& b) { return a.second.lastFrame < b.second.lastFrame; });
            SDL_DestroyTexture(oldest->second.texture);
            solids_.erase(oldest);
        }
        SurfacePtr surface(SDL_CreateRGBSurfaceWithFormat(0, w, h, 32, SDL_PIXELFORMAT_RGB888));
        if (!surface) return nullptr;
        SDL_FillRect(surface.get(), nullptr, SDL_MapRGB(surface->format, color.r, color.g, color.b));
        SDL_Texture* texture = SDL_CreateTextureFromSurface(renderer_, surface.get());
        if (!texture) return nullptr;
        SDL_SetTextureBlendMode(texture, SDL_BLENDMODE_BLEND);
        it = solids_.emplace(key, SolidTexture{texture, w, h, frameNo_}).first;
    }
    it->second.lastFrame = frameNo_;
    return it->second.texture;
}

// Settles the size, scale and clip that both walks share and empties the lists the probing walk
// fills. It has to run before probing, as coversScreen compares with the scale_ and offset_
// computed here.
void SdlRenderer::beginFrame() {
    pendingSized_ = false;
    rasterBudget_ = kRastersPerFrame;
    int w = 0, h = 0;
    if (surface_) {
        w = surface_->w;
        h = surface_->h;
    } else {
        SDL_GetRendererOutputSize(renderer_, &w, &h);
    }
    w = std::max(1, w);
    h = std::max(1, h);
    outputW_ = w;
    outputH_ = h;
    // The flag is read and cleared in one step, so a reset that watchEvents notes in between is
    // not lost. The textures themselves are kept; only their pixels are drawn again.
    if (layersLost_.exchange(false))
        for (auto& [id, layer] : layers_) layer.valid = false;
    layerSteps_.clear();
    nextLayerStep_ = 0;
    openLayers_.clear();
    // The smaller ratio is taken so that the whole layout fits. With ratios of 1.5 across and 2
    // upward, scale_ is 1.5: the width is filled, and offset_.y becomes half of the height left
    // over.
    scale_ = std::min(static_cast<float>(w) / kLogicalWidth, static_cast<float>(h) / kLogicalHeight);
    offset_ = {(static_cast<float>(w) - kLogicalWidth * scale_) * 0.5f, (static_cast<float>(h) - kLogicalHeight * scale_) * 0.5f};
    if (text_) text_->setPixelScale(scale_);

    // Vector art is rasterised for the output size, in steps, so resizing a
    // window does not reload it on every pixel.
    const float bucket = std::max(0.25f, std::round(scale_ * 4.0f) / 4.0f);
    // A scale of 1.30 rounds to the step 1.25 and one of 1.40 to 1.5; sprites are dropped only
    // when the step changes. The pictures in sized_ need no such step, as their key holds their
    // exact pixel size.
    if (bucket != spriteScale_) {
        dropSprites();
        spriteScale_ = bucket;
    }
    // The keys of sized_ hold a name and a size but no asset root, so under another root the same
    // key could stand for another picture.
    if (Assets::get().root() != sizedRoot_) {
        dropSized();
        sizedRoot_ = Assets::get().root();
    }
    // The generation is a cheap first test; behind it, only sprites whose own image revision
    // differs are dropped. sprite() loads them again when they are next drawn.
    if (Assets::get().generation() != assetsGeneration_) {
        assetsGeneration_ = Assets::get().generation();
        for (auto it = sprites_.begin(); it != sprites_.end();) {
            if (it->second.revision != Assets::get().imageRevision(it->first)) {
                if (it->second.texture) SDL_DestroyTexture(it->second.texture);
                it = sprites_.erase(it);
            } else {
                ++it;
            }
        }
    }

    // Only a window drawn by an accelerated renderer gets a frame texture. The picture stays in it
    // after presenting, which is where saveScreenshot reads it from. If it cannot be made, drawing
    // goes straight to the window.
    if (!surface_ && !software_) {
        if (SDL_RenderTargetSupported(renderer_) && (!frame_ || frameW_ != w || frameH_ != h)) {
            if (frame_) SDL_DestroyTexture(frame_);
            frame_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_TARGET, w, h);
            frameW_ = w;
            frameH_ = h;
        }
        if (frame_) SDL_SetRenderTarget(renderer_, frame_);
    }
    clips_.clear();
    // Nothing is drawn in the letterbox bars.
    screenArea_ = SDL_Rect{static_cast<int>(std::floor(offset_.x)), static_cast<int>(std::floor(offset_.y)),
                           static_cast<int>(std::ceil(kLogicalWidth * scale_)), static_cast<int>(std::ceil(kLogicalHeight * scale_))};
    // The bottom of the clip stack. pushClip cuts each further clip against the one below it, so
    // none can reach out of the layout into the bars.
    clips_.push_back(screenArea_);
    applyClip();
}

// Lifts the clip to reach the bars, so the caller has to set its own again with applyClip. A clear
// colour fills the layout only; the bars stay black.
void SdlRenderer::clearTarget(bool barsOnly) {
    SDL_RenderSetClipRect(renderer_, nullptr);
    SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
    // A clear colour's fill may reach a pixel past the layout's whole pixels: then all of it.
    if (!barsOnly || clear_ != Color::black()) {
        SDL_RenderClear(renderer_);
        if (clear_ != Color::black()) {
            SDL_SetRenderDrawColor(renderer_, clear_.r, clear_.g, clear_.b, 255);
            const SDL_FRect area{offset_.x, offset_.y, kLogicalWidth * scale_, kLogicalHeight * scale_};
            SDL_RenderFillRectF(renderer_, &area);
        }
        return;
    }
    // A layer's picture is about to be copied over the whole layout: only the bars around it.
    const SDL_Rect& a = screenArea_;
    // For an output of 1000 by 800 with the layout at x 100, 800 wide and full height, the upper
    // and lower bars have height 0 and are passed over, and the left and right ones are 100 wide.
    const SDL_Rect bars[4] = {{0, 0, outputW_, a.y},
                              {0, a.y + a.h, outputW_, outputH_ - a.y - a.h},
                              {0, a.y, a.x, a.h},
                              {a.x + a.w, a.y, outputW_ - a.x - a.w, a.h}};
    SDL_SetRenderDrawBlendMode(renderer_, SDL_BLENDMODE_NONE);
    for (const SDL_Rect& bar : bars)
        if (bar.w > 0 && bar.h > 0) SDL_RenderFillRect(renderer_, &bar);
    // Blending is the state that the other drawing code counts on, so whoever switches it off has
    // to switch it back on.
    SDL_SetRenderDrawBlendMode(renderer_, SDL_BLENDMODE_BLEND);
}

void SdlRenderer::draw(const Node& root) {
    stats_ = {};
    beginFrame();
    occlusion_ = Occlusion{};
    occlusion_.probing = true;
    drawTree(root, *this);
    occlusion_.probing = false;
    // Only the counter starts again; firstDrawn stays as probing left it. With firstDrawn at 12,
    // the second walk passes over calls 0 to 11 and draws from call 12 on.
    occlusion_.call = 0;
    stats_.hidden = occlusion_.firstDrawn;
    clearTarget(occlusion_.layerCovers);
    applyClip();
    openLayers_.clear();
    drawTree(root, *this);
    openLayers_.clear();
    clips_.clear();
    SDL_RenderSetClipRect(renderer_, nullptr);
    if (surface_) {
        // SDL gathers draw commands before it runs them. Offscreen there is no present to run
        // them, so without this flush the surface could lack the latest ones.
        SDL_RenderFlush(renderer_);
    } else {
        // The target has to be the window again before frame_ is copied, as a texture cannot be
        // copied into itself.
        if (frame_) {
            SDL_SetRenderTarget(renderer_, nullptr);
            SDL_RenderCopy(renderer_, frame_, nullptr, nullptr);
        }
        SDL_RenderPresent(renderer_);
    }
    ++frameNo_;
    evictTexts();
    evictSized();
    evictLayers();
    drewFrame_ = true;
    Node::collectGarbage();
}

// A text whose owner is gone is simply no longer drawn, and ages out here with the other idle
// ones.
void SdlRenderer::evictTexts() {
    if (frameNo_ % 60 != 0) return;
    for (auto it = texts_.begin(); it != texts_.end();) {
        if (it->second.lastFrame + kTextIdleFrames < frameNo_) {
            if (it->second.texture) SDL_DestroyTexture(it->second.texture);
            it = texts_.erase(it);
        } else {
            ++it;
        }
    }
}

void SdlRenderer::applyClip() {
    if (clips_.empty()) SDL_RenderSetClipRect(renderer_, nullptr);
    else SDL_RenderSetClipRect(renderer_, &clips_.back());
}

// While probing only the depth is counted, because under a clip of whatever size no call is taken
// for a cover and no layer is cached. While drawing, a turned rectangle clips to the upright box
// around it.
void SdlRenderer::pushClip(const Affine& world, const Rect& local) {
    if (occlusion_.probing) {
        ++occlusion_.clipDepth;
        return;
    }
    const Vec2 p[4] = {toPixel(world.apply({local.x, local.y})), toPixel(world.apply({local.right(), local.y})),
                       toPixel(world.apply({local.x, local.top()})), toPixel(world.apply({local.right(), local.top()}))};
    const SDL_FRect b = bounds(p, 4);
    // Rounded outward so that no partly covered pixel is lost: an extent from 10.4 to 20.2 becomes
    // x 10 with width 11.
    SDL_Rect r{static_cast<int>(std::floor(b.x)), static_cast<int>(std::floor(b.y)), 0, 0};
    r.w = static_cast<int>(std::ceil(b.x + b.w)) - r.x;
    r.h = static_cast<int>(std::ceil(b.y + b.h)) - r.y;
    if (!clips_.empty()) {
        SDL_Rect cut{};
        // Rectangles with nothing in common leave an empty clip. It is pushed all the same, so
        // that popClip takes off its own entry and not an outer one.
        if (!SDL_IntersectRect(&clips_.back(), &r, &cut)) cut = {clips_.back().x, clips_.back().y, 0, 0};
        r = cut;
    }
    clips_.push_back(r);
    applyClip();
}

void SdlRenderer::popClip() {
    if (occlusion_.probing) {
        --occlusion_.clipDepth;
        return;
    }
    if (!clips_.empty()) clips_.pop_back();
    applyClip();
}

// ---------------------------------------------------------------- cached layers
//
// A layer's picture is only ever the layer itself when the layer hides all
// that is under it: it holds an opaque picture of the whole screen (the
// occlusion pass's cover), from which on everything it draws is drawn into
// the picture exactly as it would be drawn into the frame. The picture is
// then copied, not blended. A layer without such a cover, under a clip, or
// on a renderer without render targets is drawn as usual.

SdlRenderer::LayerKey SdlRenderer::layerKey(const Node& layer, const Affine& world, float alpha) const {
    // Gathers what a layer's kept picture depends on. beginLayer copies the picture only while
    // this key is unchanged, so any new state that alters how a layer looks has to be added here,
    // or an outdated picture would be shown. A layer without a parent counts as interactable.
    const Node* parent = layer.parent();
    return LayerKey{layer.layerRevision(), Node::sceneRevision(), assetsGeneration_, world, alpha,
                    !parent || parent->interactableInHierarchy(), outputW_, outputH_};
}

// Returning true means the layer is dealt with as one single call, and nothing is opened for
// endLayer. Returning false means its own draw calls follow. Probing chooses between copying a
// kept picture and drawing, and endLayer adds the third plan, building a picture; the drawing walk
// carries the plans out in the same order.
bool SdlRenderer::beginLayer(const Node& layer, const Affine& world, float alpha) {
    if (occlusion_.probing) {
        const std::size_t step = layerSteps_.size();
        layerSteps_.push_back({});
        // One inside another is part of the outer one's picture.
        if (!layerCaching_ || !targets_ || !openLayers_.empty() || occlusion_.clipDepth != 0) {
            // Opened even though it will not be cached, so that endLayer finds an entry to take
            // off and can record where the layer's calls end.
            openLayers_.push_back({step, occlusion_.call, occlusion_.covers, {}, false});
            return false;
        }
        auto it = layers_.find(layer.id());
        if (it != layers_.end() && it->second.valid && it->second.texture &&
            it->second.key == layerKey(layer, world, alpha)) {
            // Its picture is opaque over the whole screen: a cover like any other.
            layerSteps_[step].plan = LayerPlan::Copy;
            // Everything drawn before the copy is hidden by it, so drawing may start at this call.
            // layerCovers lets draw clear just the bars instead of the whole target.
            occlusion_.firstDrawn = occlusion_.call;
            ++occlusion_.covers;
            occlusion_.layerCovers = true;
            ++occlusion_.call;
            return true;
        }
        openLayers_.push_back({step, occlusion_.call, occlusion_.covers, {}, false});
        return false;
    }
    if (nextLayerStep_ >= layerSteps_.size()) return false;  // not met while probing: cannot happen
    const std::size_t stepIndex = nextLayerStep_++;
    const LayerStep step = layerSteps_[stepIndex];
    if (step.plan == LayerPlan::Copy) {
        // Takes the same call number that probing gave the copy. A cover met later may have hidden
        // it, and then nothing is copied.
        if (skipCall()) return true;
        LayerTexture& entry = layers_[layer.id()];
        entry.lastFrame = frameNo_;
        ++stats_.quads;
        ++stats_.layersCopied;
        copyLayer(entry.texture);
        return true;
    }
    // Hidden whole under a later cover: nothing to draw, nothing to keep.
    if (step.plan == LayerPlan::Direct || step.endCall <= occlusion_.firstDrawn) {
        // endCall is the number after the layer's last call. A layer with calls 3 to 7 has endCall
        // 8, so with firstDrawn at 8 or more all of them are skipped. The plan becomes Direct so
        // that endLayer does not copy a picture that was never drawn.
        layerSteps_[stepIndex].plan = LayerPlan::Direct;
        openLayers_.push_back({stepIndex, occlusion_.call, 0, {}, false});
        return false;
    }
    LayerTexture& entry = layers_[layer.id()];
    // evictLayers watches this token to drop the picture once the node is gone.
    entry.life = layer.lifeToken();
    entry.lastFrame = frameNo_;
    if (entry.texture && (entry.w != outputW_ || entry.h != outputH_)) {
        SDL_DestroyTexture(entry.texture);
        entry.texture = nullptr;
        entry.failed = false;
    }
    if (!entry.texture && !entry.failed) {
        entry.texture = SDL_CreateTexture(renderer_, outputFormat_, SDL_TEXTUREACCESS_TARGET, outputW_, outputH_);
        entry.w = outputW_;
        entry.h = outputH_;
        if (!entry.texture) {
            entry.failed = true;
            log::warn("render", "no picture for the cached layer '" + layer.name() + "', drawn as usual: " + SDL_GetError());
        }
    }
    // Without a texture, or when it cannot be made the target, the layer is drawn into the frame
    // like any other node. The target and the clip are set again, as the failed attempt may have
    // left them changed.
    if (!entry.texture || SDL_SetRenderTarget(renderer_, entry.texture) != 0) {
        entry.valid = false;
        layerSteps_[stepIndex].plan = LayerPlan::Direct;
        targetFrame();
        applyClip();
        openLayers_.push_back({stepIndex, occlusion_.call, 0, {}, false});
        return false;
    }
    entry.key = layerKey(layer, world, alpha);
    // Cleared as the frame is, for the slivers a cover leaves at the edges.
    clearTarget(false);
    // The picture starts from the screen's clip alone, so the outer clips are put aside for
    // endLayer to bring back. pendingSized_ is put aside and cleared too, so that at the end it
    // tells of this layer only.
    OpenLayer open{stepIndex, occlusion_.call, 0, std::move(clips_), pendingSized_};
    clips_ = {screenArea_};
    applyClip();
    pendingSized_ = false;
    openLayers_.push_back(std::move(open));
    return false;
}

// Closes what beginLayer opened last, so the two must be called in pairs. While probing it decides
// whether the layer is worth a picture; while drawing it finishes the picture and copies it into
// the frame.
void SdlRenderer::endLayer(const Node& layer) {
    if (openLayers_.empty()) return;
    OpenLayer open = std::move(openLayers_.back());
    openLayers_.pop_back();
    LayerStep& step = layerSteps_[open.step];
    if (occlusion_.probing) {
        step.endCall = occlusion_.call;
        // Built only when something of it hides the whole screen; drawn as usual otherwise.
        const bool nested = !openLayers_.empty();
        // A cover was met inside the layer if the count has risen and the latest one lies at or
        // after its first call. A layer that starts at call 5 and fills the screen at call 6
        // raises covers from 0 to 1 and sets firstDrawn to 6, so it is built.
        if (layerCaching_ && targets_ && !nested && occlusion_.clipDepth == 0 && occlusion_.covers != open.covers &&
            occlusion_.firstDrawn >= open.startCall)
            step.plan = LayerPlan::Build;
        return;
    }
    if (step.plan != LayerPlan::Build) return;
    LayerTexture& entry = layers_[layer.id()];
    // A picture drawn scaled while its exact size waits: the layer is drawn again next frame.
    entry.valid = !pendingSized_;
    // Joined with the value put aside, so that a picture still waiting elsewhere in the frame is
    // not forgotten.
    pendingSized_ = pendingSized_ || open.pendingSized;
    clips_ = std::move(open.clips);
    // The target goes back to the frame before the copy, because the picture cannot be source and
    // target at once.
    targetFrame();
    applyClip();
    ++stats_.quads;
    ++stats_.layersBuilt;
    copyLayer(entry.texture);
}

void SdlRenderer::copyLayer(SDL_Texture* texture) {
    // Opaque by construction: copied over the layout area, unblended and untinted.
    setBlend(texture, SDL_BLENDMODE_NONE);
    SDL_SetTextureColorMod(texture, 255, 255, 255);
    SDL_SetTextureAlphaMod(texture, 255);
    SDL_RenderCopy(renderer_, texture, &screenArea_, &screenArea_);
}

// A null target is the renderer's own output: the window, or the surface when offscreen.
void SdlRenderer::targetFrame() {
    SDL_SetRenderTarget(renderer_, !surface_ && !software_ && frame_ ? frame_ : nullptr);
}

void SdlRenderer::dropLayers() {
    for (auto& [id, layer] : layers_)
        if (layer.texture) SDL_DestroyTexture(layer.texture);
    layers_.clear();
}

void SdlRenderer::evictLayers() {
    // A screen's picture goes with the screen, or when it has not been shown for a while.
    for (auto it = layers_.begin(); it != layers_.end();) {
        // Tested in every frame rather than every 60th, since each of these pictures is as large
        // as the whole output.
        if (it->second.life.expired() || it->second.lastFrame + kTextIdleFrames < frameNo_) {
            if (it->second.texture) SDL_DestroyTexture(it->second.texture);
            it = layers_.erase(it);
        } else {
            ++it;
        }
    }
}

// SDL may call this from the thread that adds the event, so it only sets a flag and leaves the
// rest to beginFrame. For an event watch the returned value is ignored.
int SdlRenderer::watchEvents(void* self, SDL_Event* event) {
    // Render targets lose their pixels when the device is reset (a D3D or
    // Android context lost): the pictures are drawn again.
    if (event->type == SDL_RENDER_TARGETS_RESET || event->type == SDL_RENDER_DEVICE_RESET)
        static_cast<SdlRenderer*>(self)->layersLost_ = true;
    return 0;
}

// Finds or loads a sprite; null for an empty name and for one that could not be loaded. A vector
// sprite comes back with its size known but its texture still null until it is first drawn, so
// callers have to test the texture too.
SdlRenderer::SpriteTexture* SdlRenderer::sprite(std::string_view name) {
    if (name.empty()) return nullptr;
    if (auto it = sprites_.find(name); it != sprites_.end()) return it->second.usable ? &it->second : nullptr;
    Assets& assets = Assets::get();
    const std::uint64_t revision = assets.imageRevision(name);
    bool vector = false;
    // Only a name with image revision 0 is looked up as a file that may be an SVG; one with a
    // revision is loaded as a bitmap.
    if (revision == 0) {
        auto path = assets.spritePath(name);
        vector = path && path->extension() == ".svg";
    }
    SpriteTexture entry;
    entry.revision = revision;
    entry.vector = vector;
    if (vector) {
        // Rasterised when first drawn, at the size it is drawn at.
        if (auto size = assets.spriteSize(name)) {
            entry.size = *size;
            entry.usable = true;
        }
    } else if (SurfacePtr s = assets.loadSprite(name)) {
        setTexture(entry, s.get());
        entry.size = {static_cast<float>(s->w), static_cast<float>(s->h)};
    }
    // Failures are kept too, so a missing sprite is reported once.
    auto& slot = sprites_.emplace(std::string(name), entry).first->second;
    return slot.usable ? &slot : nullptr;
}

// The entry must not hold a texture yet, as the pointer is overwritten without destroying it. The
// interior is left empty for an opaque picture, which is copied whole anyway.
void SdlRenderer::setTexture(SpriteTexture& entry, SDL_Surface* surface) {
    entry.opaque = fullyOpaque(surface);
    entry.interior = entry.opaque ? SDL_Rect{} : opaqueInterior(surface);
    entry.pixelW = surface->w;
    entry.pixelH = surface->h;
    entry.texture = SDL_CreateTextureFromSurface(renderer_, surface);
    entry.usable = entry.texture != nullptr;
    if (entry.texture) {
        SDL_SetTextureBlendMode(entry.texture, SDL_BLENDMODE_BLEND);
        SDL_SetTextureScaleMode(entry.texture, SDL_ScaleModeLinear);
    }
}

// Makes the first picture of a vector sprite. Sides from 1 to kMaxSizedSide are rasterised at just
// that size; others, such as the 0 by 0 passed by drawRadial, use the frame's scale step. A
// failure marks the sprite unusable, so it is not tried again in every frame.
bool SdlRenderer::rasteriseBase(std::string_view name, SpriteTexture& entry, int w, int h) {
    ++stats_.rasterised;
    SurfacePtr s = w > 0 && h > 0 && w <= kMaxSizedSide && h <= kMaxSizedSide
                       ? Assets::get().loadVectorSprite(name, w, h)
                       : Assets::get().loadSprite(name, spriteScale_);
    if (s) setTexture(entry, s.get());
    else entry.usable = false;
    return entry.texture != nullptr;
}

std::optional<Vec2> SdlRenderer::spriteSize(std::string_view name) {
    if (SpriteTexture* s = sprite(name)) return s->size;
    return std::nullopt;
}

void SdlRenderer::setBlend(SDL_Texture* texture, SDL_BlendMode mode) {
    // Changing it costs the software renderer a new blit set-up, so only on a change.
    SDL_BlendMode current = SDL_BLENDMODE_INVALID;
    SDL_GetTextureBlendMode(texture, &current);
    if (current != mode) SDL_SetTextureBlendMode(texture, mode);
}

// Hands out the next call number and tells whether to leave the call out. Each drawing method must
// take exactly one number in both walks. Tests that return before it may therefore depend only on
// things that are equal in both, such as an alpha of 0; otherwise all later numbers would shift
// and the wrong calls would be skipped.
bool SdlRenderer::skipCall() {
    const int call = occlusion_.call++;
    return occlusion_.probing || call < occlusion_.firstDrawn;
}

// Turned or skewed rectangles and those under a clip never count. Half a pixel may be missing at
// each edge: for a layout 800 pixels wide at offset 0, a box from 0.4 to 799.6 covers it, while
// one starting at 0.6 does not.
bool SdlRenderer::coversScreen(const Affine& m, const Rect& r) const {
    if (occlusion_.clipDepth != 0 || m.b != 0.0f || m.c != 0.0f || r.empty()) return false;
    const Vec2 p[4] = {toPixel(m.apply({r.x, r.top()})), toPixel(m.apply({r.right(), r.top()})),
                       toPixel(m.apply({r.right(), r.y})), toPixel(m.apply({r.x, r.y}))};
    const SDL_FRect box = bounds(p, 4);
    constexpr float kHalfPixel = 0.5f;
    return box.x <= offset_.x + kHalfPixel && box.y <= offset_.y + kHalfPixel &&
           box.x + box.w >= offset_.x + kLogicalWidth * scale_ - kHalfPixel &&
           box.y + box.h >= offset_.y + kLogicalHeight * scale_ - kHalfPixel;
}

// Foretells which texture drawSpriteNow will use and whether it is opaque, without rasterising a
// vector sprite. The rounding and the one-pixel tolerance have to match sizedTexture. If a
// see-through picture were drawn where an opaque one was foretold, the skipped calls beneath it
// would be missing.
SDL_Texture* SdlRenderer::probeSprite(std::string_view name, const Affine& world, const Rect& local, bool& opaque) {
    opaque = false;
    SpriteTexture* s = sprite(name);
    if (!s || !s->texture) return nullptr;
    opaque = s->opaque;
    if (!s->vector) return s->texture;
    const Vec2 across = world.applyVector({local.w, 0.0f}), down = world.applyVector({0.0f, local.h});
    const int w = static_cast<int>(std::lround(std::hypot(across.x, across.y) * scale_));
    const int h = static_cast<int>(std::lround(std::hypot(down.x, down.y) * scale_));
    if (std::abs(w - s->pixelW) <= 1 && std::abs(h - s->pixelH) <= 1) return s->texture;
    auto it = sized_.find(SizedKeyView{name, w, h});
    if (it == sized_.end() || !it->second.texture) return nullptr;  // decided while drawing: not counted on
    opaque = it->second.opaque;
    return it->second.texture;
}

void SdlRenderer::drawTexture(SDL_Texture* texture, const Affine& m, const Rect& r, Color tint, bool opaque,
                              const SDL_Rect& interior) {
    if (tint.a == 0 || r.empty()) return;
    // Corners in output pixels: top-left, top-right, bottom-right, bottom-left.
    const Vec2 p[4] = {toPixel(m.apply({r.x, r.top()})), toPixel(m.apply({r.right(), r.top()})),
                       toPixel(m.apply({r.right(), r.y})), toPixel(m.apply({r.x, r.y}))};
    const SDL_FRect box = bounds(p, 4);
    // A degenerate transform can give infinite or undefined coordinates, and these must not reach
    // the conversions to whole pixels below.
    if (!std::isfinite(box.x) || !std::isfinite(box.y) || !std::isfinite(box.w) || !std::isfinite(box.h)) return;
    const SDL_Rect clip = clips_.empty() ? SDL_Rect{0, 0, 1 << 20, 1 << 20} : clips_.back();
    if (box.x > static_cast<float>(clip.x + clip.w) || box.y > static_cast<float>(clip.y + clip.h) ||
        box.x + box.w < static_cast<float>(clip.x) || box.y + box.h < static_cast<float>(clip.y))
        return;  // off screen or cut away
    ++stats_.quads;
    // A mirrored picture has b and c at 0 as well, so the order of two opposite corners is tested
    // too; mirrored ones go to the triangles.
    const bool upright = m.b == 0.0f && m.c == 0.0f && p[0].x <= p[2].x && p[0].y <= p[2].y;
    if (upright) {
        // Set before every copy, as the texture may be shared with other nodes that left their own
        // tint on it.
        SDL_SetTextureColorMod(texture, tint.r, tint.g, tint.b);
        SDL_SetTextureAlphaMod(texture, tint.a);
        // Opaque pictures are copied, not blended: much cheaper in software.
        setBlend(texture, opaque && tint.a == 255 ? SDL_BLENDMODE_NONE : SDL_BLENDMODE_BLEND);
        int tw = 0, th = 0;
        SDL_QueryTexture(texture, nullptr, nullptr, &tw, &th);
        SDL_FRect dst = box;
        // A 100 by 50 texture fits a box of 100.9 by 50.2 at x 10.3 and is copied unscaled to x
        // 10. For a box 102 wide it is scaled.
        if (std::fabs(box.w - static_cast<float>(tw)) < 1.5f && std::fabs(box.h - static_cast<float>(th)) < 1.5f) {
            // Within a pixel of its own size: copied 1:1 on whole pixels, as a
            // fraction of a pixel off would make it a scaled copy (many times dearer in software).
            dst = {std::round(box.x), std::round(box.y), static_cast<float>(tw), static_cast<float>(th)};
            if (interior.w > 0 && tint == Color::white()) {
                // The opaque block copied, the see-through edges around it blended.
                const int x = static_cast<int>(dst.x), y = static_cast<int>(dst.y);
                // The five parts touch every pixel exactly once, so no edge is blended twice. For
                // a picture of 200 by 100 with the interior at 10, 10 sized 180 by 80, they are
                // the interior, strips of 200 by 10 above and below, and strips of 10 by 80 at the
                // left and right.
                const SDL_Rect parts[5] = {
                    interior,
                    {0, 0, tw, interior.y},
                    {0, interior.y + interior.h, tw, th - interior.y - interior.h},
                    {0, interior.y, interior.x, interior.h},
                    {interior.x + interior.w, interior.y, tw - interior.x - interior.w, interior.h},
                };
                for (int i = 0; i < 5; ++i) {
                    const SDL_Rect& src = parts[i];
                    if (src.w <= 0 || src.h <= 0) continue;
                    setBlend(texture, i == 0 ? SDL_BLENDMODE_NONE : SDL_BLENDMODE_BLEND);
                    const SDL_Rect to{x + src.x, y + src.y, src.w, src.h};
                    SDL_RenderCopy(renderer_, texture, &src, &to);
                }
                return;
            }
        }
        SDL_RenderCopyF(renderer_, texture, nullptr, &dst);
        return;
    }
    setBlend(texture, SDL_BLENDMODE_BLEND);
    // Turned or mirrored: two textured triangles follow the transform exactly
    // (and avoid the software renderer's rotation path).
    const SDL_Vertex v[4] = {vertex(p[0], tint, 0, 0), vertex(p[1], tint, 1, 0), vertex(p[2], tint, 1, 1), vertex(p[3], tint, 0, 1)};
    // Two triangles that share the diagonal from the top-left to the bottom-right corner. The tint
    // travels in the vertices, so the texture's own is set to neutral.
    const int idx[6] = {0, 1, 2, 0, 2, 3};
    SDL_SetTextureColorMod(texture, 255, 255, 255);
    SDL_SetTextureAlphaMod(texture, 255);
    SDL_RenderGeometry(renderer_, texture, v, 4, idx, 6);
}

void SdlRenderer::fillRect(const Affine& m, const Rect& r, Color color) {
    if (color.a == 0 || r.empty()) return;
    if (occlusion_.probing) {
        if (color.a == 255 && coversScreen(m, r)) {
            // The latest cover wins, as it hides the earlier ones too. It is a fill and not a
            // copied layer, so layerCovers is taken back and the whole target gets cleared.
            occlusion_.firstDrawn = occlusion_.call;
            ++occlusion_.covers;
            occlusion_.layerCovers = false;
        }
        ++occlusion_.call;
        return;
    }
    if (skipCall()) return;
    ++stats_.quads;
    const Vec2 p[4] = {toPixel(m.apply({r.x, r.top()})), toPixel(m.apply({r.right(), r.top()})),
                       toPixel(m.apply({r.right(), r.y})), toPixel(m.apply({r.x, r.y}))};
    const SDL_FRect dst = bounds(p, 4);
    if (!std::isfinite(dst.x) || !std::isfinite(dst.y) || !std::isfinite(dst.w) || !std::isfinite(dst.h)) return;
    // A fill of 64 by 64 is just large enough for this path. Turned fills cannot use it, as the
    // strips are upright.
    if (m.b == 0.0f && m.c == 0.0f && software_ && color.a < 255 && dst.w * dst.h >= kSolidMinPixels) {
        if (SDL_Texture* solid = solidTexture(color)) {
            SDL_Rect d{static_cast<int>(std::lround(dst.x)), static_cast<int>(std::lround(dst.y)),
                       static_cast<int>(std::lround(dst.w)), static_cast<int>(std::lround(dst.h))};
            int ow = 0, oh = 0, rowsPerCopy = 0;
            SDL_GetRendererOutputSize(renderer_, &ow, &oh);
            SDL_QueryTexture(solid, nullptr, nullptr, nullptr, &rowsPerCopy);
            const SDL_Rect whole{0, 0, ow, oh};
            SDL_Rect cut{};
            // The part outside the output is cut off first. What remains is no wider than the
            // output, and so no wider than the solid picture, which lets each strip be copied
            // without scaling.
            if (!SDL_IntersectRect(&d, &whole, &cut)) return;
            SDL_SetTextureAlphaMod(solid, color.a);
            // One colour: any part of it will do, copied unscaled (the software renderer's fast blend).
            for (int y = cut.y; y < cut.y + cut.h; y += rowsPerCopy) {
                // The last strip takes what is left: 150 rows from a picture of 64 are copied as
                // 64, 64 and 22.
                const int rows = std::min(rowsPerCopy, cut.y + cut.h - y);
                const SDL_Rect src{0, 0, cut.w, rows};
                const SDL_Rect strip{cut.x, y, cut.w, rows};
                SDL_RenderCopy(renderer_, solid, &src, &strip);
            }
            return;
        }
    }
    if (m.b == 0.0f && m.c == 0.0f) {
        SDL_SetRenderDrawColor(renderer_, color.r, color.g, color.b, color.a);
        // An opaque colour needs no blending and is written directly. The mode is set back right
        // after the fill.
        if (color.a == 255) SDL_SetRenderDrawBlendMode(renderer_, SDL_BLENDMODE_NONE);
        SDL_RenderFillRectF(renderer_, &dst);
        SDL_SetRenderDrawBlendMode(renderer_, SDL_BLENDMODE_BLEND);
        return;
    }
    const SDL_Vertex v[4] = {vertex(p[0], color, 0, 0), vertex(p[1], color, 1, 0), vertex(p[2], color, 1, 1), vertex(p[3], color, 0, 1)};
    const int idx[6] = {0, 1, 2, 0, 2, 3};
    SDL_RenderGeometry(renderer_, nullptr, v, 4, idx, 6);
}

// Picks the texture for a sprite drawn at w by h pixels. Bitmaps have just their base. A vector
// sprite uses its base when that is within a pixel of the size, then a raster of the exact size,
// and while there is none the base drawn scaled. opaque and interior always describe the texture
// returned, since drawTexture decides by them what to copy unblended.
SDL_Texture* SdlRenderer::sizedTexture(std::string_view name, SpriteTexture& base, int w, int h, bool& opaque,
                                       SDL_Rect& interior) {
    opaque = base.opaque;
    interior = base.interior;
    if (!base.vector) return base.texture;
    if (!base.texture) {
        // Its first picture, at the size it is first drawn at; it stands in for sizes in motion later.
        rasteriseBase(name, base, w, h);
        opaque = base.opaque;
        interior = base.interior;
        return base.texture;
    }
    if (w <= 0 || h <= 0 || w > kMaxSizedSide || h > kMaxSizedSide) return base.texture;
    if (std::abs(w - base.pixelW) <= 1 && std::abs(h - base.pixelH) <= 1) return base.texture;
    auto it = sized_.find(SizedKeyView{name, w, h});
    if (it == sized_.end()) {
        // First sight of this size: it may be a step of a scale animation, so wait until it holds.
        it = sized_.emplace(SizedKey{std::string(name), w, h}, SizedTexture{.lastFrame = frameNo_ - 1}).first;
    }
    SizedTexture& e = it->second;
    // Counts frames in a row: one more if the size was drawn in the frame before, unchanged for a
    // second use in the same frame, and 1 again after a gap. A size with a count of 2 in frame 11
    // reaches 3 in frame 12 and may be rasterised then; had it missed frame 12, frame 13 would
    // start again at 1.
    if (e.lastFrame + 1 == frameNo_) ++e.steadyFrames;
    else if (e.lastFrame != frameNo_) e.steadyFrames = 1;
    e.lastFrame = frameNo_;
    if (e.texture) {
        opaque = e.opaque;
        interior = e.interior;
        return e.texture;
    }
    if (e.failed) return base.texture;
    if (e.steadyFrames >= kSteadyFrames && rasterBudget_ > 0) {
        --rasterBudget_;
        ++stats_.rasterised;
        if (SurfacePtr s = Assets::get().loadVectorSprite(name, w, h)) {
            e.texture = SDL_CreateTextureFromSurface(renderer_, s.get());
            if (e.texture) {
                e.opaque = fullyOpaque(s.get());
                e.interior = e.opaque ? SDL_Rect{} : opaqueInterior(s.get());
                SDL_SetTextureBlendMode(e.texture, SDL_BLENDMODE_BLEND);
                SDL_SetTextureScaleMode(e.texture, SDL_ScaleModeLinear);
                opaque = e.opaque;
                interior = e.interior;
                return e.texture;
            }
        }
        // Remembered so that a size that cannot be made is not tried in every frame; the entry is
        // forgotten when evictSized drops it.
        e.failed = true;
        return base.texture;
    }
    pendingSized_ = true;
    ++stats_.scaledVectors;
    return base.texture;
}

void SdlRenderer::drawSprite(const Affine& world, const Rect& local, std::string_view name, Color tint) {
    if (occlusion_.probing) {
        bool opaque = false;
        // A tint other than white rules a cover out, as it may be translucent. The picture has to
        // be opaque and the rectangle has to reach all edges.
        if (tint == Color::white() && probeSprite(name, world, local, opaque) && opaque && coversScreen(world, local)) {
            occlusion_.firstDrawn = occlusion_.call;
            ++occlusion_.covers;
            occlusion_.layerCovers = false;
        }
        ++occlusion_.call;
        return;
    }
    if (skipCall()) return;
    drawSpriteNow(world, local, name, tint);
}

// Draws without taking a call number. drawText uses it for the pictures inside a text, which
// belong to the text's single call.
void SdlRenderer::drawSpriteNow(const Affine& world, const Rect& local, std::string_view name, Color tint) {
    SpriteTexture* s = sprite(name);
    if (!s) return;
    // Its size in output pixels: the transformed edges, whatever the rotation.
    const Vec2 across = world.applyVector({local.w, 0.0f}), down = world.applyVector({0.0f, local.h});
    const float w = std::hypot(across.x, across.y) * scale_, h = std::hypot(down.x, down.y) * scale_;
    if (!std::isfinite(w) || !std::isfinite(h)) return;
    bool opaque = s->opaque;
    SDL_Rect interior{};
    SDL_Texture* texture =
        sizedTexture(name, *s, static_cast<int>(std::lround(w)), static_cast<int>(std::lround(h)), opaque, interior);
    if (texture) drawTexture(texture, world, local, tint, opaque, interior);
}

// Draws the sprite, or a plain colour when the name is empty, as a pie that opens clockwise from
// the top. An amount of 1 or more gives the full rectangle. It is never counted as a cover.
void SdlRenderer::drawRadial(const Affine& m, const Rect& r, std::string_view name, Color tint, float amount) {
    if (tint.a == 0 || r.empty() || amount <= 0.0f) return;
    if (skipCall()) return;
    SpriteTexture* s = name.empty() ? nullptr : sprite(name);
    if (!name.empty() && !s) return;
    if (s && !s->texture && !rasteriseBase(name, *s, 0, 0)) return;
    ++stats_.quads;
    // Directions are taken on the unit square so the corners sit at 45
    // degree steps whatever the rectangle's shape.
    const float end = std::min(amount, 1.0f) * 360.0f;
    // The corners passed on the way are added as points of their own, so the outline follows the
    // rectangle instead of cutting across it. An amount of 0.5 ends at 180 degrees and gives 0,
    // 45, 135 and 180.
    std::vector<float> angles{0.0f};
    for (float corner : {45.0f, 135.0f, 225.0f, 315.0f})
        if (corner < end) angles.push_back(corner);
    angles.push_back(end);
    std::vector<SDL_Vertex> v;
    v.reserve(angles.size() + 1);
    auto at = [&](float u, float vv) {  // u, v in 0..1 from the top-left
        const Vec2 local{r.x + u * r.w, r.top() - vv * r.h};
        return vertex(toPixel(m.apply(local)), tint, u, vv);
    };
    v.push_back(at(0.5f, 0.5f));
    for (float a : angles) {
        const float rad = a * kPi / 180.0f;
        float dx = std::sin(rad), dy = std::cos(rad);
        // Stretches the direction until it meets the border of the square. At 45 degrees both
        // parts are about 0.707 and k about 1.414, which gives the top-right corner itself.
        const float k = 1.0f / std::max(std::fabs(dx), std::fabs(dy));
        dx *= k;
        dy *= k;
        v.push_back(at(0.5f + dx * 0.5f, 0.5f - dy * 0.5f));
    }
    std::vector<int> idx;
    // A fan around the centre, vertex 0: four angles make five vertices and three triangles.
    for (int i = 1; i + 1 < static_cast<int>(v.size()); ++i) {
        idx.push_back(0);
        idx.push_back(i);
        idx.push_back(i + 1);
    }
    SDL_RenderGeometry(renderer_, s ? s->texture : nullptr, v.data(), static_cast<int>(v.size()), idx.data(), static_cast<int>(idx.size()));
}

// Keeps one rendered picture per owner and renders again only when the revision, the box or the
// scale differs. Alpha is not among these, because it is applied as a tint while drawing, so
// fading a text costs no new rendering.
void SdlRenderer::drawText(const Affine& world, const Rect& local, const TextBlock& block) {
    if (!text_ || !text_->ok() || !block.style || block.text.empty()) return;
    if (skipCall()) return;
    ++stats_.texts;
    TextTexture& e = texts_[block.ownerId];
    const Vec2 box{local.w, local.h};
    if (e.revision != block.revision || !(e.box == box) || e.scale != scale_) {
        if (e.texture) SDL_DestroyTexture(e.texture);
        e.texture = nullptr;
        TextRenderer::Rendered r = text_->render(block.text, *block.style, box);
        if (r.surface) {
            e.texture = SDL_CreateTextureFromSurface(renderer_, r.surface.get());
            if (e.texture) {
                SDL_SetTextureBlendMode(e.texture, SDL_BLENDMODE_BLEND);
                SDL_SetTextureScaleMode(e.texture, SDL_ScaleModeLinear);
            }
        }
        // Stored even when no picture came out, so an empty or failed result is not rendered again
        // in every frame.
        e.bounds = r.bounds;
        e.sprites = std::move(r.sprites);
        e.revision = block.revision;
        e.box = box;
        e.scale = scale_;
        ++stats_.textRenders;
    }
    e.lastFrame = frameNo_;
    const Color tint = Color::white().withAlpha(block.alpha);
    if (e.texture) {
        const Rect& b = e.bounds;
        // The bounds are measured downward from the top of the box, while rectangles here start at
        // their lower edge. With the top at 100, an offset of 10 and a height of 20, the lower
        // edge is at 70.
        drawTexture(e.texture, world, {local.x + b.x, local.top() - b.y - b.h, b.w, b.h}, tint, false);
    }
    for (const auto& item : e.sprites) {
        const std::string name = Assets::get().inlineSprite(item.spriteIndex);
        if (name.empty()) continue;
        drawSpriteNow(world, {local.x + item.x, local.top() - item.y - item.h, item.w, item.h}, name, tint);
    }
}

// Undoes the placement of the frame drawn last. On a high-density display a window 400 wide may
// have 800 pixels, so k is 2; with offset_.x 100 and scale_ 2, a pointer at x 250 lands at (500 -
// 100) / 2 = 200. A point over the bars is not refused but gives coordinates outside the layout.
// The result's y is counted from the top.
std::optional<Vec2> SdlRenderer::windowToLogical(Vec2 p) const {
    float k = 1.0f;
    if (window_) {
        int ww = 0, wh = 0, ow = 0, oh = 0;
        SDL_GetWindowSize(window_, &ww, &wh);
        SDL_GetRendererOutputSize(renderer_, &ow, &oh);
        if (ww > 0) k = static_cast<float>(ow) / static_cast<float>(ww);
    }
    if (scale_ <= 0.0f) return std::nullopt;
    return Vec2{(p.x * k - offset_.x) / scale_, (p.y * k - offset_.y) / scale_};
}

// Takes the picture from wherever the last frame was left: the offscreen surface, the software
// renderer's output or the frame texture. Before the first frame, or without one of these, it
// returns false.
bool SdlRenderer::saveScreenshot(const std::string& path) {
    if (!drewFrame_) return false;
    SurfacePtr shot;
    if (surface_) {
        shot.reset(SDL_DuplicateSurface(surface_.get()));
    } else if (software_) {
        int w = 0, h = 0;
        SDL_GetRendererOutputSize(renderer_, &w, &h);
        shot.reset(SDL_CreateRGBSurfaceWithFormat(0, std::max(1, w), std::max(1, h), 32, SDL_PIXELFORMAT_ARGB8888));
        if (shot && SDL_RenderReadPixels(renderer_, nullptr, SDL_PIXELFORMAT_ARGB8888, shot->pixels, shot->pitch) != 0)
            shot.reset();
    } else if (frame_) {
        shot.reset(SDL_CreateRGBSurfaceWithFormat(0, frameW_, frameH_, 32, SDL_PIXELFORMAT_ARGB8888));
        // The frame texture is the target just for the reading. Afterwards the target is the
        // window again, as draw leaves it.
        SDL_SetRenderTarget(renderer_, frame_);
        const int rc = shot ? SDL_RenderReadPixels(renderer_, nullptr, SDL_PIXELFORMAT_ARGB8888, shot->pixels, shot->pitch) : -1;
        SDL_SetRenderTarget(renderer_, nullptr);
        if (rc != 0) shot.reset();
    }
    if (!shot) {
        log::error("render", std::string("no picture to save: ") + SDL_GetError());
        return false;
    }
    // Written beside the target and renamed, so a reader never sees half a file.
    const std::string tmp = path + ".tmp";
    if (!imageApi().ok || imageApi().SavePNG(shot.get(), tmp.c_str()) != 0) {
        log::error("render", "cannot write " + tmp + ": " + IMG_GetError());
        std::error_code ec;
        std::filesystem::remove(tmp, ec);
        return false;
    }
    std::error_code ec;
    std::filesystem::rename(tmp, path, ec);
    if (ec) {
        // Logged before the removal, which reuses ec and would overwrite the reason.
        log::error("render", "cannot write " + path + ": " + ec.message());
        std::filesystem::remove(tmp, ec);
        return false;
    }
    return true;
}

}  // namespace engine
