#pragma once
// Sound effects by integer id. One clip plays at a time: playing another
// replaces the one that is playing. An id with no clip loaded plays nothing
// and logs a line.
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <string_view>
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

// SDL_mixer on one channel.
class SdlAudio final : public Audio {
public:
    // Null (and a log line) when there is no audio device.
    static std::unique_ptr<SdlAudio> open();
    ~SdlAudio() override;
    SdlAudio(const SdlAudio&) = delete;
    SdlAudio& operator=(const SdlAudio&) = delete;

    bool load(int id, const std::filesystem::path& file) override;
    void play(int id) override;
    void stop() override;
    bool isPlaying() const override;
    void setVolume(float volume) override;

private:
    SdlAudio() = default;
    std::map<int, Mix_Chunk*> clips_;
    bool open_ = false;
};

}  // namespace engine
