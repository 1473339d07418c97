// quap encode, video files and timed pictures: the pictures, their timing on the movie's clock,
// the video's sound, the parts selected, crops and scales; still pictures through the same
// libraries.
#include <gtest/gtest.h>

#include <algorithm>

#include "tests/encode_test_support.h"
#include "tests/video_files.h"

using namespace encodetest;
using videotest::VideoSpec;

namespace {

constexpr uint32_t kW = 64, kH = 48;

// Picture n of a clip: 8 x 8 tiles whose colours (of the movie's grid, 200 in all) move on
// with n, so that every picture differs from the others.
std::vector<uint8_t> ClipPicture(uint32_t n) {
    std::vector<uint8_t> rgb(size_t(kW) * kH * 3);
    for (uint32_t y = 0; y < kH; ++y)
        for (uint32_t x = 0; x < kW; ++x) {
            const uint32_t k = (x / 8 + 8 * (y / 8) + 7 * n) % 200;
            uint8_t* p = &rgb[3 * (size_t(y) * kW + x)];
            p[0] = Widen(uint8_t(k % 64)), p[1] = Widen(uint8_t((k * 5) % 64)), p[2] = Widen(uint8_t(k / 4));
        }
    return rgb;
}

VideoSpec Clip(uint32_t pictures, int fps, int rate = 0, int channels = 0, double seconds = 0) {
    VideoSpec v;
    v.width = kW, v.height = kH, v.fps = fps;
    for (uint32_t n = 0; n < pictures; ++n) v.frames.push_back(ClipPicture(n));
    if (rate) v.rate = rate, v.channels = channels, v.samples = Tone(size_t(seconds * rate), channels, 330, rate);
    return v;
}

// Which clip picture every exported frame shows (-1 for none of them).
std::vector<int> PicturesShown(const RoundTrip& rt, uint32_t pictures) {
    std::vector<int> shown;
    for (uint32_t f = 0; f < rt.FrameCount(); ++f) {
        const PalettedPng png = rt.Frame(f);
        int which = -1;
        for (uint32_t n = 0; n < pictures && which < 0; ++n) {
            const std::vector<uint8_t> want = ClipPicture(n);
            bool same = png.width == kW && png.height == kH;
            for (uint32_t i = 0; same && i < kW * kH; ++i) {
                const auto c = Shown(png, i % kW, i / kW);
                same = c[0] == want[3 * i] && c[1] == want[3 * i + 1] && c[2] == want[3 * i + 2];
            }
            if (same) which = int(n);
        }
        shown.push_back(which);
    }
    return shown;
}

std::vector<int> Range(int from, int to) {
    std::vector<int> r;
    for (int i = from; i < to; ++i) r.push_back(i);
    return r;
}

}  // namespace

TEST(EncodeVideo, AVideoKeepsItsPicturesRateAndSound) {
    TempDir in;
    const VideoSpec v = Clip(10, 10, 8000, 2, 1.0);
    ASSERT_TRUE(videotest::WriteVideo(in / "clip.mkv", v));
    RoundTrip rt;
    ASSERT_TRUE(rt.Run(Quote(in / "clip.mkv"))) << rt.encode.err << rt.exportRun.err;
    const MovieLayout l = rt.Layout();
    EXPECT_EQ(l.period, 100);
    EXPECT_EQ(PicturesShown(rt, 10), Range(0, 10));
    WavFile w = rt.Track(0);
    ASSERT_TRUE(w.ok);
    EXPECT_EQ(w.rate, 8000);
    EXPECT_EQ(w.channels, 2);
    EXPECT_EQ(w.bytes, PcmBytes(v.samples, true));
    // Without the video's sound.
    RoundTrip silent;
    ASSERT_TRUE(silent.Run("--audio-stream none " + Quote(in / "clip.mkv"))) << silent.encode.err;
    EXPECT_EQ(silent.Layout().trackDesc[0], 0u);
    EXPECT_EQ(PicturesShown(silent, 10), Range(0, 10));
}

