/*
 * Downloads, decodes and plays one ad at a time over the whole screen. play() builds the nodes and
 * requests the picture; onLoaded() has it checked and decoded, then starts the timers for frames,
 * countdown and end, and requests the sound. Requests and timers are tied to `scope_`, so stop()
 * can cancel them together. finish() cleans up through stop() and then reports the outcome, while
 * play() and the destructor call stop() directly, which reports nothing. Decoded frames are
 * registered with engine::Assets under the names in `animation_` and have to be unregistered when
 * the show ends.
 */
#include "platform/ads_player.h"
#include "platform/webp_api.h"

#include <SDL2/SDL.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <utility>

#include "engine/assets.h"
#include "engine/audio.h"
#include "engine/image_api.h"
#include "engine/log.h"
#include "engine/widgets.h"
#include "platform/ads_gif.h"

namespace platform {

namespace {
constexpr std::string_view kTag = "ads";
// GIFs that ask for no delay at all are shown at the pace browsers use.
constexpr double kDefaultFrameSeconds = 0.1;
constexpr double kMinFrameSeconds = 0.02;
// The countdown, the close control and the test mark share one row along the top.
constexpr float kControlSide = 84.0f;
constexpr float kControlMargin = 24.0f;

// How far in from the screen's edge the controls stand, given the black band the fitted picture leaves
// there: inside the band when it holds them, else inside the picture, never across its edge.
float controlInset(float band) {
    // The result is the gap between the screen's edge and the control. A control with its margins
    // needs 84 + 2 * 24 = 132: a band of 200 gives 24, inside the band, while a band of 100 gives
    // 124, which is 24 inside the picture.
    return band >= kControlSide + 2 * kControlMargin ? kControlMargin : band + kControlMargin;
}
}  // namespace

namespace {

// These three readers do no bounds check; the caller must have made sure that the bytes from `at`
// on exist.
unsigned le16(const std::string& b, std::size_t at) {
    return static_cast<unsigned char>(b[at]) | static_cast<unsigned>(static_cast<unsigned char>(b[at + 1])) << 8;
}
unsigned le24(const std::string& b, std::size_t at) {
    return le16(b, at) | static_cast<unsigned>(static_cast<unsigned char>(b[at + 2])) << 16;
}
std::uint32_t le32(const std::string& b, std::size_t at) {
    return le24(b, at) | static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 3])) << 24;
}

// Skips a run of GIF data sub-blocks; false when the data ends inside them.
bool skipSubBlocks(const std::string& b, std::size_t& at) {
    // A length that runs past the end leaves `at` beyond the data, so the loop stops and the
    // result is false. `at` is of use only after true.
    while (at < b.size()) {
        const auto len = static_cast<unsigned char>(b[at++]);
        if (len == 0) return true;
        at += len;
    }
    return false;
}

// Counts frames by walking the block structure without unpacking pixels, so the cost of a full
// decode is known beforehand. A trailer before any frame gives a shape with 0 frames, for which
// decodeGif() then returns nothing.
std::optional<CreativeShape> peekGif(const std::string& b) {
    if (b.size() < 13) return std::nullopt;
    CreativeShape shape{static_cast<int>(le16(b, 6)), static_cast<int>(le16(b, 8)), 0};
    std::size_t at = 13;
    const auto flags = static_cast<unsigned char>(b[10]);
    // Three bytes per colour: size bits of 7 give 3 << 8 = 768 bytes for 256 colours.
    if (flags & 0x80) at += 3u << ((flags & 7) + 1);
    while (at < b.size()) {
        const auto kind = static_cast<unsigned char>(b[at++]);
        if (kind == 0x3B) return shape;  // the trailer
        if (kind == 0x21) {              // an extension: its label, then sub-blocks
            ++at;
            if (!skipSubBlocks(b, at)) return std::nullopt;
        } else if (kind == 0x2C) {       // a frame: its descriptor, colour table, code size, data
            // Nine bytes of descriptor and at least the code size byte must follow.
            if (at + 10 > b.size()) return std::nullopt;
            // Frames are drawn on the canvas, clipped to it: the canvas is what the decoder makes.
            const auto local = static_cast<unsigned char>(b[at + 8]);
            at += 9;
            if (local & 0x80) at += 3u << ((local & 7) + 1);
            // The colour table skipped above may have moved `at` past the end, so it is checked
            // again before the read.
            if (at >= b.size()) return std::nullopt;
            const auto codeSize = static_cast<unsigned char>(b[at++]);
            // The same range that decodeGif() accepts.
            if (codeSize < 2 || codeSize > 8) return std::nullopt;
            if (!skipSubBlocks(b, at)) return std::nullopt;
            ++shape.frames;
        } else {
            return std::nullopt;
        }
    }
    // No trailer: decoders stop at the end too, with the frames read so far.
    return shape.frames > 0 ? std::optional(shape) : std::nullopt;
}

