// The built-in demo movie: what quap demo writes plays back as the frames the generator makes,
// its palette turns, its still parts are skipped, and it loops seamlessly.
#include <gtest/gtest.h>

#include "encoder/demo_movie.h"
#include "encoder/frame_timing.h"
#include "encoder/test_movies.h"
#include "tests/encode_test_support.h"

using namespace encodetest;
using namespace quapenc;

TEST(DemoMovie, QuapDemoWritesAMovieThatInfoAndExportRead) {
    TempDir dir;
    const std::string movie = dir / "out/demo.qpx";
    std::filesystem::create_directories(dir / "out");
    ToolRun r = RunQuap("demo -o " + Quote(movie));
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");

    ToolRun info = RunQuap("info --json " + Quote(movie));
    ASSERT_EQ(info.status, 0) << info.err;
    const nlohmann::json j = nlohmann::json::parse(info.out);
    EXPECT_EQ(j["width"], 320);
    EXPECT_EQ(j["height"], 240);
    EXPECT_EQ(j["frames"], kDemoFrames);
    EXPECT_EQ(j["frame_period"], -4166);
    EXPECT_EQ(j["ring_frame"], true);
    ASSERT_EQ(j["tracks"].size(), 2u);
    EXPECT_EQ(j["tracks"][0]["rate"], 22050);
    EXPECT_EQ(j["tracks"][1]["channels"], 2);
    EXPECT_EQ(RunQuap("info " + Quote(movie)).status, 0);

    // Two passes: the ring frame stands in for frame 0 on the second.
    const std::string out = dir / "export";
    ToolRun ex = RunQuap("export --loops 2 " + Quote(movie) + " " + Quote(out));
    ASSERT_EQ(ex.status, 0) << ex.err;
    std::vector<uint8_t> pcm[2];
    for (uint32_t n = 0; n < 2 * kDemoFrames; ++n) {
        const Frame f = MakeDemoFrame(n % kDemoFrames);
        char name[32];
        std::snprintf(name, sizeof name, "/frame_%05u.png", n);
        PalettedPng png = ReadPalettedPng(out + name);
        ASSERT_TRUE(png.ok) << n;
        ASSERT_EQ(png.pixels, f.Pixels) << "frame " << n;
        const auto widened = WidenPalette(f.Palette);
        ASSERT_TRUE(std::equal(png.palette.begin(), png.palette.end(), widened.begin())) << "palette " << n;
        for (int k = 0; k < 2; ++k) pcm[k].insert(pcm[k].end(), f.Audio[k].begin(), f.Audio[k].end());
    }
    for (int k = 0; k < 2; ++k) {
        WavFile w = ReadWav(out + "/track_" + std::to_string(k) + ".wav");
        ASSERT_TRUE(w.ok);
        EXPECT_EQ(w.bytes, pcm[k]) << "track " << k;
    }
}

TEST(DemoMovie, PaletteTurnsStillPartsAreSkippedAndTheLoopIsSeamless) {
    // The sky's pixels stay while its colours turn; only the shapes move.
    const Frame a = MakeDemoFrame(10), b = MakeDemoFrame(11);
    EXPECT_NE(a.Palette, b.Palette);
    size_t changed = 0;
    for (size_t i = 0; i < a.Pixels.size(); ++i) changed += a.Pixels[i] != b.Pixels[i];
    EXPECT_GT(changed, 0u);
    EXPECT_LT(changed, a.Pixels.size() / 20);
    // The panel below the sky never changes.
    for (uint32_t f = 1; f < kDemoFrames; f += 7) {
        const Frame g = MakeDemoFrame(f);
        EXPECT_TRUE(std::equal(g.Pixels.begin() + 176 * 320, g.Pixels.end(), a.Pixels.begin() + 176 * 320)) << f;
    }
    // Frame kDemoFrames would be frame 0 again: pictures, palette and the sound's phase.
    const Frame zero = MakeDemoFrame(0);
    EXPECT_EQ(MakeDemoFrame(kDemoFrames).Pixels, zero.Pixels);
    // Frame 0 carries its own period's samples and half a second's lead (twelve periods), every
    // later frame the samples of the period twelve further on, the last twelve none; the whole
    // loop carries the samples of kDemoFrames periods.
    const uint32_t units = PeriodUnits(kDemoFramePeriod);
    EXPECT_EQ(LeadFrames(kDefaultSoundLeadMs, units), 12u);
    EXPECT_EQ(zero.Audio[0].size(), 2 * SamplesBefore(13, 22050, units));
    EXPECT_EQ(MakeDemoFrame(1).Audio[0].size(), 2 * (SamplesBefore(14, 22050, units) - SamplesBefore(13, 22050, units)));
    EXPECT_TRUE(MakeDemoFrame(kDemoFrames - 12).Audio[0].empty());
    EXPECT_FALSE(MakeDemoFrame(kDemoFrames - 13).Audio[0].empty());
    size_t total = 0;
    for (uint32_t f = 0; f < kDemoFrames; ++f) total += MakeDemoFrame(f).Audio[0].size();
    EXPECT_EQ(total, 2 * SamplesBefore(kDemoFrames, 22050, units));
    EXPECT_EQ(MakeDemoFrame(kDemoFrames - 13).Audio[1].size() % 2, 0u);

    std::vector<uint8_t> movie;
    WriteReport report;
    ASSERT_TRUE(WriteDemoMovie(movie, &report));
    EXPECT_EQ(report.StoredFrames, kDemoFrames + 1);
    const uint64_t blocks = report.Blocks[0] + report.Blocks[1] + report.Blocks[2] + report.Blocks[3];
    EXPECT_GT(report.Blocks[kSkip], blocks * 3 / 4);
    uint32_t palettes = 0;
    for (uint8_t t : report.FrameTypes) palettes += t & 1;
    EXPECT_EQ(palettes, kDemoFrames + 1);
    // Much smaller than the raw pictures.
    EXPECT_LT(movie.size(), size_t(kDemoFrames) * 320 * 240 / 10);
}
