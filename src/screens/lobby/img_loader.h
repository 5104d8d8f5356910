#pragma once
// IMGLoader: the lobby's holder for the player's own picture. It shows a
// given sprite, or downloads a picture (from the image server, or Facebook's)
// and shows a loading indicator meanwhile. Downloads belong to the loader:
// a newer load, or the loader going, abandons the one in flight.
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "engine/node.h"
#include "engine/scope.h"

namespace engine {
class Image;
}
namespace platform {
class Http;
class SocialLogin;
}  // namespace platform
class GS;

class IMGLoader {
public:
    // Pictures larger than this are not decoded.
    static constexpr std::size_t kMaxPictureBytes = 4u << 20;
    static constexpr int kFacebookPicturePixels = 256;

    // A sprite to show as it is (as opposed to an address to download).
    struct Picture {
        std::string sprite;
    };

    // `holder` has the children "icon" (an Image) and "preloader" (the indicator).
    // `social` may be null: Facebook pictures are then not fetched.
    IMGLoader(engine::Node& holder, GS& gs, platform::Http& http, platform::SocialLogin* social);
    ~IMGLoader();
    IMGLoader(const IMGLoader&) = delete;
    IMGLoader& operator=(const IMGLoader&) = delete;

    // Shows the sprite in the icon; an empty name changes nothing.
    void load(const Picture& picture);
    // Downloads the picture at the image server's base address + `address`
    // (after the fixes of pictureAddress, core/picture_address.h); an empty address only hides the indicator.
    void load(const std::string& address);
    // Fetches the Facebook picture of that user; on an error logs "Error FB Profile".
    void fetchFacebookPicture(const std::string& userId);
    void showSpinner(bool show);
    // Abandons the download in flight, if any.
    void stop();
    bool downloading() const { return downloading_; }

    // Told after each download or Facebook fetch: true when the picture is shown.
    std::function<void(bool shown)> onLoaded;

    engine::NodeRef<engine::Image> icon;
    engine::NodeRef<engine::Node> preloader;
    std::string tmp;  // the sprite name of the last downloaded picture
    bool isLoaded = false;

private:
    void startLoad();
    void finish(bool shown);
    bool showBytes(const std::string& bytes, std::string_view from);

    GS& gs_;
    platform::Http& http_;
    platform::SocialLogin* social_;
    std::string pictureName_;  // registered picture of this loader
    bool downloading_ = false;
    engine::Scope loads_;  // the download in flight
};
