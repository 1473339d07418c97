// Whole movies played by the player on the headless back ends with the virtual clock and
// recorded: every present's picture is the movie's frame as the screen shows it, every track's
// sound is the movie's decoded track, and every frame is shown when the sound clock reached it.
#include <gtest/gtest.h>
#include <png.h>

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/desktop/backend.h"
#include "platform/headless/headless_sound.h"
#include "tests/media_files.h"
#include "tests/player_run_support.h"

using namespace playertest;
using quapenc::TestMovie;

namespace {

struct RgbPng {
    uint32_t Width = 0, Height = 0;
    std::vector<uint8_t> Rgb;
};

RgbPng ReadRgbPng(const std::string& path) {
    RgbPng out;
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) return out;
    image.format = PNG_FORMAT_RGB;
    out.Rgb.resize(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, out.Rgb.data(), 0, nullptr)) return RgbPng{};
    out.Width = image.width;
    out.Height = image.height;
    return out;
}

struct TableLine {
    uint32_t Present, FrameNum, Clock;
    int64_t Played;
};

std::vector<TableLine> ReadTable(const std::string& path, std::string* header) {
    std::ifstream in(path);
    std::vector<TableLine> lines;
    std::getline(in, *header);
    TableLine l;
    while (in >> l.Present >> l.FrameNum >> l.Clock >> l.Played) lines.push_back(l);
    return lines;
}

// How a screen of this depth shows an 8-bit colour component.
uint8_t Through(uint8_t v, int depth, int bits) {
    if (depth == 16 || depth == 15) {
        const int kept = depth == 15 ? 5 : bits;
        return static_cast<uint8_t>(desk::DeskExpand(v >> (8 - kept), kept));
    }
    return v;
}

struct Screen {
    int Depth;
    const char* Switches;  // the display type asked for
};

class PlayerRunPlayback
    : public ::testing::TestWithParam<std::tuple<TestMovie, Screen, bool /*sound*/>> {};