TEST(EncodeVideo, ALongVideoSamplesItsPaletteAndIsTheSameOnAnyThreads) {
    // More pictures than the palette is made from (240): the palette comes from pictures spread
    // over the clip, decoded again for the movie; the movie is the same on one thread and four.
    TempDir in;
    VideoSpec v;
    v.width = 16, v.height = 8, v.fps = 50;
    for (uint32_t n = 0; n < 250; ++n) {
        std::vector<uint8_t> rgb(16 * 8 * 3);
        for (uint32_t i = 0; i < 128; ++i) {
            const uint32_t k = (i / 8 + 3 * n) % 150;
            rgb[3 * i] = Widen(uint8_t(k % 64)), rgb[3 * i + 1] = Widen(uint8_t(k / 3)), rgb[3 * i + 2] = 40;
        }
        v.frames.push_back(rgb);
    }
    ASSERT_TRUE(videotest::WriteVideo(in / "long.mkv", v));
    std::vector<uint8_t> first;
    for (int threads : {1, 4}) {
        RoundTrip rt;
        ASSERT_TRUE(rt.Run("--threads " + std::to_string(threads) + " " + Quote(in / "long.mkv"))) << rt.encode.err;
        ASSERT_EQ(rt.FrameCount(), 250u);
        EXPECT_EQ(rt.Layout().period, 20);
        if (first.empty()) first = ReadBytes(rt.movie);
        else EXPECT_EQ(ReadBytes(rt.movie), first);
        double error = 0;
        for (uint32_t f = 0; f < 250; f += 7) {
            const PalettedPng png = rt.Frame(f);
            for (uint32_t i = 0; i < 128; ++i)
                for (int c = 0; c < 3; ++c) error += std::abs(int(Shown(png, i % 16, i / 16)[c]) - int(v.frames[f][3 * i + c]));
        }
        EXPECT_LT(error / (36 * 128 * 3), 2.0) << threads;
    }
}

TEST(EncodeVideo, OtherRatesDropOrRepeatPicturesOnTheMoviesClock) {
    TempDir in;
    const VideoSpec v = Clip(10, 10, 8000, 1, 1.0);
    ASSERT_TRUE(videotest::WriteVideo(in / "clip.mkv", v));
    const struct {
        const char* args;
        int period;
        std::vector<int> shown;
    } cases[] = {
        // 25 frames a second: frame n (its middle at 40 n + 20 ms) shows picture (40 n + 20) / 100;
        // 4 frames a second: the middles at 125, 375, 625 and 875 ms.
        {"--fps 25", 40, {0, 0, 1, 1, 1, 2, 2, 3, 3, 3, 4, 4, 5, 5, 5, 6, 6, 7, 7, 7, 8, 8, 9, 9, 9}},
        {"--fps 4", 250, {1, 3, 6, 8}},
        {"--period-ms 100", 100, Range(0, 10)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args);
        RoundTrip rt;
        ASSERT_TRUE(rt.Run(std::string(c.args) + " " + Quote(in / "clip.mkv"))) << rt.encode.err;
        EXPECT_EQ(rt.Layout().period, c.period);
        EXPECT_EQ(PicturesShown(rt, 10), c.shown);
        EXPECT_EQ(rt.Track(0).bytes, PcmBytes(v.samples, true));  // the sound is the same whatever the rate
    }
}

TEST(EncodeVideo, PartsAreSelectedByTimeOrByPicture) {
    TempDir in;
    const VideoSpec v = Clip(10, 10, 8000, 1, 1.0);
    ASSERT_TRUE(videotest::WriteVideo(in / "clip.mkv", v));
    const std::vector<uint8_t> pcm = PcmBytes(v.samples, true);
    const struct {
        const char* args;
        std::vector<int> shown;
        size_t soundFrom, soundTo;  // in samples
    } cases[] = {
        {"--start 0.3 --duration 0.4", {3, 4, 5, 6}, 2400, 5600},
        // 0.25 s round up to three frames, with their middles at 0.8, 0.9 and 1.0 s: the last
        // picture shows on.
        {"--start 0.75", {8, 9, 9}, 6000, 8000},
        {"--start-frame 2 --frames 5", {2, 3, 4, 5, 6}, 1600, 5600},
        {"--start-frame 8", {8, 9}, 6400, 8000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args);
        RoundTrip rt;
        ASSERT_TRUE(rt.Run(std::string(c.args) + " --cut-audio " + Quote(in / "clip.mkv"))) << rt.encode.err;
        EXPECT_EQ(PicturesShown(rt, 10), c.shown);
        const std::vector<uint8_t> want(pcm.begin() + ptrdiff_t(2 * c.soundFrom),
                                        pcm.begin() + ptrdiff_t(2 * std::min(c.soundTo, c.soundFrom + 800 * c.shown.size())));
        EXPECT_EQ(rt.Track(0).bytes, want);
    }
    // Out of range: one line, status 1.
    for (const char* args : {"--start 1.5", "--start-frame 10", "--audio-stream 1"}) {
        RoundTrip rt;
        EXPECT_FALSE(rt.Run(std::string(args) + " " + Quote(in / "clip.mkv"))) << args;
        EXPECT_EQ(rt.encode.status, 1) << args;
        EXPECT_EQ(std::count(rt.encode.err.begin(), rt.encode.err.end(), '\n'), 1) << rt.encode.err;
    }
}

