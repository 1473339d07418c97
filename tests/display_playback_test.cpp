// A movie with palette animation played frame by frame into every display type on 8-, 16- and
// 32-bit screens: what the window (or the full-screen mode) shows is the movie's picture seen
// through that screen.
#include <cstring>
#include <deque>
#include <string>

#include "encoder/test_movies.h"
#include "encoder/writer.h"
#include "movie/quap.h"
#include "tests/display_fixture.h"
#include "tests/test_support.h"

namespace {

using namespace displaytest;

constexpr uint32_t kW = 64, kH = 48, kFrames = 6;

// Moving squares on a striped background, indices 10 to 245 only; the palette turns every frame
// and holds white (an upper static colour of a 256-colour screen) at index 50.
quapenc::Movie AnimatedMovie() {
    quapenc::Movie m;
    m.Format.Width = kW;
    m.Format.Height = kH;
    m.Format.FramePeriod = 40;
    for (uint32_t f = 0; f < kFrames; ++f) {
        quapenc::Frame frame;
        frame.Pixels.resize(kW * kH);
        for (uint32_t y = 0; y < kH; ++y)
            for (uint32_t x = 0; x < kW; ++x) frame.Pixels[y * kW + x] = uint8_t(10 + (y / 8) * 3);
        for (uint32_t y = 0; y < 12; ++y)
            for (uint32_t x = 0; x < 12; ++x) {
                frame.Pixels[(4 + y) * kW + 6 * f + x] = uint8_t(50 + (x + y) % 5);
                frame.Pixels[(30 + y / 2) * kW + 40 - 4 * f + x] = uint8_t(100 + x * 10 + f);
            }
        if (f != 3) {  // frame 3 keeps the palette
            frame.Palette.resize(768);
            for (uint32_t i = 0; i < 256; ++i) {
                frame.Palette[3 * i] = uint8_t((i + 7 * f) % 64);
                frame.Palette[3 * i + 1] = uint8_t((i * 3 + f) % 64);
                frame.Palette[3 * i + 2] = uint8_t((200 - i + 5 * f) % 64);
            }
            frame.Palette[150] = frame.Palette[151] = frame.Palette[152] = 63;
        }
        m.Frames.push_back(frame);
    }
    return m;
}

struct PlayCase {
    const char* name;
    int depth;
    uint32_t request;
    uint32_t scale;  // 1 or 2
    bool noSections;  // without DIB sections: bottom-up standard DIBs
};

class Playback : public DisplayDesk, public ::testing::WithParamInterface<PlayCase> {};

// Movie colour index v of a frame as the screen shows it, on a window.
uint32_t Expected(int depth, const std::array<uint8_t, 768>& palette, const uint8_t* statics,
                  uint8_t v) {
    uint8_t r = palette[3 * v], g = palette[3 * v + 1], b = palette[3 * v + 2];
    if (depth == 8) {
        // Moved away from the upper static colours by its red.
        for (uint32_t j = 246; j < 256; ++j)
            if (statics[3 * j] == r && statics[3 * j + 1] == g && statics[3 * j + 2] == b)
                r = (r & 3) == 3 ? r - 1 : r + 1;
    }
    return Through(depth, r, g, b);
}

// The 16-bit smoothing blitter's in-between colour of two palette entries, as the screen shows it.
uint32_t Smoothed(const std::array<uint8_t, 768>& p, uint8_t a, uint8_t b) {
    auto half = [&](int k) { return uint8_t((p[3 * a + k] >> 1) + (p[3 * b + k] >> 1)); };
    return Through(16, half(0), half(1), half(2));
}

TEST_P(Playback, ShowsThePictureSeenThroughTheScreen) {
    const PlayCase& c = GetParam();
    Screen(c.depth);
    if (c.noSections) DeskSetFacility(DESK_DIBSECTIONS, false);
    const quapenc::Movie source = AnimatedMovie();
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(quapenc::WriteMovie(source, bytes));
    const std::vector<quapenc::ExpectedFrame> expected = quapenc::ExpectedFrames(source);
    testsupport::TempFile file(bytes);
    Quap* movie = QuapOpen(file.path.c_str(), 0, -1);
    ASSERT_NE(movie, nullptr);
    const auto statics = SystemPalette();

    DisplaySurface* s = Open(c.request, kW, kH, kW * c.scale, kH * c.scale);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->BottomUp, c.noSections || s->Type <= 2 ? 1u : 0u);
    const bool full = s->FullScreen != 0;
    const bool interlaced = s->Blitter && (s->BlitterFlags & 8);
    const bool smoothing = s->Blitter && (s->BlitterFlags & 4);
    BindDecodeTarget(movie, 0, 0);
    int offsetX = -1, offsetY = -1;

