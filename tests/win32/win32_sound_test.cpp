// The Windows sound back end on the system's own waveOut and DirectSound: a one-track movie
// through each driver is recorded byte for byte as played; the outputs' done flags, play cursor
// and locked regions behave as the drivers rely on. Without a sound device the tests skip.
#include <gtest/gtest.h>

#include <windows.h>
#include <mmsystem.h>

#include <cstdio>
#include <string>
#include <vector>

#include "audio/driver.h"
#include "audio/sound/directsound/directsound.h"
#include "audio/sound/waveout/waveout.h"
#include "movie/quap.h"
#include "platform/clock.h"
#include "platform/library.h"
#include "platform/sound.h"
#include "platform/sound_recording.h"
#include "platform/win32/sound/win32_sound.h"
#include "tests/global_state.h"
#include "tests/sound_movie.h"
#include "tests/test_support.h"

namespace {

// At 40 ms a frame the movie is shorter than the drain loop at the end of the driver test, which
// runs for at least another 800 ms.
constexpr uint32_t kFrames = 20;  // 0.8 s of sound at 40 ms a frame
// One channel of 8-bit samples makes one byte one sample, so byte counts below convert straight to
// time: 2205 bytes are 2205 / 11025 = 0.2 s.
const PlatformPcmFormat kMono8{kPcmFormatTag, 1, 11025, 11025, 1, 8};


// The data bytes of a recording (empty when there is none).
std::vector<uint8_t> Recorded(const std::string& path) {
    std::vector<uint8_t> bytes;
    if (FILE* f = std::fopen(path.c_str(), "rb")) {
        for (int c; (c = std::fgetc(f)) != EOF;) bytes.push_back(uint8_t(c));
        std::fclose(f);
    }
    // The first 44 bytes are taken as the WAV header and dropped. A missing file leaves the vector
    // empty, and the size check keeps begin() + 44 from running past the end.
    return bytes.size() < 44 ? std::vector<uint8_t>{} : std::vector<uint8_t>(bytes.begin() + 44, bytes.end());
}

struct Win32SoundTest : testsupport::GlobalStateTest {
    std::string dir;
    // Name of the back end in use before the test, saved before the switch to win32 so that
    // TearDown can choose it again.
    std::string before;
    // Stays null when SetUp skips, which is how TearDown knows there is nothing to undo.
    const PlatformSoundBackend* sound = nullptr;

    void SetUp() override {
        if (waveOutGetNumDevs() == 0) GTEST_SKIP() << "no sound device";
        before = PlatformSound()->Name;
        RegisterWin32Sound();
        PlatformChooseSound("win32");
        sound = PlatformSound();
        ResetSoundDriverSlots();
        dir = testsupport::TempPath("sound");
        CreateDirectoryA(dir.c_str(), nullptr);
        PlatformRecordTo(dir);
    }
    // GoogleTest calls this even after a skipped SetUp. Recording is switched off and the driver
    // slots are reset before the file is deleted, and the file goes first because RemoveDirectoryA
    // removes only an empty directory.
    void TearDown() override {
        if (!sound) return;
        PlatformRecordTo("");
        ResetSoundDriverSlots();
        std::remove((dir + "/sound_0.wav").c_str());
        RemoveDirectoryA(dir.c_str());
        PlatformChooseSound(before.c_str());
    }
    // Flushes before reading, so it can be called in the middle of a test. The result is the whole
    // recording so far, not just what was added since the last call.
    std::vector<uint8_t> Recording() {
        PlatformRecordingFlush(nullptr);
        return Recorded(dir + "/sound_0.wav");
    }
};

// The parameter is true for DirectSound and false for waveOut.
struct Win32Driver : Win32SoundTest, ::testing::WithParamInterface<bool> {};

TEST_P(Win32Driver, TheRecordingHoldsTheTracksPcmInOrder) {
    if (GetParam()) ASSERT_TRUE(QuapSelectDirectSound(nullptr)) << "DSOUND.DLL answered missing";
    else ASSERT_TRUE(QuapSelectWaveOut());
    const auto file = testsupport::WriteSoundMovie(kFrames);
    Quap* q = QuapOpen(file->path.c_str(), kOpenTrack0, -1);
    ASSERT_NE(q, nullptr);
    ASSERT_EQ(q->MasterTrack, 0);
    for (uint32_t f = 0; f < kFrames; ++f) {
        QuapDecodeFrame(q);
        if (f + 1 < kFrames) QuapAdvance(q);
        // The wait is bounded at 2000 sleeps a frame, so a stalled movie clock cannot hang the
        // test.
        for (uint32_t ms = 0; ms < 2000 && QuapMustWait(q); ++ms) PlatformSleep(1);
    }
    // Keeps servicing the sound after the last frame so that what is still queued can play out
    // before the movie is closed.
    for (uint32_t ms = 0; ms < 800; ms += 10) PlatformSleep(10), QuapServiceSound();
    QuapClose(q);

    std::vector<uint8_t> pcm, played;
    for (uint32_t f = 0; f < kFrames; ++f) {
        auto p = testsupport::SoundMoviePcm(f);
        pcm.insert(pcm.end(), p.begin(), p.end());
    }
    pcm.pop_back();  // the last chunk holds whole 4-byte units
    // Only the played bytes are filtered, so the comparison relies on the track's own PCM
    // containing no 0x80, the silence level of unsigned 8-bit sound.
    for (uint8_t b : Recording())
        if (b != 0x80) played.push_back(b);  // the probe, and silence while the output ran dry
    EXPECT_EQ(played.size(), pcm.size());
    EXPECT_TRUE(played == pcm);
}

INSTANTIATE_TEST_SUITE_P(Drivers, Win32Driver, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "DirectSound" : "waveOut"; });