// Walks the RIFF chunks, which start after the 12-byte file header. With a VP8X chunk the canvas
// size comes from there and ANMF chunks are counted as frames; without one, the first VP8L or VP8
// chunk gives the size of a single picture.
std::optional<CreativeShape> peekWebp(const std::string& b) {
    CreativeShape shape;
    bool canvas = false;
    std::size_t at = 12;
    while (at + 8 <= b.size()) {
        const std::string fourcc = b.substr(at, 4);
        const std::uint32_t size = le32(b, at + 4);
        const std::size_t data = at + 8;
        // Compared with what is left rather than added to `data`, so a huge size cannot overflow.
        // The loop condition keeps `data` within the string.
        if (size > b.size() - data) return std::nullopt;
        if (fourcc == "VP8X" && size >= 10) {
            // The sides are stored less one, in 24 bits each: a stored 479 means 480.
            shape.width = static_cast<int>(le24(b, data + 4) + 1);
            shape.height = static_cast<int>(le24(b, data + 7) + 1);
            canvas = true;
        } else if (fourcc == "ANMF") {
            ++shape.frames;
        } else if (!canvas && fourcc == "VP8L" && size >= 5) {
            // Past one signature byte, two 14-bit fields hold width and height, each less one.
            const std::uint32_t bits = le32(b, data + 1);
            shape = {static_cast<int>((bits & 0x3FFF) + 1), static_cast<int>(((bits >> 14) & 0x3FFF) + 1), 1};
            return shape;
        } else if (!canvas && fourcc == "VP8 " && size >= 10) {
            // The low 14 bits are the side itself, with nothing to add; the upper two are scaling
            // bits and are masked off.
            shape = {static_cast<int>(le16(b, data + 6) & 0x3FFF), static_cast<int>(le16(b, data + 8) & 0x3FFF), 1};
            return shape;
        }
        // Chunks are padded to an even length: one of 5 bytes takes up 6.
        at = data + size + (size & 1);
    }
    if (!canvas) return std::nullopt;
    if (shape.frames == 0) shape.frames = 1;  // a still picture with an extended header
    return shape;
}

}  // namespace

// Goes by the leading bytes alone, not by a file name or content type. A result means that the
// container's structure could be read, not that the pixels will decode.
std::optional<CreativeShape> peekCreative(const std::string& bytes) {
    if (bytes.size() >= 6 && (bytes.compare(0, 6, "GIF87a") == 0 || bytes.compare(0, 6, "GIF89a") == 0))
        return peekGif(bytes);
    if (bytes.size() >= 12 && bytes.compare(0, 4, "RIFF") == 0 && bytes.compare(8, 4, "WEBP") == 0)
        return peekWebp(bytes);
    return std::nullopt;
}

