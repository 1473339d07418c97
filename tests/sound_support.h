// Sound tests: the headless back end on the virtual clock, driver slots emptied before and
// after, and small movies with sound made by the writer.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "audio/driver.h"
#include "audio/track.h"
#include "encoder/writer.h"
#include "movie/internal.h"
#include "platform/clock.h"
#include "platform/headless/headless_sound.h"
#include "platform/sound.h"
#include "tests/global_state.h"
#include "tests/test_support.h"

namespace soundtest {

using testsupport::OpenMovie;

struct SoundTest : testsupport::GlobalStateTest {
    void SetUp() override {
        RegisterHeadlessSound();
        PlatformSetVirtualClock(true);
        PlatformChooseSound("headless");
        ResetSoundDriverSlots();
        HeadlessSoundReset();
    }
    void TearDown() override {
        EXPECT_EQ(OpenTrackCount, 0u);
        ResetSoundDriverSlots();
        HeadlessSoundReset();
        HeadlessSoundRecordTo("");
        PlatformSetVirtualClock(false);
        PlatformChooseSound("none");
    }
};

// A movie of frames frames of 16 x 8 pixels, one colour each, with the given tracks; audio(f, k)
// gives frame f's PCM for track k.
template <class Audio>
std::vector<uint8_t> SoundMovie(int32_t framePeriod, uint32_t frames,
                                const std::vector<quapenc::TrackFormat>& tracks, Audio audio,
                                const quapenc::WriterOptions& options = {}) {
    quapenc::Movie movie;
    movie.Format.Width = 16;
    movie.Format.Height = 8;
    movie.Format.FramePeriod = framePeriod;
    for (size_t k = 0; k < tracks.size(); ++k) movie.Format.Tracks[k] = tracks[k];
    for (uint32_t f = 0; f < frames; ++f) {
        quapenc::Frame frame;
        frame.Pixels.assign(16 * 8, uint8_t(f));
        if (f == 0) frame.Palette.assign(768, 1);
        for (size_t k = 0; k < tracks.size(); ++k)
            if (tracks[k].Present) frame.Audio[k] = audio(f, uint32_t(k));
        movie.Frames.push_back(std::move(frame));
    }
    std::vector<uint8_t> out;
    EXPECT_TRUE(quapenc::WriteMovie(movie, options, out));
    return out;
}

// The data bytes of a WAV file the headless back end recorded (empty when there is none).
inline std::vector<uint8_t> ReadRecording(const std::string& path) {
    std::vector<uint8_t> bytes;
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return bytes;
    uint8_t buffer[65536];
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, f)) > 0;) bytes.insert(bytes.end(), buffer, buffer + n);
    std::fclose(f);
    if (bytes.size() < 44) return {};
    uint32_t size = bytes[40] | bytes[41] << 8 | bytes[42] << 16 | uint32_t(bytes[43]) << 24;
    EXPECT_EQ(size, bytes.size() - 44) << path;
    return std::vector<uint8_t>(bytes.begin() + 44, bytes.end());
}

}  // namespace soundtest