TEST(EncodeVideo, StillPicturesOfOtherFormatsAndFoldersOfThem) {
    // PPM files written by hand, a JPEG through FFmpeg's encoder: a folder of them in natural
    // order, other files left out with their count said.
    TempDir in;
    std::filesystem::create_directories(in / "stills");
    for (uint32_t n = 0; n < 3; ++n) {
        const std::vector<uint8_t> rgb = ClipPicture(n);
        std::string header = "P6\n64 48\n255\n";
        std::vector<uint8_t> ppm(header.begin(), header.end());
        ppm.insert(ppm.end(), rgb.begin(), rgb.end());
        ASSERT_TRUE(WriteBytes(in / ("stills/s" + std::to_string(n * 5) + ".ppm"), ppm));
    }
    ASSERT_TRUE(WriteBytes(in / "stills/readme.txt", {'x'}));
    ASSERT_TRUE(WriteBytes(in / "stills/list.csv", {'y'}));
    RoundTrip rt;
    rt.encode = RunQuap("encode " + Quote(in / "stills") + " -o " + Quote(rt.movie));
    ASSERT_EQ(rt.encode.status, 0) << rt.encode.err;
    EXPECT_NE(rt.encode.err.find("2 files that are not a picture left out"), std::string::npos) << rt.encode.err;
    ASSERT_EQ(RunQuap("export " + Quote(rt.movie) + " " + Quote(rt.exported)).status, 0);
    EXPECT_EQ(PicturesShown(rt, 3), Range(0, 3));

    // A JPEG: close to the picture (it is lossy), a still picture of one frame.
    VideoSpec one = Clip(1, 10);
    ASSERT_TRUE(videotest::WriteVideo(in / "one.mkv", one));
    const std::string jpeg = in / "p.jpg";
    {
        // Re-code the clip's picture as a JPEG with the libraries' image muxer.
        AVFormatContext* fmt = nullptr;
        ASSERT_GE(avformat_alloc_output_context2(&fmt, nullptr, "image2", jpeg.c_str()), 0);
        const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_MJPEG);
        ASSERT_NE(codec, nullptr);
        AVCodecContext* c = avcodec_alloc_context3(codec);
        c->width = kW, c->height = kH, c->pix_fmt = AV_PIX_FMT_YUVJ444P, c->time_base = {1, 25};
        c->flags |= AV_CODEC_FLAG_QSCALE;
        c->global_quality = FF_QP2LAMBDA * 2;
        ASSERT_GE(avcodec_open2(c, codec, nullptr), 0);
        AVStream* st = avformat_new_stream(fmt, nullptr);
        avcodec_parameters_from_context(st->codecpar, c);
        st->time_base = c->time_base;
        ASSERT_GE(avio_open(&fmt->pb, jpeg.c_str(), AVIO_FLAG_WRITE), 0);
        ASSERT_GE(avformat_write_header(fmt, nullptr), 0);
        AVFrame* f = av_frame_alloc();
        f->format = c->pix_fmt, f->width = kW, f->height = kH;
        ASSERT_GE(av_frame_get_buffer(f, 0), 0);
        const std::vector<uint8_t> rgb = ClipPicture(0);
        for (uint32_t y = 0; y < kH; ++y)
            for (uint32_t x = 0; x < kW; ++x) {
                const uint8_t* p = &rgb[3 * (y * kW + x)];
                const double r = p[0], g = p[1], b = p[2];
                f->data[0][y * f->linesize[0] + x] = uint8_t(std::clamp(0.299 * r + 0.587 * g + 0.114 * b + 0.5, 0.0, 255.0));
                f->data[1][y * f->linesize[1] + x] = uint8_t(std::clamp(128 - 0.168736 * r - 0.331264 * g + 0.5 * b + 0.5, 0.0, 255.0));
                f->data[2][y * f->linesize[2] + x] = uint8_t(std::clamp(128 + 0.5 * r - 0.418688 * g - 0.081312 * b + 0.5, 0.0, 255.0));
            }
        f->pts = 0;
        AVPacket* pkt = av_packet_alloc();
        ASSERT_GE(avcodec_send_frame(c, f), 0);
        avcodec_send_frame(c, nullptr);
        while (avcodec_receive_packet(c, pkt) == 0) {
            pkt->stream_index = 0;
            av_interleaved_write_frame(fmt, pkt);
        }
        av_write_trailer(fmt);
        av_packet_free(&pkt);
        av_frame_free(&f);
        avcodec_free_context(&c);
        avio_closep(&fmt->pb);
        avformat_free_context(fmt);
    }
    RoundTrip jr;
    ASSERT_TRUE(jr.Run(Quote(jpeg))) << jr.encode.err;
    ASSERT_EQ(jr.FrameCount(), 1u);
    const PalettedPng png = jr.Frame(0);
    const std::vector<uint8_t> rgb = ClipPicture(0);
    double error = 0;
    for (uint32_t i = 0; i < kW * kH; ++i)
        for (int k = 0; k < 3; ++k) error += std::abs(int(Shown(png, i % kW, i / kW)[k]) - int(rgb[3 * i + k]));
    EXPECT_LT(error / (kW * kH * 3), 12.0);
}