// Checks the shape, decodes the frames and registers each as a sprite named after `prefix`. The
// caller owns the result and must pass it to releaseAdAnimation(). When a later frame fails, those
// already registered are released here.
std::optional<AdAnimation> decodeAdAnimation(const std::string& bytes, const std::string& prefix) {
    if (bytes.empty() || bytes.size() > SceneAdPlayer::kMaxCreativeBytes) {
        engine::log::error(kTag, "creative of " + std::to_string(bytes.size()) + " bytes refused");
        return std::nullopt;
    }
    // Checked before decoding: the decoder would hold every frame of the canvas in memory at once.
    const auto shape = peekCreative(bytes);
    if (!shape) {
        engine::log::error(kTag, "creative is not a GIF or WebP picture");
        return std::nullopt;
    }
    // Widened before multiplying: two GIF sides of 65535 would already overflow an int.
    const long long pixels = static_cast<long long>(shape->width) * shape->height * shape->frames;
    if (shape->width <= 0 || shape->height <= 0 || shape->width > SceneAdPlayer::kMaxCreativeSide ||
        shape->height > SceneAdPlayer::kMaxCreativeSide || shape->frames > SceneAdPlayer::kMaxCreativeFrames ||
        pixels > SceneAdPlayer::kMaxCreativePixels) {
        engine::log::error(kTag, "creative refused: " + std::to_string(shape->width) + " x " +
                                     std::to_string(shape->height) + ", " + std::to_string(shape->frames) + " frames");
        return std::nullopt;
    }
    AdAnimation out;
    auto add = [&out, &prefix](engine::SurfacePtr surface, double seconds) {
        // The number is the frame's index, so prefix "ads/play3" gives "ads/play3/0",
        // "ads/play3/1" and so on. Name and delay are added together, which keeps the two lists
        // the same length.
        const std::string name = prefix + "/" + std::to_string(out.sprites.size());
        if (!engine::Assets::get().registerSurface(name, std::move(surface))) return false;
        out.sprites.push_back(name);
        // A delay of 0 becomes 0.1 s, 0.01 s is raised to 0.02 s, and 0.05 s stays.
        out.delays.push_back(seconds > 0 ? std::max(kMinFrameSeconds, seconds) : kDefaultFrameSeconds);
        return true;
    };
    if (bytes.compare(0, 3, "GIF") == 0) {
        // GIFs go through our own decoder: SDL_image's animation loader is not safe on malformed ones.
        const auto gif = decodeGif(bytes, SceneAdPlayer::kMaxCreativePixels);
        if (!gif) {
            engine::log::error(kTag, "creative is not a GIF that can be shown");
            return std::nullopt;
        }
        out.width = gif->width;
        out.height = gif->height;
        for (const GifFrame& frame : gif->frames) {
            engine::SurfacePtr surface(SDL_CreateRGBSurfaceWithFormat(0, gif->width, gif->height, 32,
                                                                      SDL_PIXELFORMAT_ARGB8888));
            if (surface) {
                SDL_LockSurface(surface.get());
                // Copied row by row, since a surface's pitch may be larger than width * 4.
                for (int y = 0; y < gif->height; ++y)
                    std::memcpy(static_cast<std::uint8_t*>(surface->pixels) + static_cast<std::ptrdiff_t>(y) * surface->pitch,
                                frame.argb.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(gif->width),
                                static_cast<std::size_t>(gif->width) * 4);
                SDL_UnlockSurface(surface.get());
            }
            if (!add(std::move(surface), frame.seconds)) {
                releaseAdAnimation(out);
                return std::nullopt;
            }
        }
        return out;
    }
    // WebPs go through libwebp's animation decoder, which composes every frame on the canvas:
    // SDL_image 2.6 decodes only still WebPs and refuses animated ones.
    const WebpApi& webp = webpApi();
    if (!webp.ok) return std::nullopt;
    WebPAnimDecoderOptions options;
    if (!webp.options_init(&options, WEBP_DEMUX_ABI_VERSION)) return std::nullopt;
    options.color_mode = MODE_BGRA;  // ARGB8888 words in memory on a little-endian CPU
    options.use_threads = 0;
    // Points into `bytes` without copying, so `bytes` has to outlive the decoder.
    const WebPData data{reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()};
    // Owned from here on, so each return below also deletes the decoder.
    std::unique_ptr<WebPAnimDecoder, void (*)(WebPAnimDecoder*)> decoder(webp.decoder_new(&data, &options, WEBP_DEMUX_ABI_VERSION),
                                                                          webp.decoder_delete);
    WebPAnimInfo info;
    if (!decoder || !webp.get_info(decoder.get(), &info)) {
        engine::log::error(kTag, "creative is not a WebP that can be shown");
        return std::nullopt;
    }
    // The file's own header is what the shape check read; a canvas that disagrees is not trusted.
    if (static_cast<int>(info.canvas_width) != shape->width || static_cast<int>(info.canvas_height) != shape->height ||
        info.frame_count == 0 || static_cast<int>(info.frame_count) > shape->frames) {
        engine::log::error(kTag, "creative's WebP frames do not match its header");
        return std::nullopt;
    }
    out.width = shape->width;
    out.height = shape->height;
    int shownUntil = 0;  // ms: each frame's end, as the decoder counts it
    while (webp.has_more_frames(decoder.get())) {
        // The canvas belongs to the decoder and is reused for the next frame, which is why its
        // pixels are copied into a surface of their own.
        std::uint8_t* canvas = nullptr;
        int endsAt = 0;
        if (!webp.get_next(decoder.get(), &canvas, &endsAt)) {
            engine::log::error(kTag, "creative's WebP frame " + std::to_string(out.sprites.size()) + " cannot be decoded");
            releaseAdAnimation(out);
            return std::nullopt;
        }
        engine::SurfacePtr surface(
            SDL_CreateRGBSurfaceWithFormat(0, out.width, out.height, 32, SDL_PIXELFORMAT_ARGB8888));
        if (surface) {
            SDL_LockSurface(surface.get());
            for (int y = 0; y < out.height; ++y)
                std::memcpy(static_cast<std::uint8_t*>(surface->pixels) + static_cast<std::ptrdiff_t>(y) * surface->pitch,
                            canvas + static_cast<std::size_t>(y) * static_cast<std::size_t>(out.width) * 4,
                            static_cast<std::size_t>(out.width) * 4);
            SDL_UnlockSurface(surface.get());
        }
        // The decoder gives the time at which a frame ends, counted from the start. Ends of 100
        // and 250 therefore make delays of 100 and 150 ms.
        const int ms = endsAt - shownUntil;
        shownUntil = endsAt;
        if (!add(std::move(surface), ms / 1000.0)) {
            releaseAdAnimation(out);
            return std::nullopt;
        }
    }
    return out;
}

