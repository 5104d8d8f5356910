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

bool SdlAudio::openMixer() {
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        log::error("audio", std::string("cannot start SDL audio: ") + SDL_GetError());
        return false;
    }
    if (Mix_OpenAudio(44100, MIX_DEFAULT_FORMAT, 2, 1024) != 0) {
        log::error("audio", std::string("cannot open the audio device: ") + Mix_GetError());
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return false;
    }
    Mix_AllocateChannels(1);
    return true;
}

std::unique_ptr<SdlAudio> SdlAudio::start(OpenDevice open) {
    std::unique_ptr<SdlAudio> a(new SdlAudio());
    a->opener_ = std::thread([audio = a.get(), open = std::move(open)] {
        const bool ok = open && open();
        audio->state_.store(ok ? State::Open : State::Failed, std::memory_order_release);
        // SDL keeps per-thread data (its error text) for a thread it did not start; free it here.
        SDL_TLSCleanup();
    });
    return a;
}

void SdlAudio::waitUntilSettled() {
    if (opener_.joinable()) opener_.join();
    ready();
}

SdlAudio::~SdlAudio() {
    if (opener_.joinable()) opener_.join();
    if (state() != State::Open) return;
    Mix_HaltChannel(-1);
    for (auto& [id, chunk] : clips_) Mix_FreeChunk(chunk);
    clips_.clear();
    Mix_CloseAudio();
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

bool SdlAudio::ready() {
    const State now = state();
    if (now == State::Opening) return false;
    if (!settled_) {
        settled_ = true;
        if (opener_.joinable()) opener_.join();  // it has finished: nothing to wait for
        if (now == State::Open) {
            auto waiting = std::move(waiting_);
            waiting_.clear();
            for (auto& [id, file] : waiting) loadNow(id, file);
            Mix_Volume(kChannel, static_cast<int>(std::lround(volume_ * MIX_MAX_VOLUME)));
        }
        waiting_.clear();
    }
    return now == State::Open;
}

bool SdlAudio::load(int id, const std::filesystem::path& file) {
    if (!usableFile(file)) return false;
    if (ready()) return loadNow(id, file);
    if (state() == State::Opening) waiting_[id] = file;  // checked again when it is loaded
    known_.insert(id);
    return true;
}

bool SdlAudio::loadNow(int id, const std::filesystem::path& file) {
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
    known_.insert(id);
    return true;
}

void SdlAudio::play(int id) {
    if (!ready()) {
        if (!known_.count(id)) unknownClip(id);
        return;  // no device yet, or none at all: the sound is skipped
    }
    auto it = clips_.find(id);
    if (it == clips_.end()) {
        unknownClip(id);
        return;
    }
    // Playing on the one channel cuts off whatever was playing there.
    if (Mix_PlayChannel(kChannel, it->second, 0) < 0)
        log::warn("audio", "cannot play clip " + std::to_string(id) + ": " + Mix_GetError());
}

void SdlAudio::stop() {
    if (ready()) Mix_HaltChannel(kChannel);
}

bool SdlAudio::isPlaying() const {
    return settled_ && state() == State::Open && Mix_Playing(kChannel) != 0;
}

void SdlAudio::setVolume(float volume) {
    if (!std::isfinite(volume)) return;
    volume_ = std::clamp(volume, 0.0f, 1.0f);
    if (ready()) Mix_Volume(kChannel, static_cast<int>(std::lround(volume_ * MIX_MAX_VOLUME)));
}

}  // namespace engine
