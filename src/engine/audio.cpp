/*
 * Plays one-shot effects and one looping voice through SDL_mixer, and offers a silent variant that
 * records what was asked for. A worker thread opens the device and reports back through the atomic
 * state_; clips, pending requests and volumes are handled by the calling thread. Most calls go
 * through ready(), which acts once on each finished opening: it joins the thread, loads the clips
 * that waited, sets the volumes and replays what was requested during a wake. update() closes a
 * quiet device, and the next play() or playLoop() starts the opening again.
 */
#include "engine/audio.h"

#include <SDL2/SDL.h>
#include <SDL2/SDL_mixer.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>

#include "engine/assets.h"
#include "engine/library_loader.h"
#include "engine/log.h"

namespace engine {
namespace {

// Both channel numbers must stay below the count given to AllocateChannels in openMixer.
constexpr int kChannel = 0;
constexpr int kLoopChannel = 1;
// 16u << 20 is 16777216 bytes. A file of exactly that size still passes, as the test in usableFile
// is a strict "greater than".
constexpr std::uintmax_t kMaxClipBytes = 16u << 20;

// SDL_mixer and the codecs it brings (a dozen libraries, some megabytes) are
// loaded on the opening thread when the device is first opened, not at the
// program's start, so they cost the first frame nothing.
struct MixerApi {
    int (*OpenAudio)(int, Uint16, int, int) = nullptr;
    int (*AllocateChannels)(int) = nullptr;
    void (*CloseAudio)() = nullptr;
    int (*Playing)(int) = nullptr;
    int (*HaltChannel)(int) = nullptr;
    void (*FreeChunk)(Mix_Chunk*) = nullptr;
    int (*Volume)(int, int) = nullptr;
    Mix_Chunk* (*LoadWAV_RW)(SDL_RWops*, int) = nullptr;
    Mix_Chunk* (*GetChunk)(int) = nullptr;
    int (*PlayChannelTimed)(int, Mix_Chunk*, int, int) = nullptr;
    int (*QuerySpec)(int*, Uint16*, int*) = nullptr;
    Mix_Chunk* (*QuickLoad_RAW)(Uint8*, Uint32) = nullptr;
    bool ok = false;
};

// When the library does not open, ok stays false and the pointers stay null. openMixer tests ok
// before it calls through the table.
MixerApi loadMixerApi() {
    MixerApi api;
    LibraryLoader lib("libSDL2_mixer-2.0.so.0", "SDL_mixer", "audio");
    if (!lib.opened()) return api;
    lib.get(api.OpenAudio, "Mix_OpenAudio");
    lib.get(api.AllocateChannels, "Mix_AllocateChannels");
    lib.get(api.CloseAudio, "Mix_CloseAudio");
    lib.get(api.Playing, "Mix_Playing");
    lib.get(api.HaltChannel, "Mix_HaltChannel");
    lib.get(api.FreeChunk, "Mix_FreeChunk");
    lib.get(api.Volume, "Mix_Volume");
    lib.get(api.LoadWAV_RW, "Mix_LoadWAV_RW");
    lib.get(api.GetChunk, "Mix_GetChunk");
    lib.get(api.PlayChannelTimed, "Mix_PlayChannelTimed");
    lib.get(api.QuerySpec, "Mix_QuerySpec");
    lib.get(api.QuickLoad_RAW, "Mix_QuickLoad_RAW");
    api.ok = lib.complete();  // the library stays loaded for the process's life
    return api;
}

// Loaded once, by the first opening; only used once a device is open, which happens after.
const MixerApi& mix() {
    // A function-local static is initialised once, even with several threads calling. A failed
    // load is kept as well, so later openings fail at once instead of trying again.
    static const MixerApi api = loadMixerApi();
    return api;
}

// The error_code overloads report failure without throwing. If the size cannot be read, file_size
// returns the largest uintmax_t, which is above the limit, so the file is refused by the size
// test.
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

// Turns a pitch into whole percent from 10 to 400, so that nearly equal pitches compare equal and
// share one cached chunk: 1.234 gives 123. NaN has to be replaced first, because clamp would let
// it through to lround.
int pitchPercent(float pitch) {
    if (!std::isfinite(pitch)) pitch = 1.0f;
    return static_cast<int>(std::lround(std::clamp(pitch, Audio::kMinPitch, Audio::kMaxPitch) * 100.0f));
}

}  // namespace

bool Audio::loadAsset(int id, std::string_view name) {
    auto path = Assets::get().resolve(name);
    if (!path) {
        log::error("audio", "'" + std::string(name) + "' is not a usable sound name");
        return false;
    }
    return load(id, *path);
}

std::vector<std::int16_t> Audio::resample(const std::int16_t* samples, std::size_t frames, int channels,
                                          float pitch) {
    std::vector<std::int16_t> out;
    if (!samples || frames == 0 || channels < 1) return out;
    const double rate = pitchPercent(pitch) / 100.0;
    // Counts the steps of size rate that fit between the first and the last frame, plus the first
    // frame itself. Five frames at pitch 0.5 give floor(4 / 0.5) + 1 = 9, and at pitch 2 they give
    // 3.
    const auto outFrames = static_cast<std::size_t>(std::floor(static_cast<double>(frames - 1) / rate)) + 1;
    const auto ch = static_cast<std::size_t>(channels);
    out.resize(outFrames * ch);
    for (std::size_t f = 0; f < outFrames; ++f) {
        const double at = static_cast<double>(f) * rate;
        // With rate 0.5, output frame 3 lies at 1.5, so i is 1, j is 2 and t is 0.5: the mean of
        // the two. The limits keep both indexes inside the input at its last frame.
        const auto i = std::min(static_cast<std::size_t>(at), frames - 1);
        const std::size_t j = std::min(i + 1, frames - 1);
        const double t = at - static_cast<double>(i);
        for (std::size_t c = 0; c < ch; ++c) {
            const double v = samples[i * ch + c] * (1.0 - t) + samples[j * ch + c] * t;
            out[f * ch + c] = static_cast<std::int16_t>(std::lround(v));
        }
    }
    return out;
}

bool NullAudio::load(int id, const std::filesystem::path& file) {
    if (!usableFile(file)) return false;
    loaded_.insert(id);
    return true;
}

// playing_ stays true until stop(), since no time passes for a clip here.
void NullAudio::play(int id) {
    if (!loaded_.count(id)) {
        unknownClip(id);
        return;
    }
    played_.push_back(id);
    playing_ = true;
}

void NullAudio::playLoop(int id, float pitch) {
    if (!loaded_.count(id)) {
        unknownClip(id);
        return;
    }
    loop_ = id;
    // Stores the pitch rounded to whole percent, as SdlAudio would use it: 1.234 is remembered as
    // 1.23.
    loopPitch_ = static_cast<float>(pitchPercent(pitch)) / 100.0f;
}

bool SdlAudio::openMixer() {
    if (!mix().ok) return false;
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        log::error("audio", std::string("cannot start SDL audio: ") + SDL_GetError());
        return false;
    }
    if (mix().OpenAudio(44100, MIX_DEFAULT_FORMAT, 2, 1024) != 0) {
        log::error("audio", std::string("cannot open the audio device: ") + Mix_GetError());
        // Undoes the SDL_InitSubSystem above, so a failed opening leaves SDL's subsystem count as
        // it was.
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return false;
    }
    mix().AllocateChannels(2);  // the effects and the loop
    return true;
}