// Also takes a half-built animation, since it goes by the names collected so far.
void releaseAdAnimation(const AdAnimation& animation) {
    for (const auto& name : animation.sprites) engine::Assets::get().unregisterImage(name);
}

// Layer, runtime and HTTP client are kept by reference and must outlive the player. `audio` may be
// null, and ads then play silent.
SceneAdPlayer::SceneAdPlayer(engine::Node& layer, engine::Runtime& runtime, Http& http, engine::Audio* audio)
    : layer_(layer), runtime_(runtime), http_(http), audio_(audio) {}

void SceneAdPlayer::setMuted(bool muted) {
    if (muted == muted_) return;
    muted_ = muted;
    if (!audio_) return;
    if (muted) {
        // Stops the audio only when this player has started its sound. `soundLoaded_` stays set,
        // so unmuting can start the clip again without another download.
        if (soundPlaying_) audio_->stop();
        soundPlaying_ = false;
    } else if (soundLoaded_ && isPlaying()) {
        // The device cannot seek: the sound starts again from its beginning.
        audio_->play(kSoundClip);
        soundPlaying_ = soundPlayed_ = true;
    }
}

// Runs when the sound arrives, with the picture already showing. No failure in here ends the ad:
// each one logs a warning and leaves it silent.
void SceneAdPlayer::onSound(const HttpResponse& response) {
    if (!audio_ || !response.ok() || response.body.empty() || response.body.size() > kMaxSoundBytes ||
        response.body.compare(0, 4, "RIFF") != 0) {
        // An ad without its sound still plays.
        engine::log::warn(kTag, "the ad's sound could not be loaded; it plays silent");
        return;
    }
    // The audio device reads clips from files: a private temporary one, gone with the show.
    std::string path = (std::filesystem::temp_directory_path() / "marigold-ad-XXXXXX").string();
    // mkstemp() writes the chosen name over the X's in `path`, so the name is taken from there
    // afterwards.
    const int fd = ::mkstemp(path.data());
    if (fd < 0) {
        engine::log::warn(kTag, "no temporary file for the ad's sound");
        return;
    }
    // Noted before anything is written, so dropSoundFile() can remove the file however the rest
    // goes.
    soundFile_ = path;
    const std::string& bytes = response.body;
    std::size_t written = 0;
    // write() may take fewer bytes than asked for, so it is repeated. An error leaves `written`
    // short, which the size check below catches.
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
    // Set even while muted: setMuted(false) relies on it to start the sound later.
    soundLoaded_ = true;
    if (muted_) return;
    audio_->play(kSoundClip);
    soundPlaying_ = soundPlayed_ = true;
}

