#include "platform/ads_player.h"

#include <SDL2/SDL_image.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <utility>

#include "engine/assets.h"
#include "engine/audio.h"
#include "engine/log.h"
#include "engine/widgets.h"

namespace platform {

namespace {
constexpr std::string_view kTag = "ads";
constexpr int kMaxFrames = 600;
// GIFs that ask for no delay at all are shown at the pace browsers use.
constexpr double kDefaultFrameSeconds = 0.1;
constexpr double kMinFrameSeconds = 0.02;
}  // namespace

std::optional<AdAnimation> decodeAdAnimation(const std::string& bytes, const std::string& prefix) {
    if (bytes.empty() || bytes.size() > SceneAdPlayer::kMaxCreativeBytes) {
        engine::log::error(kTag, "creative of " + std::to_string(bytes.size()) + " bytes refused");
        return std::nullopt;
    }
    SDL_RWops* rw = SDL_RWFromConstMem(bytes.data(), static_cast<int>(bytes.size()));
    if (!rw) return std::nullopt;
    IMG_Animation* anim = IMG_LoadAnimation_RW(rw, 1);
    if (!anim) {
        engine::log::error(kTag, std::string("creative is not an animation or picture: ") + IMG_GetError());
        return std::nullopt;
    }
    std::unique_ptr<IMG_Animation, void (*)(IMG_Animation*)> owned(anim, IMG_FreeAnimation);
    if (anim->count <= 0 || anim->count > kMaxFrames) {
        engine::log::error(kTag, "creative has " + std::to_string(anim->count) + " frames");
        return std::nullopt;
    }
    AdAnimation out;
    out.width = anim->w;
    out.height = anim->h;
    for (int i = 0; i < anim->count; ++i) {
        const std::string name = prefix + "/" + std::to_string(i);
        engine::SurfacePtr copy(SDL_ConvertSurfaceFormat(anim->frames[i], SDL_PIXELFORMAT_ARGB8888, 0));
        if (!engine::Assets::get().registerSurface(name, std::move(copy))) {
            releaseAdAnimation(out);
            return std::nullopt;
        }
        out.sprites.push_back(name);
        const int ms = anim->delays ? anim->delays[i] : 0;
        out.delays.push_back(ms > 0 ? std::max(kMinFrameSeconds, ms / 1000.0) : kDefaultFrameSeconds);
    }
    return out;
}

void releaseAdAnimation(const AdAnimation& animation) {
    for (const auto& name : animation.sprites) engine::Assets::get().unregisterImage(name);
}

SceneAdPlayer::SceneAdPlayer(engine::Node& layer, engine::Runtime& runtime, Http& http, engine::Audio* audio)
    : layer_(layer), runtime_(runtime), http_(http), audio_(audio) {}

void SceneAdPlayer::setMuted(bool muted) {
    muted_ = muted;
    if (muted && soundPlaying_ && audio_) audio_->stop();
    if (muted) soundPlaying_ = false;
}

void SceneAdPlayer::onSound(const HttpResponse& response) {
    if (!audio_ || !response.ok() || response.body.empty() || response.body.size() > kMaxSoundBytes ||
        response.body.compare(0, 4, "RIFF") != 0) {
        // An ad without its sound still plays.
        engine::log::warn(kTag, "the ad's sound could not be loaded; it plays silent");
        return;
    }
    // The audio device reads clips from files: a private temporary one, gone with the show.
    std::string path = (std::filesystem::temp_directory_path() / "marigold-ad-XXXXXX").string();
    const int fd = ::mkstemp(path.data());
    if (fd < 0) {
        engine::log::warn(kTag, "no temporary file for the ad's sound");
        return;
    }
    soundFile_ = path;
    const std::string& bytes = response.body;
    std::size_t written = 0;
    while (written < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
        if (n <= 0) break;
        written += static_cast<std::size_t>(n);
    }
    ::close(fd);
    if (written != bytes.size() || !audio_->load(kSoundClip, soundFile_)) {
        engine::log::warn(kTag, "the ad's sound could not be loaded; it plays silent");
        dropSoundFile();
        return;
    }
    if (muted_) return;
    audio_->play(kSoundClip);
    soundPlaying_ = soundPlayed_ = true;
}

void SceneAdPlayer::dropSoundFile() {
    if (soundFile_.empty()) return;
    std::error_code ec;
    std::filesystem::remove(soundFile_, ec);
    soundFile_.clear();
}

SceneAdPlayer::~SceneAdPlayer() { stop(); }

void SceneAdPlayer::play(const AdCreative& creative, std::function<void()> started,
                         std::function<void(AdOutcome)> done) {
    stop();
    soundPlayed_ = false;
    creative_ = creative;
    started_ = std::move(started);
    done_ = std::move(done);
    ++plays_;

    // Black, full screen, and every pointer stops here: the game below cannot be touched while it plays.
    auto* root = layer_.emplaceChild<engine::Image>(kNodeName);
    root->setColor({0, 0, 0, 255});
    root->setSize({engine::kLogicalWidth, engine::kLogicalHeight});
    root->setBlocksInput(true);
    root->setClickHandler([](const std::string&) {});
    root_ = root;

    picture_ = root->emplaceChild<engine::Image>("picture");
    picture_->setPreserveAspect(true);
    picture_->setActive(false);

    loading_ = root->emplaceChild<engine::Label>("loading", "Loading...");
    loading_->setSize({400.0f, 60.0f});
    loading_->setFontSize(30.0f);
    loading_->setRich(false);

    auto* pill = root->emplaceChild<engine::Image>("timer");
    pill->setColor({0, 0, 0, 170});
    pill->setSize({84.0f, 84.0f});
    pill->setLocalPosition({-engine::kLogicalWidth / 2 + 70.0f, engine::kLogicalHeight / 2 - 70.0f});
    countdown_ = pill->emplaceChild<engine::Label>("countdown", "");
    countdown_->setSize({84.0f, 84.0f});
    countdown_->setFontSize(38.0f);
    countdown_->setBold(true);
    countdown_->setRich(false);
    pill->setActive(false);

    if (creative.test) {
        auto* mark = root->emplaceChild<engine::Image>("testMark");
        mark->setColor({214, 32, 48, 230});
        mark->setSize({180.0f, 56.0f});
        mark->setLocalPosition({0.0f, engine::kLogicalHeight / 2 - 70.0f});
        auto* text = mark->emplaceChild<engine::Label>("text", "Test ad");
        text->setSize({170.0f, 50.0f});
        text->setFontSize(28.0f);
        text->setBold(true);
        text->setRich(false);
    }

    close_ = root->emplaceChild<engine::Button>("close", "close");
    close_->setColor({0, 0, 0, 170});
    close_->setSize({84.0f, 84.0f});
    close_->setLocalPosition({engine::kLogicalWidth / 2 - 70.0f, engine::kLogicalHeight / 2 - 70.0f});
    auto* cross = close_->emplaceChild<engine::Label>("label", "X");
    cross->setSize({84.0f, 84.0f});
    cross->setFontSize(40.0f);
    cross->setBold(true);
    cross->setRich(false);
    close_->setOnClick([this] { finish(AdOutcome::Skipped); });
    close_->setActive(false);

    HttpRequest request;
    request.url = creative.url;
    request.timeoutSeconds = kLoadTimeoutSeconds;
    http_.send(scope_, std::move(request), [this](const HttpResponse& response) { onLoaded(response); });
}

void SceneAdPlayer::onLoaded(const HttpResponse& response) {
    if (!response.ok()) {
        engine::log::error(kTag, "creative could not be loaded: " +
                                     (response.error.empty() ? "status " + std::to_string(response.status) : response.error));
        finish(AdOutcome::Failed);
        return;
    }
    animation_ = decodeAdAnimation(response.body, "ads/play" + std::to_string(plays_));
    if (!animation_ || !root_) {
        finish(AdOutcome::Failed);
        return;
    }
    // As large as the screen allows, its proportions kept.
    const float scale = std::min(engine::kLogicalWidth / static_cast<float>(animation_->width),
                                 engine::kLogicalHeight / static_cast<float>(animation_->height));
    picture_->setSize({animation_->width * scale, animation_->height * scale});
    picture_->setActive(true);
    loading_->setActive(false);
    if (auto* pill = root_->find("timer")) pill->setActive(true);
    close_->setActive(creative_.skippable);
    startedAt_ = runtime_.clock.realTime();
    secondsLeft_ = static_cast<int>(std::ceil(creative_.seconds));
    countdown_->setText(std::to_string(secondsLeft_));
    showFrame(0);
    runtime_.scheduler.invoke(scope_, creative_.seconds, [this] { finish(AdOutcome::Finished); },
                              engine::TimeBase::Real);
    tick();
    if (!creative_.sound.empty() && audio_) {
        HttpRequest sound;
        sound.url = creative_.sound;
        sound.timeoutSeconds = kLoadTimeoutSeconds;
        http_.send(scope_, std::move(sound), [this](const HttpResponse& response) { onSound(response); });
    }
    if (auto started = std::move(started_)) started();
}

void SceneAdPlayer::showFrame(std::size_t index) {
    if (!animation_ || !picture_) return;
    frame_ = index % animation_->sprites.size();
    picture_->setSprite(animation_->sprites[frame_]);
    if (animation_->sprites.size() < 2) return;
    runtime_.scheduler.invoke(scope_, animation_->delays[frame_], [this] { showFrame(frame_ + 1); },
                              engine::TimeBase::Real);
}

// The countdown shows the whole seconds left and wakes at each change.
void SceneAdPlayer::tick() {
    const double left = creative_.seconds - (runtime_.clock.realTime() - startedAt_);
    secondsLeft_ = std::max(0, static_cast<int>(std::ceil(left - 1e-9)));
    if (countdown_) countdown_->setText(std::to_string(secondsLeft_));
    const double toNext = left - std::floor(left - 1e-9);
    if (left > 1e-9) runtime_.scheduler.invoke(scope_, toNext > 1e-6 ? toNext : 1.0, [this] { tick(); },
                                               engine::TimeBase::Real);
}

void SceneAdPlayer::finish(AdOutcome outcome) {
    auto done = std::move(done_);
    done_ = nullptr;
    stop();
    if (done) done(outcome);
}

void SceneAdPlayer::stop() {
    scope_.cancel();
    if (soundPlaying_ && audio_) audio_->stop();
    soundPlaying_ = false;
    dropSoundFile();
    started_ = nullptr;
    done_ = nullptr;
    // The frames go with the show; the nodes are only swept later, so they let go of them first.
    if (picture_) picture_->setSprite({});
    if (auto* root = root_.get()) root->destroy();
    root_ = {};
    picture_ = nullptr;
    countdown_ = nullptr;
    loading_ = nullptr;
    close_ = nullptr;
    if (animation_) releaseAdAnimation(*animation_);
    animation_.reset();
    frame_ = 0;
    secondsLeft_ = 0;
}

SceneAdPlayer::State SceneAdPlayer::state() const {
    State s;
    s.playing = isPlaying();
    s.loaded = animation_.has_value();
    s.secondsLeft = secondsLeft_;
    s.closeShown = close_ && close_->activeSelf();
    s.test = s.playing && creative_.test;
    s.frame = static_cast<int>(frame_);
    s.frames = animation_ ? static_cast<int>(animation_->sprites.size()) : 0;
    s.soundPlayed = soundPlayed_;
    return s;
}

}  // namespace platform