std::unique_ptr<SdlAudio> SdlAudio::start(OpenDevice open, double restAfter) {
    auto a = prepare(std::move(open), restAfter);
    a->beginOpening();
    return a;
}

std::unique_ptr<SdlAudio> SdlAudio::prepare(OpenDevice open, double restAfter) {
    // The constructor is private, so std::make_unique cannot reach it.
    std::unique_ptr<SdlAudio> a(new SdlAudio());
    a->open_ = std::move(open);
    a->restAfter_ = restAfter;
    return a;
}

void SdlAudio::beginOpening() {
    if (begun_) return;
    begun_ = true;
    openDevice();
}

void SdlAudio::openDevice() {
    // Assigning to a std::thread that is still joinable ends the program, so the thread of the
    // previous opening is joined first.
    if (opener_.joinable()) opener_.join();
    settled_ = false;
    // Stored before the thread starts; afterwards it could overwrite the Open or Failed that the
    // thread reports.
    state_.store(State::Opening, std::memory_order_release);
    opener_ = std::thread([this] {
        // An empty open_ counts as a failed opening. The release store below pairs with the
        // acquire load in state(), so whoever sees the result also sees what the opening wrote.
        const bool ok = open_ && open_();
        state_.store(ok ? State::Open : State::Failed, std::memory_order_release);
        // SDL keeps per-thread data (its error text) for a thread it did not start; free it here.
        SDL_TLSCleanup();
    });
}

void SdlAudio::wake() {
    log::debug("audio", "waking the device");
    // Makes play() and playLoop() remember their request instead of dropping it, until ready() has
    // settled this opening.
    waking_ = true;
    openDevice();
}

void SdlAudio::update(double now) {
    if (restAfter_ <= 0 || !ready()) return;
    // Channel -1 asks about all channels. A muted loop still counts as playing, so it keeps the
    // device open.
    if (mix().Playing(-1) != 0) {
        quietSince_ = -1;
        return;
    }
    // The quiet time runs from the first update that finds nothing playing. With restAfter_ 2 and
    // quiet first seen at 10.0, the device closes on the first update at 12.0 or later.
    if (quietSince_ < 0) quietSince_ = now;
    if (now - quietSince_ < restAfter_) return;
    quietSince_ = -1;
    // The chunks stay: they are in the device's format, which the next open gets again.
    mix().HaltChannel(-1);
    mix().CloseAudio();
    SDL_QuitSubSystem(SDL_INIT_AUDIO);  // openMixer starts it again
    state_.store(State::Resting, std::memory_order_release);
    log::debug("audio", "nothing to play: the device rests");
}

