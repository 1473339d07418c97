// quap encode, pictures: every input kind made into a movie and exported again gives back the
// pictures, their palettes and the layout asked for.
#include <gtest/gtest.h>

#include <algorithm>

#include "encoder/writer.h"
#include "tests/encode_test_support.h"

using namespace encodetest;

namespace {

// The 6-bit component nearest to an 8-bit one, worked out the long way.
uint8_t Nearest6(uint8_t c) {
    // Level 0 is the first candidate and the comparison is strict, so of two equally near levels
    // the lower wins: 205 lies two from both 203 (level 50) and 207 (level 51) and gives 50.
    int best = 0;
    for (int v = 1; v < 64; ++v)
        if (std::abs(Widen(uint8_t(v)) - c) < std::abs(Widen(uint8_t(best)) - c)) best = v;
    return uint8_t(best);
}

// A palette that the movie can show exactly and that turns with the frame number.
std::array<uint8_t, 768> TurningPalette(uint32_t turn) {
    // Red and blue depend on turn and green does not, so two different small turns give different
    // palettes. The colours repeat every 64 entries, since 64 times any factor is 0 modulo 64;
    // entries 1 and 65 look alike, and only comparing indices can tell them apart.
    std::array<uint8_t, 768> p{};
    for (uint32_t i = 0; i < 256; ++i) {
        p[3 * i] = Widen(uint8_t((i * 5 + turn) % 64));
        p[3 * i + 1] = Widen(uint8_t((i * 11) % 64));
        p[3 * i + 2] = Widen(uint8_t((i * 3 + 2 * turn) % 64));
    }
    return p;
}

// Blocky background, a square that moves, and a busy strip at the top.
Image Pattern(uint32_t w, uint32_t h, uint32_t f, uint32_t colours) {
    Image im = Indexed(w, h);
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) {
            // Three layers, of which a later one overwrites an earlier: flat 4 x 4 cells that stay
            // the same from frame to frame, a 7 x 7 square that moves three pixels right per
            // frame, and four top rows that change in every frame. All indices stay below colours.
            uint32_t c = (x / 4 + y / 4) % colours;
            if (x >= 2 + 3 * f && x < 9 + 3 * f && y >= 5 && y < 12) c = (f + 5) % colours;
            if (y < 4) c = (x * 7 + y * 3 + f) % colours;
            im.At(x, y) = uint8_t(c);
        }
    return im;
}

// Checks one exported frame for size, indices and palette. Indices are compared rather than shown
// colours, so swapping two entries of equal colour is noticed. The ASSERTs leave only this helper;
// the calling loop goes on with the next frame.
void ExpectIndexedFrame(const RoundTrip& rt, uint32_t n, const Image& im) {
    PalettedPng png = rt.Frame(n);
    ASSERT_TRUE(png.ok) << n;
    ASSERT_EQ(png.width, im.width);
    ASSERT_EQ(png.height, im.height);
    EXPECT_EQ(png.pixels, im.pixels) << "frame " << n;
    // The comparison runs over the length of the exported palette, against the same number of
    // components of the picture's 768.
    EXPECT_TRUE(std::equal(png.palette.begin(), png.palette.end(), im.palette.begin())) << "palette of frame " << n;
}

// Squared distance of two colours.
uint32_t Distance(const std::array<uint8_t, 3>& a, const std::array<uint8_t, 3>& b) {
    uint32_t d = 0;
    // The components are promoted to int before the subtraction, so a negative difference squares
    // correctly. The largest sum is 3 * 255 * 255 = 195075.
    for (int c = 0; c < 3; ++c) d += uint32_t((a[c] - b[c]) * (a[c] - b[c]));
    return d;
}

// A truecolour picture whose colours lie on the movie's grid: `count` colours from `seed`.
Image GridColours(uint32_t w, uint32_t h, uint32_t count, uint32_t seed) {
    Image im = Truecolour(w, h);
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) {
            // The picture is made of 2 x 2 cells numbered row by row, and the number modulo count
            // picks the colour. Each seed uses its own range of k: with count 200, seed 0 has 0 to
            // 199 and seed 1 has 200 to 399. Red and green hold the low and high six bits of k, so
            // different k below 4096 give different colours; k = 200 gives the levels 8, 3 and 56.
            const uint32_t k = ((x / 2) + (y / 2) * (w / 2)) % count + seed * count;
            im.At(x, y, 0) = Widen(uint8_t(k % 64));
            im.At(x, y, 1) = Widen(uint8_t((k / 64) % 64));
            im.At(x, y, 2) = Widen(uint8_t((k * 7) % 64));
        }
    return im;
}

// Mean squared colour distance per pixel; 0 means that every pixel is exact. A frame that cannot
// be read counts as 1e9, which fails the upper limits as well as the checks for 0.
double MeanError(const RoundTrip& rt, uint32_t n, const Image& im) {
    PalettedPng png = rt.Frame(n);
    if (!png.ok) return 1e9;
    double sum = 0;
    for (uint32_t y = 0; y < im.height; ++y)
        for (uint32_t x = 0; x < im.width; ++x) sum += Distance(Shown(png, x, y), im.Rgb(x, y));
    return sum / (im.width * im.height);
}

}  // namespace

// Five pictures per kind of PNG must come back with the same indices and palettes, whatever the
// bit depth or row order in the file.
TEST(EncodePictures, PalettisedPngsKeepIndicesAndPaletteAnimation) {
    struct Case {
        const char* name;
        int bitDepth;
        bool adam7;
        int entries;
    };
    const Case cases[] = {
        {"8-bit", 8, false, 256}, {"Adam7", 8, true, 256}, {"4-bit", 4, false, 16},
        {"1-bit", 1, false, 2},   {"short palette", 8, false, 20},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir in;
        std::vector<Image> frames;
        std::string args;
        // Frames 1 and 2 share a palette: no palette chunk for frame 2.
        const uint32_t turns[5] = {0, 1, 1, 2, 5};
        for (uint32_t f = 0; f < 5; ++f) {
            // The pattern uses only as many indices as the file has palette entries, so a 1-bit
            // picture holds only 0 and 1.
            Image im = Pattern(32, 24, f, uint32_t(c.entries));
            im.palette = TurningPalette(turns[f]);
            // Black is also what the exported palette must show for the entries that the file does
            // not have.
            std::fill(im.palette.begin() + 3 * c.entries, im.palette.end(), 0);  // black beyond the file's
            PngOptions o;
            o.bitDepth = c.bitDepth;
            o.adam7 = c.adam7;
            o.entries = c.entries;
            const std::string name = in / Numbered("f", f, ".png");
            ASSERT_TRUE(WritePng(name, im, o));
            AddArg(args, name);
            frames.push_back(im);
        }
        RoundTrip rt;
        ASSERT_TRUE(rt.Run(args)) << rt.encode.err << rt.exportRun.err;
        ASSERT_EQ(rt.FrameCount(), frames.size());
        for (uint32_t f = 0; f < frames.size(); ++f) ExpectIndexedFrame(rt, f, frames[f]);
        const MovieLayout l = rt.Layout();
        ASSERT_TRUE(l.ok);
        std::vector<int> palettes;
        // Bit 0 of a frame's type says that it carries a palette chunk. The turns 0, 1, 1, 2, 5
        // change the palette at each frame but the third, which gives 1, 1, 0, 1, 1.
        for (uint8_t t : l.types) palettes.push_back(t & 1);
        EXPECT_EQ(palettes, (std::vector<int>{1, 1, 0, 1, 1}));
    }
}

