/*
 * Puts a picture into a holder's icon, either a ready sprite or bytes downloaded from the picture
 * server or Facebook. Both downloads take the same path: startLoad() drops the previous one and
 * shows the indicator, showBytes() registers the image, and finish() hides the indicator and tells
 * onLoaded. The loader registers its pictures under one name of its own and releases that name
 * when it goes.
 */
#include "screens/lobby/img_loader.h"

#include <atomic>

#include "core/gs.h"
#include "core/picture_address.h"
#include "engine/assets.h"
#include "engine/log.h"
#include "engine/runtime.h"
#include "engine/widgets.h"
#include "platform/http.h"
#include "platform/social_login.h"

namespace {

constexpr std::string_view kTag = "lobby";
constexpr float kSpinDegreesPerSecond = 300.0f;

}  // namespace

IMGLoader::IMGLoader(engine::Node& holder, GS& gs, platform::Http& http, platform::SocialLogin* social)
    : gs_(gs), http_(http), social_(social) {
    // The counter gives each loader its own name, such as "downloaded/profile-0" and then
    // "downloaded/profile-1", so loaders do not replace each other's pictures.
    static std::atomic<int> counter{0};
    pictureName_ = "downloaded/profile-" + std::to_string(counter++);
    icon = holder.find<engine::Image>("icon");
    preloader = holder.find("preloader");
    if (!icon) engine::log::error(kTag, "the picture holder \"" + holder.name() + "\" has no image \"icon\"");
    showSpinner(false);
    // The indicator turns while it shows.
    gs_.services().runtime.scheduler.onFrame(holder.scope(), [this] {
        engine::Node* p = preloader.get();
        if (!p || !downloading_ || !p->visibleInHierarchy()) return;
        const auto dt = static_cast<float>(gs_.services().runtime.clock.realDelta());
        p->setRotation(p->rotation() - kSpinDegreesPerSecond * dt);
    });
}

IMGLoader::~IMGLoader() {
    // Cancelled first, so that no late answer registers the name again after it is released.
    loads_.cancel();
    engine::Assets::get().unregisterImage(pictureName_);
}

void IMGLoader::load(const Picture& picture) {
    if (picture.sprite.empty()) return;
    if (auto* i = icon.get()) i->setSprite(picture.sprite);
}

void IMGLoader::load(const std::string& address) {
    if (address.empty()) {
        showSpinner(false);
        return;
    }
    // A negative server number turns into a huge index here and is refused by the check below.
    const auto index = static_cast<std::size_t>(gs_.config.server);
    if (index >= gs_.config.uploadImagePaths.size()) {
        engine::log::error(kTag, "no picture server is set for the selected server");
        return;
    }
    // This and the check above return before startLoad(), so a download already in flight goes on
    // and onLoaded is not told.
    const auto url = pictureAddress(gs_.config.uploadImagePaths[index], address);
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

void IMGLoader::fetchFacebookPicture(const std::string& userId) {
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

void IMGLoader::showSpinner(bool show) {
    if (auto* p = preloader.get()) p->setActive(show);
}

void IMGLoader::stop() {
    loads_.cancel();
    downloading_ = false;
    showSpinner(false);
}

void IMGLoader::startLoad() {
    loads_.cancel();  // the newest load wins
    downloading_ = true;
    showSpinner(true);
}

void IMGLoader::finish(bool shown) {
    // The state is settled before the callback, so a callback that starts another load does not
    // have its indicator switched off here.
    downloading_ = false;
    showSpinner(false);
    if (onLoaded) {
        // Called through a copy, because the callback may assign a new onLoaded while it runs.
        auto fn = onLoaded;
        fn(shown);
    }
}

bool IMGLoader::showBytes(const std::string& bytes, std::string_view from) {
    // Exactly 4,194,304 bytes still pass; one more is refused. On any failure here the icon, tmp
    // and isLoaded stay as they were.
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