TEST(EncodeVideo, GifDelaysDecideHowLongEachPictureShows) {
    TempDir in;
    std::array<uint8_t, 768> map{};
    for (uint32_t i = 0; i < 768; ++i) map[i] = Widen(uint8_t((i * 7) % 64));
    auto gif = [&](const std::string& name, const std::vector<int>& delays) {
        std::vector<GifImage> images(delays.size());
        for (size_t n = 0; n < delays.size(); ++n) {
            images[n].indices.assign(16 * 8, uint8_t(n + 1));
            images[n].delay = delays[n];
        }
        EXPECT_TRUE(WriteGif(in / name, 16, 8, map, images));
        return Quote(in / name);
    };
    const struct {
        std::vector<int> delays;  // hundredths of a second
        const char* options;
        int period;
        std::vector<int> shown;  // the colour index of each frame
    } cases[] = {
        // The common divisor of the delays is the period; each picture repeats to hold its time.
        {{10, 20, 30}, "", 100, {1, 2, 2, 3, 3, 3}},
        {{4, 4, 8}, "", 40, {1, 2, 3, 3}},
        // A divisor of 10 ms is too short: the period nearest the shortest delay that keeps the
        // total length (80 ms in three frames of 26.67 ms).
        {{3, 5}, "", -2667, {1, 2, 2}},
        // Delays of 0 and 1 show for a tenth of a second, as in browsers.
        {{0, 1, 10}, "", 100, {1, 2, 3}},
        // --fps: one frame per picture.
        {{10, 20, 30}, "--fps 25 ", 40, {1, 2, 3}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.delays) + c.options);
        RoundTrip rt;
        ASSERT_TRUE(rt.Run(std::string(c.options) + gif("a.gif", c.delays))) << rt.encode.err;
        EXPECT_EQ(rt.Layout().period, c.period);
        std::vector<int> shown;
        for (uint32_t f = 0; f < rt.FrameCount(); ++f) shown.push_back(rt.Frame(f).pixels[0]);
        EXPECT_EQ(shown, c.shown);
    }
}