void SdlAudio::waitUntilSettled() {
    // Before beginOpening() there is no thread to join, so this returns at once with the state
    // still Opening.
    if (opener_.joinable()) opener_.join();
    ready();
}

SdlAudio::~SdlAudio() {
    // Once the thread has ended the state can no longer change, so the value read next holds for
    // the whole teardown.
    if (opener_.joinable()) opener_.join();
    const State now = state();
    // Resting, or a failed re-open, leaves clips from before; SDL_mixer frees them without a device.
    if (now == State::Open) mix().HaltChannel(-1);
    // If the device never opened, both maps are empty and the mixer's functions are not touched.
    for (auto& [id, chunk] : clips_) mix().FreeChunk(chunk);
    clips_.clear();
    for (auto& [key, p] : pitched_) mix().FreeChunk(p.chunk);
    pitched_.clear();
    if (now != State::Open) return;
    mix().CloseAudio();
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

bool SdlAudio::ready() {
    const State now = state();
    if (now == State::Opening || now == State::Resting) return false;
    if (!settled_) {
        // Set before the work below, because play() and playLoop() call ready() again and would
        // otherwise settle a second time.
        settled_ = true;
        if (opener_.joinable()) opener_.join();  // it has finished: nothing to wait for
        if (now == State::Open) {
            auto waiting = std::move(waiting_);
            waiting_.clear();
            for (auto& [id, file] : waiting) loadNow(id, file);
            mix().Volume(kChannel, static_cast<int>(std::lround(volume_ * MIX_MAX_VOLUME)));
            applyLoopVolume();
        }
        waiting_.clear();
        if (waking_) {
            // What was asked for while the device woke starts now.
            waking_ = false;
            // Both requests are taken out whatever the outcome, so a failed wake drops them.
            // waking_ is already false, so the calls below play the sounds instead of storing them
            // again.
            const int effect = std::exchange(pendingEffect_, -1);
            const int loop = std::exchange(loop_, -1);
            if (now == State::Open) {
                if (loop >= 0) playLoop(loop, static_cast<float>(loopPercent_) / 100.0f);
                if (effect >= 0) play(effect);
            }
        }
    }
    return now == State::Open;
}

bool SdlAudio::load(int id, const std::filesystem::path& file) {
    if (!usableFile(file)) return false;
    if (ready()) return loadNow(id, file);
    if (state() == State::Opening || state() == State::Resting)
        waiting_[id] = file;  // checked again when it is loaded
    // Also reached when the device has failed: the id counts as loaded, so playing it is skipped
    // without a warning.
    known_.insert(id);
    return true;
}

bool SdlAudio::loadNow(int id, const std::filesystem::path& file) {
    // The 1 makes the mixer close the file handle, on failure too. The new chunk is loaded before
    // the old one is touched, so a failed load leaves the previous clip in use.
    Mix_Chunk* chunk = mix().LoadWAV_RW(SDL_RWFromFile(file.string().c_str(), "rb"), 1);
    if (!chunk) {
        log::error("audio", "cannot load " + file.string() + ": " + Mix_GetError());
        return false;
    }
    freePitched(id);  // stops the loop first if it plays this clip
    if (auto it = clips_.find(id); it != clips_.end()) {
        if (mix().GetChunk(kChannel) == it->second) mix().HaltChannel(kChannel);
        mix().FreeChunk(it->second);
    }
    clips_[id] = chunk;
    known_.insert(id);
    return true;
}

void SdlAudio::play(int id) {
    if (state() == State::Resting) wake();
    if (!ready()) {
        // There is one slot, so the latest request wins: play(3) and then play(5) during a wake
        // starts only 5.
        if (!known_.count(id)) unknownClip(id);
        else if (waking_) pendingEffect_ = id;
        return;  // no device yet, or none at all: the sound is skipped
    }
    quietSince_ = -1;
    auto it = clips_.find(id);
    if (it == clips_.end()) {
        unknownClip(id);
        return;
    }
    // Playing on the one channel cuts off whatever was playing there.
    if (mix().PlayChannelTimed(kChannel, it->second, 0, -1) < 0)
        log::warn("audio", "cannot play clip " + std::to_string(id) + ": " + Mix_GetError());
}

void SdlAudio::stop() {
    // Cleared before ready(), which may settle the wake at this very moment and would start the
    // effect.
    pendingEffect_ = -1;
    if (ready()) mix().HaltChannel(kChannel);
}

bool SdlAudio::isPlaying() const {
    // Being const, this does not settle the opening. During a wake it answers from the remembered
    // request.
    if (waking_) return pendingEffect_ >= 0;
    return settled_ && state() == State::Open && mix().Playing(kChannel) != 0;
}

void SdlAudio::setVolume(float volume) {
    if (!std::isfinite(volume)) return;
    // Kept even without a device, as ready() applies it after each successful opening. 0.5 becomes
    // 64 of MIX_MAX_VOLUME's 128.
    volume_ = std::clamp(volume, 0.0f, 1.0f);
    if (ready()) {
        mix().Volume(kChannel, static_cast<int>(std::lround(volume_ * MIX_MAX_VOLUME)));
        applyLoopVolume();
    }
}

void SdlAudio::applyLoopVolume() {
    mix().Volume(kLoopChannel, loopMuted_ ? 0 : static_cast<int>(std::lround(volume_ * MIX_MAX_VOLUME)));
}

void SdlAudio::playLoop(int id, float pitch) {
    const int percent = pitchPercent(pitch);
    if (state() == State::Resting) wake();
    if (!ready()) {
        if (!known_.count(id)) {
            unknownClip(id);
        } else if (waking_) {
            loop_ = id;
            loopPercent_ = percent;
        }
        return;
    }
    quietSince_ = -1;
    if (!clips_.count(id)) {
        unknownClip(id);
        return;
    }
    // Pitches are compared as whole percent, so 1.0 and 1.001 are the same loop. The Playing test
    // lets a loop that was halted start again.
    if (loop_ == id && loopPercent_ == percent && mix().Playing(kLoopChannel)) return;
    Mix_Chunk* chunk = pitched(id, percent);
    if (!chunk) return;
    loop_ = id;
    loopPercent_ = percent;
    // The first -1 repeats without end and the second sets no time limit; play() passes 0 repeats.
    if (mix().PlayChannelTimed(kLoopChannel, chunk, -1, -1) < 0)
        log::warn("audio", "cannot loop clip " + std::to_string(id) + ": " + Mix_GetError());
}

void SdlAudio::stopLoop() {
    // Cleared before ready(), so that settling a wake does not start the loop that is being
    // stopped.
    loop_ = -1;
    if (ready()) mix().HaltChannel(kLoopChannel);
}

void SdlAudio::setLoopMuted(bool muted) {
    loopMuted_ = muted;
    if (ready()) applyLoopVolume();
}

Mix_Chunk* SdlAudio::pitched(int id, int percent) {
    // at() throws for an id without a clip; playLoop checks clips_ before it calls this.
    Mix_Chunk* clip = clips_.at(id);
    if (percent == 100) return clip;
    const auto key = std::make_pair(id, percent);
    if (auto it = pitched_.find(key); it != pitched_.end()) return it->second.chunk;
    int frequency = 0, channels = 0;
    Uint16 format = 0;
    // resample reads native signed 16-bit samples, so with other device formats the clip is looped
    // unpitched.
    if (mix().QuerySpec(&frequency, &format, &channels) == 0 || format != AUDIO_S16SYS || channels < 1) {
        log::warn("audio", "the device's sample format cannot be pitched: clip " + std::to_string(id) +
                               " loops as recorded");
        return clip;
    }
    Pitched p;
    // alen is in bytes. In stereo a frame takes 4, so 17640 bytes are 4410 frames.
    const std::size_t frames = clip->alen / (sizeof(std::int16_t) * static_cast<std::size_t>(channels));
    p.samples = resample(reinterpret_cast<const std::int16_t*>(clip->abuf), frames, channels, static_cast<float>(percent) / 100.0f);
    if (p.samples.empty()) return clip;
    p.chunk = mix().QuickLoad_RAW(reinterpret_cast<Uint8*>(p.samples.data()),
                                static_cast<Uint32>(p.samples.size() * sizeof(std::int16_t)));
    if (!p.chunk) return clip;
    // The vector's buffer does not move with the vector.
    return pitched_.emplace(key, std::move(p)).first->second.chunk;
}

void SdlAudio::freePitched(int id) {
    for (auto it = pitched_.begin(); it != pitched_.end();) {
        if (it->first.first != id) {
            ++it;
            continue;
        }
        // Erasing the entry frees the buffer the chunk plays from, so the channel is halted first.
        if (mix().GetChunk(kLoopChannel) == it->second.chunk) mix().HaltChannel(kLoopChannel);
        mix().FreeChunk(it->second.chunk);
        it = pitched_.erase(it);
    }
    // Covers a loop at 100 percent, which plays the clip itself and has no entry in pitched_.
    if (loop_ == id && mix().Playing(kLoopChannel)) mix().HaltChannel(kLoopChannel);
}

}  // namespace engine