// The palette runs through all 256 values in each component, so most of them lie between two of
// the movie's levels. Snapping must change the palette only, and the indices must come through
// untouched.
TEST(EncodePictures, PaletteEntriesThatDoNotFitAreSnappedToTheNearest) {
    TempDir in;
    Image im = Pattern(16, 8, 0, 256);
    for (uint32_t i = 0; i < 256; ++i) {
        im.palette[3 * i] = uint8_t(i);
        im.palette[3 * i + 1] = uint8_t(255 - i);
        im.palette[3 * i + 2] = uint8_t((i * 37) & 255);
    }
    // The picture uses each index from 0 to 127 once. The upper half of the palette is used by no
    // pixel and must still be snapped and stored, since the last loop checks all 768 components.
    for (uint32_t x = 0; x < 16; ++x)
        for (uint32_t y = 0; y < 8; ++y) im.At(x, y) = uint8_t(y * 16 + x);
    ASSERT_TRUE(WritePng(in / "a.png", im));
    RoundTrip rt;
    ASSERT_TRUE(rt.Run(Quote(in / "a.png"))) << rt.encode.err;
    PalettedPng png = rt.Frame(0);
    ASSERT_TRUE(png.ok);
    EXPECT_EQ(png.pixels, im.pixels);
    for (uint32_t i = 0; i < 768; ++i) ASSERT_EQ(png.palette[i], Widen(Nearest6(im.palette[i]))) << "component " << i;
}

// want holds one expected picture per file. Each is worked out here as the source blended over
// black, then taken to the nearest level, so encoder and test reach the result separately.
TEST(EncodePictures, GreyAndTransparentPicturesShowOverBlack) {
    TempDir in;
    const uint32_t w = 16, h = 8;
    // Grey 8-bit, grey 4-bit, grey with alpha, a palette with transparency, RGBA.
    std::vector<uint8_t> grey(w * h), grey4((w / 2) * h), greyAlpha(2 * w * h), rgba(4 * w * h);
    Image pal = Indexed(w, h);
    std::vector<std::array<uint8_t, 3>> want[5];
    for (auto& v : want) v.resize(w * h);
    std::vector<uint8_t> alpha(256);
    for (uint32_t i = 0; i < 256; ++i) {
        pal.palette[3 * i] = uint8_t(i);
        pal.palette[3 * i + 1] = uint8_t(200);
        pal.palette[3 * i + 2] = uint8_t(255 - i);
        alpha[i] = uint8_t((i * 91) & 255);
    }
    // Blending over black is c * a / 255, rounded to nearest by adding 127: c = 200 with a = 128
    // gives 25727 / 255 = 100. Plain truncation could end on another level wherever the result
    // lies near the middle between two.
    auto over = [](uint32_t c, uint32_t a) { return uint8_t((c * a + 127) / 255); };
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) {
            const uint32_t i = y * w + x;
            const uint8_t g = uint8_t(i * 2 + 1), a = uint8_t((i * 53) & 255), g4 = uint8_t(i % 16);
            grey[i] = g;
            // Two 4-bit pixels share a byte, the left one in the high half, so even x is shifted
            // up. Dividing i by 2 is enough because the width is even and rows start on whole
            // bytes.
            grey4[i / 2] |= uint8_t(x % 2 ? g4 : g4 << 4);
            greyAlpha[2 * i] = g;
            greyAlpha[2 * i + 1] = a;
            pal.At(x, y) = uint8_t(i);
            // RGBA: fully opaque or fully clear, with colours the movie can show.
            const uint8_t c[3] = {Widen(uint8_t(i % 64)), Widen(uint8_t(63 - i % 64)), Widen(uint8_t(9))};
            // Every third pixel is clear yet still has a colour in the file; it must show as black
            // and not as that colour.
            const bool clear = i % 3 == 0;
            for (int k = 0; k < 3; ++k) rgba[4 * i + k] = c[k];
            rgba[4 * i + 3] = clear ? 0 : 255;
            // Multiplying by 17 spreads 0 to 15 evenly over 0 to 255, as 15 * 17 = 255.
            const uint8_t gw = Widen(Nearest6(g)), g4w = Widen(Nearest6(uint8_t(g4 * 17)));
            const uint8_t gaw = Widen(Nearest6(over(g, a)));
            want[0][i] = {gw, gw, gw};
            want[1][i] = {g4w, g4w, g4w};
            want[2][i] = {gaw, gaw, gaw};
            // The palette's transparency belongs to the entry, so the blend takes the alpha at the
            // pixel's index, here i itself.
            for (int k = 0; k < 3; ++k) want[3][i][k] = Widen(Nearest6(over(pal.palette[3 * i + k], alpha[i])));
            for (int k = 0; k < 3; ++k) want[4][i][k] = clear ? 0 : c[k];
        }
    PngOptions plain, transparent;
    transparent.alpha = alpha;
    ASSERT_TRUE(WritePngRaw(in / "0.png", w, h, PNG_COLOR_TYPE_GRAY, 8, grey, nullptr, plain));
    ASSERT_TRUE(WritePngRaw(in / "1.png", w, h, PNG_COLOR_TYPE_GRAY, 4, grey4, nullptr, plain));
    ASSERT_TRUE(WritePngRaw(in / "2.png", w, h, PNG_COLOR_TYPE_GRAY_ALPHA, 8, greyAlpha, nullptr, plain));
    ASSERT_TRUE(WritePng(in / "3.png", pal, transparent));
    ASSERT_TRUE(WritePngRaw(in / "4.png", w, h, PNG_COLOR_TYPE_RGB_ALPHA, 8, rgba, nullptr, plain));
    // Each file becomes a movie of its own, so one kind of picture cannot affect the palette of
    // another.
    for (int f = 0; f < 5; ++f) {
        SCOPED_TRACE(f);
        RoundTrip rt;
        ASSERT_TRUE(rt.Run(Quote(in / Numbered("", f, ".png")))) << rt.encode.err;
        PalettedPng png = rt.Frame(0);
        ASSERT_TRUE(png.ok);
        for (uint32_t i = 0; i < w * h; ++i) ASSERT_EQ(Shown(png, i % w, i / w), want[f][i]) << "pixel " << i;
    }
}

