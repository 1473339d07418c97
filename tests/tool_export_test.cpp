// quap export: pictures, palettes and sound of writer movies, loops, and damaged movies.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <nlohmann/json.hpp>

#include "encoder/test_movies.h"
#include "tests/media_files.h"
#include "tests/test_support.h"
#include "tests/tool_test_support.h"

using namespace quapenc;
using testsupport::TempFile;

namespace {

// Only picks a path that no other TempDir of this process has; the folder itself is not created,
// so the tool meets a path that does not exist yet. The counter is shared by all instances, and
// the process id keeps parallel test runs apart. Removing the path at the end also works when
// nothing was ever written there.
struct TempDir {
    std::string path;
    TempDir() {
        static int n = 0;
        path = ::testing::TempDir() + "quap_export_" + std::to_string(::getpid()) + "_" + std::to_string(n++);
    }
    ~TempDir() { std::filesystem::remove_all(path); }
    // The number is padded to five digits with the slash in front, so Frame(3) ends in
    // "/frame_00003.png", the name the tool is expected to give its fourth picture.
    std::string Frame(uint32_t n) const {
        char name[32];
        std::snprintf(name, sizeof name, "/frame_%05u.png", n);
        return path + name;
    }
};

// A failed write is recorded without stopping the test, so the caller still goes on with whatever
// bytes were produced.
std::vector<uint8_t> Write(const Movie& m) {
    std::vector<uint8_t> bytes;
    EXPECT_TRUE(WriteMovie(m, bytes));
    return bytes;
}

// Counts by extension alone, so the .wav files next to the pictures do not matter. The folder must
// exist, since the iterator throws otherwise.
size_t CountFrames(const std::string& dir) {
    size_t n = 0;
    for (const auto& e : std::filesystem::directory_iterator(dir))
        n += e.path().extension() == ".png";
    return n;
}

}  // namespace

TEST(ToolExport, PicturesPalettesAndSoundOverTwoPasses) {
    Movie movie = MakeTestMovie(TestMovie::Basic);
    TempFile file(Write(movie));
    TempDir out;
    ToolRun r = RunQuap("export --loops 2 " + Quote(file.path) + " " + Quote(out.path));
    ASSERT_EQ(r.status, 0) << r.err;
    const std::vector<ExpectedFrame> expected = ExpectedFrames(movie);
    const uint32_t frames = uint32_t(movie.Frames.size());
    ASSERT_EQ(CountFrames(out.path), 2u * frames);
    // The expected list has one entry more than the movie has frames, the last one for the ring
    // frame. With six frames, pictures 0 to 5 use entries 0 to 5, picture 6 uses entry 6, and
    // pictures 7 to 11 use entries 1 to 5.
    for (uint32_t n = 0; n < 2 * frames; ++n) {
        PalettedPng png = ReadPalettedPng(out.Frame(n));
        ASSERT_TRUE(png.ok);
        EXPECT_EQ(png.colourType, PNG_COLOR_TYPE_PALETTE);
        EXPECT_EQ(png.bitDepth, 8);
        EXPECT_EQ(png.paletteEntries, 256);
        // The second pass starts with the ring frame, which shows frame 0 again.
        const ExpectedFrame& e = expected[n < frames ? n : (n == frames ? frames : n - frames)];
        EXPECT_EQ(png.pixels, e.Picture) << "frame " << n;
        EXPECT_TRUE(std::equal(png.palette.begin(), png.palette.end(), e.Palette.begin())) << n;
    }
    for (uint32_t k = 0; k < 2; ++k) {
        WavFile w = ReadWav(out.path + "/track_" + std::to_string(k) + ".wav");
        ASSERT_TRUE(w.ok) << k;
        const TrackFormat& t = movie.Format.Tracks[k];
        EXPECT_EQ(w.rate, int(t.Rate));
        EXPECT_EQ(w.channels, t.Stereo ? 2 : 1);
        // The mask drops the container bits of the format and leaves the sample encoding. WAV
        // files store 8-bit samples unsigned, hence U8 and not S8.
        EXPECT_EQ(w.format & SF_FORMAT_SUBMASK, t.Bits16 ? SF_FORMAT_PCM_16 : SF_FORMAT_PCM_U8);
        // Two passes: the sound of every frame played, the ring frame carrying frame 0's, so
        // the second pass sounds exactly as the first.
        const std::vector<uint8_t> once = ExpectedTrackPcm(movie, k);
        std::vector<uint8_t> twice = once;
        twice.insert(twice.end(), once.begin(), once.end());
        EXPECT_EQ(w.bytes, twice) << "track " << k;
    }
}

