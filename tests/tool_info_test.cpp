// quap info on valid, offset and damaged movies.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "tests/test_support.h"
#include "tests/tool_test_support.h"

using namespace testsupport;

namespace {

// Sets the header fields that the JSON test checks one by one, so a changed value here needs its
// expectation changed there. Four frames are stored, but the ring flag makes frameCount() give 3.
RawMovie SampleMovie() {
    RawMovie m;
    m.width = 32;
    m.height = 12;
    m.framePeriod = -4166;
    m.headerFlags = kHeaderRingFrame | kHeaderDoubled;
    // The low half, 0x5622, is the rate 22050. With the three top bits set the track is reported
    // as compressed, 16-bit and mono.
    m.trackDesc[0] = 0xE0005622;
    m.audioSize[0] = 45940;
    m.trackDesc[2] = kTrackPresent | kTrackStereo | 11025;
    m.audioSize[2] = 100;
    m.trackDesc[3] = kTrackPresent;  // a rate of 0: no such track
    for (uint32_t s : {40u, 20u, 24u, 8u}) m.frames.push_back(Filler(s, 0));
    return m;
}

}  // namespace

TEST(ToolInfo, JsonDescribesTheMovie) {
    TempFile f(Build(SampleMovie()));
    ToolRun r = RunQuap("info --json " + Quote(f.path));
    ASSERT_EQ(r.status, 0) << r.err;
    nlohmann::json j = nlohmann::json::parse(r.out);
    EXPECT_EQ(j["width"], 32);
    EXPECT_EQ(j["height"], 12);
    EXPECT_EQ(j["frames"], 3);
    EXPECT_EQ(j["frame_period"], -4166);
    // A negative header period is reported as stored in frame_period and by its magnitude here.
    EXPECT_EQ(j["period"], 4166);
    EXPECT_EQ(j["ring_frame"], true);
    EXPECT_EQ(j["interlaced"], false);
    EXPECT_EQ(j["doubled"], true);
    // The trees block is the four zero bytes that RawMovie starts with, one for each absent tree.
    EXPECT_EQ(j["trees_size"], 4);
    EXPECT_EQ(j["tree_sizes"], nlohmann::json::array({0, 0, 0, 0}));
    // Tracks 1 and 3 are left out, so the array is packed and its second element describes track
    // 2.
    ASSERT_EQ(j["tracks"].size(), 2u);
    EXPECT_EQ(j["tracks"][0], nlohmann::json::parse(
        R"({"track":0,"rate":22050,"bits":16,"channels":1,"compressed":true,"audio_size":45940})"));
    EXPECT_EQ(j["tracks"][1]["track"], 2);
    EXPECT_EQ(j["tracks"][1]["channels"], 2);
    EXPECT_EQ(j["tracks"][1]["bits"], 8);
    EXPECT_EQ(j["tracks"][1]["compressed"], false);
    EXPECT_EQ(j["largest_frame"], 40);
    // The ring frame counts as well: 40 + 20 + 24 + 8 = 92 bytes over four stored frames gives 23.
    // The peak rate is the same 92, as the whole movie fits into one second.
    EXPECT_EQ(j["average_frame"], 23);
    EXPECT_EQ(j["peak_rate"], 92);
    EXPECT_EQ(j["peak_rate_frame"], 1);
    EXPECT_EQ(j["buffering"], "preload");
    EXPECT_EQ(j["ring_size"], 0);
    EXPECT_GT(j["memory_in_use"].get<uint32_t>(), 53352u);
    // The 18 keys are the ones checked above, so a key added to the output fails here until it
    // gets its own check.
    EXPECT_EQ(j.size(), 18u);
}

TEST(ToolInfo, MovieAtAnOffsetAndStreamingBuffering) {
    RawMovie m;
    // 30 frames of 4000 bytes are 120000 bytes, enough for the movie to be streamed, unlike the
    // sample movie with its 92.
    for (int i = 0; i < 30; ++i) m.frames.push_back(Filler(4000, 0));
    // The filler does not begin with the QPX2 mark, which the last run, without the offset, relies
    // on to be refused.
    std::vector<uint8_t> bytes(5000, 0x55);
    std::vector<uint8_t> movie = Build(m);
    bytes.insert(bytes.end(), movie.begin(), movie.end());
    TempFile f(bytes);
    ToolRun r = RunQuap("info --json --offset 5000 " + Quote(f.path));
    ASSERT_EQ(r.status, 0) << r.err;
    nlohmann::json j = nlohmann::json::parse(r.out);
    EXPECT_EQ(j["frames"], 30);
    EXPECT_EQ(j["buffering"], "ring");
    EXPECT_EQ(j["ring_size"], 32768);  // the busiest second, 25 frames of 4000 bytes, capped at a quarter
    ToolRun text = RunQuap("info --offset 5000 " + Quote(f.path));
    EXPECT_EQ(text.status, 0);
    EXPECT_NE(text.out.find("read-ahead ring of 32768 bytes"), std::string::npos) << text.out;
    // Without the offset the file does not start with a movie.
    ToolRun wrong = RunQuap("info " + Quote(f.path));
    EXPECT_EQ(wrong.status, 1);
    EXPECT_EQ(wrong.err, "quap info: " + f.path + ": Wasn't a Quaplex file\n");
}

TEST(ToolInfo, FilesThatDoNotOpenFailWithOneLine) {
    std::vector<uint8_t> cut = Build(SampleMovie());
    // The mark and the five fields after it take 24 bytes and the seven audio sizes reach to byte
    // 52, so the cut falls inside the last audio size. The mark survives, and the file is
    // therefore reported as damaged and not as some other kind of file.
    cut.resize(50);
    TempFile damaged(cut);
    struct Case { std::string args; std::string message; } cases[] = {
        {"info /no/such/file.qpx", "quap info: /no/such/file.qpx: Couldn't open the Quaplex file (no such file)\n"},
        {"info /", "quap info: /: Couldn't open the Quaplex file (is a folder, not a file)\n"},
        {"info " + Quote(damaged.path), "quap info: " + damaged.path + ": Damaged Quaplex file: header\n"},
    };
    for (const Case& c : cases) {
        ToolRun r = RunQuap(c.args);
        EXPECT_EQ(r.status, 1) << c.args;
        // Comparing the whole text, newline included, also proves that nothing else was printed to
        // standard error.
        EXPECT_EQ(r.err, c.message);
        EXPECT_EQ(r.out, "");
    }
}

// Help that was asked for is a success: it goes to standard output with status 0.
TEST(ToolInfo, Help) {
    ToolRun r = RunQuap("help info");
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out.find("usage: quap info MOVIE [--offset N] [--json]"), std::string::npos);
    ToolRun all = RunQuap("--help");
    EXPECT_EQ(all.status, 0);
    EXPECT_NE(all.out.find("info"), std::string::npos);
}