// One palette for the movie cannot hold 600 colours and has to come close; a palette per frame has
// room for each frame's 200 and must be exact.
TEST(EncodePictures, TruecolourIsQuantisedToOnePaletteOrOnePerFrame) {
    TempDir in;
    // Each frame has 200 colours of the movie's grid, different ones in every frame: 600 in all.
    std::vector<Image> frames;
    std::string args;
    for (uint32_t f = 0; f < 3; ++f) {
        // A 40 x 40 picture has 400 cells of 2 x 2, so each of the 200 colours appears in two of
        // them.
        frames.push_back(GridColours(40, 40, 200, f));
        const std::string name = in / Numbered("t", f, ".png");
        ASSERT_TRUE(WritePng(name, frames.back()));
        AddArg(args, name);
    }
    // One palette: frame 0 has the only palette chunk; the colours come close.
    RoundTrip global;
    ASSERT_TRUE(global.Run(args)) << global.encode.err;
    MovieLayout l = global.Layout();
    // The number of frames is asserted before the types are indexed below.
    ASSERT_EQ(l.types.size(), 3u);
    EXPECT_EQ(l.types[0] & 1, 1);
    EXPECT_EQ(l.types[1] & 1, 0);
    EXPECT_EQ(l.types[2] & 1, 0);
    PalettedPng first = global.Frame(0);
    for (uint32_t f = 0; f < 3; ++f) {
        EXPECT_EQ(global.Frame(f).palette, first.palette);
        // A mean of 300 corresponds to an error of about 10 in each component, as 3 * 10 * 10 =
        // 300.
        EXPECT_LT(MeanError(global, f, frames[f]), 300.0) << f;
    }
    // A palette per frame: every frame gets its 200 colours exactly.
    RoundTrip perFrame;
    ASSERT_TRUE(perFrame.Run("--palette per-frame" + args)) << perFrame.encode.err;
    l = perFrame.Layout();
    for (uint32_t f = 0; f < 3; ++f) {
        EXPECT_EQ(l.types[f] & 1, 1) << f;
        EXPECT_EQ(MeanError(perFrame, f, frames[f]), 0.0) << f;
    }
    // Few colours of the grid in one palette come out exactly.
    RoundTrip exact;
    // The same picture twice keeps the whole movie at 200 colours, which fit in one palette, so
    // even the shared palette must lose nothing.
    ASSERT_TRUE(exact.Run(Quote(in / "t0.png") + " " + Quote(in / "t0.png"))) << exact.encode.err;
    EXPECT_EQ(MeanError(exact, 0, frames[0]), 0.0);
    EXPECT_EQ(MeanError(exact, 1, frames[0]), 0.0);
}

// Rounding by cutting off the low two bits would fail here: 2 would give level 0 as hoped, but 187
// would give level 46, shown as 186, only by luck, and 66 would give 16, shown as 65. The table
// mixes values just below and just above levels.
TEST(EncodePictures, TruecolourIsStoredAtTheNearestLevel) {
    // 17 colours whose components lie between the movie's levels (204 lies between 203 and 207;
    // 2 between 0 and 4, 253 between 251 and 255): each comes back as its nearest level, in one
    // palette, per frame, and from a GIF that mixes colour maps (drawn in truecolour).
    TempDir in;
    const uint8_t levels[17] = {204, 2, 253, 1, 130, 66, 62, 197, 9, 250, 123, 187, 61, 6, 69, 254, 128};
    Image im = Truecolour(16, 8);
    for (uint32_t y = 0; y < 8; ++y)
        for (uint32_t x = 0; x < 16; ++x) {
            // k picks one of 17 colours from the 4 x 4 cell and the diagonal, so flat areas and
            // busy ones both occur. The other components read the same table 5 and 11 places
            // further on, so the three are rounded independently.
            const uint32_t k = (x / 4 + 4 * (y / 4) + (x + y) % 3 * 8) % 17;
            im.At(x, y, 0) = levels[k];
            im.At(x, y, 1) = levels[(k + 5) % 17];
            im.At(x, y, 2) = levels[(k + 11) % 17];
        }
    ASSERT_TRUE(WritePng(in / "c.png", im));
    // The GIF: a map for the whole picture, then a patch with a map of its own.
    std::array<uint8_t, 768> map{}, other{};
    for (uint32_t i = 0; i < 17; ++i)
        for (uint32_t c = 0; c < 3; ++c) map[3 * i + c] = levels[(i + 3 * c) % 17], other[3 * i + c] = levels[(i * 2 + c) % 17];
    std::vector<GifImage> images(2);
    images[0].indices.resize(16 * 8);
    for (uint32_t i = 0; i < 128; ++i) images[0].indices[i] = uint8_t(i % 17);
    // The patch covers 4 x 4 pixels at (4, 4), has no transparent index and brings its own colour
    // map. From then on the canvas holds colours of two maps.
    images[1] = {std::vector<uint8_t>(16), 4, 4, 4, 4, -1, 0, &other};
    for (uint32_t i = 0; i < 16; ++i) images[1].indices[i] = uint8_t(i);
    ASSERT_TRUE(WriteGif(in / "c.gif", 16, 8, map, images));
    // The expected picture after the patch is built in truecolour, each pixel through the map it
    // was drawn with. Testing y >= 4 alone is enough, because the patch reaches down to the last
    // row.
    Image gifShown = Truecolour(16, 8);
    for (uint32_t y = 0; y < 8; ++y)
        for (uint32_t x = 0; x < 16; ++x) {
            const bool patch = x >= 4 && x < 8 && y >= 4;
            const uint32_t k = patch ? (y - 4) * 4 + x - 4 : images[0].indices[y * 16 + x];
            for (uint32_t c = 0; c < 3; ++c) gifShown.At(x, y, c) = patch ? other[3 * k + c] : map[3 * k + c];
        }
    const struct {
        const char* args;
        const Image* image;
        uint32_t frame;
    } cases[] = {
        {"c.png", &im, 0},
        {"--palette per-frame c.png", &im, 0},
        {"c.gif", &gifShown, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args);
        std::string args = c.args;
        args.replace(args.find("c."), 2, in / "c.");
        RoundTrip rt;
        ASSERT_TRUE(rt.Run(args)) << rt.encode.err;
        // The GIF is checked at frame 1, the first one that shows both maps together.
        PalettedPng png = rt.Frame(c.frame);
        ASSERT_TRUE(png.ok);
        for (uint32_t y = 0; y < 8; ++y)
            for (uint32_t x = 0; x < 16; ++x)
                for (uint32_t k = 0; k < 3; ++k) {
                    const uint8_t want = c.image->At(x, y, k);
                    ASSERT_EQ(Shown(png, x, y)[k], Widen(Nearest6(want))) << x << "," << y << " component " << k;
                }
    }
}

// Both pictures must be exact and must also agree in their indices outside the patch; exact
// colours alone would not show that an entry had moved.
TEST(EncodePictures, PerFramePalettesKeepEachColourAtItsIndex) {
    // The second picture is the first with a patch of new colours: its palette is quantised
    // afresh, but colours it shares with the first keep their indices, so the pixels that did not
    // change keep theirs too (and code as skip blocks).
    TempDir in;
    // b starts as a copy, and only the square from (8, 8) to (15, 15) is painted over. Its eight
    // colours have full red, and no colour of the first picture has level 63 in red with a green
    // level of 8 or more, so they are new. 120 + 8 colours fit in one palette.
    Image a = GridColours(32, 32, 120, 0), b = a;
    for (uint32_t y = 8; y < 16; ++y)
        for (uint32_t x = 8; x < 16; ++x) b.At(x, y, 0) = Widen(63), b.At(x, y, 1) = Widen(uint8_t(x)), b.At(x, y, 2) = 0;
    ASSERT_TRUE(WritePng(in / "a.png", a));
    ASSERT_TRUE(WritePng(in / "b.png", b));
    RoundTrip rt;
    ASSERT_TRUE(rt.Run("--palette per-frame " + Quote(in / "a.png") + " " + Quote(in / "b.png"))) << rt.encode.err;
    PalettedPng first = rt.Frame(0), second = rt.Frame(1);
    EXPECT_EQ(MeanError(rt, 0, a), 0.0);
    EXPECT_EQ(MeanError(rt, 1, b), 0.0);
    for (uint32_t y = 0; y < 32; ++y)
        for (uint32_t x = 0; x < 32; ++x)
            if (x < 8 || x >= 16 || y < 8 || y >= 16) {
                ASSERT_EQ(first.pixels[y * 32 + x], second.pixels[y * 32 + x]) << x << "," << y;
            }
}

