#include <gtest/gtest.h>
#include <SDL2/SDL_mixer.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <future>

#include "engine/audio.h"
#include "engine/log.h"

using namespace engine;

namespace {

// A mono 16-bit WAV of a sine tone.
std::filesystem::path writeTone(const std::string& name, double seconds, double hz) {
    const auto dir = std::filesystem::path(MARIGOLD_BINARY_DIR) / "test_sounds";
    std::filesystem::create_directories(dir);
    const auto path = dir / name;
    const std::uint32_t rate = 22050;
    const auto samples = std::uint32_t(seconds * rate);
    std::ofstream out(path, std::ios::binary);
    auto u32 = [&](std::uint32_t v) { out.write(reinterpret_cast<const char*>(&v), 4); };
    auto u16 = [&](std::uint16_t v) { out.write(reinterpret_cast<const char*>(&v), 2); };
    out.write("RIFF", 4);
    u32(36 + samples * 2);
    out.write("WAVEfmt ", 8);
    u32(16);
    u16(1);
    u16(1);
    u32(rate);
    u32(rate * 2);
    u16(2);
    u16(16);
    out.write("data", 4);
    u32(samples * 2);
    for (std::uint32_t i = 0; i < samples; ++i)
        u16(std::uint16_t(std::int16_t(8000 * std::sin(2 * 3.14159265 * hz * i / rate))));
    return path;
}

}  // namespace

TEST(Audio, NullAudioPlaysOnlyLoadedClips) {
    NullAudio audio;
    const auto click = writeTone("click.wav", 0.05, 880);
    log::Capture capture;
    EXPECT_FALSE(audio.load(1, std::filesystem::path(MARIGOLD_BINARY_DIR) / "no-such.wav"));
    EXPECT_TRUE(capture.contains("no sound file"));
    EXPECT_FALSE(audio.loadAsset(1, "../../etc/passwd"));
    ASSERT_TRUE(audio.load(0, click));
    audio.play(0);
    audio.play(2);
    audio.play(-1);
    EXPECT_EQ(audio.played(), std::vector<int>{0});
    EXPECT_TRUE(capture.contains("no sound clip 2 to play"));
    EXPECT_TRUE(capture.contains("no sound clip -1 to play"));
    EXPECT_TRUE(audio.isPlaying());
    audio.stop();
    EXPECT_FALSE(audio.isPlaying());
}

TEST(Audio, SdlAudioReplacesThePlayingClip) {
    setenv("SDL_AUDIODRIVER", "dummy", 0);  // never a real sound card, unless asked for
    auto audio = SdlAudio::start();
    audio->waitUntilSettled();
    if (audio->state() != SdlAudio::State::Open) GTEST_SKIP() << "no audio device here";
    const auto longTone = writeTone("long.wav", 2.0, 440);
    const auto other = writeTone("other.wav", 2.0, 660);
    ASSERT_TRUE(audio->load(0, longTone));
    ASSERT_TRUE(audio->load(1, other));
    log::Capture capture;
    EXPECT_FALSE(audio->load(2, std::filesystem::path(MARIGOLD_BINARY_DIR) / "CMakeCache.txt"));
    EXPECT_TRUE(capture.contains("cannot load"));

    audio->play(0);
    EXPECT_TRUE(audio->isPlaying());
    audio->play(1);  // takes the one channel over
    EXPECT_TRUE(audio->isPlaying());
    audio->stop();
    EXPECT_FALSE(audio->isPlaying());
    audio->play(7);
    EXPECT_FALSE(audio->isPlaying());
    EXPECT_TRUE(capture.contains("no sound clip 7 to play"));
    audio->setVolume(0.5f);
    audio->setVolume(std::nanf(""));
    // Reloading an id while it plays stops it first rather than freeing it under the mixer.
    audio->play(0);
    ASSERT_TRUE(audio->load(0, other));
    audio->play(0);
    EXPECT_TRUE(audio->isPlaying());
}