// Both flags give pictures of twice the stored height. They differ in the added lines: doubling
// repeats the line above, interlacing leaves them at index 0.
TEST(ToolExport, DoubledAndInterlacedMoviesComeOutAtTheirShownHeight) {
    for (bool doubled : {true, false}) {
        Movie movie = MakeTestMovie(TestMovie::BasicNoRing);
        movie.Format.Doubled = doubled;
        movie.Format.Interlaced = !doubled;
        TempFile file(Write(movie));
        TempDir out;
        ToolRun r = RunQuap("export " + Quote(file.path) + " " + Quote(out.path));
        ASSERT_EQ(r.status, 0) << r.err;
        const std::vector<ExpectedFrame> expected = ExpectedFrames(movie);
        const uint32_t w = movie.Format.Width, h = movie.Format.Height;
        for (uint32_t n = 0; n < movie.Frames.size(); ++n) {
            PalettedPng png = ReadPalettedPng(out.Frame(n));
            // Has to stop the test on a mismatch, because the loops below index pixel rows up to 2
            // * h - 1.
            ASSERT_EQ(png.height, 2 * h);
            for (uint32_t y = 0; y < 2 * h; ++y)
                for (uint32_t x = 0; x < w; ++x) {
                    uint8_t want = doubled || y % 2 == 0 ? expected[n].Picture[(y / 2) * w + x] : 0;
                    ASSERT_EQ(png.pixels[y * w + x], want) << n << " " << x << "," << y;
                }
        }
    }
}

// Covers three separate failures: a movie that breaks off, a movie that does not exist and an
// output folder that cannot be made. Each must end with status 1 and a single line on standard
// error.
TEST(ToolExport, DamagedMoviesWriteWhatTheyCanAndFail) {
    // Noise large enough to be streamed rather than preloaded.
    Movie movie;
    movie.Format.Width = 128;
    movie.Format.Height = 128;
    movie.Format.FramePeriod = 40;
    // The fixed seed makes the same noise on every run, so the file size and the point of the cut
    // stay the same.
    TestRandom random(7);
    for (int f = 0; f < 4; ++f) {
        Frame frame;
        frame.Pixels.resize(128 * 128);
        for (uint8_t& p : frame.Pixels) p = uint8_t(random.Next());
        frame.Palette = TestPalette(1);
        movie.Frames.push_back(frame);
    }
    std::vector<uint8_t> bytes = Write(movie);
    // Cut inside the last frame: a cut-off download.
    std::vector<uint8_t> cut(bytes.begin(), bytes.end() - 3);
    TempFile cutFile(cut);
    TempDir out;
    ToolRun r = RunQuap("export " + Quote(cutFile.path) + " " + Quote(out.path));
    // Losing three bytes leaves frames 0 to 2 whole. The status must report the failure although
    // three good pictures were written and are kept.
    EXPECT_EQ(r.status, 1);
    // The message counts frames from 0, so the broken fourth frame is "frame 3", and the 3 in
    // brackets is the number written before it.
    EXPECT_NE(r.err.find("read error at frame 3 (3 frames written)"), std::string::npos) << r.err;
    EXPECT_EQ(CountFrames(out.path), 3u);
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1);

    TempDir missing;
    ToolRun none = RunQuap("export /no/such.qpx " + Quote(missing.path));
    EXPECT_EQ(none.status, 1);
    EXPECT_EQ(none.err, "quap export: /no/such.qpx: Couldn't open the Quaplex file (no such file)\n");

    TempFile good(bytes);
    // The target lies below a regular file, so the folder cannot be created, whatever rights the
    // test runs with.
    ToolRun badDir = RunQuap("export " + Quote(good.path) + " " + Quote(good.path + "/sub"));
    EXPECT_EQ(badDir.status, 1);
    EXPECT_EQ(std::count(badDir.err.begin(), badDir.err.end(), '\n'), 1);
}