// The picture has 64 * 64 = 4096 different colours, so a palette of 256 must leave errors.
// Dithering may make single pixels worse but has to bring the average of each area nearer to the
// source.
TEST(EncodePictures, DitheringSpreadsTheErrorOfSmoothGradients) {
    TempDir in;
    Image im = Truecolour(64, 64);
    for (uint32_t y = 0; y < 64; ++y)
        for (uint32_t x = 0; x < 64; ++x) {
            im.At(x, y, 0) = uint8_t(x * 4);
            im.At(x, y, 1) = uint8_t(y * 4);
            im.At(x, y, 2) = uint8_t((x + y) * 2);
        }
    ASSERT_TRUE(WritePng(in / "g.png", im));
    for (const char* mode : {"", "--palette per-frame "}) {
        SCOPED_TRACE(mode);
        RoundTrip plain, dithered;
        ASSERT_TRUE(plain.Run(std::string(mode) + Quote(in / "g.png"))) << plain.encode.err;
        ASSERT_TRUE(dithered.Run(std::string(mode) + "--dither " + Quote(in / "g.png"))) << dithered.encode.err;
        EXPECT_NE(plain.Frame(0).pixels, dithered.Frame(0).pixels);
        EXPECT_LT(MeanError(plain, 0, im), 70.0);
        // The limit is higher than for the plain movie, because dithering puts pixels on purpose
        // on colours that are not the nearest.
        EXPECT_LT(MeanError(dithered, 0, im), 120.0);
        // Dithering keeps the average colour of an area: compare 8 x 8 means.
        double plainArea = 0, ditheredArea = 0;
        for (const auto* rt : {&plain, &dithered}) {
            PalettedPng png = rt->Frame(0);
            double total = 0;
            for (uint32_t by = 0; by < 64; by += 8)
                for (uint32_t bx = 0; bx < 64; bx += 8)
                    for (int c = 0; c < 3; ++c) {
                        // The sums run over the 64 pixels of an area before the difference is
                        // taken, so errors of opposite sign cancel. That is what the eye does with
                        // dithering and what MeanError does not measure.
                        double got = 0, want = 0;
                        for (uint32_t y = by; y < by + 8; ++y)
                            for (uint32_t x = bx; x < bx + 8; ++x) got += Shown(png, x, y)[c], want += im.At(x, y, c);
                        total += std::abs(got - want) / 64;
                    }
            (rt == &plain ? plainArea : ditheredArea) = total;
        }
        // Both totals cover the same areas and components, so they can be compared directly
        // without dividing by their number.
        EXPECT_LT(ditheredArea, plainArea);
    }
}

