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
#include "tests/test_support.h"

namespace {

constexpr uint32_t kFrames = 20;  // 0.8 s of sound at 40 ms a frame

// 8-bit mono at 11025 Hz, raw: 441 bytes a frame, never the silence value 0x80; frame 0 carries
// three frames ahead.
std::vector<uint8_t> Pcm(uint32_t f) {
    std::vector<uint8_t> pcm(f == 0 ? 3 * 441 : 441);
    for (size_t i = 0; i < pcm.size(); ++i) pcm[i] = uint8_t(0x10 + (f * 31 + i * 7) % 0x60);
    return pcm;
}

// The movie is laid out byte by byte: the writer's palette coder keeps a large per-thread table,
// and a program holding one cannot start SDL's audio thread (its stack is too small for it).
std::unique_ptr<testsupport::TempFile> WriteMovie() {
    testsupport::RawMovie m;
    m.framePeriod = 40;
    m.trackDesc[0] = kTrackPresent | 11025;
    m.audioSize[0] = 441;
    for (uint32_t f = 0; f < kFrames; ++f) {
        auto pcm = Pcm(f);
        // Raw chunks hold whole 4-byte units: silence pads them, the last one is cut.
        pcm.resize(f + 1 < kFrames ? (pcm.size() + 3) & ~size_t(3) : pcm.size() & ~size_t(3), 0x80);
        std::vector<uint8_t> frame;
        testsupport::Put32(frame, uint32_t(pcm.size() + 4));
        frame.insert(frame.end(), pcm.begin(), pcm.end());
        frame.push_back(0);
        m.frames.push_back(frame);
        m.types.push_back(2);
    }
    return std::make_unique<testsupport::TempFile>(testsupport::Build(m));
}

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
    const auto movie = WriteMovie();
    Quap* q = nullptr;
    ASSERT_TRUE(Play(movie->path, q));
    EXPECT_EQ(q->MasterTrack, 0);
    for (uint32_t ms = 0; ms < 600; ms += 10) PlatformSleep(10), QuapServiceSound();
    QuapClose(q);
    SDL_QuitSubSystem(SDL_INIT_AUDIO);  // the disk driver closes its file

    std::vector<uint8_t> pcm, played;
    for (uint32_t f = 0; f < kFrames; ++f) {
        auto p = Pcm(f);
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
    const auto movie = WriteMovie();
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
