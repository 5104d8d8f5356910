#include "engine/sdl_renderer.h"

#include <SDL2/SDL_image.h>

#include <algorithm>
#include <cmath>
#include <filesystem>

#include "engine/log.h"
#include "engine/node.h"

namespace engine {
namespace {

constexpr float kPi = 3.14159265358979323846f;
// Rendered texts not drawn for this many frames are let go.
constexpr std::uint64_t kTextIdleFrames = 300;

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

bool fullyOpaque(SDL_Surface* s) {
    if (s->format->format != SDL_PIXELFORMAT_ARGB8888) return false;
    for (int y = 0; y < s->h; ++y) {
        const auto* row = reinterpret_cast<const Uint32*>(static_cast<const Uint8*>(s->pixels) + y * s->pitch);
        for (int x = 0; x < s->w; ++x)
            if ((row[x] >> 24) != 255) return false;
    }
    return true;
}

SDL_Vertex vertex(Vec2 p, Color c, float u, float v) {
    SDL_Vertex out;
    out.position = {p.x, p.y};
    out.color = {c.r, c.g, c.b, c.a};
    out.tex_coord = {u, v};
    return out;
}

}  // namespace

std::unique_ptr<SdlRenderer> SdlRenderer::createWindow(const Options& options) {
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        log::error("render", std::string("cannot start SDL video: ") + SDL_GetError());
        return nullptr;
    }
    std::unique_ptr<SdlRenderer> r(new SdlRenderer());
    r->videoInit_ = true;
    r->window_ = SDL_CreateWindow(options.title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                  std::max(1, options.width), std::max(1, options.height),
                                  SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
    if (!r->window_) {
        log::error("render", std::string("cannot open a window: ") + SDL_GetError());
        return nullptr;
    }
    SDL_SetWindowMinimumSize(r->window_, 180, 320);
    Uint32 flags = SDL_RENDERER_ACCELERATED | SDL_RENDERER_TARGETTEXTURE;
    if (options.vsync) flags |= SDL_RENDERER_PRESENTVSYNC;
    SDL_Renderer* ren = SDL_CreateRenderer(r->window_, -1, flags);
    if (!ren) ren = SDL_CreateRenderer(r->window_, -1, SDL_RENDERER_SOFTWARE);
    if (!ren) {
        log::error("render", std::string("cannot make a renderer: ") + SDL_GetError());
        return nullptr;
    }
    if (!r->init(ren)) return nullptr;
    return r;
}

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

bool SdlRenderer::init(SDL_Renderer* renderer) {
    renderer_ = renderer;
    SDL_SetRenderDrawBlendMode(renderer_, SDL_BLENDMODE_BLEND);
    text_ = std::make_unique<TextRenderer>(Assets::get().fontPath(false), Assets::get().fontPath(true));
    if (!text_->ok()) log::error("render", "no font: text will not be drawn");
    return true;
}

SdlRenderer::~SdlRenderer() {
    dropSprites();
    for (auto& [id, t] : texts_)
        if (t.texture) SDL_DestroyTexture(t.texture);
    texts_.clear();
    text_.reset();
    if (frame_) SDL_DestroyTexture(frame_);
    if (renderer_) SDL_DestroyRenderer(renderer_);
    if (window_) SDL_DestroyWindow(window_);
    if (videoInit_) SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

void SdlRenderer::dropSprites() {
    for (auto& [name, s] : sprites_)
        if (s.texture) SDL_DestroyTexture(s.texture);
    sprites_.clear();
}

void SdlRenderer::beginFrame() {
    int w = 0, h = 0;
    if (surface_) {
        w = surface_->w;
        h = surface_->h;
    } else {
        SDL_GetRendererOutputSize(renderer_, &w, &h);
    }
    w = std::max(1, w);
    h = std::max(1, h);
    scale_ = std::min(static_cast<float>(w) / kLogicalWidth, static_cast<float>(h) / kLogicalHeight);
    offset_ = {(static_cast<float>(w) - kLogicalWidth * scale_) * 0.5f, (static_cast<float>(h) - kLogicalHeight * scale_) * 0.5f};
    if (text_) text_->setPixelScale(scale_);

    // Vector art is rasterised for the output size, in steps, so resizing a
    // window does not reload it on every pixel.
    const float bucket = std::max(0.25f, std::round(scale_ * 4.0f) / 4.0f);
    if (bucket != spriteScale_) {
        dropSprites();
        spriteScale_ = bucket;
    }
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

    if (!surface_) {
        if (SDL_RenderTargetSupported(renderer_) && (!frame_ || frameW_ != w || frameH_ != h)) {
            if (frame_) SDL_DestroyTexture(frame_);
            frame_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_TARGET, w, h);
            frameW_ = w;
            frameH_ = h;
        }
        if (frame_) SDL_SetRenderTarget(renderer_, frame_);
    }
    clips_.clear();
    SDL_RenderSetClipRect(renderer_, nullptr);
    SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
    SDL_RenderClear(renderer_);
    if (clear_ != Color::black()) {
        SDL_SetRenderDrawColor(renderer_, clear_.r, clear_.g, clear_.b, 255);
        const SDL_FRect area{offset_.x, offset_.y, kLogicalWidth * scale_, kLogicalHeight * scale_};
        SDL_RenderFillRectF(renderer_, &area);
    }
    // Nothing is drawn in the letterbox bars.
    clips_.push_back(SDL_Rect{static_cast<int>(std::floor(offset_.x)), static_cast<int>(std::floor(offset_.y)),
                              static_cast<int>(std::ceil(kLogicalWidth * scale_)), static_cast<int>(std::ceil(kLogicalHeight * scale_))});
    applyClip();
}

void SdlRenderer::draw(const Node& root) {
    stats_ = {};
    beginFrame();
    drawTree(root, *this);
    clips_.clear();
    SDL_RenderSetClipRect(renderer_, nullptr);
    if (surface_) {
        SDL_RenderFlush(renderer_);
    } else {
        if (frame_) {
            SDL_SetRenderTarget(renderer_, nullptr);
            SDL_RenderCopy(renderer_, frame_, nullptr, nullptr);
        }
        SDL_RenderPresent(renderer_);
    }
    ++frameNo_;
    evictTexts();
    drewFrame_ = true;
    Node::collectGarbage();
}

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

void SdlRenderer::pushClip(const Affine& world, const Rect& local) {
    const Vec2 p[4] = {toPixel(world.apply({local.x, local.y})), toPixel(world.apply({local.right(), local.y})),
                       toPixel(world.apply({local.x, local.top()})), toPixel(world.apply({local.right(), local.top()}))};
    const SDL_FRect b = bounds(p, 4);
    SDL_Rect r{static_cast<int>(std::floor(b.x)), static_cast<int>(std::floor(b.y)), 0, 0};
    r.w = static_cast<int>(std::ceil(b.x + b.w)) - r.x;
    r.h = static_cast<int>(std::ceil(b.y + b.h)) - r.y;
    if (!clips_.empty()) {
        SDL_Rect cut{};
        if (!SDL_IntersectRect(&clips_.back(), &r, &cut)) cut = {clips_.back().x, clips_.back().y, 0, 0};
        r = cut;
    }
    clips_.push_back(r);
    applyClip();
}

void SdlRenderer::popClip() {
    if (!clips_.empty()) clips_.pop_back();
    applyClip();
}

SdlRenderer::SpriteTexture* SdlRenderer::sprite(std::string_view name) {
    if (name.empty()) return nullptr;
    if (auto it = sprites_.find(name); it != sprites_.end()) return it->second.texture ? &it->second : nullptr;
    Assets& assets = Assets::get();
    const std::uint64_t revision = assets.imageRevision(name);
    bool vector = false;
    if (revision == 0) {
        auto path = assets.spritePath(name);
        vector = path && path->extension() == ".svg";
    }
    SpriteTexture entry;
    entry.revision = revision;
    entry.scale = vector ? spriteScale_ : 1.0f;
    if (SurfacePtr s = assets.loadSprite(name, entry.scale)) {
        entry.opaque = fullyOpaque(s.get());
        entry.texture = SDL_CreateTextureFromSurface(renderer_, s.get());
        entry.size = {static_cast<float>(s->w) / entry.scale, static_cast<float>(s->h) / entry.scale};
        if (entry.texture) {
            SDL_SetTextureBlendMode(entry.texture, SDL_BLENDMODE_BLEND);
            SDL_SetTextureScaleMode(entry.texture, SDL_ScaleModeLinear);
        }
    }
    // Failures are kept too, so a missing sprite is reported once.
    auto& slot = sprites_.emplace(std::string(name), entry).first->second;
    return slot.texture ? &slot : nullptr;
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

void SdlRenderer::drawTexture(SDL_Texture* texture, const Affine& m, const Rect& r, Color tint, bool opaque) {
    if (tint.a == 0 || r.empty()) return;
    // Corners in output pixels: top-left, top-right, bottom-right, bottom-left.
    const Vec2 p[4] = {toPixel(m.apply({r.x, r.top()})), toPixel(m.apply({r.right(), r.top()})),
                       toPixel(m.apply({r.right(), r.y})), toPixel(m.apply({r.x, r.y}))};
    const SDL_FRect box = bounds(p, 4);
    if (!std::isfinite(box.x) || !std::isfinite(box.y) || !std::isfinite(box.w) || !std::isfinite(box.h)) return;
    const SDL_Rect clip = clips_.empty() ? SDL_Rect{0, 0, 1 << 20, 1 << 20} : clips_.back();
    if (box.x > static_cast<float>(clip.x + clip.w) || box.y > static_cast<float>(clip.y + clip.h) ||
        box.x + box.w < static_cast<float>(clip.x) || box.y + box.h < static_cast<float>(clip.y))
        return;  // off screen or cut away
    ++stats_.quads;
    const bool upright = m.b == 0.0f && m.c == 0.0f && p[0].x <= p[2].x && p[0].y <= p[2].y;
    if (upright) {
        SDL_SetTextureColorMod(texture, tint.r, tint.g, tint.b);
        SDL_SetTextureAlphaMod(texture, tint.a);
        // Opaque pictures are copied, not blended: much cheaper in software.
        setBlend(texture, opaque && tint.a == 255 ? SDL_BLENDMODE_NONE : SDL_BLENDMODE_BLEND);
        SDL_RenderCopyF(renderer_, texture, nullptr, &box);
        return;
    }
    setBlend(texture, SDL_BLENDMODE_BLEND);
    // Turned or mirrored: two textured triangles follow the transform exactly
    // (and avoid the software renderer's rotation path).
    const SDL_Vertex v[4] = {vertex(p[0], tint, 0, 0), vertex(p[1], tint, 1, 0), vertex(p[2], tint, 1, 1), vertex(p[3], tint, 0, 1)};
    const int idx[6] = {0, 1, 2, 0, 2, 3};
    SDL_SetTextureColorMod(texture, 255, 255, 255);
    SDL_SetTextureAlphaMod(texture, 255);
    SDL_RenderGeometry(renderer_, texture, v, 4, idx, 6);
}

void SdlRenderer::fillRect(const Affine& m, const Rect& r, Color color) {
    if (color.a == 0 || r.empty()) return;
    ++stats_.quads;
    const Vec2 p[4] = {toPixel(m.apply({r.x, r.top()})), toPixel(m.apply({r.right(), r.top()})),
                       toPixel(m.apply({r.right(), r.y})), toPixel(m.apply({r.x, r.y}))};
    const SDL_FRect dst = bounds(p, 4);
    if (!std::isfinite(dst.x) || !std::isfinite(dst.y) || !std::isfinite(dst.w) || !std::isfinite(dst.h)) return;
    if (m.b == 0.0f && m.c == 0.0f) {
        SDL_SetRenderDrawColor(renderer_, color.r, color.g, color.b, color.a);
        if (color.a == 255) SDL_SetRenderDrawBlendMode(renderer_, SDL_BLENDMODE_NONE);
        SDL_RenderFillRectF(renderer_, &dst);
        SDL_SetRenderDrawBlendMode(renderer_, SDL_BLENDMODE_BLEND);
        return;
    }
    const SDL_Vertex v[4] = {vertex(p[0], color, 0, 0), vertex(p[1], color, 1, 0), vertex(p[2], color, 1, 1), vertex(p[3], color, 0, 1)};
    const int idx[6] = {0, 1, 2, 0, 2, 3};
    SDL_RenderGeometry(renderer_, nullptr, v, 4, idx, 6);
}

void SdlRenderer::drawSprite(const Affine& world, const Rect& local, std::string_view name, Color tint) {
    if (SpriteTexture* s = sprite(name)) drawTexture(s->texture, world, local, tint, s->opaque);
}

void SdlRenderer::drawRadial(const Affine& m, const Rect& r, std::string_view name, Color tint, float amount) {
    if (tint.a == 0 || r.empty() || amount <= 0.0f) return;
    SpriteTexture* s = name.empty() ? nullptr : sprite(name);
    if (!name.empty() && !s) return;
    ++stats_.quads;
    // Directions are taken on the unit square so the corners sit at 45
    // degree steps whatever the rectangle's shape.
    const float end = std::min(amount, 1.0f) * 360.0f;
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
        const float k = 1.0f / std::max(std::fabs(dx), std::fabs(dy));
        dx *= k;
        dy *= k;
        v.push_back(at(0.5f + dx * 0.5f, 0.5f - dy * 0.5f));
    }
    std::vector<int> idx;
    for (int i = 1; i + 1 < static_cast<int>(v.size()); ++i) {
        idx.push_back(0);
        idx.push_back(i);
        idx.push_back(i + 1);
    }
    SDL_RenderGeometry(renderer_, s ? s->texture : nullptr, v.data(), static_cast<int>(v.size()), idx.data(), static_cast<int>(idx.size()));
}

void SdlRenderer::drawText(const Affine& world, const Rect& local, const TextBlock& block) {
    if (!text_ || !text_->ok() || !block.style || block.text.empty()) return;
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
        drawTexture(e.texture, world, {local.x + b.x, local.top() - b.y - b.h, b.w, b.h}, tint, false);
    }
    for (const auto& item : e.sprites) {
        const std::string name = Assets::get().inlineSprite(item.spriteIndex);
        if (name.empty()) continue;
        drawSprite(world, {local.x + item.x, local.top() - item.y - item.h, item.w, item.h}, name, tint);
    }
}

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

bool SdlRenderer::saveScreenshot(const std::string& path) {
    if (!drewFrame_) return false;
    SurfacePtr shot;
    if (surface_) {
        shot.reset(SDL_DuplicateSurface(surface_.get()));
    } else if (frame_) {
        shot.reset(SDL_CreateRGBSurfaceWithFormat(0, frameW_, frameH_, 32, SDL_PIXELFORMAT_ARGB8888));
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
    if (IMG_SavePNG(shot.get(), tmp.c_str()) != 0) {
        log::error("render", "cannot write " + tmp + ": " + IMG_GetError());
        std::error_code ec;
        std::filesystem::remove(tmp, ec);
        return false;
    }
    std::error_code ec;
    std::filesystem::rename(tmp, path, ec);
    if (ec) {
        log::error("render", "cannot write " + path + ": " + ec.message());
        std::filesystem::remove(tmp, ec);
        return false;
    }
    return true;
}

}  // namespace engine