// The test keeps a canvas of its own and applies the same draws and disposals by hand. The four
// frames are then compared with it three ways: in truecolour, with black in the map, and with
// colour maps that change.
TEST(EncodePictures, GifImagesAreDrawnWithTransparencyAndDisposal) {
    TempDir in;
    const std::array<uint8_t, 768> map = TurningPalette(3);
    const uint32_t w = 16, h = 8;
    // Image 0: the whole canvas; 1: a 4 x 4 patch with a hole, disposed to the background;
    // 2: another patch, kept for 3, which restores what was before it.
    std::vector<GifImage> images(4);
    images[0].indices.resize(w * h);
    for (uint32_t i = 0; i < w * h; ++i) images[0].indices[i] = uint8_t(i % 37);
    // A 4 x 4 patch of index 9 at (4, 2) with index 7 as the transparent one; after it has been
    // shown, its area is cleared.
    images[1] = {std::vector<uint8_t>(16, 9), 4, 2, 4, 4, 7, DISPOSE_BACKGROUND};
    images[1].indices[5] = 7;  // transparent
    images[2] = {std::vector<uint8_t>(16, 11), 8, 4, 4, 4, -1, DISPOSE_PREVIOUS};
    images[3] = {std::vector<uint8_t>(8, 12), 0, 0, 8, 1, -1, 0};
    ASSERT_TRUE(WriteGif(in / "anim.gif", w, h, map, images, 3));
    // What the canvas shows after each image: map indices, -1 for black. As in browsers,
    // disposal to the background clears to transparent (shown black), not to colour 3; with no
    // black in the 256-colour map the pictures are drawn in truecolour, whose few colours of
    // the movie's grid come out exactly.
    std::vector<std::vector<int>> want(4);
    std::vector<int> canvas(images[0].indices.begin(), images[0].indices.end());
    want[0] = canvas;
    // Position 5 is the hole, at column 1 and row 1 of the patch; the pixel of image 0 below it
    // stays visible.
    for (uint32_t y = 0; y < 4; ++y)
        for (uint32_t x = 0; x < 4; ++x)
            if (y * 4 + x != 5) canvas[(2 + y) * w + 4 + x] = 9;
    want[1] = canvas;
    // The disposal clears the whole rectangle, including the hole where image 0 was still showing.
    for (uint32_t y = 0; y < 4; ++y)
        for (uint32_t x = 0; x < 4; ++x) canvas[(2 + y) * w + 4 + x] = -1;
    // The canvas is saved after image 1 has been disposed of and before image 2 is drawn. This is
    // the state that image 2's disposal has to bring back for image 3.
    const std::vector<int> before = canvas;
    for (uint32_t y = 0; y < 4; ++y)
        for (uint32_t x = 0; x < 4; ++x) canvas[(4 + y) * w + 8 + x] = 11;
    want[2] = canvas;
    canvas = before;
    for (uint32_t x = 0; x < 8; ++x) canvas[x] = 12;
    want[3] = canvas;

    RoundTrip rt;
    ASSERT_TRUE(rt.Run(Quote(in / "anim.gif"))) << rt.encode.err;
    ASSERT_EQ(rt.FrameCount(), 4u);
    for (uint32_t f = 0; f < 4; ++f) {
        PalettedPng png = rt.Frame(f);
        for (uint32_t i = 0; i < w * h; ++i) {
            const int k = want[f][i];
            const std::array<uint8_t, 3> colour =
                k < 0 ? std::array<uint8_t, 3>{0, 0, 0} : std::array<uint8_t, 3>{map[3 * k], map[3 * k + 1], map[3 * k + 2]};
            ASSERT_EQ(Shown(png, i % w, i / w), colour) << "frame " << f << " pixel " << i;
        }
    }
    // With black in the map the pictures stay indexed: cleared pixels take the black entry.
    std::array<uint8_t, 768> withBlack = map;
    // Entry 40 is used by no picture, whose indices are 0 to 36 (9, 11 and 12 among them), so a 40
    // in the export can only be a cleared pixel.
    withBlack[3 * 40] = withBlack[3 * 40 + 1] = withBlack[3 * 40 + 2] = 0;
    ASSERT_TRUE(WriteGif(in / "black.gif", w, h, withBlack, images, 3));
    RoundTrip indexed;
    ASSERT_TRUE(indexed.Run(Quote(in / "black.gif"))) << indexed.encode.err;
    for (uint32_t f = 0; f < 4; ++f) {
        PalettedPng png = indexed.Frame(f);
        EXPECT_TRUE(std::equal(png.palette.begin(), png.palette.end(), withBlack.begin())) << f;
        for (uint32_t i = 0; i < w * h; ++i) ASSERT_EQ(png.pixels[i], want[f][i] < 0 ? 40 : want[f][i]) << f << ": " << i;
    }

    // A whole-canvas image with a colour map of its own brings its palette: palette animation,
    // the indices kept.
    std::array<uint8_t, 768> other = TurningPalette(20), third = TurningPalette(40);
    std::vector<GifImage> local(2);
    local[0].indices.resize(w * h);
    for (uint32_t i = 0; i < w * h; ++i) local[0].indices[i] = uint8_t(i % 50);
    // The second image has the same indices and differs only in its map, so the colours change
    // while the pixels stay as they are.
    local[1] = local[0];
    local[1].localMap = &other;
    ASSERT_TRUE(WriteGif(in / "local.gif", w, h, map, local));
    RoundTrip rt2;
    ASSERT_TRUE(rt2.Run(Quote(in / "local.gif"))) << rt2.encode.err;
    for (uint32_t f = 0; f < 2; ++f) {
        PalettedPng png = rt2.Frame(f);
        EXPECT_EQ(png.pixels, local[f].indices) << f;
        const auto& m = f ? other : map;
        EXPECT_TRUE(std::equal(png.palette.begin(), png.palette.end(), m.begin())) << f;
    }
    // A patch with yet another map over it mixes two maps on the canvas: truecolour, whose
    // colours (few, on the movie's grid) come out exactly.
    GifImage patch;
    patch.indices.resize(16);
    // Indices 60 to 75 lie above the 0 to 49 of the pictures below, so a patch pixel cannot be
    // mistaken for one that was not drawn.
    for (uint32_t i = 0; i < 16; ++i) patch.indices[i] = uint8_t(60 + i);
    patch.left = 2, patch.top = 2, patch.width = 4, patch.height = 4;
    patch.localMap = &third;
    local.push_back(patch);
    ASSERT_TRUE(WriteGif(in / "mixed.gif", w, h, map, local));
    RoundTrip rt3;
    ASSERT_TRUE(rt3.Run(Quote(in / "mixed.gif"))) << rt3.encode.err;
    for (uint32_t f = 0; f < 3; ++f) {
        PalettedPng png = rt3.Frame(f);
        for (uint32_t i = 0; i < w * h; ++i) {
            const uint32_t x = i % w, y = i / w;
            // Only frame 2 has the patch. Outside it the canvas still shows the second image, so
            // those pixels keep the colours of that image's map.
            const bool inPatch = f == 2 && x >= 2 && x < 6 && y >= 2 && y < 6;
            const auto& m = inPatch ? third : f ? other : map;
            const uint8_t k = inPatch ? patch.indices[(y - 2) * 4 + x - 2] : local[0].indices[i];
            ASSERT_EQ(Shown(png, x, y), (std::array<uint8_t, 3>{m[3 * k], m[3 * k + 1], m[3 * k + 2]})) << f << ": " << i;
        }
    }
}

// The same two pictures go through each bit depth and row order. Top-down and bottom-up files must
// give the same result, and the padding bytes at the end of a row must not reach the picture.
TEST(EncodePictures, BmpFilesOfEveryCommonKind) {
    TempDir in;
    const uint32_t w = 13, h = 6;  // odd width: rows are padded in the file
    Image indexed = Indexed(w, h);
    indexed.palette = TurningPalette(7);
    Image rgb = Truecolour(w, h);
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) {
            indexed.At(x, y) = uint8_t((x * 3 + y * 5) % 256);
            // Colours that 5-bit components and the movie's grid both hold exactly.
            const uint8_t c[3] = {uint8_t(((x * 2) % 32) * 8), uint8_t(((y * 5) % 32) * 8), uint8_t(((x + y) % 32) * 8)};
            // The source colours are moved onto the movie's grid, so 24-bit and 32-bit files can
            // be compared for exact equality.
            for (int k = 0; k < 3; ++k) rgb.At(x, y, k) = Widen(Nearest6(c[k]));
        }
    struct Case {
        const char* name;
        const Image* image;
        BmpOptions options;
        uint32_t mask;  // indices the bit depth keeps
    };
    Image rgb16 = rgb;  // 5-5-5 keeps only the top five bits, widened back to 8 by the reader
    // The expected picture for 16-bit files: each component is cut to five bits and spread over 0
    // to 255 again. 130 becomes 16 and then 16 * 255 / 31 = 131.
    for (uint8_t& c : rgb16.pixels) c = uint8_t((c >> 3) * 255 / 31);
    const Case cases[] = {
        {"8-bit", &indexed, {8, false, {}}, 255},     {"8-bit top-down", &indexed, {8, true, {}}, 255},
        {"4-bit", &indexed, {4, false, {}}, 15},      {"1-bit", &indexed, {1, false, {}}, 1},
        {"24-bit", &rgb, {24, false, {}}, 0},         {"32-bit top-down", &rgb, {32, true, {}}, 0},
        {"16-bit", &rgb16, {16, false, {}}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The 16-bit file is made from rgb, since MakeBmp cuts the components itself; rgb16 is
        // only what is expected to come back.
        ASSERT_TRUE(WriteBytes(in / "p.bmp", MakeBmp(c.options.bits == 16 ? rgb : *c.image, c.options)));
        RoundTrip rt;
        ASSERT_TRUE(rt.Run(Quote(in / "p.bmp"))) << rt.encode.err;
        // Width 13 is padded to 16 and height 6 to 8 with colour 0.
        PalettedPng png = rt.Frame(0);
        ASSERT_EQ(png.width, 16u);
        ASSERT_EQ(png.height, 8u);
        for (uint32_t y = 0; y < h; ++y)
            for (uint32_t x = 0; x < w; ++x) {
                if (c.image->indexed) {
                    // A file of fewer bits keeps only the low bits of an index: 61 in a 4-bit file
                    // comes back as 61 & 15 = 13.
                    ASSERT_EQ(png.pixels[y * 16 + x], indexed.At(x, y) & c.mask) << x << "," << y;
                } else {
                    std::array<uint8_t, 3> want = c.image->Rgb(x, y);
                    for (uint8_t& v : want) v = Widen(Nearest6(v));
                    // For 16-bit files each component may be off by 4, about one level of the
                    // movie: 3 * 4 * 4 = 48. Widening five bits to eight can be rounded in more
                    // than one way.
                    ASSERT_LE(Distance(Shown(png, x, y), want), c.options.bits == 16 ? 48u : 0u) << x << "," << y;
                }
            }
    }
    // Run-length coded: two runs, an end of line, a move, a literal run of three, the end.
    Image rle = Indexed(8, 4);
    rle.palette = TurningPalette(1);
    BmpOptions o;
    // Pairs of count and index, with 0 as an escape: 3 5 and 2 6 are runs, 0 0 ends the line, 0 2
    // 1 1 moves one right and one line up, 0 3 starts three literal indices, and 0 1 ends the
    // picture. The 0 after 7 8 9 pads the literals to an even number of bytes.
    o.rle8 = {3, 5, 2, 6, 0, 0, 0, 2, 1, 1, 0, 3, 7, 8, 9, 0, 0, 1};
    ASSERT_TRUE(WriteBytes(in / "rle.bmp", MakeBmp(rle, o)));
    RoundTrip rt;
    ASSERT_TRUE(rt.Run(Quote(in / "rle.bmp"))) << rt.encode.err;
    // Pixels that the data skips are expected to be 0.
    std::vector<uint8_t> want(32, 0);
    // Bottom line (row 3): 5 5 5 6 6; then line 2 from x = 1: 7 8 9 after the move to (1, 2).
    for (int x = 0; x < 3; ++x) want[3 * 8 + x] = 5;
    want[3 * 8 + 3] = want[3 * 8 + 4] = 6;
    want[1 * 8 + 1] = 7;
    want[1 * 8 + 2] = 8;
    want[1 * 8 + 3] = 9;
    EXPECT_EQ(rt.Frame(0).pixels, want);
}

