#pragma once
// The full-screen ad player of the desktop ad service: loads the creative (an
// animated GIF or WebP) over HTTP, plays it on a black backdrop that takes
// every pointer, with a countdown of the seconds left, a "Test ad" mark for
// test ads and a close control when the ad may be skipped. An ad's sound is
// loaded beside it and played unless the player is muted; muting follows at once.
//
// Playback runs on real time through delayed calls, so the frame loop, the
// connection and the table's game-time timers all go on underneath.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/node.h"
#include "engine/runtime.h"
#include "engine/scope.h"
#include "platform/ads.h"
#include "platform/http.h"

namespace engine {
class Audio;
class Image;
class Label;
class Button;
}  // namespace engine

namespace platform {

struct AdCreative {
    std::string url;          // absolute http(s) address of the animation
    double seconds = 5.0;     // how long the ad plays
    bool skippable = false;   // the close control shows
    bool test = false;        // the "Test ad" mark shows
    std::string sound;        // absolute http(s) address of its WAV sound; empty: silent
};

// An animation decoded into frames (ARGB surfaces registered as sprites).
struct AdAnimation {
    std::vector<std::string> sprites;  // one registered sprite per frame
    std::vector<double> delays;        // seconds each frame shows
    int width = 0, height = 0;
};

// What a GIF or WebP file says of itself before anything is decoded: its canvas and how many frames
// it holds. Nothing when the bytes are neither, or their structure does not hold together.
struct CreativeShape {
    int width = 0, height = 0, frames = 0;
};
std::optional<CreativeShape> peekCreative(const std::string& bytes);

// Decodes an animated (or still) GIF or WebP and registers its frames as "<prefix>/<n>". Nothing
// (and a log line) when the bytes are not such a picture, or would decode to more than
// kMaxCreativePixels pixels in all (a small file can claim a huge canvas or thousands of frames).
std::optional<AdAnimation> decodeAdAnimation(const std::string& bytes, const std::string& prefix);
void releaseAdAnimation(const AdAnimation& animation);

class SceneAdPlayer {
public:
    static constexpr const char* kNodeName = "adPlayer";
    static constexpr std::size_t kMaxCreativeBytes = 8u << 20;
    static constexpr int kMaxCreativeSide = 2048;
    static constexpr int kMaxCreativeFrames = 600;
    static constexpr long long kMaxCreativePixels = 32ll << 20;  // every frame's pixels together
    static constexpr double kLoadTimeoutSeconds = 10.0;
    static constexpr std::size_t kMaxSoundBytes = 4u << 20;
    static constexpr int kSoundClip = 900;  // the audio clip id of an ad's sound, apart from the game's

    struct State {
        bool playing = false;   // a player is up (loading or playing)
        bool loaded = false;    // the creative plays
        int secondsLeft = 0;    // what the countdown shows
        bool closeShown = false;
        bool test = false;
        int frame = 0, frames = 0;
        bool soundPlayed = false;
    };

    // `layer` is a full-screen node drawn above the screens; it and the others must outlive the player.
    // Without `audio` every ad is silent.
    SceneAdPlayer(engine::Node& layer, engine::Runtime& runtime, Http& http, engine::Audio* audio = nullptr);
    ~SceneAdPlayer();
    SceneAdPlayer(const SceneAdPlayer&) = delete;
    SceneAdPlayer& operator=(const SceneAdPlayer&) = delete;

    // `started` runs once the creative plays; `done` runs once: Finished at the end of the countdown,
    // Skipped when the close control is pressed, Failed when the creative cannot be loaded or played.
    void play(const AdCreative& creative, std::function<void()> started, std::function<void(AdOutcome)> done);
    // Takes the player down without calling back.
    void stop();
    bool isPlaying() const { return root_.get() != nullptr; }
    // Takes effect at once: a mute stops the ad's sound, and lifting it mid-show plays the sound again.
    void setMuted(bool muted);
    State state() const;

private:
    void onLoaded(const HttpResponse& response);
    // Sets the row of controls along the top of a picture of that size, fitted and centred.
    void placeControls(float pictureWidth, float pictureHeight);
    void showFrame(std::size_t index);
    void tick();
    void finish(AdOutcome outcome);
    void onSound(const HttpResponse& response);
    void dropSoundFile();

    engine::Node& layer_;
    engine::Runtime& runtime_;
    Http& http_;
    engine::Audio* audio_;
    AdCreative creative_;
    std::function<void()> started_;
    std::function<void(AdOutcome)> done_;
    engine::NodeRef<engine::Image> root_;
    engine::Image* picture_ = nullptr;
    engine::Label* countdown_ = nullptr;
    engine::Label* loading_ = nullptr;
    engine::Button* close_ = nullptr;
    std::optional<AdAnimation> animation_;
    std::size_t frame_ = 0;
    double startedAt_ = 0;
    int secondsLeft_ = 0;
    int plays_ = 0;
    bool muted_ = false;
    bool soundPlaying_ = false, soundPlayed_ = false;
    bool soundLoaded_ = false;  // this show's sound is the audio's clip kSoundClip
    std::string soundFile_;  // the sound, written for the audio device to read
    engine::Scope scope_;  // the show's HTTP and timers
};

}  // namespace platform
