#include "screens/lobby/img_loader.h"

#include <atomic>

#include "core/gs.h"
#include "engine/assets.h"
#include "engine/log.h"
#include "engine/runtime.h"
#include "engine/widgets.h"
#include "platform/http.h"
#include "platform/social_login.h"
#include "platform/web_address.h"

namespace {

constexpr std::string_view kTag = "lobby";
constexpr float kSpinDegreesPerSecond = 300.0f;

void eraseAll(std::string& text, std::string_view what) {
    for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at)) text.erase(at, what.size());
}

bool isHex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

bool isUnreserved(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
           c == '_' || c == '~';
}

// A "." or ".." segment, also when its dots are escaped as %2E.
bool hasDotSegment(std::string_view path) {
    std::string plain;
    for (std::size_t i = 0; i < path.size(); ++i) {
        if (path[i] == '%' && i + 2 < path.size() && path[i + 1] == '2' && (path[i + 2] == 'e' || path[i + 2] == 'E')) {
            plain += '.';
            i += 2;
        } else {
            plain += path[i];
        }
    }
    std::size_t start = 0;
    while (start <= plain.size()) {
        const auto end = std::min(plain.find('/', start), plain.size());
        const auto segment = std::string_view(plain).substr(start, end - start);
        if (segment == "." || segment == "..") return true;
        start = end + 1;
    }
    return false;
}

}  // namespace

IMGLoader::IMGLoader(engine::Node& holder, GS& gs, platform::Http& http, platform::SocialLogin* social)
    : gs_(gs), http_(http), social_(social) {
    static std::atomic<int> counter{0};
    pictureName_ = "downloaded/profile-" + std::to_string(counter++);
    icon = holder.find<engine::Image>("icon");
    preloader = holder.find("preloader");
    if (!icon) engine::log::error(kTag, "the picture holder \"" + holder.name() + "\" has no image \"icon\"");
    ShowPreLoader(false);
    // The indicator turns while it shows.
    gs_.services().runtime.scheduler.onFrame(holder.scope(), [this] {
        engine::Node* p = preloader.get();
        if (!p || !downloading_ || !p->visibleInHierarchy()) return;
        const auto dt = static_cast<float>(gs_.services().runtime.clock.realDelta());
        p->setRotation(p->rotation() - kSpinDegreesPerSecond * dt);
    });
}

IMGLoader::~IMGLoader() {
    loads_.cancel();
    engine::Assets::get().unregisterImage(pictureName_);
}

void IMGLoader::LoadIMG(const Picture& picture) {
    if (picture.sprite.empty()) return;
    if (auto* i = icon.get()) i->setSprite(picture.sprite);
}

void IMGLoader::LoadIMG(const std::string& address) {
    if (address.empty()) {
        ShowPreLoader(false);
        return;
    }
    const auto index = static_cast<std::size_t>(gs_._server);
    if (index >= gs_._uploadImgpaths.size()) {
        engine::log::error(kTag, "no picture server is set for the selected server");
        return;
    }
    const auto url = pictureAddress(gs_._uploadImgpaths[index], address);
    if (!url) {
        engine::log::warn(kTag, "refused a picture path that is not a plain path: " + address);
        return;
    }
    startLoad();
    http_.get(loads_, *url, [this](const platform::HttpResponse& response) {
        if (!response.ok()) {
            engine::log::warn(kTag, "the profile picture did not download: " +
                                        (response.error.empty() ? "HTTP " + std::to_string(response.status)
                                                                : response.error));
            finish(false);
            return;
        }
        finish(showBytes(response.body, "the picture server"));
    });
}

void IMGLoader::GetFBProfileSprite(const std::string& userId) {
    if (!social_ || userId.empty()) return;
    startLoad();
    social_->picture(loads_, userId, kFacebookPicturePixels, kFacebookPicturePixels,
                     [this](const platform::PictureResult& result) {
                         if (!result.ok()) {
                             engine::log::warn(kTag, "Error FB Profile: " + result.error);
                             finish(false);
                             return;
                         }
                         finish(showBytes(result.bytes, "Facebook"));
                     });
}

void IMGLoader::ShowPreLoader(bool show) {
    if (auto* p = preloader.get()) p->setActive(show);
}

void IMGLoader::stop() {
    loads_.cancel();
    downloading_ = false;
    ShowPreLoader(false);
}

void IMGLoader::startLoad() {
    loads_.cancel();  // the newest load wins
    downloading_ = true;
    ShowPreLoader(true);
}

void IMGLoader::finish(bool shown) {
    downloading_ = false;
    ShowPreLoader(false);
    if (onLoaded) {
        auto fn = onLoaded;
        fn(shown);
    }
}

bool IMGLoader::showBytes(const std::string& bytes, std::string_view from) {
    if (bytes.empty() || bytes.size() > kMaxPictureBytes) {
        engine::log::warn(kTag, "the picture from " + std::string(from) + " is empty or too large (" +
                                    std::to_string(bytes.size()) + " bytes)");
        return false;
    }
    if (!engine::Assets::get().registerImage(pictureName_, bytes.data(), bytes.size())) return false;
    tmp = pictureName_;
    if (auto* i = icon.get()) i->setSprite(tmp);
    isLoaded = true;
    return true;
}

std::optional<std::string> IMGLoader::pictureAddress(std::string_view base, std::string_view path) {
    std::string fixed(path);
    eraseAll(fixed, "http:\\/\\/");
    eraseAll(fixed, "\\");
    std::string encoded;
    encoded.reserve(fixed.size());
    static constexpr char kHex[] = "0123456789ABCDEF";
    for (std::size_t i = 0; i < fixed.size(); ++i) {
        const char c = fixed[i];
        if (isUnreserved(c) || c == '/') {
            encoded += c;
        } else if (c == '%' && i + 2 < fixed.size() && isHex(fixed[i + 1]) && isHex(fixed[i + 2])) {
            encoded += c;  // already escaped by the server
        } else {
            const auto byte = static_cast<unsigned char>(c);
            encoded += '%';
            encoded += kHex[byte >> 4];
            encoded += kHex[byte & 0x0F];
        }
    }
    if (encoded.empty() || hasDotSegment(encoded)) return std::nullopt;
    std::string url = std::string(base) + encoded;
    if (!platform::isWebAddress(url)) return std::nullopt;
    return url;
}