// Sorted as text the folder would give 1, 10, 100, 11, 2. Each frame is filled with its own
// number, so the order can be read from the movie itself.
TEST(EncodePictures, FramesFromListsFoldersAndPatternsInNaturalOrder) {
    TempDir in;
    std::filesystem::create_directories(in / "seq");
    // Frame n is solid colour n; names that sort differently as text and as numbers.
    const uint32_t numbers[] = {1, 2, 10, 11, 100};
    for (uint32_t n : numbers) {
        Image im = Indexed(8, 4);
        im.palette = TurningPalette(0);
        std::fill(im.pixels.begin(), im.pixels.end(), uint8_t(n));
        ASSERT_TRUE(WritePng(in / ("seq/frame" + std::to_string(n) + ".png"), im));
        char padded[32];
        std::snprintf(padded, sizeof padded, "pat_%03u.png", n);
        ASSERT_TRUE(WritePng(in / padded, im));
    }
    ASSERT_TRUE(WriteBytes(in / "seq/notes.txt", {'h', 'i'}));  // not a picture: left out
    // Encodes the inputs and reads one pixel of each exported frame, which is its number. A failed
    // run gives an empty list, which matches none of the expected orders.
    auto order = [&](const std::string& args) {
        RoundTrip rt;
        std::vector<int> got;
        if (!rt.Run(args)) return got;
        for (uint32_t f = 0; f < rt.FrameCount(); ++f) got.push_back(rt.Frame(f).pixels[0]);
        return got;
    };
    EXPECT_EQ(order(Quote(in / "seq")), (std::vector<int>{1, 2, 10, 11, 100}));
    // A pattern runs from its first number to the first one missing (3 is missing).
    EXPECT_EQ(order(Quote(in / "pat_%03d.png")), (std::vector<int>{1, 2}));
    // Inputs are expanded where they stand and nothing is sorted or dropped across them: 10 and 2
    // appear once from the folder and once as files of their own.
    EXPECT_EQ(order(Quote(in / "seq/frame10.png") + " " + Quote(in / "seq") + " " + Quote(in / "pat_002.png")),
              (std::vector<int>{10, 1, 2, 10, 11, 100, 2}));
}

// 30 x 22 becomes 32 x 24, with the new columns on the right and the new rows at the bottom. The
// user is told both sizes, and --strict turns the change into an error without a movie.
TEST(EncodePictures, SizesThatAreNoMultipleOfFourArePaddedOrRefused) {
    TempDir in;
    Image im = Pattern(30, 22, 1, 256);
    // Every index is made odd, so a 0 in the export can only be padding, and a picture shifted
    // into the padding would be noticed.
    for (uint8_t& p : im.pixels) p = uint8_t(p | 1);  // no colour 0 in the picture itself
    im.palette = TurningPalette(2);
    ASSERT_TRUE(WritePng(in / "odd.png", im));
    RoundTrip rt;
    rt.encode = RunQuap("encode " + Quote(in / "odd.png") + " -o " + Quote(rt.movie));
    ASSERT_EQ(rt.encode.status, 0) << rt.encode.err;
    EXPECT_NE(rt.encode.err.find("30 x 22"), std::string::npos) << rt.encode.err;
    EXPECT_NE(rt.encode.err.find("32 x 24"), std::string::npos) << rt.encode.err;
    ASSERT_EQ(RunQuap("export " + Quote(rt.movie) + " " + Quote(rt.exported)).status, 0);
    PalettedPng png = rt.Frame(0);
    ASSERT_EQ(png.width, 32u);
    ASSERT_EQ(png.height, 24u);
    for (uint32_t y = 0; y < 24; ++y)
        for (uint32_t x = 0; x < 32; ++x)
            ASSERT_EQ(png.pixels[y * 32 + x], x < 30 && y < 22 ? im.At(x, y) : 0) << x << "," << y;

    RoundTrip strict;
    EXPECT_FALSE(strict.Run("--strict " + Quote(in / "odd.png")));
    EXPECT_EQ(strict.encode.status, 1);
    EXPECT_FALSE(std::filesystem::exists(strict.movie));
}

// Both layouts store 8 of the 16 lines and differ only in how the export fills the gaps: doubling
// repeats the stored line, interlacing leaves it at 0.
TEST(EncodePictures, InterlacedAndDoubledStoreEveryOtherLine) {
    TempDir in;
    std::vector<Image> frames;
    std::string args;
    for (uint32_t f = 0; f < 3; ++f) {
        Image im = Pattern(16, 16, f, 256);
        // The last column holds 100 + y, so no two lines are equal and storing the odd lines
        // instead of the even ones would fail.
        for (uint32_t y = 0; y < 16; ++y) im.At(15, y) = uint8_t(100 + y);  // every line different
        im.palette = TurningPalette(f);
        ASSERT_TRUE(WritePng(in / Numbered("", f, ".png"), im));
        AddArg(args, in / Numbered("", f, ".png"));
        frames.push_back(im);
    }
    for (const char* layout : {"--interlace", "--double"}) {
        SCOPED_TRACE(layout);
        const bool doubled = layout == std::string("--double");
        RoundTrip rt;
        ASSERT_TRUE(rt.Run(std::string(layout) + args)) << rt.encode.err;
        nlohmann::json info = rt.Info();
        // The header gives the stored height, 8, while the exported pictures below are 16 lines
        // high again.
        EXPECT_EQ(info["height"], 8);
        EXPECT_EQ(info["interlaced"], !doubled);
        EXPECT_EQ(info["doubled"], doubled);
        for (uint32_t f = 0; f < 3; ++f) {
            PalettedPng png = rt.Frame(f);
            ASSERT_EQ(png.height, 16u);
            for (uint32_t y = 0; y < 16; ++y)
                for (uint32_t x = 0; x < 16; ++x) {
                    // Stored line y / 2 is input line y & ~1; interlaced lines in between stay 0.
                    const uint8_t want = doubled || y % 2 == 0 ? frames[f].At(x, y & ~1u) : 0;
                    ASSERT_EQ(png.pixels[y * 16 + x], want) << f << ": " << x << "," << y;
                }
        }
    }
}

