// quap encode, bad input: one line on stderr, exit status 1, and no movie (nor a temporary file)
// left behind; damaged pictures never crash it.
#include <gtest/gtest.h>

#include <algorithm>

#include "tests/encode_test_support.h"
#include "tests/video_files.h"

using namespace encodetest;

namespace {

// Indices count up from 0 and wrap at 256. Palette components are widened 6-bit values, which the
// movie can hold exactly, so these pictures themselves give the encoder nothing to complain about.
Image Small(uint32_t w = 8, uint32_t h = 4) {
    Image im = Indexed(w, h);
    for (uint32_t i = 0; i < w * h; ++i) im.pixels[i] = uint8_t(i);
    for (uint32_t i = 0; i < 768; ++i) im.palette[i] = Widen(uint8_t(i % 64));
    return im;
}

// Writes the picture to a scratch file and returns its bytes. EXPECT is used because ASSERT cannot
// be used in a function that returns a value; if writing fails, the caller still gets whatever
// ReadBytes returns.
std::vector<uint8_t> PngBytes(const Image& im, const std::string& scratch) {
    EXPECT_TRUE(WritePng(scratch, im));
    return ReadBytes(scratch);
}

}  // namespace

// Each case must fail with status 1, say what is wrong in one line under the tool's own prefix,
// and leave the output folder empty.
TEST(EncodeErrors, BadInputGivesOneLineAndLeavesNoFile) {
    TempDir in;
    ASSERT_TRUE(WritePng(in / "a.png", Small()));
    ASSERT_TRUE(WritePng(in / "big.png", Small(16, 8)));
    ASSERT_TRUE(WritePng(in / "tall.png", Small(8, 8)));
    ASSERT_TRUE(WritePng(in / "wide.png", Small(12, 4)));
    ASSERT_TRUE(WriteBytes(in / "text.png", {'n', 'o', 't', ' ', 'a', ' ', 'p', 'n', 'g'}));
    const std::vector<uint8_t> png = ReadBytes(in / "a.png");
    // Sixty bytes cover the 8-byte signature and the 25-byte header chunk, so the file still
    // starts as a PNG and breaks off after that.
    ASSERT_TRUE(WriteBytes(in / "cut.png", std::vector<uint8_t>(png.begin(), png.begin() + 60)));
    std::vector<uint8_t> bad = png;
    // The closing IEND chunk takes 12 bytes and the checksum before it 4, so the byte 20 from the
    // end lies just inside the data that the checksum covers.
    bad[png.size() - 20] ^= 0x55;  // inside the picture data: its checksum fails
    ASSERT_TRUE(WriteBytes(in / "crc.png", bad));
    {
        GifImage g;
        g.indices.assign(8 * 4, 1);
        ASSERT_TRUE(WriteGif(in / "whole.gif", 8, 4, Small().palette, {g, g}));
        const std::vector<uint8_t> gif = ReadBytes(in / "whole.gif");
        // Twelve bytes are more than the one-byte trailer, so the cut also reaches into the second
        // image while the first stays whole.
        ASSERT_TRUE(WriteBytes(in / "cut.gif", std::vector<uint8_t>(gif.begin(), gif.end() - 12)));
    }
    std::filesystem::create_directories(in / "empty");
    ASSERT_TRUE(WriteSound(in / "s.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 8000, 1, Tone(800, 1, 100, 8000)));
    ASSERT_TRUE(WriteSound(in / "three.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 8000, 3, Tone(800, 3, 100, 8000)));
    std::string eight;
    // Eight tracks are one more than the seven the movie can carry.
    for (int k = 0; k < 8; ++k) eight += " --audio " + Quote(in / "s.wav");
    const std::string a = " " + Quote(in / "a.png");

    // args holds everything but the output option, which the loop adds; says is a piece of the
    // message that must appear, mostly the file at fault with the reason.
    const struct {
        const char* name;
        std::string args;
        const char* says;
    } cases[] = {
        {"missing picture", Quote(in / "none.png"), "none.png: no such file"},
        {"not a picture", Quote(in / "text.png"), "text.png: not a picture or video file that can be read"},
        {"cut-off PNG", Quote(in / "cut.png"), "cut.png: the PNG is cut off"},
        {"damaged PNG", Quote(in / "crc.png"), "crc.png: damaged PNG"},
        {"cut-off GIF", Quote(in / "cut.gif"), "cut.gif: the GIF is cut off"},
        {"sound file missing", "--audio " + Quote(in / "gone.wav") + a, "gone.wav: no such file"},
        {"no frames", Quote(in / "empty"), "no frames"},
        {"pattern without files", Quote(in / "x_%03d.png"), "no file matches"},
        {"size mismatch", Quote(in / "a.png") + " " + Quote(in / "big.png"), "same size"},
        {"same width, another height", Quote(in / "a.png") + " " + Quote(in / "tall.png"), "same size"},
        {"same height, another width", Quote(in / "a.png") + " " + Quote(in / "wide.png"), "same size"},
        {"eight tracks", eight + a, "seven"},
        {"sound not readable", "--audio " + Quote(in / "text.png") + a, "text.png: not a sound file"},
        {"three channels", "--audio " + Quote(in / "three.wav") + a, "3 channels"},
        {"sound without timing", "--period-ms 0 --audio " + Quote(in / "s.wav") + a, "frame period"},
        {"odd size with --strict", "--strict --double" + a, "--strict"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new output folder for each case, so that whatever is found in it afterwards, temporary
        // files included, came from this run.
        TempDir outDir;
        const std::string out = outDir / "movie.qpx";
        ToolRun r = RunQuap("encode " + c.args + " -o " + Quote(out));
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        // rfind with position 0 can match only at the very start, which makes this a prefix test.
        EXPECT_EQ(r.err.rfind("quap encode: ", 0), 0u) << r.err;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
        // The libraries' own words never reach the user.
        for (const char* theirs : {"System error", "Read Error", "CRC error", "Invalid", "not recognised", "Failed to"})
            EXPECT_EQ(r.err.find(theirs), std::string::npos) << r.err;
        // The streamed part is evaluated only when the check fails, so front() is not called on an
        // empty list.
        EXPECT_TRUE(outDir.Files().empty()) << outDir.Files().front();
    }

    // A movie that is there already stays as it was when the encode fails.
    TempDir outDir;
    ASSERT_TRUE(WriteBytes(outDir / "movie.qpx", {1, 2, 3}));
    ToolRun r = RunQuap("encode " + Quote(in / "text.png") + " -o " + Quote(outDir / "movie.qpx"));
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(ReadBytes(outDir / "movie.qpx"), (std::vector<uint8_t>{1, 2, 3}));
    // A count of one shows that no temporary file stayed beside the old movie.
    EXPECT_EQ(outDir.Files().size(), 1u);
    // A folder that does not exist.
    r = RunQuap("encode" + a + " -o " + Quote(outDir / "no/such/movie.qpx"));
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
}

// Errors in the command line itself give status 2, while bad input files give status 1. The cases
// cover unknown values, numbers out of range and options that exclude each other, such as --fps
// with --period-ms.
TEST(EncodeErrors, BadOptionsAreUsageErrors) {
    TempDir in;
    ASSERT_TRUE(WritePng(in / "a.png", Small()));
    std::string a = " ";
    a += Quote(in / "a.png");
    // The picture is a good one in each case, so the option alone must cause the failure.
    for (const std::string& args : {"--palette sometimes" + a, "--audio-bits 12" + a, "--interlace --double" + a,
                                    "--fps 24 --period-ms 40" + a, "--fps 0" + a, "--threads 0" + a}) {
        ToolRun r = RunQuap("encode " + args + " -o " + Quote(in / "m.qpx"));
        EXPECT_EQ(r.status, 2) << args;
        EXPECT_FALSE(std::filesystem::exists(in / "m.qpx")) << args;
    }
    EXPECT_EQ(RunQuap("encode" + a).status, 2);  // no -o
    for (const char* args : {"--start -1", "--duration 0", "--frames 0", "--audio-stream x", "--crop 4x4+1"}) {
        ToolRun r = RunQuap(std::string("encode ") + args + a + " -o " + Quote(in / "m.qpx"));
        EXPECT_EQ(r.status, 2) << args;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    }
    ToolRun version = RunQuap("--version");
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out.rfind("quap ", 0), 0u) << version.out;
    EXPECT_EQ(RunQuap("frobnicate").status, 2);
    ToolRun help = RunQuap("help encode");
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.out.rfind("usage: quap encode", 0), 0u);
    EXPECT_NE(help.out.find("at most 16384 x 16384 and 64 million pixels"), std::string::npos);
}

TEST(EncodeErrors, DamagedVideoFilesNeverCrashTheEncoder) {
    // A short clip with sound, cut off and with bytes changed: each encode writes a movie or
    // fails with one line.
    TempDir in;
    videotest::VideoSpec v;
    v.width = 16, v.height = 8, v.fps = 10, v.rate = 8000, v.channels = 1;
    for (uint32_t n = 0; n < 4; ++n) {
        std::vector<uint8_t> rgb(16 * 8 * 3);
        for (size_t i = 0; i < rgb.size(); ++i) rgb[i] = uint8_t(i * 7 + n * 40);
        v.frames.push_back(rgb);
    }
    // 3200 samples at 8000 Hz last 0.4 s, as long as the four pictures at 10 frames per second.
    v.samples = Tone(3200, 1, 300, 8000);
    ASSERT_TRUE(videotest::WriteVideo(in / "clip.mkv", v));
    const std::vector<uint8_t> good = ReadBytes(in / "clip.mkv");
    std::vector<std::vector<uint8_t>> damaged;
    // Six cuts at one to six sevenths of the file, so the end falls in a different part each time.
    for (size_t n = 1; n <= 6; ++n) damaged.emplace_back(good.begin(), good.begin() + ptrdiff_t(good.size() * n / 7));
    // A fixed seed makes the same damaged files on every run, so the variant number in a failure
    // message is enough to find the file again.
    uint32_t seed = 5;
    for (int i = 0; i < 8; ++i) {
        std::vector<uint8_t> d = good;
        for (int j = 0; j < 4; ++j) {
            // The multiplication wraps at 32 bits on purpose. The low bits of such a generator
            // repeat quickly, so the position comes from bit 8 upwards and the new value from the
            // top byte.
            seed = seed * 1664525u + 1013904223u;
            d[(seed >> 8) % d.size()] = uint8_t(seed >> 24);
        }
        damaged.push_back(d);
    }
    for (size_t i = 0; i < damaged.size(); ++i) {
        ASSERT_TRUE(WriteBytes(in / "d.mkv", damaged[i]));
        const std::string out = in / "d.qpx";
        ToolRun r = RunQuap("encode -q " + Quote(in / "d.mkv") + " -o " + Quote(out));
        // Damage may go unnoticed or be refused, so both 0 and 1 are fine; a crash or a usage
        // error would give another status.
        ASSERT_TRUE(r.status == 0 || r.status == 1) << "variant " << i << ": " << r.err;
        if (r.status == 1) {
            EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
            EXPECT_FALSE(std::filesystem::exists(out));
        }
        // Removed after each variant, or a movie from an earlier success would look like one left
        // behind by a later failure. Removing a file that is not there is no error.
        std::filesystem::remove(out);
    }
}

// Five good files (PNG, GIF and three kinds of BMP) are each cut at many lengths and changed at
// random bytes, and the BMPs also get false header fields.
TEST(EncodeErrors, DamagedPicturesNeverCrashTheEncoder) {
    TempDir in;
    Image im = Small(12, 8);
    std::vector<std::vector<uint8_t>> files;
    files.push_back(PngBytes(im, in / "scratch.png"));
    GifImage g;
    g.indices = im.pixels;
    ASSERT_TRUE(WriteGif(in / "scratch.gif", 12, 8, im.palette, {g, g}));
    files.push_back(ReadBytes(in / "scratch.gif"));
    BmpOptions eight, four;
    four.bits = 4;
    files.push_back(MakeBmp(im, eight));
    files.push_back(MakeBmp(im, four));
    BmpOptions rle;
    // The data is a run of five pixels of 1, a move by 200 right and 200 lines on in a 12 x 8
    // picture, then a literal run that announces nine indices with only eight bytes left.
    rle.rle8 = {5, 1, 0, 2, 200, 200, 0, 9, 1, 2, 3, 0, 0, 0, 3, 7};  // a move far outside, a cut-off literal
    files.push_back(MakeBmp(im, rle));
    uint32_t seed = 99;
    for (size_t k = 0; k < files.size(); ++k) {
        const std::vector<uint8_t>& good = files[k];
        std::vector<std::vector<uint8_t>> damaged;
        // n starts at 0, so an empty file is among the variants. The step is at least 1, because a
        // file shorter than 23 bytes would otherwise give a step of 0 and a loop without end.
        for (size_t n = 0; n < good.size(); n += std::max<size_t>(1, good.size() / 23)) damaged.emplace_back(good.begin(), good.begin() + n);
        for (int i = 0; i < 20; ++i) {
            std::vector<uint8_t> d = good;
            for (int j = 0; j < 3; ++j) {
                seed = seed * 1664525u + 1013904223u;
                d[(seed >> 8) % d.size()] = uint8_t(seed >> 24);
            }
            damaged.push_back(d);
        }
        // BMP headers that claim sizes and offsets the file does not hold.
        if (good[0] == 'B') {
            std::vector<uint8_t> d = good;
            // Three low bytes of a little-endian field: the width becomes at least 0x7F7F7F, over
            // eight million pixels.
            d[18] = d[19] = d[20] = 0x7F;  // width
            damaged.push_back(d);
            d = good;
            d[10] = d[11] = d[12] = 0xFF;  // pixel data offset
            damaged.push_back(d);
            d = good;
            // A colour count whose low half is 0xFFFF, far more than the 256 colours an 8-bit
            // picture can have.
            d[46] = 0xFF, d[47] = 0xFF;  // colours used
            damaged.push_back(d);
        }
        for (size_t i = 0; i < damaged.size(); ++i) {
            // The extension says nothing about the kind of picture, so the encoder has to go by
            // the contents.
            ASSERT_TRUE(WriteBytes(in / "d.img", damaged[i]));
            const std::string out = in / "d.qpx";
            ToolRun r = RunQuap("encode -q " + Quote(in / "d.img") + " -o " + Quote(out));
            ASSERT_TRUE(r.status == 0 || r.status == 1) << "file " << k << " variant " << i << ": " << r.err;
            if (r.status == 1) {
                EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
                EXPECT_FALSE(std::filesystem::exists(out));
            }
            std::filesystem::remove(out);
        }
    }
}