TEST(EncodeVideo, CropAndScale) {
    TempDir in;
    // Palettised: a crop keeps the indices of its part; a scale takes the nearest pixel.
    Image im = Indexed(32, 16);
    for (uint32_t y = 0; y < 16; ++y)
        for (uint32_t x = 0; x < 32; ++x) im.At(x, y) = uint8_t(y * 32 + x);
    for (uint32_t i = 0; i < 768; ++i) im.palette[i] = Widen(uint8_t(i % 64));
    ASSERT_TRUE(WritePng(in / "p.png", im));
    RoundTrip crop;
    ASSERT_TRUE(crop.Run("--crop 16x8+8+4 " + Quote(in / "p.png"))) << crop.encode.err;
    PalettedPng png = crop.Frame(0);
    ASSERT_EQ(png.width, 16u);
    ASSERT_EQ(png.height, 8u);
    for (uint32_t y = 0; y < 8; ++y)
        for (uint32_t x = 0; x < 16; ++x) ASSERT_EQ(png.pixels[y * 16 + x], im.At(x + 8, y + 4)) << x << "," << y;
    RoundTrip half;
    ASSERT_TRUE(half.Run("--scale 16x-1 " + Quote(in / "p.png"))) << half.encode.err;
    png = half.Frame(0);
    ASSERT_EQ(png.width, 16u);
    ASSERT_EQ(png.height, 8u);
    for (uint32_t y = 0; y < 8; ++y)
        for (uint32_t x = 0; x < 16; ++x) ASSERT_EQ(png.pixels[y * 16 + x], im.At(2 * x + 1, 2 * y + 1)) << x << "," << y;
    EXPECT_TRUE(std::equal(png.palette.begin(), png.palette.end(), im.palette.begin()));

    // Truecolour: smooth ramps across and down scaled to half come out where the middle of the
    // source pixels they cover is; crop, then scale.
    Image across = Truecolour(64, 48), down = Truecolour(64, 48);
    for (uint32_t y = 0; y < 48; ++y)
        for (uint32_t x = 0; x < 64; ++x) {
            across.At(x, y, 0) = uint8_t(x * 4), across.At(x, y, 1) = across.At(x, y, 2) = 90;
            down.At(x, y, 1) = uint8_t(y * 5), down.At(x, y, 0) = down.At(x, y, 2) = 90;
        }
    ASSERT_TRUE(WritePng(in / "across.png", across));
    ASSERT_TRUE(WritePng(in / "down.png", down));
    const struct {
        const char* args;
        const char* file;
        uint32_t w, h, x0, y0;
    } cases[] = {
        {"--scale -1x24", "across.png", 32, 24, 0, 0},
        {"--scale -1x24", "down.png", 32, 24, 0, 0},
        {"--crop 32x24+16+8 --scale 16x12", "across.png", 16, 12, 16, 8},
        {"--crop 32x24+16+8 --scale 16x12", "down.png", 16, 12, 16, 8},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.args) + " " + c.file);
        RoundTrip rt;
        ASSERT_TRUE(rt.Run(std::string(c.args) + " " + Quote(in / c.file))) << rt.encode.err;
        png = rt.Frame(0);
        ASSERT_EQ(png.width, c.w);
        ASSERT_EQ(png.height, c.h);
        const bool isAcross = c.file == std::string("across.png");
        for (uint32_t y = 1; y + 1 < c.h; ++y)
            for (uint32_t x = 1; x + 1 < c.w; ++x) {
                const double sx = c.x0 + (x + 0.5) * 2 - 0.5, sy = c.y0 + (y + 0.5) * 2 - 0.5;
                const auto got = Shown(png, x, y);
                ASSERT_NEAR(got[isAcross ? 0 : 1], isAcross ? sx * 4 : sy * 5, 4.0) << x << "," << y;
            }
    }
    // Bad values: usage errors; a crop outside the pictures: a failure.
    for (const char* args : {"--scale -1x-1", "--scale 0x10", "--crop 10x10", "--scale 10"}) {
        EXPECT_EQ(RunQuap(std::string("encode ") + args + " " + Quote(in / "across.png") + " -o " + Quote(in / "m.qpx")).status, 2)
            << args;
    }
    ToolRun outside = RunQuap("encode --crop 60x10+10+0 " + Quote(in / "across.png") + " -o " + Quote(in / "m.qpx"));
    EXPECT_EQ(outside.status, 1);
    EXPECT_NE(outside.err.find("does not lie within"), std::string::npos) << outside.err;
}

TEST(EncodeVideo, PictureSequencesTakeTheirRangeAndAGapIsSaid) {
    TempDir in;
    for (uint32_t n : {1u, 2u, 3u, 4u, 6u, 7u}) {
        Image im = Indexed(8, 4);
        std::fill(im.pixels.begin(), im.pixels.end(), uint8_t(n));
        ASSERT_TRUE(WritePng(in / Numbered("f_", n, ".png"), im));
    }
    RoundTrip rt;
    rt.encode = RunQuap("encode --start-frame 1 --frames 2 " + Quote(in / "f_%d.png") + " -o " + Quote(rt.movie));
    ASSERT_EQ(rt.encode.status, 0) << rt.encode.err;
    EXPECT_EQ(rt.encode.err, "quap encode: " + in / "f_%d.png" +
                                 ": 4 pictures from 1 to 4; 5 is missing, so 2 later files (up to 7) are left out\n");
    ASSERT_EQ(RunQuap("export " + Quote(rt.movie) + " " + Quote(rt.exported)).status, 0);
    ASSERT_EQ(rt.FrameCount(), 2u);
    EXPECT_EQ(rt.Frame(0).pixels[0], 2);
    EXPECT_EQ(rt.Frame(1).pixels[0], 3);
}