// A later pass cannot start from frame 0 as it stands, since skipped blocks depend on the picture
// before. The ring frame codes the step from the last picture back to the first, and exporting two
// passes brings it out.
TEST(EncodePictures, TheRingFrameLeadsBackToTheFirstPicture) {
    TempDir in;
    std::vector<Image> frames;
    std::string args;
    for (uint32_t f = 0; f < 4; ++f) {
        Image im = Pattern(24, 16, f, 256);
        // Each frame has another palette, so the ring frame has to bring back the palette of frame
        // 0 along with its pixels.
        im.palette = TurningPalette(f * 2);
        ASSERT_TRUE(WritePng(in / Numbered("", f, ".png"), im));
        AddArg(args, in / Numbered("", f, ".png"));
        frames.push_back(im);
    }
    RoundTrip rt;
    // The second argument goes to the export, which writes out two passes.
    ASSERT_TRUE(rt.Run("--ring" + args, "--loops 2")) << rt.encode.err << rt.exportRun.err;
    EXPECT_EQ(rt.Info()["ring_frame"], true);
    // The ring frame is stored in addition and is not counted, so the movie still has 4 frames and
    // two passes give 8.
    EXPECT_EQ(rt.Info()["frames"], 4);
    ASSERT_EQ(rt.FrameCount(), 8u);
    // The second pass shows the ring frame in place of frame 0, then frames 1 to 3.
    for (uint32_t n = 0; n < 8; ++n) ExpectIndexedFrame(rt, n, frames[n % 4]);
}

// A positive period counts whole milliseconds and a negative one hundredths of a millisecond. 25
// frames per second are exactly 40 ms; 24 are 41.666 ms, cut off to -4166 rather than rounded to
// -4167; 29.97 are 33.366 ms and give -3336. Without an option the rate is 24, and 0 stays 0.
TEST(EncodePictures, FrameRatesBecomeTheHeaderPeriod) {
    TempDir in;
    Image im = Pattern(8, 4, 0, 256);
    ASSERT_TRUE(WritePng(in / "a.png", im));
    const struct {
        const char* args;
        int period;
    } cases[] = {
        {"", -4166}, {"--fps 24", -4166}, {"--fps 25", 40}, {"--fps 29.97", -3336},
        {"--period-ms 40", 40}, {"--period-ms 41.5", -4150}, {"--period-ms 0", 0},
    };
    for (const auto& c : cases) {
        RoundTrip rt;
        ASSERT_TRUE(rt.Run(std::string(c.args) + " " + Quote(in / "a.png"))) << c.args << rt.encode.err;
        EXPECT_EQ(rt.Info()["frame_period"], c.period) << c.args;
    }
}

// The tolerance is a squared colour distance. At 0 the movie must be the same byte for byte as
// without the option, and at 300 it must be smaller by more than a quarter.
TEST(EncodePictures, ToleranceMakesSmallerMoviesWithinTheDistanceAllowed) {
    TempDir in;
    // Noisy truecolour frames: a gradient with a little noise that moves.
    std::vector<Image> frames;
    std::string args;
    uint32_t seed = 12345;
    auto noise = [&] {
        // A small generator with a fixed start, so the frames are the same on every run. The upper
        // bits modulo 9, less 4, give noise from -4 to 4.
        seed = seed * 1103515245u + 12345u;
        return int((seed >> 16) % 9) - 4;
    };
    for (uint32_t f = 0; f < 4; ++f) {
        Image im = Truecolour(64, 48);
        for (uint32_t y = 0; y < 48; ++y)
            for (uint32_t x = 0; x < 64; ++x)
                for (int c = 0; c < 3; ++c)
                    im.At(x, y, c) = uint8_t(std::clamp(int(x * 3 + y * (c + 1) + f) + noise(), 0, 255));
        ASSERT_TRUE(WritePng(in / Numbered("", f, ".png"), im));
        AddArg(args, in / Numbered("", f, ".png"));
        frames.push_back(im);
    }
    RoundTrip exact, zero, loose;
    ASSERT_TRUE(exact.Run(args)) << exact.encode.err;
    ASSERT_TRUE(zero.Run("--tolerance 0" + args)) << zero.encode.err;
    ASSERT_TRUE(loose.Run("--tolerance 300" + args)) << loose.encode.err;
    EXPECT_EQ(ReadBytes(exact.movie), ReadBytes(zero.movie));
    EXPECT_LT(ReadBytes(loose.movie).size(), ReadBytes(exact.movie).size() * 3 / 4);
    // Every pixel stays within the tolerance of what the exact movie shows.
    for (uint32_t f = 0; f < 4; ++f) {
        // The loose movie is measured against the exact one and not against the source pictures,
        // because both already carry the error of the palette, which the tolerance does not cover.
        PalettedPng a = exact.Frame(f), b = loose.Frame(f);
        for (uint32_t y = 0; y < 48; ++y)
            for (uint32_t x = 0; x < 64; ++x) ASSERT_LE(Distance(Shown(a, x, y), Shown(b, x, y)), 300u) << f << ": " << x << "," << y;
    }
}

// The output must not depend on how the work is divided. Indexed pictures, one shared palette, and
// dithering with a palette per frame are each encoded with 1, 3 and 8 threads.
TEST(EncodePictures, TheMovieIsTheSameForEveryThreadCount) {
    TempDir in;
    std::string indexedArgs, colourArgs;
    // Twelve frames are more than the largest thread count, so even 8 threads can all be given
    // work and some more than one frame.
    for (uint32_t f = 0; f < 12; ++f) {
        Image im = Pattern(32, 16, f, 256);
        im.palette = TurningPalette(f);
        ASSERT_TRUE(WritePng(in / Numbered("i", f, ".png"), im));
        AddArg(indexedArgs, in / Numbered("i", f, ".png"));
        Image tc = GridColours(32, 16, 150, f % 3);
        // The seeds repeat every three frames; adding f to the red of the top row keeps frames
        // with the same seed from being equal. The sum may pass 255 and wraps, which does no harm
        // here.
        for (uint32_t x = 0; x < 32; ++x) tc.At(x, 0, 0) = uint8_t(x * 8 + f);
        ASSERT_TRUE(WritePng(in / Numbered("t", f, ".png"), tc));
        AddArg(colourArgs, in / Numbered("t", f, ".png"));
    }
    for (const std::string& args : {indexedArgs, colourArgs, " --palette per-frame --dither" + colourArgs}) {
        std::vector<std::vector<uint8_t>> movies;
        for (int threads : {1, 3, 8}) {
            RoundTrip rt;
            rt.encode = RunQuap("encode -q --threads " + std::to_string(threads) + args + " -o " + Quote(rt.movie));
            ASSERT_EQ(rt.encode.status, 0) << rt.encode.err;
            movies.push_back(ReadBytes(rt.movie));
            // The first run, with one thread, is the reference, so its own comparison is trivially
            // true.
            EXPECT_EQ(movies.back(), movies.front()) << threads << " threads";
        }
    }
}

