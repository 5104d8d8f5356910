#pragma once
// Sound effects by integer id. One clip plays at a time: playing another
// replaces the one that is playing. An id with no clip loaded plays nothing
// and logs a line. Beside the effects there is one looping voice (a ticking
// clock) that the effects never cut off.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

struct Mix_Chunk;

namespace engine {

class Audio {
public:
    virtual ~Audio() = default;
    // Loads (or replaces) clip `id` from a sound file; false and a log line on failure.
    virtual bool load(int id, const std::filesystem::path& file) = 0;
    // The same with a name under the asset root ("sounds/click.wav").
    bool loadAsset(int id, std::string_view name);
    virtual void play(int id) = 0;
    virtual void stop() = 0;
    virtual bool isPlaying() const = 0;
    // 0..1
    virtual void setVolume(float volume) = 0;

    // Loops clip `id` on the second voice at `pitch`, the playback rate (1 as
    // recorded, 0.5 an octave lower and half as fast; kept within 0.1..4).
    // The same clip at the same pitch goes on undisturbed.
    virtual void playLoop(int id, float pitch) = 0;
    virtual void stopLoop() = 0;
    // A muted loop runs on silently.
    virtual void setLoopMuted(bool muted) = 0;

    // Once a frame, on the main thread, with the real time in seconds: lets a
    // device with nothing to play rest.
    virtual void update(double /*now*/) {}

    static constexpr float kMinPitch = 0.1f, kMaxPitch = 4.0f;
    // Interleaved 16-bit frames of `channels` samples as they sound played at
    // `pitch`, by linear interpolation (enough for a clock's tick).
    static std::vector<std::int16_t> resample(const std::int16_t* samples, std::size_t frames, int channels,
                                              float pitch);
};

// Headless: checks and remembers what would have played.
class NullAudio final : public Audio {
public:
    bool load(int id, const std::filesystem::path& file) override;
    void play(int id) override;
    void stop() override { playing_ = false; }
    bool isPlaying() const override { return playing_; }
    void setVolume(float volume) override { volume_ = volume; }
    void playLoop(int id, float pitch) override;
    void stopLoop() override { loop_ = -1; }
    void setLoopMuted(bool muted) override { loopMuted_ = muted; }

    const std::vector<int>& played() const { return played_; }
    float volume() const { return volume_; }
    // The looping clip (-1 when none), its pitch, and whether it is muted.
    int loop() const { return loop_; }
    float loopPitch() const { return loopPitch_; }
    bool loopMuted() const { return loopMuted_; }

private:
    std::set<int> loaded_;
    std::vector<int> played_;
    bool playing_ = false;
    float volume_ = 1.0f;
    int loop_ = -1;
    float loopPitch_ = 1.0f;
    bool loopMuted_ = false;
};

// SDL_mixer on two channels, the effects' and the loop's. The device is
// opened on a thread of its own: a slow or missing device (a failed open
// costs a tenth of a second) never holds up the first frame. Clips loaded meanwhile are kept by file and
// loaded once the device is open; sounds played meanwhile are skipped. When
// the device cannot be opened it plays nothing, as NullAudio does.
//
// An open device mixes (silence too) on SDL's audio thread, waking dozens of
// times a second. When nothing has played for restAfter seconds, update()
// closes it; the next sound opens it again on the opening thread and starts
// as soon as it is open (the clips are kept meanwhile).
class SdlAudio final : public Audio {
public:
    enum class State { Opening, Open, Failed, Resting };
    static constexpr double kDefaultRestAfter = 2.0;
    // Opens the device; true on success. It runs on the opening thread.
    using OpenDevice = std::function<bool()>;

    // Starts opening the device and returns at once. SDL's video, if used,
    // must be started before (SDL's subsystems are counted without a lock).
    // restAfter <= 0 keeps the device open.
    static std::unique_ptr<SdlAudio> start(OpenDevice open = openMixer, double restAfter = kDefaultRestAfter);
    // The same, but the opening waits for beginOpening() (the game calls it after its first frame is shown, so
    // loading the mixer does not compete with it). Until then it is Opening: clips wait, sounds are skipped.
    static std::unique_ptr<SdlAudio> prepare(OpenDevice open = openMixer, double restAfter = kDefaultRestAfter);
    // Starts the opening prepare() put off; does nothing once it has begun.
    void beginOpening();
    // SDL's audio and the mixer on the default device; a log line on failure.
    static bool openMixer();
    ~SdlAudio() override;
    SdlAudio(const SdlAudio&) = delete;
    SdlAudio& operator=(const SdlAudio&) = delete;

    bool load(int id, const std::filesystem::path& file) override;
    void play(int id) override;
    void stop() override;
    bool isPlaying() const override;
    void setVolume(float volume) override;
    void playLoop(int id, float pitch) override;
    void stopLoop() override;
    void setLoopMuted(bool muted) override;
    void update(double now) override;

    State state() const { return state_.load(std::memory_order_acquire); }
    // Waits for the opening to end (tests; the destructor).
    void waitUntilSettled();

private:
    SdlAudio() = default;
    // Main thread: once the device is open, loads the clips that waited for it.
    bool ready();
    bool loadNow(int id, const std::filesystem::path& file);
    void applyLoopVolume();
    // Clip `id` resampled to `percent` / 100 pitch, made once.
    Mix_Chunk* pitched(int id, int percent);
    void freePitched(int id);
    void openDevice();
    // Main thread, device resting: opens it again; the sound waits for it.
    void wake();

    struct Pitched {
        std::vector<std::int16_t> samples;  // the chunk plays from this buffer
        Mix_Chunk* chunk = nullptr;
    };
    std::map<int, Mix_Chunk*> clips_;
    std::map<std::pair<int, int>, Pitched> pitched_;
    int loop_ = -1, loopPercent_ = 100;
    bool loopMuted_ = false;
    std::map<int, std::filesystem::path> waiting_;  // loaded while the device was opening
    std::set<int> known_;                           // every id that was loaded, whatever the device
    float volume_ = 1.0f;
    OpenDevice open_;
    double restAfter_ = kDefaultRestAfter;
    double quietSince_ = -1;  // when update() last found nothing playing; -1 while something plays
    int pendingEffect_ = -1;  // asked for while the device was waking
    bool waking_ = false;     // opening again after a rest
    bool begun_ = false;      // the first opening has been started
    bool settled_ = false;  // main thread's view: the opening has ended and was acted on
    std::atomic<State> state_{State::Opening};
    std::thread opener_;
};

}  // namespace engine