// Two headers as the waveOut driver lays them out: 32 bytes each before its block.
struct Blocks {
    std::vector<uint8_t> memory;
    // Both pointers lead into memory, so a copied Blocks would still point at the original's
    // storage. With a size of 44100, header 1 starts at byte 44132 and its data at 44164.
    PlatformWaveHeader* header[2];
    explicit Blocks(uint32_t size) : memory(2 * (32 + size)) {
        for (uint32_t i = 0; i < 2; ++i) {
            header[i] = reinterpret_cast<PlatformWaveHeader*>(memory.data() + i * (32 + size));
            header[i]->Data = memory.data() + i * (32 + size) + 32;
            header[i]->Length = size;
            // Headers start out marked done, so a false Done() after WaveWrite shows that the
            // write cleared the flag.
            header[i]->Flags = kWavePrepared | kWaveDone;
            // The two blocks differ by one at each offset (15 and 16 at k = 5), so blocks played
            // in the wrong order would not match.
            for (uint32_t k = 0; k < size; ++k) header[i]->Data[k] = uint8_t(k * 3 + i);
        }
    }
    bool Done(uint32_t i) const { return header[i]->Flags & kWaveDone; }
};

TEST_F(Win32SoundTest, WaveBlocksComeBackDoneInOrderAndAResetEndsTheRest) {
    PlatformWaveOut* out = nullptr;
    ASSERT_EQ(sound->WaveOpen(&out, &kMono8, 0), 0u);
    Blocks blocks(2205);  // 0.2 s
    ASSERT_EQ(sound->WaveWrite(out, blocks.header[0]), 0u);
    ASSERT_EQ(sound->WaveWrite(out, blocks.header[1]), 0u);
    EXPECT_FALSE(blocks.Done(0));
    EXPECT_NE(sound->WaveWrite(out, blocks.header[0]), 0u) << "a header still playing is refused";
    // The two blocks last 0.4 s; the 3000 ms limit only ends the loop if a done flag never
    // arrives.
    for (uint32_t ms = 0; ms < 3000 && !(blocks.Done(0) && blocks.Done(1)); ms += 5)
        PlatformSleep(5), sound->WavePoll(out);
    ASSERT_TRUE(blocks.Done(0) && blocks.Done(1));
    std::vector<uint8_t> both(blocks.header[0]->Data, blocks.header[0]->Data + 2205);
    both.insert(both.end(), blocks.header[1]->Data, blocks.header[1]->Data + 2205);
    EXPECT_TRUE(Recording() == both);

    // A long block reset at once is done at once; only what the device played is recorded.
    Blocks longer(11025 * 4);
    ASSERT_EQ(sound->WaveWrite(out, longer.header[0]), 0u);
    PlatformSleep(100);
    sound->WaveReset(out);
    EXPECT_TRUE(longer.Done(0));
    // The recording still begins with the 4410 bytes of the first two blocks, so they are
    // subtracted.
    const size_t recorded = Recording().size() - both.size();
    EXPECT_LT(recorded, size_t(11025 * 4));
    sound->WaveClose(out);
}