// Builds the same movie by calling the writer directly and takes the numbers of the summary from
// its report, so the text is checked against counts that the tool did not print itself.
TEST(EncodePictures, TheSummaryTellsWhatWasWritten) {
    // Three palettised pictures and 0.3 s of sound: the movie is the writer's own for the same
    // frames (the sound adds five frames that repeat the last picture), and the summary gives
    // its counts.
    TempDir in;
    std::string args;
    quapenc::Movie m;
    m.Format.Width = 32;
    m.Format.Height = 16;
    m.Format.FramePeriod = -4166;
    m.Format.Tracks[0] = {true, 8000, false, true, true};
    // 2400 samples at 8000 Hz are 0.3 s. Seven frames of 41.66 ms reach only 291.62 ms, so an
    // eighth is needed to carry the rest.
    const std::vector<short> tone = Tone(2400, 1, 300, 8000);
    ASSERT_TRUE(WriteSound(in / "s.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 8000, 1, tone));
    const std::vector<uint8_t> pcm = PcmBytes(tone, true);
    for (uint32_t f = 0; f < 8; ++f) {
        quapenc::Frame frame;
        if (f < 3) {
            Image im = Pattern(32, 16, f, 256);
            im.palette = TurningPalette(f);
            ASSERT_TRUE(WritePng(in / Numbered("", f, ".png"), im));
            AddArg(args, in / Numbered("", f, ".png"));
            frame.Pixels = im.pixels;
            // The writer takes 6-bit components; shifting right by two undoes Widen, for example
            // 203 back to 50.
            for (uint8_t c : im.palette) frame.Palette.push_back(uint8_t(c >> 2));
        } else {
            // Frames 3 to 7 repeat the last pixels and leave the palette empty, so no new palette
            // chunk is due and the total stays at three.
            frame.Pixels = m.Frames.back().Pixels;
        }
        // Cuts the sound at the frame boundaries. The end is limited to the 2400 samples there
        // are: eight frames would cover about 2666.
        const uint64_t a = SamplesBefore(f, 8000, 4166), b = std::min<uint64_t>(SamplesBefore(f + 1, 8000, 4166), 2400);
        // Offsets are doubled because each 16-bit mono sample takes two bytes.
        frame.Audio[0].assign(pcm.begin() + ptrdiff_t(2 * a), pcm.begin() + ptrdiff_t(2 * b));
        m.Frames.push_back(frame);
    }
    std::vector<uint8_t> want;
    quapenc::WriteReport report;
    ASSERT_TRUE(quapenc::WriteMovie(m, quapenc::WriterOptions{}, want, &report)) << report.Error;

    const std::string movie = in / "m.qpx";
    // With --audio-lead 0 each frame carries the sound of its own time, which is how the slices
    // above were cut.
    ToolRun r = RunQuap("encode --audio-lead 0 --audio " + Quote(in / "s.wav") + args + " -o " + Quote(movie));
    ASSERT_EQ(r.status, 0) << r.err;
    ASSERT_EQ(ReadBytes(movie), want);
    const uint64_t blocks = report.Blocks[0] + report.Blocks[1] + report.Blocks[2] + report.Blocks[3];
    // Both kinds must occur, or their shares in the summary would be tested only at zero; it also
    // keeps the total that share divides by above zero.
    ASSERT_GT(report.Blocks[quapenc::kSkip], 0u);
    ASSERT_GT(report.Blocks[quapenc::kFull], 0u);
    auto share = [&](int t) {
        char text[16];
        std::snprintf(text, sizeof text, "%.1f%%", 100.0 * double(report.Blocks[t]) / double(blocks));
        return std::string(text);
    };
    const MovieLayout l = ReadLayout(want);
    uint64_t audioBytes = 0;
    {
        // Chunk lengths of track 0, frame by frame.
        auto u32 = [&](size_t at) { return uint32_t(want[at] | want[at + 1] << 8 | want[at + 2] << 16 | want[at + 3] << 24); };
        // The first frame lies behind 104 bytes of header, five bytes for each stored frame (a
        // four-byte size and a type byte) and a further part whose length stands at byte 52.
        size_t frame = 104 + 5 * size_t(l.stored) + u32(52);
        for (uint32_t i = 0; i < l.stored; ++i) {
            // A palette chunk comes first when bit 0 of the type is set; its first byte gives its
            // length in units of four bytes. The sound of track 0 follows it.
            size_t at = frame + ((l.types[i] & 1) ? 4 * size_t(want[frame]) : 0);
            // Bit 1 of the type marks sound for track 0, and the chunk starts with its own length.
            if (l.types[i] & 2) audioBytes += u32(at);
            // The size table starts at byte 104 with four bytes per frame, and each entry leads to
            // the start of the next frame.
            frame += u32(104 + 4 * size_t(i));
        }
    }
    // The period of 41.66 ms gives 100000 / 4166 = 24.004 frames per second, and 2400 samples of
    // two bytes are the 4800 bytes of PCM. The other numbers come from the movie and the report.
    const std::string lines[] = {
        movie + ": 8 frames, 32 x 16, 41.66 ms per frame (24.004 frames per second)\n",
        "  pictures   3 from 3 files, then 5 frames repeat the last one for the sound\n",
        "  colours    palettised, kept exactly\n",
        "  file       " + std::to_string(want.size()) + " bytes, " + std::to_string(want.size() / 8) + " bytes per frame\n",
        "  blocks     skip " + share(quapenc::kSkip) + ", solid " + share(quapenc::kSolid) + ", two-colour " +
            share(quapenc::kTwoColour) + ", full " + share(quapenc::kFull) + "\n",
        "  palette    3 palette chunks\n",
        "  track 0    8000 Hz, 16-bit, mono, compressed: 0.30 s, " + std::to_string(audioBytes) +
            " bytes in the movie from 4800 bytes of PCM\n",
    };
    std::string expected;
    for (const std::string& line : lines) expected += line;
    ASSERT_EQ(r.out.substr(0, expected.size()), expected);
    // The time taken differs from run to run, so only the beginning of that line is checked, and
    // that it follows directly after the fixed text.
    EXPECT_EQ(r.out.rfind("  took       ", expected.size()), expected.size()) << r.out;
    // Seven fixed lines and the one with the time make eight, so nothing may come after them.
    EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 8);
    EXPECT_EQ(r.err, "");
    // Quiet: nothing at all.
    ToolRun q = RunQuap("encode -q" + args + " -o " + Quote(movie));
    // -q must silence both streams on success; the errors of a failed run are not part of this
    // check.
    EXPECT_EQ(q.status, 0);
    EXPECT_EQ(q.out + q.err, "");
}