// Exports a long movie with sound and then a short silent one to the same folder. Without the
// option nothing may change; with it, leftovers of the first export must go, or they would pass
// for part of the second.
TEST(ToolExport, AFolderWithAnEarlierExportIsRefusedUnlessOverwritten) {
    // A movie of six frames and two tracks, then one of three frames without sound.
    Movie first = MakeTestMovie(TestMovie::Basic);
    Movie second = MakeTestMovie(TestMovie::BasicNoRing);
    // Three frames against six, so that pictures 3 to 5 of the first export have no successor to
    // write over them and must be deleted.
    second.Frames.resize(3);
    // The track formats and the audio of each frame are both cleared, so the header and the frames
    // agree that there is no sound.
    for (uint32_t k = 0; k < kTracks; ++k) second.Format.Tracks[k] = {};
    for (Frame& f : second.Frames)
        for (auto& a : f.Audio) a.clear();
    TempFile a(Write(first)), b(Write(second));
    TempDir out;
    ASSERT_EQ(RunQuap("export " + Quote(a.path) + " " + Quote(out.path)).status, 0);
    // Files that are no export's stay whatever happens.
    for (const char* other : {"/notes.txt", "/frame_x.jpg", "/track.wav"}) {
        FILE* f = std::fopen((out.path + other).c_str(), "w");
        ASSERT_NE(f, nullptr);
        std::fclose(f);
    }
    // Collects bare file names in a set, because a directory is listed in no fixed order and the
    // comparisons below must not depend on it.
    auto names = [&] {
        std::set<std::string> n;
        for (const auto& e : std::filesystem::directory_iterator(out.path)) n.insert(e.path().filename().string());
        return n;
    };
    const std::set<std::string> before = names();
    // Six pictures, two sound files and the three foreign files make 11.
    ASSERT_EQ(before.size(), first.Frames.size() + 2 + 3);

    ToolRun refused = RunQuap("export " + Quote(b.path) + " " + Quote(out.path));
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(std::count(refused.err.begin(), refused.err.end(), '\n'), 1) << refused.err;
    EXPECT_NE(refused.err.find("--overwrite"), std::string::npos) << refused.err;
    EXPECT_EQ(names(), before);

    ToolRun replaced = RunQuap("export --overwrite " + Quote(b.path) + " " + Quote(out.path));
    ASSERT_EQ(replaced.status, 0) << replaced.err;
    // Only the three new pictures and the three foreign files remain; frames 3 to 5 and both
    // numbered sound files are gone.
    EXPECT_EQ(names(), (std::set<std::string>{"frame_00000.png", "frame_00001.png", "frame_00002.png", "notes.txt",
                                              "frame_x.jpg", "track.wav"}));
    // Names alone cannot show that frames 0 to 2 were rewritten, as the first export used the same
    // ones, so the pixels are compared too.
    const std::vector<ExpectedFrame> expected = ExpectedFrames(second);
    for (uint32_t n = 0; n < 3; ++n) EXPECT_EQ(ReadPalettedPng(out.Frame(n)).pixels, expected[n].Picture) << n;
}

TEST(ToolBench, ReportsDecodingSpeedForEveryTarget) {
    Movie movie = MakeTestMovie(TestMovie::Basic);
    TempFile file(Write(movie));
    for (const char* target : {"8", "16", "8x2"}) {
        ToolRun r = RunQuap(std::string("bench --loops 3 --target ") + target + " " + Quote(file.path));
        ASSERT_EQ(r.status, 0) << r.err;
        nlohmann::json j = nlohmann::json::parse(r.out);
        // Three passes over six frames must count 18; the ring frame that starts a later pass
        // takes the place of frame 0 and adds nothing.
        EXPECT_EQ(j["frames"], 3 * movie.Frames.size());
        EXPECT_GT(j["seconds"].get<double>(), 0.0);
        EXPECT_GT(j["frames_per_second"].get<double>(), 0.0);
        // Dividing the two rates cancels the measured time and leaves pixels per frame, which does
        // not depend on the machine's speed. Target 8x2 writes every line twice, hence the factor
        // 2.
        double ratio = j["pixels_per_second"].get<double>() / j["frames_per_second"].get<double>();
        EXPECT_NEAR(ratio, movie.Format.Width * movie.Format.Height * (std::string(target) == "8x2" ? 2 : 1), 1e-3);
    }
    // 24 is not among the accepted targets; only failure is required here, not a particular status
    // or message.
    ToolRun bad = RunQuap("bench --target 24 " + Quote(file.path));
    EXPECT_NE(bad.status, 0);
}
