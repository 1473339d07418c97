// Presenting: the rectangle queue, full redraws, the full-screen draw command, direct drawing
// with its foreground rule, clipping and trimming, the cursor, the progress line.
#include <cstring>

#include "encoder/writer.h"
#include "movie/quap.h"
#include "tests/display_fixture.h"
#include "tests/test_support.h"

namespace {

using namespace displaytest;

// Fills a rectangle of the frame buffer (top-down or bottom-up rows) with a colour.
void Paint(DisplaySurface* s, uint32_t x, uint32_t y, uint32_t w, uint32_t h, uint8_t colour) {
    for (uint32_t row = y; row < y + h; ++row) {
        uint32_t line = s->BottomUp ? s->Height - 1 - row : row;
        std::memset(s->FrameBuffer + line * s->Pitch + x, colour, w);
    }
}

// The colour index shown at client pixel (x, y), found through the surface's colour table.
uint32_t Shown(const DeskImage& image, int x, int y) { return image.pixels[size_t(y) * image.width + x]; }

uint32_t TableColour(const DisplaySurface* s, uint8_t index) {
    const RGBQUAD& q = s->ColourTable[index];
    return Rgb(q.rgbRed, q.rgbGreen, q.rgbBlue);
}

// A palette of distinct colours in the surface's colour table.
void DistinctPalette(DisplaySurface* s) {
    uint8_t palette[768];
    for (uint32_t i = 0; i < 256; ++i) {
        palette[3 * i] = uint8_t(i);
        palette[3 * i + 1] = uint8_t(255 - i);
        palette[3 * i + 2] = uint8_t(i * 7);
    }
    SetDisplayPalette(s, palette, 0);
}

TEST_F(DisplayDesk, QueueOverflowIsPresentedAtOnceAndTheRestInTheFlush) {
    Screen(32);
    DisplaySurface* s = Open(4, 64, 48);
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(s->QueueCapacity, 16u);
    DistinctPalette(s);
    PresentRect(s, nullptr, 0, 0, 0, 0, 64, 48);
    // 20 blocks of 4 x 4, each a colour of its own.
    for (uint32_t i = 0; i < 20; ++i) Paint(s, (i % 16) * 4, (i / 16) * 4, 4, 4, uint8_t(20 + i));
    BeginRectBatch(s);
    for (uint32_t i = 0; i < 20; ++i) {
        EXPECT_EQ(PresentRect(s, nullptr, 0, 0, (i % 16) * 4, (i / 16) * 4, 4, 4), 0u);
        DeskImage shown = Client();
        // Collected: not on the screen yet; beyond the capacity: shown at once.
        EXPECT_EQ(Shown(shown, int(i % 16) * 4, int(i / 16) * 4) == TableColour(s, uint8_t(20 + i)),
                  i >= 16)
            << i;
    }
    EXPECT_EQ(s->QueueCount, 16u);
    EXPECT_EQ(FlushRectBatch(s), 0u);
    EXPECT_EQ(s->BatchMode, kBatchImmediate);
    DeskImage shown = Client();
    for (uint32_t i = 0; i < 20; ++i)
        EXPECT_EQ(Shown(shown, int(i % 16) * 4, int(i / 16) * 4), TableColour(s, uint8_t(20 + i))) << i;
}

TEST_F(DisplayDesk, PaletteChangeOnAWideScreenRedrawsTheWholeFrame) {
    for (uint32_t type : {4u, 5u}) {
        Screen(16);
        DisplaySurface* s = Open(type, 64, 48);
        ASSERT_NE(s, nullptr);
        Paint(s, 0, 0, 64, 48, 77);
        DistinctPalette(s);
        EXPECT_EQ(s->RedrawAll, 1u);
        BeginRectBatch(s);
        EXPECT_EQ(PresentRect(s, nullptr, 0, 0, 8, 8, 4, 4), 0u);
        // The queued rectangle is not replayed: the whole frame went in its place.
        EXPECT_EQ(FlushRectBatch(s), kPresentedWholeFrame);
        EXPECT_EQ(s->RedrawAll, 0u);
        DeskImage shown = Client();
        uint32_t want = Through(16, 77, 255 - 77, uint8_t(77 * 7));
        for (int y = 0; y < 48; y += 7)
            for (int x = 0; x < 64; x += 5) ASSERT_EQ(Shown(shown, x, y), want) << type;
        // The next frame draws only what is asked.
        EXPECT_EQ(PresentRect(s, nullptr, 0, 0, 8, 8, 4, 4), 0u);
    }
}

// A tiny movie of one frame in one colour.
std::vector<uint8_t> TinyMovie() {
    quapenc::Movie m;
    m.Format.Width = 16;
    m.Format.Height = 8;
    m.Format.FramePeriod = 40;
    quapenc::Frame f;
    f.Pixels.assign(128, 20);
    f.Palette.assign(768, 30);
    m.Frames.push_back(f);
    std::vector<uint8_t> bytes;
    EXPECT_TRUE(quapenc::WriteMovie(m, bytes));
    return bytes;
}

TEST_F(DisplayDesk, FullScreenDrawsEveryFrameExceptDirect) {
    for (uint32_t type : {1u, 2u, 3u}) {
        Screen(32);
        DisplaySurface* s = Open(type, 16, 8);
        ASSERT_NE(s, nullptr);
        testsupport::OpenMovie m(TinyMovie(), 0);
        ASSERT_NE(m.movie, nullptr);
        BindDecodeTarget(m.movie, 0, 0);
        QuapDecodeFrame(m.movie);
        size_t before = DeskFullScreenCommands().size();
        PresentFrame(m.movie);
        // Nothing changed now, and still the frame goes out.
        PresentFrame(m.movie);
        size_t draws = DeskFullScreenCommands().size() - before;
        EXPECT_EQ(draws, type == 3 ? 0u : 2u) << type;
        for (size_t i = before; i < DeskFullScreenCommands().size(); ++i)
            EXPECT_EQ(DeskFullScreenCommands()[i], kFullScreenDraw);
        EXPECT_EQ(PresentRect(s, nullptr, 0, 0, 0, 0, 4, 4), type == 3 ? 0u : kPresentedWholeFrame);
        EXPECT_EQ(s->Drawn, 1u);
    }
}

TEST_F(DisplayDesk, StretchedRectangleLandsOnTheTruncatedDestination) {
    // 320x240 shown at 500x300: the rectangle (10, 3, 7, 5) goes to x 15 (15.6), width 10 (10.9),
    // y 3 (3.75), height 6 (6.25); StretchDIBits for type 4, StretchBlt for type 5.
    for (uint32_t type : {4u, 5u}) {
        Screen(32);
        DisplaySurface* s = Open(type, 320, 240, 500, 300);
        ASSERT_NE(s, nullptr);
        ASSERT_EQ(s->Type, type);
        DistinctPalette(s);
        Paint(s, 0, 0, 320, 240, 40);
        PresentRect(s, nullptr, 0, 0, 0, 0, 320, 240);
        Paint(s, 0, 0, 320, 240, 41);
        EXPECT_EQ(PresentRect(s, nullptr, 0, 0, 10, 3, 7, 5), 0u);
        DeskImage shown = Client();
        for (int y = 0; y < 14; ++y)
            for (int x = 10; x < 30; ++x) {
                bool inside = x >= 15 && x < 25 && y >= 3 && y < 9;
                ASSERT_EQ(Shown(shown, x, y), TableColour(s, inside ? 41 : 40))
                    << type << ": " << x << "," << y;
            }
    }
}

class DirectDesk : public DisplayDesk {
protected:
    // A doubled 16-bit surface with direct access, its window at the client position given.
    DisplaySurface* Doubled(int x, int y, uint32_t request = 0) {
        windowX_ = x;
        windowY_ = y;
        Screen(16);
        DisplaySurface* s = Open(request, 64, 48, 128, 96);
        EXPECT_NE(s, nullptr);
        EXPECT_NE(s->Blitter, nullptr);
        for (uint32_t col = 0; col < 64; ++col) Paint(s, col, 0, 1, 48, uint8_t(10 + col));
        DistinctPalette(s);
        return s;
    }
    DeskImage ScreenImage() {
        DeskImage image;
        EXPECT_TRUE(DeskReadScreen(&image));
        return image;
    }
    uint32_t Column(const DisplaySurface* s, uint32_t col) {
        const RGBQUAD& q = s->ColourTable[10 + col];
        return Through(16, q.rgbRed, q.rgbGreen, q.rgbBlue);
    }
};

TEST_F(DirectDesk, OddClipOfADoubledSurfaceRemovesHalfOfItFromTheSource) {
    // The work area starts at x = 10; the client area at 7, three screen pixels to its left.
    DisplaySurface* s = Doubled(7, 40);
    DeskSetWorkArea(RECT{10, 0, 1024, 740});
    DeskImage before = ScreenImage();
    EXPECT_EQ(PresentRect(s, nullptr, 0, 0, 0, 0, 64, 48), kPresentedWholeFrame);
    EXPECT_EQ(s->Clip.left, 10);
    DeskImage after = ScreenImage();
    int y = 50;
    // One source column (half of three, truncated) is cut: column 1 lands at 9 and 10.
    EXPECT_EQ(Shown(after, 8, y), Shown(before, 8, y));
    EXPECT_EQ(Shown(after, 9, y), Column(s, 1));
    EXPECT_EQ(Shown(after, 10, y), Column(s, 1));
    EXPECT_EQ(Shown(after, 11, y), Column(s, 2));
    EXPECT_EQ(Shown(after, 7 + 127, y), Column(s, 63));

    // On the right: the work area ends at 1000, the frame at 963 + 128; 91 pixels over, 45 source
    // columns cut, so column 18 still covers 999 and 1000 and nothing lies beyond.
    s = Doubled(963, 40);
    DeskSetWorkArea(RECT{0, 0, 1000, 740});
    before = ScreenImage();
    EXPECT_EQ(PresentRect(s, nullptr, 0, 0, 0, 0, 64, 48), kPresentedWholeFrame);
    after = ScreenImage();
    EXPECT_EQ(Shown(after, 999, y), Column(s, 18));
    EXPECT_EQ(Shown(after, 1000, y), Column(s, 18));
    EXPECT_EQ(Shown(after, 1001, y), Shown(before, 1001, y));
}

TEST_F(DirectDesk, NothingIsWrittenOutsideTheScreen) {
    // Partly off the screen's left and top edges (odd), and off its right and bottom ones.
    for (auto [x, y] : {std::pair{-3, -5}, std::pair{1024 - 61, 768 - 33}}) {
        DisplaySurface* s = Doubled(x, y);
        DeskSetWorkArea(RECT{0, 0, 1024, 768});
        DeskImage before = ScreenImage();
        EXPECT_EQ(PresentRect(s, nullptr, 0, 0, 0, 0, 64, 48), kPresentedWholeFrame);
        // A rectangle beyond the frame is cut to it; a frame position far off is drawn nowhere.
        PresentRect(s, nullptr, 0, 0, 60, 40, 100000, 0x7FFFFFFF);
        PresentRect(s, nullptr, INT32_MAX - 5, INT32_MIN + 3, 0, 0, 64, 48);
        DeskImage after = ScreenImage();
        for (int row = 0; row < 768; ++row)
            for (int col = 0; col < 1024; ++col) {
                bool inside = col >= x && col < x + 128 && row >= y && row < y + 96;
                if (!inside) {
                    ASSERT_EQ(Shown(after, col, row), Shown(before, col, row)) << col << "," << row;
                }
            }
        if (x < 0) {
            // The half column at the edge stays unwritten; column 2 starts at screen column 1.
            EXPECT_EQ(Shown(after, 1, 10), Column(s, 2));
        }
    }
}

TEST_F(DirectDesk, ClipIsTheWorkAreaUnlessAWindowOnTheWayUpCoversTheScreen) {
    // The work area ends at row 700; the frame's rows reach down to 745.
    struct Case {
        const char* name;
        int parentWidth, parentHeight;  // 0: the main window has no parent
        bool wholeScreen;
    };
    const Case cases[] = {
        {"no parent", 0, 0, false},
        {"parent covering the screen", 1024, 768, true},
        {"parent one row short", 1024, 767, false},
        {"parent one column short", 1023, 768, false},
    };
    for (const Case& c : cases) {
        windowX_ = 100;
        windowY_ = 650;
        Screen(16);
        DeskSetWorkArea(RECT{0, 0, 1024, 700});
        if (c.parentWidth) {
            HWND parent = MakeMainWindow(0, 0, c.parentWidth, c.parentHeight);
            HWND child = CreateWindowExA(0, "DisplayTestWindow", "", WS_CHILD | WS_VISIBLE, 100,
                                         650, 128, 96, parent, nullptr, GetModuleHandleA(nullptr),
                                         nullptr);
            ASSERT_NE(child, nullptr) << c.name;
            DestroyWindow(main_);
            main_ = child;
            g_display.MainWindow = child;
            SetForegroundWindow(parent);
        }
        DisplaySurface* s = Open(0, 64, 48, 128, 96);
        ASSERT_NE(s, nullptr) << c.name;
        ASSERT_NE(s->Blitter, nullptr) << c.name;
        for (uint32_t col = 0; col < 64; ++col) Paint(s, col, 0, 1, 48, uint8_t(10 + col));
        DistinctPalette(s);
        DeskImage before = ScreenImage();
        EXPECT_EQ(PresentRect(s, nullptr, 0, 0, 0, 0, 64, 48), kPresentedWholeFrame) << c.name;
        RECT expected = c.wholeScreen ? RECT{0, 0, 1024, 768} : RECT{0, 0, 1024, 700};
        EXPECT_EQ(s->Clip.bottom, expected.bottom) << c.name;
        EXPECT_EQ(s->Clip.right, expected.right) << c.name;
        EXPECT_EQ(s->AcceleratedUsed, 1u) << c.name;
        DeskImage after = ScreenImage();
        EXPECT_EQ(Shown(after, 100 + 2 * 5, 690), Column(s, 5)) << c.name;
        EXPECT_EQ(Shown(after, 100 + 2 * 5, 720),
                  c.wholeScreen ? Column(s, 5) : Shown(before, 100 + 2 * 5, 720))
            << c.name;
        // The clip rectangle is found once per surface.
        DeskSetWorkArea(RECT{0, 0, 1024, 600});
        PresentRect(s, nullptr, 0, 0, 0, 0, 64, 48);
        EXPECT_EQ(s->Clip.bottom, expected.bottom) << c.name;
    }
}

TEST_F(DirectDesk, ForegroundLossRedrawsThroughGdiAndReturnRedrawsDirectly) {
    DisplaySurface* s = Doubled(100, 100, 0x200);  // interlaced: every other row
    EXPECT_EQ(PresentRect(s, nullptr, 0, 0, 0, 0, 64, 48), kPresentedWholeFrame);
    EXPECT_EQ(s->DirectDrawActive, 1u);
    EXPECT_EQ(PresentRect(s, nullptr, 0, 0, 0, 0, 4, 4), 0u);
    HWND other = MakeMainWindow(700, 600, 50, 50);
    // In the background: the whole frame, every row, through StretchBlt.
    EXPECT_EQ(PresentRect(s, nullptr, 0, 0, 8, 8, 4, 4), kPresentedWholeFrame);
    EXPECT_EQ(s->DirectDrawActive, 0u);
    DeskImage shown = Client();
    EXPECT_EQ(Shown(shown, 20, 1), Column(s, 10));
    EXPECT_EQ(PresentRect(s, nullptr, 0, 0, 8, 8, 4, 4), 0u);
    // Back in the foreground: blackened, then the whole frame on every other row.
    SetForegroundWindow(main_);
    DestroyWindow(other);
    EXPECT_EQ(PresentRect(s, nullptr, 0, 0, 8, 8, 4, 4), kPresentedWholeFrame);
    EXPECT_EQ(s->DirectDrawActive, 1u);
    shown = Client();
    EXPECT_EQ(Shown(shown, 20, 0), Column(s, 10));
    EXPECT_EQ(Shown(shown, 20, 1), 0u);
    char text[kSurfaceDescriptionSize];
    EXPECT_NE(std::string(DescribeSurface(s, text)).find("with accelerated blitting (16-bit 2x Interlaced"),
              std::string::npos);
}

TEST_F(DirectDesk, LostSurfaceIsRestoredOrTheCallFallsBack) {
    DisplaySurface* s = Doubled(100, 100);
    EXPECT_EQ(PresentRect(s, nullptr, 0, 0, 0, 0, 64, 48), kPresentedWholeFrame);
    Paint(s, 0, 0, 8, 8, 200);
    DeskLoseSurfaces();
    EXPECT_EQ(PresentRect(s, nullptr, 0, 0, 0, 0, 8, 8), 0u);
    EXPECT_EQ(Shown(Client(), 3, 3), Through(16, 200, 55, uint8_t(200 * 7)));
    // Restore fails: the call goes through GDI and still shows the picture.
    Paint(s, 0, 0, 8, 8, 201);
    DeskLoseSurfaces();
    DeskSetRestoreFails(true);
    PresentRect(s, nullptr, 0, 0, 0, 0, 8, 8);
    EXPECT_EQ(Shown(Client(), 3, 3), Through(16, 201, 54, uint8_t(201 * 7)));
    DeskSetRestoreFails(false);
    // A surface that every lock finds lost again, however often it is restored: GDI, no hang.
    Paint(s, 0, 0, 8, 8, 202);
    DeskSetLockAnswer(DDERR_SURFACELOST);
    PresentRect(s, nullptr, 0, 0, 0, 0, 8, 8);
    EXPECT_EQ(Shown(Client(), 3, 3), Through(16, 202, 53, uint8_t(202 * 7)));
    DeskSetLockAnswer(DD_OK);
}

TEST_F(DirectDesk, InvisibleWindowIsNotDrawn) {
    DisplaySurface* s = Doubled(100, 100);
    ShowWindow(main_, SW_HIDE);
    DeskImage before = ScreenImage();
    PresentRect(s, nullptr, 0, 0, 0, 0, 64, 48);
    DeskImage after = ScreenImage();
    EXPECT_EQ(before.pixels, after.pixels);
    EXPECT_EQ(s->DirectDrawActive, 0u);
}

TEST_F(DirectDesk, SoftwareCursorIsHiddenWhileDrawingOverIt) {
    DisplaySurface* s = Doubled(100, 100);
    DeskSetSoftwareCursor(true);
    s->SoftwareCursor = 1;
    SetCursorPos(120, 120);
    int count = DeskCursorCount();
    PresentRect(s, nullptr, 0, 0, 0, 0, 64, 48);
    EXPECT_EQ(DeskCursorCount(), count);
    // Away from the frame the cursor is not touched.
    SetCursorPos(600, 600);
    PresentRect(s, nullptr, 0, 0, 0, 0, 64, 48);
    EXPECT_EQ(DeskCursorCount(), count);
}

TEST_F(DirectDesk, CursorOverAStillQueuedRectangleIsHiddenForTheWholeReplay) {
    DisplaySurface* s = Doubled(100, 100);
    DeskSetSoftwareCursor(true);
    s->SoftwareCursor = 1;
    SetCursorPos(600, 600);
    EXPECT_EQ(PresentRect(s, nullptr, 0, 0, 0, 0, 64, 48), kPresentedWholeFrame);
    // The cursor lies over the second queued rectangle only (doubled: screen 180..187, 160..167).
    Paint(s, 40, 30, 4, 4, 200);
    SetCursorPos(181, 161);
    int count = DeskCursorCount();
    BeginRectBatch(s);
    PresentRect(s, nullptr, 0, 0, 0, 0, 4, 4);
    PresentRect(s, nullptr, 0, 0, 40, 30, 4, 4);
    EXPECT_EQ(FlushRectBatch(s), 0u);
    EXPECT_EQ(DeskCursorCount(), count);
    // Had the cursor stayed on the screen, moving it would put back what was under it before.
    SetCursorPos(600, 600);
    DeskImage after = ScreenImage();
    for (int y = 160; y < 168; ++y)
        for (int x = 180; x < 188; ++x)
            ASSERT_EQ(Shown(after, x, y), Through(16, 200, 55, uint8_t(200 * 7))) << x << "," << y;
}

TEST_F(DisplayDesk, HideCursorOverEdges) {
    Screen(32);
    const int cw = GetSystemMetrics(SM_CXCURSOR), ch = GetSystemMetrics(SM_CYCURSOR);
    SetCursorPos(200, 100);
    struct Case {
        int x, y, w, h;
        bool hides;
    };
    const Case cases[] = {
        {200 + cw, 100, 10, 10, false},     // just right of the cursor
        {200 + cw - 1, 100, 10, 10, true},
        {190, 100, 10, 10, false},          // ends where the cursor starts
        {191, 100, 10, 10, true},
        {200, 100 + ch, 10, 10, false},
        {200, 90, 10, 10, false},
        {200, 91, 10, 10, true},
    };
    for (const Case& c : cases) {
        int count = DeskCursorCount();
        uint32_t hidden = HideCursorOver(nullptr, c.x, c.y, c.w, c.h);
        EXPECT_EQ(hidden != 0, c.hides) << c.x << "," << c.y;
        if (hidden) {
            EXPECT_LT(DeskCursorCount(), 0);
            EXPECT_EQ(int(hidden), count + 1);
        }
        for (uint32_t i = 0; i < hidden; ++i) ShowCursor(TRUE);
        EXPECT_EQ(DeskCursorCount(), count);
    }
    // Client coordinates of a window are taken to the screen.
    EXPECT_EQ(HideCursorOver(main_, 200 - windowX_ + cw, 100 - windowY_, 4, 4), 0u);
    uint32_t hidden = HideCursorOver(main_, 200 - windowX_ + cw - 1, 100 - windowY_, 4, 4);
    EXPECT_NE(hidden, 0u);
    for (uint32_t i = 0; i < hidden; ++i) ShowCursor(TRUE);
}

TEST_F(DisplayDesk, ProgressLine) {
    Screen(32);
    DisplaySurface* s = Open(4, 160, 1);
    ASSERT_NE(s, nullptr);
    DistinctPalette(s);
    struct Case {
        uint32_t frame, frames, n;
    };
    for (const Case& c : {Case{49, 100, 79}, Case{0, 100, 1}, Case{99, 100, 159},
                          Case{100, 100, 160}, Case{500, 100, 160}, Case{3, 0, 160}}) {
        ShowProgressLine(c.frame, c.frames);
        for (uint32_t x = 0; x < 160; ++x) ASSERT_EQ(s->FrameBuffer[x], x < c.n ? 9 : 0) << c.frame;
    }
    // It is on the screen.
    ShowProgressLine(49, 100);
    DeskImage shown = Client();
    EXPECT_NE(Shown(shown, 78, 0), Shown(shown, 79, 0));
}

TEST_F(DisplayDesk, ClearDisplayFillsTheRowsButNotThePadding) {
    Screen(32);
    DisplaySurface* s = Open(4, 20, 6);
    ASSERT_NE(s, nullptr);
    std::memset(s->FrameBuffer, 0xEE, s->Pitch * s->Height);
    ClearDisplay(5);
    for (uint32_t row = 0; row < 6; ++row)
        for (uint32_t x = 0; x < s->Pitch; ++x)
            ASSERT_EQ(s->FrameBuffer[row * s->Pitch + x], x < 20 ? 5 : 0xEE);
    FillSurface(nullptr, 3);
    EXPECT_EQ(PresentRect(nullptr, nullptr, 0, 0, 0, 0, 1, 1), 0u);
}

}  // namespace