    for (uint32_t n = 0; n < kFrames; ++n) {
        const uint32_t stored = movie->FrameNum;
        const bool newPalette = movie->NewPalette != 0;
        if (newPalette) ApplyFramePalette(movie, kRemapMovieColours);
        QuapDecodeFrame(movie);
        PresentFrame(movie);
        const quapenc::ExpectedFrame& e = expected[stored];
        DeskImage shown;
        if (full) {
            ASSERT_TRUE(DeskReadFullScreen(&shown));
            auto want = [&](uint32_t x, uint32_t y) { return Through(32, e.Palette[3 * e.Picture[y * kW + x]],
                                                                     e.Palette[3 * e.Picture[y * kW + x] + 1],
                                                                     e.Palette[3 * e.Picture[y * kW + x] + 2]); };
            if (offsetX < 0) {
                // Where the mode shows the frame: found once, then kept.
                for (int oy = 0; oy + int(kH) <= shown.height && offsetX < 0; ++oy)
                    for (int ox = 0; ox + int(kW) <= shown.width && offsetX < 0; ++ox) {
                        bool match = true;
                        for (uint32_t y = 0; y < kH && match; y += 3)
                            for (uint32_t x = 0; x < kW && match; x += 3)
                                match = shown.pixels[(oy + y) * shown.width + ox + x] == want(x, y);
                        if (match) offsetX = ox, offsetY = oy;
                    }
                ASSERT_GE(offsetX, 0) << c.name;
            }
            for (uint32_t y = 0; y < kH; ++y)
                for (uint32_t x = 0; x < kW; ++x)
                    ASSERT_EQ(shown.pixels[(offsetY + y) * shown.width + offsetX + x], want(x, y))
                        << c.name << " frame " << n << " at " << x << "," << y;
        } else {
            ASSERT_TRUE(DeskReadClient(main_, &shown));
            ASSERT_EQ(shown.width, int(kW * c.scale));
            ASSERT_EQ(shown.height, int(kH * c.scale));
            for (uint32_t y = 0; y < kH * c.scale; ++y)
                for (uint32_t x = 0; x < kW * c.scale; ++x) {
                    uint32_t got = shown.pixels[y * shown.width + x];
                    if (c.scale == 2 && interlaced && y % 2) {
                        ASSERT_EQ(got, 0u) << c.name << " frame " << n << " at " << x << "," << y;
                        continue;
                    }
                    uint32_t sx = c.scale == 2 ? x / 2 : x, sy = c.scale == 2 ? y / 2 : y;
                    if (smoothing && (x % 2 == 0 || y % 2 == 0)) {
                        // A whole-frame redraw (after a palette change on a 16-bit screen) smooths
                        // towards the left and upper neighbours; else only the blocks' own pixel
                        // is known here.
                        if (c.depth != 16 || !newPalette) continue;
                        const uint8_t* pic = e.Picture.data();
                        uint8_t own = pic[sy * kW + sx];
                        uint8_t left = sx ? pic[sy * kW + sx - 1] : own, up = sy ? pic[(sy - 1) * kW + sx] : own;
                        // Top left: left and upper; top right: own and upper; bottom left: own
                        // and left.
                        uint8_t a = y % 2 ? own : x % 2 ? own : left, b = y % 2 ? left : up;
                        ASSERT_EQ(got, Smoothed(e.Palette, a, b))
                            << c.name << " frame " << n << " at " << x << "," << y;
                        continue;
                    }
                    ASSERT_EQ(got, Expected(c.depth, e.Palette, statics.data(), e.Picture[sy * kW + sx]))
                        << c.name << " frame " << n << " at " << x << "," << y;
                }
        }
        QuapAdvance(movie);
    }
    if (s->Blitter) {
        char text[kSurfaceDescriptionSize];
        EXPECT_NE(std::string(DescribeSurface(s, text)).find(" with accelerated blitting ("), std::string::npos);
    }
    QuapClose(movie);
}

std::vector<PlayCase> Cases() {
    static const char* depthNames[33] = {};
    depthNames[8] = "8";
    depthNames[16] = "16";
    depthNames[32] = "32";
    static std::deque<std::string> names;  // stable addresses for the names
    std::vector<PlayCase> cases;
    struct Request {
        const char* name;
        uint32_t request, scale;
        bool noSections = false;
    };
    const Request requests[] = {
        {"Automatic", 0, 1}, {"Type1", 1, 1}, {"Type2", 2, 1}, {"Type3", 3, 1},
        {"Type4", 4, 1}, {"Type4Doubled", 4, 2}, {"Type4BottomUp", 4, 1, true},
        {"AutomaticBottomUpDoubled", 0, 2, true}, {"Type5", 5, 1}, {"Type5Plain", 5 | 0x80, 1},
        {"Type5Doubled", 5, 2}, {"Type5Smoothing", 5 | 0x100, 2}, {"Type5Interlaced", 5 | 0x200, 2},
    };
    for (int depth : {8, 16, 32})
        for (const Request& r : requests) {
            names.push_back(std::string(r.name) + "On" + depthNames[depth]);
            cases.push_back(PlayCase{names.back().c_str(), depth, r.request, r.scale, r.noSections});
        }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Screens, Playback, ::testing::ValuesIn(Cases()),
                         [](const ::testing::TestParamInfo<PlayCase>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
