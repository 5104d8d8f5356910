#include "engine/audio.h"

#include <SDL2/SDL.h>
#include <SDL2/SDL_mixer.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "engine/assets.h"
#include "engine/log.h"

namespace engine {
namespace {

constexpr int kChannel = 0;
constexpr std::uintmax_t kMaxClipBytes = 16u << 20;

bool usableFile(const std::filesystem::path& file) {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(file, ec)) {
        log::error("audio", "no sound file " + file.string());
        return false;
    }
    if (std::filesystem::file_size(file, ec) > kMaxClipBytes) {
        log::error("audio", file.string() + " is too large for a sound effect");
        return false;
    }
    return true;
}

void unknownClip(int id) { log::warn("audio", "no sound clip " + std::to_string(id) + " to play"); }

}  // namespace

bool Audio::loadAsset(int id, std::string_view name) {
    auto path = Assets::get().resolve(name);
    if (!path) {
        log::error("audio", "'" + std::string(name) + "' is not a usable sound name");
        return false;
    }
    return load(id, *path);
}

bool NullAudio::load(int id, const std::filesystem::path& file) {
    if (!usableFile(file)) return false;
    loaded_.insert(id);
    return true;
}

void NullAudio::play(int id) {
    if (!loaded_.count(id)) {
        unknownClip(id);
        return;
    }
    played_.push_back(id);
    playing_ = true;
}

std::unique_ptr<SdlAudio> SdlAudio::open() {
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        log::error("audio", std::string("cannot start SDL audio: ") + SDL_GetError());
        return nullptr;
    }
    if (Mix_OpenAudio(44100, MIX_DEFAULT_FORMAT, 2, 1024) != 0) {
        log::error("audio", std::string("cannot open the audio device: ") + Mix_GetError());
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return nullptr;
    }
    std::unique_ptr<SdlAudio> a(new SdlAudio());
    a->open_ = true;
    Mix_AllocateChannels(1);
    return a;
}

SdlAudio::~SdlAudio() {
    if (!open_) return;
    Mix_HaltChannel(-1);
    for (auto& [id, chunk] : clips_) Mix_FreeChunk(chunk);
    clips_.clear();
    Mix_CloseAudio();
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

bool SdlAudio::load(int id, const std::filesystem::path& file) {
    if (!usableFile(file)) return false;
    Mix_Chunk* chunk = Mix_LoadWAV(file.string().c_str());
    if (!chunk) {
        log::error("audio", "cannot load " + file.string() + ": " + Mix_GetError());
        return false;
    }
    if (auto it = clips_.find(id); it != clips_.end()) {
        if (Mix_GetChunk(kChannel) == it->second) Mix_HaltChannel(kChannel);
        Mix_FreeChunk(it->second);
    }
    clips_[id] = chunk;
    return true;
}

void SdlAudio::play(int id) {
    auto it = clips_.find(id);
    if (it == clips_.end()) {
        unknownClip(id);
        return;
    }
    // Playing on the one channel cuts off whatever was playing there.
    if (Mix_PlayChannel(kChannel, it->second, 0) < 0)
        log::warn("audio", "cannot play clip " + std::to_string(id) + ": " + Mix_GetError());
}

void SdlAudio::stop() { Mix_HaltChannel(kChannel); }

bool SdlAudio::isPlaying() const { return Mix_Playing(kChannel) != 0; }

void SdlAudio::setVolume(float volume) {
    if (!std::isfinite(volume)) return;
    Mix_Volume(kChannel, static_cast<int>(std::lround(std::clamp(volume, 0.0f, 1.0f) * MIX_MAX_VOLUME)));
}

}  // namespace engine