void SceneAdPlayer::dropSoundFile() {
    if (soundFile_.empty()) return;
    // With an error code, a file that cannot be removed does not throw. Clearing the name makes a
    // second call do nothing.
    std::error_code ec;
    std::filesystem::remove(soundFile_, ec);
    soundFile_.clear();
}

// A show still running is ended without calling its `done`.
SceneAdPlayer::~SceneAdPlayer() { stop(); }

void SceneAdPlayer::play(const AdCreative& creative, std::function<void()> started,
                         std::function<void(AdOutcome)> done) {
    // Ends a show still in progress; its `done` is dropped, not called. This has to come before
    // the new callbacks are stored, because stop() clears them.
    stop();
    soundPlayed_ = false;
    creative_ = creative;
    started_ = std::move(started);
    done_ = std::move(done);
    // Part of the sprite names, so each show registers its frames under names that the show before
    // did not use.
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
    // Hidden until onLoaded() has a frame to show; the timer and the close button wait in the same
    // way.
    picture_->setActive(false);

    loading_ = root->emplaceChild<engine::Label>("loading", "Loading...");
    loading_->setSize({400.0f, 60.0f});
    loading_->setFontSize(30.0f);
    loading_->setRich(false);

    auto* pill = root->emplaceChild<engine::Image>("timer");
    pill->setColor({0, 0, 0, 170});
    pill->setSize({kControlSide, kControlSide});
    countdown_ = pill->emplaceChild<engine::Label>("countdown", "");
    countdown_->setSize({kControlSide, kControlSide});
    countdown_->setFontSize(38.0f);
    countdown_->setBold(true);
    countdown_->setRich(false);
    pill->setActive(false);

    if (creative.test) {
        auto* mark = root->emplaceChild<engine::Image>("testMark");
        mark->setColor({214, 32, 48, 230});
        mark->setSize({180.0f, 56.0f});
        auto* text = mark->emplaceChild<engine::Label>("text", "Test ad");
        text->setSize({170.0f, 50.0f});
        text->setFontSize(28.0f);
        text->setBold(true);
        text->setRich(false);
    }

    close_ = root->emplaceChild<engine::Button>("close", "close");
    close_->setColor({0, 0, 0, 170});
    close_->setSize({kControlSide, kControlSide});
    auto* cross = close_->emplaceChild<engine::Label>("label", "X");
    cross->setSize({kControlSide, kControlSide});
    cross->setFontSize(40.0f);
    cross->setBold(true);
    cross->setRich(false);
    close_->setOnClick([this] { finish(AdOutcome::Skipped); });
    close_->setActive(false);
    // The picture's size is not known yet, so the controls are placed as if it filled the screen:
    // no bands, 24 in from the edges.
    placeControls(engine::kLogicalWidth, engine::kLogicalHeight);

    HttpRequest request;
    request.url = creative.url;
    request.timeoutSeconds = kLoadTimeoutSeconds;
    // Tied to `scope_`, which stop() cancels, so that a late answer does not reach a show that has
    // ended.
    http_.send(scope_, std::move(request), [this](const HttpResponse& response) { onLoaded(response); });
}

