// Palettes: the identity palette with its nudge away from the upper static colours, layouts,
// full-screen palettes, wide screens, the system palette and the remap options.
#include <cstring>

#include "blit/blitter.h"
#include "encoder/writer.h"
#include "movie/quap.h"
#include "tests/display_fixture.h"
#include "tests/test_support.h"

namespace {

using namespace displaytest;

std::array<uint8_t, 768> Ramp() {
    std::array<uint8_t, 768> p{};
    for (uint32_t i = 0; i < 256; ++i) {
        p[3 * i] = uint8_t(i);
        p[3 * i + 1] = uint8_t(i / 2 + 7);
        p[3 * i + 2] = uint8_t(200 - i / 3);
    }
    return p;
}

uint32_t Colour(const RGBQUAD& q) { return Rgb(q.rgbRed, q.rgbGreen, q.rgbBlue); }

TEST_F(DisplayDesk, ColoursEqualToUpperStaticColoursAreNudged) {
    Screen(8);
    DisplaySurface* s = Open(4, 64, 48);
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(s->FirstUsable, 10u);
    // Two upper static colours made to have red 2 and 3.
    s->ColourTable[250] = RGBQUAD{9, 8, 2, 0};
    s->ColourTable[251] = RGBQUAD{9, 8, 3, 0};
    auto p = Ramp();
    auto set = [&](uint32_t i, uint8_t r, uint8_t g, uint8_t b) {
        p[3 * i] = r, p[3 * i + 1] = g, p[3 * i + 2] = b;
    };
    set(20, 255, 255, 255);  // white, the top static colour: red 254
    set(21, 0, 0, 0);        // black, a lower static colour: unchanged
    set(22, 2, 8, 9);        // red 2 -> 3 at entry 250, then back to 2 at entry 251
    set(23, 3, 8, 9);        // red 3 -> 2 at entry 251
    set(24, 128, 0, 0);      // a lower static colour: unchanged
    SetDisplayPalette(s, p.data(), 0);
    EXPECT_EQ(Colour(s->ColourTable[20]), Rgb(254, 255, 255));
    EXPECT_EQ(Colour(s->ColourTable[21]), Rgb(0, 0, 0));
    // Entry 250 (red 2) moves red 2 to 3, then entry 251 (red 3) moves it back to 2.
    EXPECT_EQ(Colour(s->ColourTable[22]), Rgb(2, 8, 9));
    // Entry 250 does not match red 3; entry 251 does and moves it to 2.
    EXPECT_EQ(Colour(s->ColourTable[23]), Rgb(2, 8, 9));
    EXPECT_EQ(Colour(s->ColourTable[24]), Rgb(128, 0, 0));
    EXPECT_EQ(Colour(s->ColourTable[100]), Rgb(100, 57, 167));
    // The static entries keep the system colours, in the table and the logical palette.
    auto system = SystemPalette();
    PALETTEENTRY logical[256];
    ASSERT_EQ(GetPaletteEntries(s->Palette, 0, 256, logical), 256u);
    for (uint32_t i : {0u, 9u, 246u, 255u}) {
        EXPECT_EQ(logical[i].peRed, system[3 * i]);
        EXPECT_EQ(logical[i].peFlags, 0);
    }
    EXPECT_EQ(logical[20].peRed, 254);
    EXPECT_EQ(logical[20].peFlags, PC_NOCOLLAPSE);
    EXPECT_EQ(s->RedrawAll, 0u);
    EXPECT_EQ(s->Drawn, 1u);
}

TEST_F(DisplayDesk, RedTwoAndThreeSwapAgainstOneStaticColour) {
    Screen(8);
    DisplaySurface* s = Open(5, 64, 48);
    ASSERT_NE(s, nullptr);
    for (uint8_t red : {2, 3, 0, 255}) {
        s->ColourTable[253] = RGBQUAD{60, 50, red, 0};
        auto p = Ramp();
        p[3 * 40] = red, p[3 * 40 + 1] = 50, p[3 * 40 + 2] = 60;
        SetDisplayPalette(s, p.data(), 0);
        uint8_t want = (red & 3) == 3 ? red - 1 : red + 1;
        EXPECT_EQ(s->ColourTable[40].rgbRed, want) << int(red);
    }
}

TEST_F(DisplayDesk, LayoutsGiveTheSameColours) {
    Screen(32);
    DisplaySurface* s = Open(5, 64, 48);
    ASSERT_NE(s, nullptr);
    auto p = Ramp();
    SetDisplayPalette(s, p.data(), 0);
    RGBQUAD want[256];
    std::memcpy(want, s->ColourTable, sizeof want);
    struct Layout {
        uint32_t flags, size, r, g, b;
    };
    for (const Layout& l : {Layout{2, 3, 2, 1, 0}, Layout{4, 4, 0, 1, 2}, Layout{4 | 8, 4, 1, 2, 3},
                            Layout{4 | 8 | 2, 4, 3, 2, 1}, Layout{6, 4, 2, 1, 0}, Layout{1, 6, 0, 2, 4},
                            Layout{8, 3, 0, 1, 2}}) {
        std::vector<uint8_t> in(256 * l.size, 0xCC);
        for (uint32_t i = 0; i < 256; ++i) {
            in[i * l.size + l.r] = p[3 * i];
            in[i * l.size + l.g] = p[3 * i + 1];
            in[i * l.size + l.b] = p[3 * i + 2];
        }
        std::memset(s->ColourTable, 0, sizeof s->ColourTable);
        SetDisplayPalette(s, in.data(), l.flags);
        EXPECT_EQ(std::memcmp(s->ColourTable, want, sizeof want), 0) << l.flags;
    }
}

TEST_F(DisplayDesk, FullScreenPaletteIsSentUnchanged) {
    for (uint32_t type : {1u, 2u, 3u}) {
        Screen(8);
        DisplaySurface* s = Open(type, 320, 200);
        ASSERT_NE(s, nullptr);
        auto p = Ramp();
        p[3 * 255] = p[3 * 255 + 1] = p[3 * 255 + 2] = 255;
        size_t before = DeskFullScreenCommands().size();
        SetDisplayPalette(s, p.data(), 0);
        ASSERT_EQ(DeskFullScreenCommands().size(), before + 1);
        EXPECT_EQ(DeskFullScreenCommands().back(),
                  type == 1 ? kFullScreenPalette240 : kFullScreenPalette200);
        EXPECT_EQ(s->Palette, nullptr);
        EXPECT_EQ(Colour(s->ColourTable[255]), Rgb(255, 255, 255));
        EXPECT_EQ(Colour(s->ColourTable[0]), Rgb(0, 7, 200));
        // The shared header is back to its indexes.
        EXPECT_EQ(reinterpret_cast<const uint16_t*>(g_display.Bitmap.Colours)[255], 255);
        EXPECT_EQ(RealizeDisplayPalette(s), 0u);
    }
}

// A small movie: frame 0 uses colours 3 (a lower static slot) and 100.
std::vector<uint8_t> PaletteMovie() {
    quapenc::Movie m;
    m.Format.Width = 16;
    m.Format.Height = 8;
    m.Format.FramePeriod = 40;
    quapenc::Frame f;
    f.Pixels.assign(128, 100);
    for (uint32_t i = 0; i < 64; ++i) f.Pixels[i] = 3;
    f.Palette.assign(768, 0);
    for (uint32_t i = 0; i < 256; ++i) {
        f.Palette[3 * i] = uint8_t(i / 4);
        f.Palette[3 * i + 1] = uint8_t(63 - i / 4);
        f.Palette[3 * i + 2] = 20;
    }
    m.Frames.push_back(f);
    std::vector<uint8_t> bytes;
    EXPECT_TRUE(quapenc::WriteMovie(m, bytes));
    return bytes;
}

TEST_F(DisplayDesk, RemapOptions) {
    struct Case {
        int depth;
        uint32_t option;
        bool remapped;  // frame indices moved
    };
    for (const Case& c : {Case{8, kRemapMovieColours, true}, Case{8, kRemapSystemPalette, true},
                          Case{8, kRemapNever, false}, Case{16, kRemapMovieColours, false},
                          Case{32, kRemapSystemPalette, false}}) {
        Screen(c.depth);
        DisplaySurface* s = Open(4, 16, 8);
        ASSERT_NE(s, nullptr);
        testsupport::OpenMovie m(PaletteMovie(), 0);
        ASSERT_NE(m.movie, nullptr);
        BindDecodeTarget(m.movie, 0, 0);
        ASSERT_EQ(m.movie->NewPalette, 1u);
        ApplyFramePalette(m.movie, c.option);
        QuapDecodeFrame(m.movie);
        PresentFrame(m.movie);
        const uint8_t* top = s->FrameBuffer;  // top-down: row 0
        EXPECT_EQ(m.movie->TreesRemapped != 0, c.remapped) << c.depth << " " << c.option;
        DeskImage shown = Client();
        uint32_t at3 = shown.pixels[0];
        if (c.depth == 8 && c.option == kRemapNever) {
            // Index 3 shows the static colour of that slot.
            auto system = SystemPalette();
            EXPECT_EQ(top[0], 3);
            EXPECT_EQ(at3, Rgb(system[9], system[10], system[11]));
        } else if (c.remapped) {
            EXPECT_NE(top[0], 3);
            EXPECT_EQ(at3, Colour(s->ColourTable[top[0]]));
        } else {
            // All 256 colours: what the movie asks for.
            EXPECT_EQ(top[0], 3);
            EXPECT_EQ(s->UsableColours, 256u);
        }
        if (c.depth == 16) {
            EXPECT_EQ(at3, Through(16, 0, 255, 81));  // movie colour 3 widened
        }
    }
}

TEST_F(DisplayDesk, SystemPaletteIsUsedAsItIs) {
    Screen(8);
    DisplaySurface* s = Open(4, 16, 8);
    ASSERT_NE(s, nullptr);
    auto system = SystemPalette();
    UseSystemPalette();
    for (uint32_t i = 10; i < 246; ++i) {
        EXPECT_EQ(s->ColourTable[i].rgbRed, system[3 * i]);
        EXPECT_EQ(s->ColourTable[i].rgbBlue, system[3 * i + 2]);
    }
    // Nothing happens without a surface.
    g_display.Surface = nullptr;
    UseSystemPalette();
    SetDisplayPalette(nullptr, system.data(), 0);
    EXPECT_EQ(RealizeDisplayPalette(nullptr), 0u);
    g_display.Surface = s;
}

TEST_F(DisplayDesk, WideScreenTakesAllColoursAndFeedsTheBlitter) {
    Screen(16);
    DisplaySurface* s = Open(0, 64, 48);
    ASSERT_NE(s, nullptr);
    ASSERT_NE(s->Blitter, nullptr);
    auto p = Ramp();
    p[3 * 255] = p[3 * 255 + 1] = p[3 * 255 + 2] = 255;
    SetDisplayPalette(s, p.data(), 0);
    EXPECT_EQ(s->RedrawAll, 1u);
    EXPECT_EQ(Colour(s->ColourTable[255]), Rgb(255, 255, 255));
    EXPECT_EQ(Colour(s->ColourTable[0]), Rgb(0, 7, 200));
    EXPECT_EQ(std::memcmp(s->Blitter->Palette, p.data(), 768), 0);
    // Realizing a surface that has drawn asks for a repaint.
    ValidateRect(main_, nullptr);
    EXPECT_EQ(GetUpdateRect(main_, nullptr, FALSE), FALSE);
    RealizeDisplayPalette(s);
    EXPECT_EQ(GetUpdateRect(main_, nullptr, FALSE), TRUE);
}

}  // namespace