// The device opens on its own thread: start() returns while it is still
// opening, clips loaded meanwhile are there once it is open, and a sound
// played before then is skipped without harm.
TEST(Audio, SdlAudioStartsWithoutWaitingForTheDevice) {
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    std::promise<void> release;
    auto audio = SdlAudio::start([gate = release.get_future().share()] {
        gate.wait();
        return SdlAudio::openMixer();
    });
    EXPECT_EQ(audio->state(), SdlAudio::State::Opening);
    const auto tone = writeTone("early.wav", 1.0, 440);
    log::Capture capture;
    EXPECT_TRUE(audio->load(0, tone));
    EXPECT_FALSE(audio->load(1, std::filesystem::path(MARIGOLD_BINARY_DIR) / "no-such.wav"));
    audio->setVolume(0.25f);
    audio->play(0);
    EXPECT_FALSE(audio->isPlaying());
    EXPECT_FALSE(capture.contains("no sound clip 0"));

    release.set_value();
    audio->waitUntilSettled();
    if (audio->state() != SdlAudio::State::Open) GTEST_SKIP() << "no audio device here";
    audio->play(0);
    EXPECT_TRUE(audio->isPlaying());
}

// A prepared player does not open the device (nor load the mixer) until told: clips wait for it, sounds are
// skipped, and it opens once, however often it is told.
TEST(Audio, SdlAudioPreparedOpensOnlyWhenTold) {
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    std::atomic<int> opened{0};
    auto audio = SdlAudio::prepare([&opened] {
        ++opened;
        return SdlAudio::openMixer();
    });
    EXPECT_TRUE(audio->load(0, writeTone("prepared.wav", 0.5, 440)));
    audio->play(0);
    audio->waitUntilSettled();
    EXPECT_EQ(audio->state(), SdlAudio::State::Opening);
    EXPECT_FALSE(audio->isPlaying());
    EXPECT_EQ(opened.load(), 0);

    audio->beginOpening();
    audio->beginOpening();
    audio->waitUntilSettled();
    EXPECT_EQ(opened.load(), 1);
    if (audio->state() != SdlAudio::State::Open) GTEST_SKIP() << "no audio device here";
    audio->play(0);
    EXPECT_TRUE(audio->isPlaying()) << "the clip loaded before the opening is there";
}

TEST(Audio, SdlAudioWithoutADevicePlaysNothing) {
    auto audio = SdlAudio::start([] { return false; });
    audio->waitUntilSettled();
    EXPECT_EQ(audio->state(), SdlAudio::State::Failed);
    log::Capture capture;
    EXPECT_TRUE(audio->load(0, writeTone("quiet.wav", 0.2, 440)));
    EXPECT_FALSE(audio->load(1, std::filesystem::path(MARIGOLD_BINARY_DIR) / "no-such.wav"));
    audio->play(0);
    audio->stop();
    EXPECT_FALSE(audio->isPlaying());
    EXPECT_FALSE(capture.contains("no sound clip 0"));
    audio->play(5);
    EXPECT_TRUE(capture.contains("no sound clip 5 to play"));
}

TEST(Audio, ResamplingStretchesAndInterpolatesEveryChannel) {
    // Stereo: a rising left channel and a constant right one.
    const std::vector<std::int16_t> in = {0, 50, 100, 50, 200, 50, 300, 50};
    struct Case {
        float pitch;
        std::vector<std::int16_t> out;
    };
    const Case cases[] = {
        {1.0f, in},
        {0.5f, {0, 50, 50, 50, 100, 50, 150, 50, 200, 50, 250, 50, 300, 50}},
        {2.0f, {0, 50, 200, 50}},
        {0.0f, {}},  // clamped to the lowest pitch: 31 frames
        {std::nanf(""), in},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pitch);
        const auto out = Audio::resample(in.data(), 4, 2, c.pitch);
        if (c.pitch == 0.0f) {
            ASSERT_EQ(out.size(), 31u * 2);
            EXPECT_EQ(out[2 * 15], 150);
            EXPECT_EQ(out.back(), 50);
        } else {
            EXPECT_EQ(out, c.out);
        }
    }
    EXPECT_TRUE(Audio::resample(nullptr, 4, 2, 1.0f).empty());
    EXPECT_TRUE(Audio::resample(in.data(), 0, 2, 1.0f).empty());
}