TEST_P(PlayerRunPlayback, RecordsTheMovieAsTheScreenShowsIt) {
    const auto [kind, screen, sound] = GetParam();
    const quapenc::Movie input = quapenc::MakeTestMovie(kind);
    const std::vector<quapenc::ExpectedFrame> expected = quapenc::ExpectedFrames(input);
    MovieFile file(kind);
    std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    for (char& c : name)
        if (c == '/') c = '_';
    const std::string dir = ::testing::TempDir() + "quap_record_" + std::to_string(getpid()) + "_" + name;
    std::filesystem::remove_all(dir);

    ASSERT_TRUE(desk::DeskReset(1024, 768, screen.Depth));
    setenv("QUAPLEX_RECORD", dir.c_str(), 1);
    HeadlessSoundRecordTo(dir);
    PlayerRun run;
    run.Run(std::string(screen.Switches) + (sound ? "" : " /T0"), Names({&file}));
    HeadlessSoundRecordTo("");
    unsetenv("QUAPLEX_RECORD");

    std::string header;
    const std::vector<TableLine> table = ReadTable(dir + "/frames.tsv", &header);
    EXPECT_EQ(header, "present\tframe\tclock_ms\tplayed_bytes");
    const uint32_t frames = static_cast<uint32_t>(input.Frames.size());
    ASSERT_EQ(table.size(), frames) << "every frame presented once, none skipped";

    const uint32_t width = input.Format.Width, height = input.Format.Height;
    const uint32_t coded = width / 4 * 4, codedRows = height / 4 * 4;
    const bool has16 = screen.Depth == 16;
    for (uint32_t n = 0; n < frames; ++n) {
        EXPECT_EQ(table[n].Present, n);
        EXPECT_EQ(table[n].FrameNum, n);
        const RgbPng png = ReadRgbPng(dir + "/frame_" + std::string(5 - std::to_string(n).size(), '0') +
                                      std::to_string(n) + ".png");
        ASSERT_EQ(png.Width, width) << "present " << n;
        ASSERT_EQ(png.Height, height) << "present " << n;
        const quapenc::ExpectedFrame& e = expected[n];
        uint32_t wrong = 0;
        for (uint32_t y = 0; y < height; ++y)
            for (uint32_t x = 0; x < width; ++x) {
                // Outside the coded area the frame buffer keeps colour 0.
                const uint8_t index = (x < coded && y < codedRows) ? e.Picture[y * coded + x] : 0;
                const uint8_t* shown = &png.Rgb[(size_t(y) * width + x) * 3];
                const uint8_t want[3] = {Through(e.Palette[index * 3], screen.Depth, 5),
                                         Through(e.Palette[index * 3 + 1], screen.Depth, has16 ? 6 : 5),
                                         Through(e.Palette[index * 3 + 2], screen.Depth, 5)};
                wrong += std::memcmp(shown, want, 3) != 0;
            }
        EXPECT_EQ(wrong, 0u) << "present " << n << " pixels unlike the movie's";
    }

    // Sound: each track's recording is its decoded PCM; the frames were released by the sound
    // clock at their due positions (the sound of all frames up to the shown one, less 8 bytes).
    for (uint32_t k = 0; k < 7; ++k) {
        const std::string wav = dir + "/sound_" + std::to_string(k) + ".wav";
        if (!sound || !input.Format.Tracks[k].Present) {
            EXPECT_FALSE(std::filesystem::exists(wav)) << wav;
            continue;
        }
        const std::vector<uint8_t> pcm = quapenc::ExpectedTrackPcm(input, k);
        const WavFile recorded = ReadWav(wav);
        ASSERT_TRUE(recorded.ok) << wav;
        const std::vector<uint8_t>& played = recorded.bytes;
        ASSERT_LE(played.size(), pcm.size()) << "track " << k;
        EXPECT_GE(played.size() + 8 + 4096, pcm.size()) << "track " << k;
        EXPECT_TRUE(std::equal(played.begin(), played.end(), pcm.begin())) << "track " << k;
    }
    if (sound) {
        uint32_t master = 0;
        while (!input.Format.Tracks[master].Present) ++master;
        const quapenc::TrackFormat& t = input.Format.Tracks[master];
        const uint64_t bps = uint64_t(t.Rate) * (t.Stereo ? 2 : 1) * (t.Bits16 ? 2 : 1);
        const int32_t fp = input.Format.FramePeriod;
        const uint64_t period = fp < 0 ? uint64_t(-int64_t(fp)) : uint64_t(fp) * 100;
        const uint64_t bytesPerFrame = bps * 1024 * period / 100000;
        for (uint32_t n = 1; n < frames && period; ++n) {
            const int64_t due = static_cast<int64_t>(n * bytesPerFrame / 1024);
            // Released at the first millisecond the sound clock reached the previous frame's due
            // position less 8 bytes, then presented at once (the virtual clock stands still).
            EXPECT_GE(table[n].Played + 8, due) << "frame " << n;
            EXPECT_LT(table[n].Played + 8, due + static_cast<int64_t>(bps / 1000) + 1) << "frame " << n;
        }
    } else {
        for (const TableLine& l : table) EXPECT_EQ(l.Played, -1);
    }
    std::filesystem::remove_all(dir);
}

std::string CaseName(const ::testing::TestParamInfo<PlayerRunPlayback::ParamType>& info) {
    const auto& [kind, screen, sound] = info.param;
    std::string type = screen.Switches;
    for (char& c : type)
        if (c == '/') c = '_';
    return std::string(quapenc::TestMovieName(kind)) + "_" + std::to_string(screen.Depth) + "bit" +
           type + (sound ? "_sound" : "_silent");
}

INSTANTIATE_TEST_SUITE_P(
    Movies, PlayerRunPlayback,
    ::testing::Combine(::testing::ValuesIn(quapenc::AllTestMovies()),
                       ::testing::Values(Screen{32, ""}, Screen{32, "/V3"}, Screen{32, "/V4"},
                                         Screen{16, ""}, Screen{16, "/V388"}),
                       ::testing::Bool()),
    CaseName);

}  // namespace