void SceneAdPlayer::onLoaded(const HttpResponse& response) {
    if (!response.ok()) {
        engine::log::error(kTag, "creative could not be loaded: " +
                                     (response.error.empty() ? "status " + std::to_string(response.status) : response.error));
        finish(AdOutcome::Failed);
        return;
    }
    // Stored in the member at once, so that finish() below releases the sprites even when the root
    // is gone.
    animation_ = decodeAdAnimation(response.body, "ads/play" + std::to_string(plays_));
    if (!animation_ || !root_) {
        finish(AdOutcome::Failed);
        return;
    }
    // As large as the screen allows, its proportions kept.
    const float scale = std::min(engine::kLogicalWidth / static_cast<float>(animation_->width),
                                 engine::kLogicalHeight / static_cast<float>(animation_->height));
    // The smaller ratio wins. On a screen of 1000 x 500 a 200 x 200 picture gets scale 2.5 and
    // becomes 500 x 500, with bands of 250 left and right.
    const engine::Vec2 fitted{static_cast<float>(animation_->width) * scale, static_cast<float>(animation_->height) * scale};
    picture_->setSize(fitted);
    placeControls(fitted.x, fitted.y);
    picture_->setActive(true);
    loading_->setActive(false);
    if (auto* pill = root_->find("timer")) pill->setActive(true);
    close_->setActive(creative_.skippable);
    // The ad's time runs from here, so loading does not count towards it.
    startedAt_ = runtime_.clock.realTime();
    secondsLeft_ = static_cast<int>(std::ceil(creative_.seconds));
    countdown_->setText(std::to_string(secondsLeft_));
    showFrame(0);
    // This timer alone ends the ad as Finished; the countdown only displays. Real time is used for
    // both, so they run on the same clock.
    runtime_.scheduler.invoke(scope_, creative_.seconds, [this] { finish(AdOutcome::Finished); },
                              engine::TimeBase::Real);
    tick();
    // Requested once the picture is up, so a slow sound does not hold up the ad; it just starts
    // later.
    if (!creative_.sound.empty() && audio_) {
        HttpRequest sound;
        sound.url = creative_.sound;
        sound.timeoutSeconds = kLoadTimeoutSeconds;
        http_.send(scope_, std::move(sound), [this](const HttpResponse& answer) { onSound(answer); });
    }
    // Moved out first, so it runs once per show. It comes last because the callback may call back
    // into the player, and nothing after it relies on the show still being there.
    if (auto started = std::move(started_)) started();
}

void SceneAdPlayer::placeControls(float pictureWidth, float pictureHeight) {
    if (!root_) return;
    // Positions are the controls' centres, measured from the middle of the screen, with y upwards.
    // For a width of 1000 and a picture 800 wide the band is 100 and the inset 124, so x = 500 -
    // 124 - 42 = 334. The control's outer edge is then at 376, 24 inside the picture's edge at
    // 400.
    const float x = engine::kLogicalWidth / 2 - controlInset((engine::kLogicalWidth - pictureWidth) / 2) - kControlSide / 2;
    const float y = engine::kLogicalHeight / 2 - controlInset((engine::kLogicalHeight - pictureHeight) / 2) - kControlSide / 2;
    // The timer mirrors the close button on the left, and the test mark sits between them.
    if (auto* pill = root_->find("timer")) pill->setLocalPosition({-x, y});
    if (close_) close_->setLocalPosition({x, y});
    if (auto* mark = root_->find("testMark")) mark->setLocalPosition({0.0f, y});
}