TEST_F(Win32SoundTest, TheLoopingBufferPlaysFromItsCursorAndLocksAcrossItsEnd) {
    PlatformModule* dsound = PlatformLoadModule("DSOUND.DLL");
    auto create = reinterpret_cast<PlatformLoopCreateEntry>(PlatformModuleSymbol(dsound, "DirectSoundCreate"));
    ASSERT_NE(create, nullptr);
    PlatformLoopOutput* out = nullptr;
    ASSERT_EQ(create(&out), 0u);
    EXPECT_EQ(sound->LoopSetWindow(out, 0), 0u);
    PlatformLoopBuffer* b = nullptr;
    const uint32_t size = 8192;
    ASSERT_EQ(sound->LoopCreateBuffer(out, &kMono8, size, kLoopGetCurrentPosition2 | kLoopGlobalFocus, 0, &b), 0u);

    void *p1, *p2;
    uint32_t n1, n2;
    // Starts 1000 bytes before the end, so the 3000 bytes split into 1000 up to the end and 2000
    // from the buffer's start.
    ASSERT_EQ(sound->BufferLock(b, size - 1000, 3000, &p1, &n1, &p2, &n2), 0u);
    EXPECT_EQ(n1, 1000u);
    EXPECT_EQ(n2, 2000u);
    EXPECT_NE(p2, nullptr);
    ASSERT_EQ(sound->BufferUnlock(b), 0u);
    ASSERT_EQ(sound->BufferLock(b, 0, size, &p1, &n1, &p2, &n2), 0u);
    // The values run from 0x10 to 0x6F and repeat every 96 bytes, so none equals the silence value
    // 0x80.
    for (uint32_t k = 0; k < n1; ++k) static_cast<uint8_t*>(p1)[k] = uint8_t(0x10 + k % 0x60);
    ASSERT_EQ(sound->BufferUnlock(b), 0u);

    // Starts at 1 so that a call that leaves the cursor unwritten fails the check for 0.
    uint32_t cursor = 1;
    ASSERT_EQ(sound->BufferGetPosition(b, &cursor), 0u);
    EXPECT_EQ(cursor, 0u);
    EXPECT_EQ(sound->LoopSetPrimaryFormat(out, &kMono8), 0u);
    ASSERT_EQ(sound->BufferPlay(b), 0u);
    // About 3300 bytes play in 300 ms, well short of the 8192-byte buffer (0.74 s). The cursor
    // must not wrap, because the final check takes its position as the total number of bytes
    // played.
    PlatformSleep(300);
    ASSERT_EQ(sound->BufferGetPosition(b, &cursor), 0u);
    EXPECT_GT(cursor, 0u);
    ASSERT_EQ(sound->BufferStop(b), 0u);
    uint32_t stopped = 0, later = 0;
    sound->BufferGetPosition(b, &stopped);
    PlatformSleep(100);
    sound->BufferGetPosition(b, &later);
    EXPECT_EQ(stopped, later) << "a stopped buffer's cursor stays";
    ASSERT_EQ(sound->BufferSetPosition(b, 4096), 0u);
    sound->BufferGetPosition(b, &cursor);
    EXPECT_EQ(cursor, 4096u);
    // Valid positions end at size - 1, so size itself must be refused.
    EXPECT_NE(sound->BufferSetPosition(b, size), 0u);

    // What the cursor passed over is what was recorded.
    const std::vector<uint8_t> recorded = Recording();
    // Compared with the position after the stop, because playback ran on past the earlier cursor
    // reading. Moving the stopped buffer to 4096 must add nothing to the recording.
    ASSERT_EQ(recorded.size(), stopped);
    for (uint32_t k = 0; k < stopped; ++k) ASSERT_EQ(recorded[k], uint8_t(0x10 + k % 0x60)) << k;
    sound->BufferRelease(b);
    sound->LoopRelease(out);
}

}  // namespace
