#pragma once
// Sound effects by integer id. One clip plays at a time: playing another
// replaces the one that is playing. An id with no clip loaded plays nothing
// and logs a line.
#include <atomic>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string_view>
#include <thread>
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
};

// Headless: checks and remembers what would have played.
class NullAudio final : public Audio {
public:
    bool load(int id, const std::filesystem::path& file) override;
    void play(int id) override;
    void stop() override { playing_ = false; }
    bool isPlaying() const override { return playing_; }
    void setVolume(float volume) override { volume_ = volume; }

    const std::vector<int>& played() const { return played_; }
    float volume() const { return volume_; }

private:
    std::set<int> loaded_;
    std::vector<int> played_;
    bool playing_ = false;
    float volume_ = 1.0f;
};

// SDL_mixer on one channel. The device is opened on a thread of its own:
// a slow or missing device (a failed open costs a tenth of a second) never
// holds up the first frame. Clips loaded meanwhile are kept by file and
// loaded once the device is open; sounds played meanwhile are skipped. When
// the device cannot be opened it plays nothing, as NullAudio does.
class SdlAudio final : public Audio {
public:
    enum class State { Opening, Open, Failed };
    // Opens the device; true on success. It runs on the opening thread.
    using OpenDevice = std::function<bool()>;

    // Starts opening the device and returns at once. SDL's video, if used,
    // must be started before (SDL's subsystems are counted without a lock).
    static std::unique_ptr<SdlAudio> start(OpenDevice open = openMixer);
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

    State state() const { return state_.load(std::memory_order_acquire); }
    // Waits for the opening to end (tests; the destructor).
    void waitUntilSettled();

private:
    SdlAudio() = default;
    // Main thread: once the device is open, loads the clips that waited for it.
    bool ready();
    bool loadNow(int id, const std::filesystem::path& file);

    std::map<int, Mix_Chunk*> clips_;
    std::map<int, std::filesystem::path> waiting_;  // loaded while the device was opening
    std::set<int> known_;                           // every id that was loaded, whatever the device
    float volume_ = 1.0f;
    bool settled_ = false;  // main thread's view: the opening has ended and was acted on
    std::atomic<State> state_{State::Opening};
    std::thread opener_;
};

}  // namespace engine
