/*
 * Turns sprite names into ARGB8888 surfaces, looking first at pictures registered in memory and
 * then at files under the root. Sprite and text lookups pass through resolve; spritePath then
 * picks the file, and toArgb checks and converts what the decoder returns. A scaled SVG takes a
 * longer path: its size is read from its root tag, and loadVectorSprite asks the raster cache
 * before it draws. Sizes and the inline name list are kept after first use until the root changes,
 * while registrations, removals and root changes all raise the generation counter.
 */
#include "engine/assets.h"

#include <SDL2/SDL.h>
#include <SDL2/SDL_image.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "engine/image_api.h"
#include "engine/log.h"
#include "engine/node.h"
#include "engine/raster_cache.h"

#ifndef MARIGOLD_SOURCE_ASSETS
// A relative default, so it is looked up from the working directory unless the build defines the
// macro.
#define MARIGOLD_SOURCE_ASSETS "assets"
#endif

namespace engine {
namespace {

constexpr int kMaxPictureSide = 8192;
// 32 MiB, which also keeps the casts of picture sizes to int for SDL within range.
constexpr std::size_t kMaxPictureBytes = 32u << 20;
// The order is the priority: with both coin.svg and coin.png present, "coin" means the SVG.
const char* const kSpriteExtensions[] = {".svg", ".png", ".jpg", ".jpeg"};

// Null when SDL_image is unavailable or cannot decode the file; toArgb turns that null into the
// log line.
SDL_Surface* decodeFile(const std::string& file) {
    return imageApi().ok ? imageApi().Load(file.c_str()) : nullptr;
}

bool endsWith(std::string_view s, std::string_view suffix) {
    // The length is compared first because the subtraction would wrap around for a suffix longer
    // than the text.
    return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

// The width and height an SVG declares on its root element, in plain numbers
// or pixels; nothing when it says it some other way (the picture then tells).
std::optional<Vec2> declaredSvgSize(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    char head[2048];
    // Reads at most the first 2048 bytes; a root tag that does not close within them counts as
    // undeclared. A file that did not open gives a count of 0 and ends the same way.
    in.read(head, sizeof head);
    const std::string_view text(head, static_cast<std::size_t>(in.gcount()));
    const auto open = text.find("<svg");
    if (open == std::string_view::npos) return std::nullopt;
    const auto close = text.find('>', open);
    if (close == std::string_view::npos) return std::nullopt;
    const std::string_view tag = text.substr(open, close - open);
    auto number = [&](std::string_view attribute) -> std::optional<float> {
        for (std::size_t at = tag.find(attribute); at != std::string_view::npos; at = tag.find(attribute, at + 1)) {
            // The character before must be white space, so the "width" inside "stroke-width" is
            // passed over and the search goes on.
            if (at == 0 || !std::isspace(static_cast<unsigned char>(tag[at - 1]))) continue;
            const std::string_view rest = tag.substr(at + attribute.size());
            if (rest.substr(0, 2) != "=\"") continue;
            const auto end = rest.find('"', 2);
            if (end == std::string_view::npos) return std::nullopt;
            std::string value(rest.substr(2, end - 2));
            // "24px" becomes "24"; a bare "px" is left as it is and fails the number check below.
            if (value.size() > 2 && value.compare(value.size() - 2, 2, "px") == 0) value.resize(value.size() - 2);
            char* stop = nullptr;
            const float v = std::strtof(value.c_str(), &stop);
            // The whole value must be one number: "100%" stops at the percent sign and is refused.
            // Writing the test as !(v > 0) refuses NaN along with zero and negatives.
            if (value.empty() || *stop != '\0' || !(v > 0.0f) || v > static_cast<float>(kMaxPictureSide)) return std::nullopt;
            return v;
        }
        return std::nullopt;
    };
    auto w = number("width"), h = number("height");
    if (!w || !h) return std::nullopt;
    return Vec2{*w, *h};
}

// Takes ownership of `raw`, whatever the outcome; a null `raw` is reported as a decode failure, so
// callers can pass a decoder's result straight in. `what` is used for the log lines.
SurfacePtr toArgb(SDL_Surface* raw, std::string_view what) {
    if (!raw) {
        log::error("assets", std::string("cannot decode ") + std::string(what) + ": " + IMG_GetError());
        return nullptr;
    }
    SurfacePtr owned(raw);
    if (raw->w <= 0 || raw->h <= 0 || raw->w > kMaxPictureSide || raw->h > kMaxPictureSide) {
        log::error("assets", std::string("picture ") + std::string(what) + " has an unusable size");
        return nullptr;
    }
    // A picture already in the right format is handed back without a copy.
    if (raw->format->format == SDL_PIXELFORMAT_ARGB8888) return owned;
    SurfacePtr converted(SDL_ConvertSurfaceFormat(raw, SDL_PIXELFORMAT_ARGB8888, 0));
    if (!converted) log::error("assets", std::string("cannot convert ") + std::string(what) + ": " + SDL_GetError());
    return converted;
}

}  // namespace

Assets::Assets() : root_(MARIGOLD_SOURCE_ASSETS) {}

Assets& Assets::get() {
    static Assets instance;
    return instance;
}

void Assets::setRoot(std::filesystem::path root) {
    root_ = std::move(root);
    // Sizes and inline names came from files under the old root. Registered pictures belong to no
    // folder and stay.
    sizes_.clear();
    inline_.reset();
    ++generation_;
}

// Works on the text alone and does not check that the file exists. Empty and "." segments are
// dropped, so "icons//./coin" gives root/icons/coin, while any ".." segment is refused, even in
// "a/../b". A colon is refused as well.
std::optional<std::filesystem::path> Assets::resolve(std::string_view relative) const {
    if (relative.empty() || relative.front() == '/' || relative.find('\\') != std::string_view::npos ||
        relative.find('\0') != std::string_view::npos || relative.find(':') != std::string_view::npos)
        return std::nullopt;
    std::filesystem::path p;
    std::size_t start = 0;
    while (start <= relative.size()) {
        const std::size_t slash = relative.find('/', start);
        const std::string_view seg = relative.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
        if (seg == "..") return std::nullopt;
        if (!seg.empty() && seg != ".") p /= std::string(seg);
        if (slash == std::string_view::npos) break;
        start = slash + 1;
    }
    // Names such as "." or "./" leave no segment, so the root itself is not returned.
    if (p.empty()) return std::nullopt;
    return root_ / p;
}

std::optional<std::string> Assets::readText(std::string_view relative, std::size_t maxBytes) const {
    auto path = resolve(relative);
    if (!path) return std::nullopt;
    std::error_code ec;
    if (!std::filesystem::is_regular_file(*path, ec)) return std::nullopt;
    const auto size = std::filesystem::file_size(*path, ec);
    if (ec || size > maxBytes) {
        log::error("assets", path->string() + " is too large to read");
        return std::nullopt;
    }
    std::ifstream in(*path, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

std::optional<std::filesystem::path> Assets::spritePath(std::string_view name) const {
    if (name.empty()) return std::nullopt;
    // "art/x.svg" is accepted as well as the usual "x".
    if (name.substr(0, 4) == "art/") name.remove_prefix(4);
    std::string rel = "art/";
    rel += name;
    for (const char* ext : kSpriteExtensions) {
        // A name that carries an extension means exactly that file: "coin.svg" does not fall back
        // to coin.png.
        if (endsWith(name, ext)) {
            auto p = resolve(rel);
            std::error_code ec;
            if (p && std::filesystem::is_regular_file(*p, ec)) return p;
            return std::nullopt;
        }
    }
    for (const char* ext : kSpriteExtensions) {
        auto p = resolve(rel + ext);
        std::error_code ec;
        if (p && std::filesystem::is_regular_file(*p, ec)) return p;
    }
    return std::nullopt;
}

bool Assets::hasSprite(std::string_view name) const {
    return registered_.find(name) != registered_.end() || spritePath(name).has_value();
}

SurfacePtr Assets::loadSprite(std::string_view name, float scale) const {
    if (auto it = registered_.find(name); it != registered_.end()) {
        SDL_Surface* s = it->second.surface.get();
        // The caller gets a copy of its own, so changing or freeing it leaves the registered
        // picture intact. `scale` is not applied here.
        return SurfacePtr(SDL_DuplicateSurface(s));
    }
    auto path = spritePath(name);
    if (!path) {
        log::warn("assets", "no sprite named '" + std::string(name) + "'");
        return nullptr;
    }
    const std::string file = path->string();
    std::error_code ec;
    // On an error file_size returns the largest value of its type, so a file that cannot be
    // measured is refused too.
    if (std::filesystem::file_size(*path, ec) > kMaxPictureBytes) {
        log::error("assets", file + " is too large");
        return nullptr;
    }
    // Scales within 0.01 of 1 take the plain decode below, as do zero and negative ones.
    if (endsWith(file, ".svg") && std::fabs(scale - 1.0f) > 0.01f && scale > 0.0f) {
        // Rasterise at the size it will be shown for crisp edges.
        Vec2 native{};
        if (auto declared = declaredSvgSize(*path)) {
            native = *declared;
        } else {
            // No usable declared size: the picture is decoded once in full just to learn its
            // dimensions.
            SurfacePtr full = toArgb(decodeFile(file), file);
            if (!full) return nullptr;
            native = {static_cast<float>(full->w), static_cast<float>(full->h)};
        }
        // A 24 unit side at scale 1.5 gives 36 pixels; a 10 unit side at 0.01 rounds to 0 and is
        // raised to 1, since loadVectorSprite refuses empty sizes.
        const int w = std::clamp(static_cast<int>(std::lround(native.x * scale)), 1, kMaxPictureSide);
        const int h = std::clamp(static_cast<int>(std::lround(native.y * scale)), 1, kMaxPictureSide);
        if (SurfacePtr sized = loadVectorSprite(name, w, h)) return sized;
        // Falls back to the native size, so callers must read the dimensions from the surface
        // rather than assume the scaled ones.
        return toArgb(decodeFile(file), file);
    }
    return toArgb(decodeFile(file), file);
}

SurfacePtr Assets::loadVectorSprite(std::string_view name, int width, int height) const {
    if (registered_.find(name) != registered_.end()) return nullptr;  // pictures, not vectors
    auto path = spritePath(name);
    if (!path || path->extension() != ".svg") return nullptr;
    if (width <= 0 || height <= 0 || width > kMaxPictureSide || height > kMaxPictureSide) return nullptr;
    const std::string file = path->string();
    std::error_code ec;
    if (std::filesystem::file_size(*path, ec) > kMaxPictureBytes) {
        log::error("assets", file + " is too large");
        return nullptr;
    }
    std::string source;
    {
        std::ifstream in(*path, std::ios::binary);
        std::ostringstream ss;
        ss << in.rdbuf();
        if (!in) {
            log::error("assets", "cannot read " + file);
            return nullptr;
        }
        source = std::move(ss).str();
    }
    const RasterCache cache(rasterCache_);
    // The cache is asked with the SVG's full text and the pixel size, not with the sprite's name.
    if (SurfacePtr kept = cache.load(source, width, height)) return kept;
    // SDL reads straight from `source` without copying, so the string must stay untouched until
    // the stream is closed; it is moved away only after that.
    SDL_RWops* rw = SDL_RWFromConstMem(source.data(), static_cast<int>(source.size()));
    if (!rw) {
        log::error("assets", "cannot open " + file + ": " + SDL_GetError());
        return nullptr;
    }
    SurfacePtr sized = toArgb(imageApi().ok ? imageApi().LoadSizedSVG_RW(rw, width, height) : nullptr, file);
    // The sized SVG loader leaves the stream open, so it is closed here whether or not the drawing
    // worked.
    SDL_RWclose(rw);
    if (sized && !rasterCache_.empty()) {
        // While writes are held, a copy is queued because the surface itself goes to the caller.
        // If the copy fails, the raster is simply not kept.
        if (!rasterWritesHeld_) cache.store(source, *sized);
        else if (SurfacePtr copy{SDL_DuplicateSurface(sized.get())}) heldRasters_.push_back({std::move(source), std::move(copy)});
    }
    return sized;
}

void Assets::setRasterCacheFolder(std::filesystem::path folder) { rasterCache_ = std::move(folder); }

// Writes to the folder set at the time of this call. It does not end the holding: rasters made
// later still queue up until setRasterWritesHeld(false).
void Assets::writeHeldRasters() {
    const RasterCache cache(rasterCache_);
    for (const auto& held : heldRasters_) cache.store(held.source, *held.picture);
    heldRasters_.clear();
}

std::optional<Vec2> Assets::spriteSize(std::string_view name) {
    // Registered pictures are measured on each call and stay out of sizes_, so a replaced picture
    // shows its new size at once.
    if (auto it = registered_.find(name); it != registered_.end())
        return Vec2{static_cast<float>(it->second.surface->w), static_cast<float>(it->second.surface->h)};
    if (auto it = sizes_.find(name); it != sizes_.end()) return it->second;
    std::optional<Vec2> size;
    // The declared size spares an SVG from being drawn just to be measured.
    if (auto path = spritePath(name); path && path->extension() == ".svg") size = declaredSvgSize(*path);
    if (!size)
        if (SurfacePtr s = loadSprite(name)) size = Vec2{static_cast<float>(s->w), static_cast<float>(s->h)};
    // A failure is remembered too: a name without a picture is not looked up on disk again until
    // setRoot.
    sizes_.emplace(std::string(name), size);
    return size;
}

std::vector<std::string> Assets::listSprites(std::string_view folder) const {
    std::vector<std::string> names;
    std::string rel = "art/";
    rel += folder;
    auto dir = resolve(rel);
    std::error_code ec;
    if (!dir || !std::filesystem::is_directory(*dir, ec)) return names;
    std::string prefix(folder);
    while (!prefix.empty() && prefix.back() == '/') prefix.pop_back();
    // Lists this one folder without descending into subfolders.
    for (const auto& entry : std::filesystem::directory_iterator(*dir, ec)) {
        if (!entry.is_regular_file(ec)) continue;
        const std::string file = entry.path().filename().string();
        for (const char* ext : kSpriteExtensions) {
            if (endsWith(file, ext)) {
                const std::string stem = file.substr(0, file.size() - std::string_view(ext).size());
                // With folder "icons/", coin.svg is listed as "icons/coin", a name loadSprite
                // accepts.
                names.push_back(prefix.empty() ? stem : prefix + "/" + stem);
                break;
            }
        }
    }
    std::sort(names.begin(), names.end());
    // coin.svg and coin.png both give "coin"; unique drops just neighbouring repeats, so the sort
    // must come first.
    names.erase(std::unique(names.begin(), names.end()), names.end());
    return names;
}

// `data` is needed just for the length of the call, as the decoded surface is what is kept. An
// existing picture of that name is replaced only once the new one has decoded.
bool Assets::registerImage(const std::string& name, const void* data, std::size_t size) {
    if (name.empty() || !data || size == 0 || size > kMaxPictureBytes) {
        log::error("assets", "registerImage '" + name + "': no usable picture data");
        return false;
    }
    SDL_RWops* rw = SDL_RWFromConstMem(data, static_cast<int>(size));
    if (!rw) return false;
    if (!imageApi().ok) {
        SDL_RWclose(rw);
        log::error("assets", "registerImage '" + name + "': no picture decoder");
        return false;
    }
    // The 1 makes the loader close the stream, so it must not be closed again here.
    SurfacePtr surface = toArgb(imageApi().Load_RW(rw, 1), name);
    if (!surface) return false;
    // Starts at 1 because imageRevision returns 0 for names that are not registered.
    static std::uint64_t nextRevision = 1;
    registered_[name] = Registered{std::move(surface), nextRevision++};
    ++generation_;
    Node::markSceneChanged();  // nodes showing this name look different now
    return true;
}

// Takes the surface over, so it is gone for the caller even when the conversion fails.
bool Assets::registerSurface(const std::string& name, SurfacePtr surface) {
    if (name.empty() || !surface) {
        log::error("assets", "registerSurface '" + name + "': no picture");
        return false;
    }
    SurfacePtr argb = toArgb(surface.release(), name);
    if (!argb) return false;
    // With one shared starting value, a name registered first from bytes and then from a surface
    // could keep the same revision, and the change would go unnoticed.
    static std::uint64_t nextRevision = 1ull << 62;  // apart from registerImage's revisions
    registered_[name] = Registered{std::move(argb), nextRevision++};
    ++generation_;
    Node::markSceneChanged();
    return true;
}

void Assets::unregisterImage(const std::string& name) {
    // An unknown name changes nothing. After a removal the name means the file of that name again,
    // if there is one.
    if (registered_.erase(name) > 0) {
        ++generation_;
        Node::markSceneChanged();
    }
}

std::uint64_t Assets::imageRevision(std::string_view name) const {
    auto it = registered_.find(name);
    return it == registered_.end() ? 0 : it->second.revision;
}

std::filesystem::path Assets::fontPath(bool bold) const {
    return root_ / "fonts" / (bold ? "DejaVuSans-Bold.ttf" : "DejaVuSans.ttf");
}

std::string Assets::inlineSprite(int index) {
    if (!inline_) {
        // The list exists before the file is read, so a missing or malformed file leaves it empty
        // and is not read again on each call.
        inline_.emplace();
        if (auto text = readText("art/inline_sprites.json")) {
            // Parsing with exceptions off yields a discarded value on bad JSON, which is not an
            // array and so reaches the log line.
            auto j = nlohmann::json::parse(*text, nullptr, false);
            if (j.is_array()) {
                // Entries that are not strings become empty names to keep the numbering: in ["a",
                // 5, "b"], index 2 is still "b".
                for (const auto& e : j) inline_->push_back(e.is_string() ? e.get<std::string>() : std::string());
            } else {
                log::error("assets", "art/inline_sprites.json is not a JSON array of names");
            }
        }
    }
    if (index < 0 || static_cast<std::size_t>(index) >= inline_->size()) return {};
    return (*inline_)[static_cast<std::size_t>(index)];
}

}  // namespace engine
