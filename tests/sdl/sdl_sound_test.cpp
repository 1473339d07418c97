// The SDL sound back end with SDL's disk audio driver, which plays in real time into a file:
// a one-track movie through each driver leaves its PCM there in order. And without a usable
// device the movie plays through without sound.
#include <gtest/gtest.h>

#include <SDL.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

#include "audio/driver.h"
#include "audio/sound/directsound/directsound.h"
#include "audio/sound/waveout/waveout.h"
#include "movie/quap.h"
#include "platform/clock.h"
#include "platform/sdl/sdl_sound.h"
#include "platform/sound.h"
#include "tests/sound_movie.h"
#include "tests/test_support.h"

namespace {

constexpr uint32_t kFrames = 20;  // 0.8 s of sound at 40 ms a frame


// Plays the movie as a player does; answers whether every frame was reached.
bool Play(const std::string& path, Quap*& movie) {
    movie = QuapOpen(path.c_str(), kOpenTrack0, -1);
    if (!movie) return false;
    for (uint32_t f = 0; f < kFrames; ++f) {
        QuapDecodeFrame(movie);
        if (f + 1 < kFrames) QuapAdvance(movie);
        for (uint32_t ms = 0; ms < 2000 && QuapMustWait(movie); ++ms) PlatformSleep(1);
    }
    return true;
}

// Restarts SDL's audio with the given driver, so that each test chooses its own.
void UseDriver(const char* driver, const std::string& file) {
    if (SDL_WasInit(SDL_INIT_AUDIO)) SDL_QuitSubSystem(SDL_INIT_AUDIO);
    setenv("SDL_AUDIODRIVER", driver, 1);
    setenv("SDL_DISKAUDIOFILE", file.c_str(), 1);
    RegisterSdlSound();
    PlatformChooseSound("sdl");
    ResetSoundDriverSlots();
}

std::vector<uint8_t> ReadFile(const std::string& path) {
    std::vector<uint8_t> bytes;
    if (FILE* f = std::fopen(path.c_str(), "rb")) {
        for (int c; (c = std::fgetc(f)) != EOF;) bytes.push_back(uint8_t(c));
        std::fclose(f);
    }
    return bytes;
}

class DiskDriver : public ::testing::TestWithParam<bool> {};

TEST_P(DiskDriver, TheOutputFileHoldsTheTracksPcmInOrder) {
    const std::string out = "/tmp/quap_sdl_" + std::to_string(::getpid()) + ".raw";
    UseDriver("disk", out);
    if (GetParam()) ASSERT_TRUE(QuapSelectDirectSound(nullptr));
    else ASSERT_TRUE(QuapSelectWaveOut());
    const auto movie = testsupport::WriteSoundMovie(kFrames);
    Quap* q = nullptr;
    ASSERT_TRUE(Play(movie->path, q));
    EXPECT_EQ(q->MasterTrack, 0);
    for (uint32_t ms = 0; ms < 600; ms += 10) PlatformSleep(10), QuapServiceSound();
    QuapClose(q);
    SDL_QuitSubSystem(SDL_INIT_AUDIO);  // the disk driver closes its file

    std::vector<uint8_t> pcm, played;
    for (uint32_t f = 0; f < kFrames; ++f) {
        auto p = testsupport::SoundMoviePcm(f);
        pcm.insert(pcm.end(), p.begin(), p.end());
    }
    pcm.pop_back();  // the last chunk holds whole 4-byte units
    for (uint8_t b : ReadFile(out))
        if (b != 0x80) played.push_back(b);  // silence while the device waited
    EXPECT_EQ(played.size(), pcm.size());
    EXPECT_TRUE(played == pcm);
    std::remove(out.c_str());
}

INSTANTIATE_TEST_SUITE_P(Drivers, DiskDriver, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "DirectSound" : "waveOut"; });

TEST(NoDevice, TheMoviePlaysToItsEndWithoutSound) {
    UseDriver("no such driver", "/dev/null");
    const auto movie = testsupport::WriteSoundMovie(kFrames);
    Quap* q = nullptr;
    const uint32_t t0 = PlatformClock();
    ASSERT_TRUE(Play(movie->path, q));
    EXPECT_EQ(q->MasterTrack, -1);
    EXPECT_EQ(q->OpenFlags & kOpenTrackMask, 0u);
    EXPECT_EQ(q->FrameNum, kFrames - 1);
    EXPECT_LT(PlatformClock() - t0, 5000u);
    QuapClose(q);
}

}  // namespace