TEST(Audio, TheLoopRunsBesideTheEffectsAtItsPitch) {
    NullAudio null;
    const auto tone = writeTone("loop.wav", 0.5, 440);
    ASSERT_TRUE(null.load(3, tone));
    null.playLoop(3, 0.3f);
    null.play(3);
    EXPECT_EQ(null.loop(), 3);
    EXPECT_FLOAT_EQ(null.loopPitch(), 0.3f);
    null.setLoopMuted(true);
    EXPECT_TRUE(null.loopMuted());
    null.stopLoop();
    EXPECT_EQ(null.loop(), -1);

    setenv("SDL_AUDIODRIVER", "dummy", 0);
    auto audio = SdlAudio::start();
    audio->waitUntilSettled();
    if (audio->state() != SdlAudio::State::Open) GTEST_SKIP() << "no audio device here";
    const auto effect = writeTone("effect.wav", 2.0, 660);
    ASSERT_TRUE(audio->load(0, effect));
    ASSERT_TRUE(audio->load(1, tone));
    audio->playLoop(1, 0.3f);
    audio->play(0);  // an effect does not cut the loop off
    audio->playLoop(1, 0.6f);
    audio->setLoopMuted(true);
    audio->setLoopMuted(false);
    // Reloading the looping clip stops the loop before its samples go.
    ASSERT_TRUE(audio->load(1, effect));
    audio->playLoop(1, 0.6f);
    audio->stopLoop();
    log::Capture capture;
    audio->playLoop(9, 1.0f);
    EXPECT_TRUE(capture.contains("no sound clip 9 to play"));
}

// With nothing to play the device closes after restAfter seconds of the
// caller's clock; the next sound opens it again and plays once it is open.
TEST(Audio, SdlAudioRestsWhenNothingPlaysAndWakesForTheNextSound) {
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    int opens = 0;
    auto audio = SdlAudio::start(
        [&opens] {
            ++opens;
            return SdlAudio::openMixer();
        },
        2.0);
    audio->waitUntilSettled();
    if (audio->state() != SdlAudio::State::Open) GTEST_SKIP() << "no audio device here";
    const auto tone = writeTone("rest.wav", 2.0, 440);
    ASSERT_TRUE(audio->load(0, tone));

    // A muted loop still counts as playing.
    audio->playLoop(0, 1.0f);
    audio->setLoopMuted(true);
    audio->update(10.0);
    audio->update(20.0);
    EXPECT_EQ(audio->state(), SdlAudio::State::Open);
    audio->stopLoop();
    audio->update(21.0);  // quiet from here
    audio->update(22.9);
    EXPECT_EQ(audio->state(), SdlAudio::State::Open);
    audio->update(23.0);
    EXPECT_EQ(audio->state(), SdlAudio::State::Resting);
    EXPECT_EQ(Mix_QuerySpec(nullptr, nullptr, nullptr), 0) << "the mixer is closed";

    // A clip loaded while resting and a sound asked for: the device wakes and plays it.
    ASSERT_TRUE(audio->load(1, writeTone("late.wav", 2.0, 660)));
    audio->play(1);
    EXPECT_TRUE(audio->isPlaying());
    audio->waitUntilSettled();
    EXPECT_EQ(audio->state(), SdlAudio::State::Open);
    EXPECT_EQ(opens, 2);
    EXPECT_TRUE(audio->isPlaying());
    audio->update(30.0);
    audio->update(40.0);
    EXPECT_EQ(audio->state(), SdlAudio::State::Open) << "a sound plays";

    // A loop asked for while resting starts on waking; a stopped effect does not.
    audio->stop();
    audio->update(41.0);
    audio->update(43.0);
    ASSERT_EQ(audio->state(), SdlAudio::State::Resting);
    audio->play(1);
    audio->stop();
    audio->playLoop(0, 0.5f);
    audio->waitUntilSettled();
    EXPECT_FALSE(audio->isPlaying());
    EXPECT_EQ(Mix_Playing(1), 1) << "the loop plays";
    audio->update(50.0);
    audio->update(60.0);
    EXPECT_EQ(audio->state(), SdlAudio::State::Open);
}

TEST(Audio, SdlAudioThatFailsToWakePlaysNothing) {
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    bool allow = true;
    auto audio = SdlAudio::start([&allow] { return allow && SdlAudio::openMixer(); }, 1.0);
    audio->waitUntilSettled();
    if (audio->state() != SdlAudio::State::Open) GTEST_SKIP() << "no audio device here";
    ASSERT_TRUE(audio->load(0, writeTone("gone.wav", 0.5, 440)));
    audio->update(1.0);
    audio->update(2.0);
    ASSERT_EQ(audio->state(), SdlAudio::State::Resting);
    allow = false;
    audio->play(0);
    audio->waitUntilSettled();
    EXPECT_EQ(audio->state(), SdlAudio::State::Failed);
    EXPECT_FALSE(audio->isPlaying());
    audio->play(0);
    audio->update(5.0);
    EXPECT_FALSE(audio->isPlaying());
}