// Sets one frame and schedules the next, so the animation loops until stop() cancels the scope.
// `sprites` must not be empty, because of the modulo.
void SceneAdPlayer::showFrame(std::size_t index) {
    if (!animation_ || !picture_ || !root_) return;
    frame_ = index % animation_->sprites.size();
    picture_->setSprite(animation_->sprites[frame_]);
    // A still picture needs no timer.
    if (animation_->sprites.size() < 2) return;
    runtime_.scheduler.invoke(scope_, animation_->delays[frame_], [this] { showFrame(frame_ + 1); },
                              engine::TimeBase::Real);
}

// The countdown shows the whole seconds left and wakes at each change.
void SceneAdPlayer::tick() {
    // Worked out from the clock each time, so late wake-ups do not add up. For a 15 s ad, 0.4 s
    // in, `left` is 14.6: the label shows 15 and the next wake is 0.6 s away, when it turns to 14.
    const double left = creative_.seconds - (runtime_.clock.realTime() - startedAt_);
    // The small offset absorbs rounding: a hair above 14.0 shows 14, not 15.
    secondsLeft_ = std::max(0, static_cast<int>(std::ceil(left - 1e-9)));
    if (countdown_ && root_) countdown_->setText(std::to_string(secondsLeft_));
    // On a whole second this gives a full second: 14 - 13 = 1. A remainder too small to be a real
    // wait is replaced by 1 as well, so the timer does not fire again at once.
    const double toNext = left - std::floor(left - 1e-9);
    if (left > 1e-9) runtime_.scheduler.invoke(scope_, toNext > 1e-6 ? toNext : 1.0, [this] { tick(); },
                                               engine::TimeBase::Real);
}

void SceneAdPlayer::finish(AdOutcome outcome) {
    // Taken out before stop(), which clears `done_`. The call comes after the cleanup, so the
    // callback finds the player idle and can start the next ad.
    auto done = std::move(done_);
    done_ = nullptr;
    stop();
    if (done) done(outcome);
}

void SceneAdPlayer::stop() {
    // Cancelled first, so that no timer or answer tied to this show runs once its state is being
    // taken down.
    scope_.cancel();
    if (soundPlaying_ && audio_) audio_->stop();
    // `soundPlayed_` is left alone, so state() can still report it after the show; play() resets
    // it.
    soundPlaying_ = soundLoaded_ = false;
    dropSoundFile();
    started_ = nullptr;
    done_ = nullptr;
    // The frames go with the show; the nodes are only swept later, so they let go of them first.
    // The widgets are only touched while the root lives: the layer may have been cleared under us.
    if (auto* root = root_.get()) {
        if (picture_) picture_->setSprite({});
        root->destroy();
    }
    root_ = {};
    picture_ = nullptr;
    countdown_ = nullptr;
    loading_ = nullptr;
    close_ = nullptr;
    // Comes after the picture has let go of its sprite, so the node does not refer to an image
    // that is no longer registered.
    if (animation_) releaseAdAnimation(*animation_);
    animation_.reset();
    frame_ = 0;
    secondsLeft_ = 0;
}

// A snapshot by value. While the creative is still loading, `playing` can be true with `loaded`
// false and `frames` 0.
SceneAdPlayer::State SceneAdPlayer::state() const {
    State s;
    s.playing = isPlaying();
    s.loaded = animation_.has_value();
    s.secondsLeft = secondsLeft_;
    // `playing` is tested first, so the button is not touched outside a show.
    s.closeShown = s.playing && close_ && close_->activeSelf();
    s.test = s.playing && creative_.test;
    s.frame = static_cast<int>(frame_);
    s.frames = animation_ ? static_cast<int>(animation_->sprites.size()) : 0;
    s.soundPlayed = soundPlayed_;
    return s;
}

}  // namespace platform
