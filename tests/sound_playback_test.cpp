// Whole movies with two tracks (one raw, one compressed) played through each driver on the
// headless back end and the virtual clock: what the devices played, and when frames go.
#include <atomic>
#include <filesystem>
#include <thread>

#include "audio/sound/directsound/directsound.h"
#include "audio/sound/waveout/waveout.h"
#include "encoder/test_movies.h"
#include "tests/sound_support.h"

using namespace soundtest;

namespace {

constexpr uint32_t kFrames = 24;
// Frames whose sound is missing: the device runs dry, and the next sound is preceded by silence.
bool Gap(uint32_t f) { return f >= 12 && f < 16; }

// PCM that never holds a silence sample, so that inserted silence stands out. Track 0: 16-bit
// mono at 8000 Hz, raw; track 1: 8-bit stereo at 11025 Hz, compressed. Frame 0 carries three
// frames' worth ahead.
std::vector<uint8_t> Pcm(uint32_t f, uint32_t k) {
    if (Gap(f)) return {};
    const uint32_t frameBytes = k == 0 ? 800 : 1104;
    const uint32_t n = f == 0 ? 3 * frameBytes : frameBytes;
    std::vector<uint8_t> pcm(n);
    quapenc::TestRandom random(f * 7 + k);
    for (uint8_t& b : pcm) b = uint8_t(1 + random.Below(120));
    return pcm;
}

std::vector<uint8_t> AllPcm(uint32_t k) {
    std::vector<uint8_t> all;
    for (uint32_t f = 0; f < kFrames; ++f) {
        auto p = Pcm(f, k);
        all.insert(all.end(), p.begin(), p.end());
    }
    return all;
}

// Matches a recording against the PCM: every recorded byte is the next PCM byte or silence.
// Answers the silence runs found (lengths), or stops the test when a byte fits neither.
std::vector<uint32_t> SilenceRuns(const std::vector<uint8_t>& recorded,
                                  const std::vector<uint8_t>& pcm, uint8_t silence) {
    std::vector<uint32_t> runs;
    size_t j = 0;
    for (size_t i = 0; i < recorded.size(); ++i) {
        if (j < pcm.size() && recorded[i] == pcm[j]) {
            ++j;
            continue;
        }
        EXPECT_EQ(recorded[i], silence) << "byte " << i;
        if (recorded[i] != silence) return runs;
        if (i == 0 || recorded[i - 1] != silence || (j > 0 && recorded[i - 1] == pcm[j - 1]))
            runs.push_back(0);
        runs.back() += 1;
    }
    EXPECT_EQ(j, pcm.size()) << "PCM bytes played";
    return runs;
}

struct Played {
    uint32_t skips[2];
    uint32_t delivered[2];
};

// Plays the movie as a player does, polling the wait every millisecond, and checks that each
// frame is released at the first poll at which the sound clock has played its audio less 8
// bytes. Afterwards it waits until everything delivered has been played.
Played PlayToEnd(const std::vector<uint8_t>& bytes) {
    OpenMovie m(bytes, kOpenTrack0 | kOpenTrack0 << 1);
    Played result{};
    EXPECT_NE(m.movie, nullptr);
    if (!m.movie) return result;
    EXPECT_EQ(m.movie->OpenFlags & kOpenTrackMask, kOpenTrack0 * 3);
    EXPECT_EQ(m.movie->MasterTrack, 0);
    SoundTrack* master = m.Track(0);
    for (uint32_t f = 0; f < kFrames; ++f) {
        EXPECT_EQ(QuapDecodeFrame(m.movie), 0) << "frame " << f;
        // After the last frame the movie would start again at frame 0, dropping what is queued.
        if (f + 1 < kFrames) QuapAdvance(m.movie);
        for (uint32_t polls = 0;; ++polls) {
            const uint32_t played = SoundDriverSlots.PlayedBytes(master);
            const bool due = !m.movie->SoundWait || DuePosition(master) <= played + 8;
            const uint32_t wait = QuapMustWait(m.movie);
            EXPECT_EQ(wait, due ? 0u : 1u) << "frame " << f << " poll " << polls;
            if (!wait) break;
            if (polls >= 5000) {
                ADD_FAILURE() << "frame " << f << " never released";
                return result;
            }
            PlatformSleep(1);
        }
    }
    // Let the devices play out what is left.
    for (uint32_t ms = 0; ms < 3000; ++ms) PlatformSleep(1), QuapServiceSound();
    for (uint32_t k = 0; k < 2; ++k) {
        result.skips[k] = m.Track(k)->SoundSkips;
        result.delivered[k] = m.Track(k)->Delivered;
    }
    return result;
}

struct DriverCase {
    const char* name;
    bool directSound;
};

class WholeMovie : public SoundTest, public ::testing::WithParamInterface<DriverCase> {};

TEST_P(WholeMovie, RecordedTracksAreThePcmWithTheCountedSilence) {
    const std::string dir = ::testing::TempDir() + "quap_sound_" + GetParam().name + "_" +
                            std::to_string(::getpid());
    std::filesystem::create_directories(dir);
    HeadlessSoundRecordTo(dir);
    if (GetParam().directSound) ASSERT_TRUE(QuapSelectDirectSound(nullptr));
    else ASSERT_TRUE(QuapSelectWaveOut());

    const auto bytes = SoundMovie(50, kFrames,
                                  {{true, 8000, false, true, false}, {true, 11025, true, false, true}},
                                  Pcm);
    const Played played = PlayToEnd(bytes);
    HeadlessSoundFlush();

    const uint8_t silence[2] = {0, 0x80};
    for (uint32_t k = 0; k < 2; ++k) {
        SCOPED_TRACE(k);
        const auto pcm = AllPcm(k);
        auto recorded = ReadRecording(dir + "/sound_" + std::to_string(k) + ".wav");
        ASSERT_FALSE(recorded.empty());
        if (!GetParam().directSound) {
            // The device's 4-byte probe plays first.
            ASSERT_GE(recorded.size(), 4u);
            EXPECT_EQ(recorded[0], silence[k]);
            recorded.erase(recorded.begin(), recorded.begin() + 4);
        }
        const auto runs = SilenceRuns(recorded, pcm, silence[k]);
        uint64_t total = 0;
        for (uint32_t r : runs) total += r;
        EXPECT_GE(played.skips[k], 1u);
        if (!GetParam().directSound) {
            // Exactly the inserted silence, nothing else.
            EXPECT_EQ(runs.size(), played.skips[k]);
            EXPECT_EQ(total + pcm.size(), played.delivered[k]);
        } else {
            // Also the silence tails the buffer played before it stopped (a quarter buffer each
            // at most), after the gap and at the end.
            EXPECT_GE(total + pcm.size(), played.delivered[k]);
        }
    }
    HeadlessSoundRecordTo("");  // closes the recordings, which Windows cannot remove while open
    std::filesystem::remove_all(dir);
}

INSTANTIATE_TEST_SUITE_P(Drivers, WholeMovie,
                         ::testing::Values(DriverCase{"waveOut", false}, DriverCase{"DirectSound", true}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace

namespace {

// The DirectSound driver on the real clock: its timer thread services the rings while this
// thread delivers, waits, pauses, resumes, restarts at frame 0 and closes.
class DirectSoundThreads : public SoundTest {
protected:
    void SetUp() override {
        SoundTest::SetUp();
        PlatformSetVirtualClock(false);
    }
};

TEST_F(DirectSoundThreads, PlayPauseResumeAndCloseWhileTheTimerServices) {
    ASSERT_TRUE(QuapSelectDirectSound(nullptr));
    const auto bytes = SoundMovie(
        20, 12, {{true, 8000, false, false, false}, {true, 8000, false, false, true}},
        [](uint32_t f, uint32_t) { return std::vector<uint8_t>(f == 0 ? 480 : 160, uint8_t(f + 1)); });
    for (int round = 0; round < 2; ++round) {
        OpenMovie m(bytes, kOpenTrack0 | kOpenTrack0 << 1);
        ASSERT_EQ(m.movie->MasterTrack, 0);
        uint32_t last = 0;
        for (uint32_t f = 0; f < 24; ++f) {  // twice round: the second time from a reset
            QuapDecodeFrame(m.movie);
            QuapAdvance(m.movie);
            if (f == 5) {
                EXPECT_TRUE(QuapSetSoundActive(m.movie, 0));
                PlatformSleep(80);
                EXPECT_TRUE(QuapSetSoundActive(m.movie, 1));
            }
            for (uint32_t ms = 0; ms < 200 && QuapMustWait(m.movie); ++ms) PlatformSleep(1);
            const uint32_t played = SoundDriverSlots.PlayedBytes(m.Track(0));
            if (m.movie->FrameNum != 0) {
                EXPECT_GE(played, last);
            }
            last = m.movie->FrameNum != 0 ? played : 0;
        }
    }
    EXPECT_EQ(PlatformTimerCount(), 0u);
    EXPECT_EQ(HeadlessSoundCount().LoopOutputs, 0u);
}

TEST_F(DirectSoundThreads, AServiceOnAnotherThreadAtAnyMomentKeepsOutOfPauseResetAndClose) {
    // A second thread calls the service without pause, as a timer firing at every moment would,
    // while the playing thread delivers, pauses, resumes, restarts at frame 0 and closes.
    ASSERT_TRUE(QuapSelectDirectSound(nullptr));
    const auto bytes = SoundMovie(
        10, 8, {{true, 8000, false, false, false}, {true, 8000, true, true, true}},
        [](uint32_t f, uint32_t k) { return std::vector<uint8_t>(k ? 320 : 80, uint8_t(f + 1)); });
    std::atomic<bool> stop{false};
    std::thread other([&] {
        while (!stop.load()) SoundDriverSlots.ServiceSound();
    });
    for (int round = 0; round < 3; ++round) {
        OpenMovie m(bytes, kOpenTrack0 | kOpenTrack0 << 1);
        ASSERT_EQ(m.movie->MasterTrack, 0);
        for (uint32_t f = 0; f < 20; ++f) {  // through frame 0 again: the reset
            QuapDecodeFrame(m.movie);
            QuapAdvance(m.movie);
            if (f % 3 == 1) {
                EXPECT_TRUE(QuapSetSoundActive(m.movie, 0));
                PlatformSleep(2);
                EXPECT_TRUE(QuapSetSoundActive(m.movie, f % 2 ? 1 : 0x80000001u));
            }
            for (uint32_t ms = 0; ms < 50 && QuapMustWait(m.movie); ++ms) PlatformSleep(1);
            for (SoundTrack* t : m.movie->Tracks)
                if (t) {
                    EXPECT_LE(QueuedOf(t).load(), t->RingSize);  // shared with the other thread
                }
        }
    }
    stop.store(true);
    other.join();
    EXPECT_EQ(PlatformTimerCount(), 0u);
    EXPECT_EQ(HeadlessSoundCount().LoopOutputs, 0u);
}

}  // namespace
