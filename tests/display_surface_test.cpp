// Display surfaces: the type chosen for each screen, request and size, the per-type set-up, the
// direct screen access and its fall-backs, the full-screen window protocol, descriptions and
// screen modes.
#include <cstring>
#include <string>

#include "blit/blitter.h"
#include "tests/display_fixture.h"

namespace {

using namespace displaytest;

constexpr uint32_t kNone = ~0u;

struct TypeCase {
    const char* name;
    int depth;
    uint32_t request, width, height, displayWidth, displayHeight;
    uint32_t type;  // kNone: no surface
    uint32_t height_ = 0, rectMode = 0, bottomUp = 0;
    uint32_t blitterFlags = 0;  // 0: no direct screen access
};

class SurfaceTypes : public DisplayDesk, public ::testing::WithParamInterface<TypeCase> {};

TEST_P(SurfaceTypes, ChoiceAndSetUp) {
    const TypeCase& c = GetParam();
    Screen(c.depth);
    DisplaySurface* s = Open(c.request, c.width, c.height, c.displayWidth, c.displayHeight);
    if (c.type == kNone) {
        EXPECT_EQ(s, nullptr);
        return;
    }
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->Type, c.type);
    EXPECT_EQ(s->Height, c.height_);
    EXPECT_EQ(s->RectMode, c.rectMode);
    EXPECT_EQ(s->BottomUp, c.bottomUp);
    EXPECT_EQ(s->FullScreen, c.type <= 3 ? 1u : 0u);
    EXPECT_EQ(s->DisplayWidth, c.displayWidth ? c.displayWidth : c.width);
    EXPECT_EQ(s->DisplayHeight, c.displayHeight ? c.displayHeight : c.height);
    EXPECT_EQ(s->Pitch % 8, 0u);
    EXPECT_EQ(s->Blitter != nullptr, c.blitterFlags != 0);
    if (c.blitterFlags) {
        EXPECT_EQ(s->BlitterFlags, c.blitterFlags);
        EXPECT_EQ(s->Blitter->Flags, c.blitterFlags);
    }
}

constexpr uint32_t k565 = 0xC0000000u, k555 = 0x80000000u;

INSTANTIATE_TEST_SUITE_P(
    Table, SurfaceTypes,
    ::testing::Values(
        // A 320x200 movie full screen in the 240-line mode gets four more rows.
        TypeCase{"Type1At200", 32, 1, 320, 200, 0, 0, 1, 204, 1, 1, 0},
        TypeCase{"Type1At240", 32, 1, 320, 240, 0, 0, 1, 240, 1, 1, 0},
        TypeCase{"Type1At150", 32, 1, 200, 150, 0, 0, 1, 204, 1, 1, 0},
        TypeCase{"Type1At201", 32, 1, 320, 201, 0, 0, 1, 201, 1, 1, 0},
        TypeCase{"Type2At150", 32, 2, 200, 150, 0, 0, 2, 150, 1, 1, 0},
        TypeCase{"Type1Wide", 32, 1, 321, 200, 0, 0, kNone},
        TypeCase{"Type1Stretched", 32, 1, 320, 200, 640, 400, kNone},
        TypeCase{"Type2At200", 32, 2, 320, 200, 0, 0, 2, 200, 1, 1, 0},
        TypeCase{"Type2At240", 32, 2, 320, 240, 0, 0, kNone},
        TypeCase{"Type3At200", 32, 3, 160, 100, 0, 0, 3, 200, 2, 0, 0},
        TypeCase{"Type3At240", 32, 3, 320, 240, 0, 0, kNone},
        // Automatic never chooses full screen, and never direct access on a 24/32-bit screen.
        TypeCase{"Auto32", 32, 0, 320, 240, 0, 0, 5, 240, 0, 0, 0},
        TypeCase{"Auto24Doubled", 24, 0, 320, 240, 640, 480, 5, 240, 0, 0, 0},
        TypeCase{"Auto24At1x", 24, 0, 320, 240, 0, 0, 5, 240, 0, 0, 0},
        TypeCase{"Type4", 32, 4, 320, 240, 0, 0, 4, 240, 1, 0, 0},
        TypeCase{"Type7", 32, 7, 320, 240, 0, 0, kNone},
        // The type code is the request without its three option bits: any other bit makes it
        // no type at all.
        TypeCase{"Type5WithBit0x400", 32, 0x405, 320, 240, 0, 0, kNone},
        TypeCase{"AutoWithBit0x40", 32, 0x40, 320, 240, 0, 0, kNone},
        // Direct access: 1x or exactly 2x, the blitter by the request bits, the pixel format.
        TypeCase{"Auto16At1x", 16, 0, 320, 240, 0, 0, 5, 240, 0, 0, 1 | k565},
        TypeCase{"Auto16At2x", 16, 0, 320, 240, 640, 480, 5, 240, 0, 0, 2 | k565},
        TypeCase{"Smooth16At2x", 16, 0x100, 320, 240, 640, 480, 5, 240, 0, 0, 4 | k565},
        TypeCase{"Interlaced16At2x", 16, 0x200, 320, 240, 640, 480, 5, 240, 0, 0, 8 | k565},
        TypeCase{"Auto15At2x", 15, 0, 320, 240, 640, 480, 5, 240, 0, 0, 2 | k555},
        TypeCase{"Auto8At1x", 8, 0, 320, 240, 0, 0, 5, 240, 0, 0, 1},
        TypeCase{"Interlaced8At2x", 8, 5 | 0x200, 320, 240, 640, 480, 5, 240, 0, 0, 8},
        TypeCase{"NoDirectDraw16", 16, 0x80, 320, 240, 640, 480, 5, 240, 0, 0, 0},
        // Not a whole number of quarters: one bounding rectangle; six quarters: tight ones.
        // Neither is 1x or 2x, so neither gets direct access.
        TypeCase{"Stretch500", 16, 0, 320, 240, 500, 240, 5, 240, 1, 0, 0},
        TypeCase{"Stretch480", 16, 0, 320, 240, 480, 240, 5, 240, 0, 0, 0},
        // Doubled one way only is neither 1x nor 2x.
        TypeCase{"WidthOnlyDoubled16", 16, 0, 320, 240, 640, 240, 5, 240, 0, 0, 0},
        TypeCase{"Type4Doubled8", 8, 4, 320, 240, 640, 480, 4, 240, 1, 0, 0},
        // Sizes that would overflow the arithmetic are refused.
        TypeCase{"ZeroWidth", 32, 0, 0, 240, 0, 0, kNone},
        TypeCase{"ZeroHeight", 32, 4, 320, 0, 0, 0, kNone},
        TypeCase{"HugeWidth", 32, 0, 0x80000000u, 2, 0, 0, kNone},
        TypeCase{"HugeFrame", 32, 4, 30000, 30000, 0, 0, kNone},
        TypeCase{"HugeStretch", 32, 0, 320, 240, 0x7FFFFFF0u, 480, kNone}),
    [](const ::testing::TestParamInfo<TypeCase>& info) { return std::string(info.param.name); });

TEST_F(DisplayDesk, WithoutDibSectionsAutomaticGivesBottomUpStandardDibs) {
    Screen(32);
    DeskSetFacility(DESK_DIBSECTIONS, false);
    DisplaySurface* s = Open(0, 64, 48);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->Type, 4u);
    EXPECT_EQ(s->BottomUp, 1u);
    char text[kSurfaceDescriptionSize];
    EXPECT_STREQ(DescribeSurface(s, text), "Standard Windows DIBs");
    EXPECT_EQ(Open(5, 64, 48), nullptr);
}

TEST_F(DisplayDesk, WithoutFullScreenWindowAutomaticStaysWindowedAndExplicitFails) {
    Screen(32);
    DeskSetFacility(DESK_DISPDIB, false);
    EXPECT_EQ(Open(1, 320, 200), nullptr);
    EXPECT_EQ(Open(3, 320, 200), nullptr);
    DisplaySurface* s = Open(0, 320, 200);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->Type, 5u);
}

struct RangeCase {
    int depth;
    bool noStatic;
    bool countUnknown;  // the driver's NUMCOLORS answers -1 (as Wine's does on 8-bit screens)
    uint32_t first, end;
};

TEST_F(DisplayDesk, UsableRangeFollowsStaticColours) {
    const RangeCase cases[] = {
        {8, false, false, 10, 246}, {8, true, false, 1, 255}, {8, false, true, 10, 246},
        {16, false, false, 0, 256}, {32, false, false, 0, 256},
    };
    for (const RangeCase& c : cases) {
        Screen(c.depth);
        DeskSetNumColoursUnknown(c.countUnknown);
        HDC screen = GetDC(nullptr);
        SetSystemPaletteUse(screen, c.noStatic ? SYSPAL_NOSTATIC : SYSPAL_STATIC);
        ReleaseDC(nullptr, screen);
        for (uint32_t type : {4u, 5u}) {
            DisplaySurface* s = Open(type, 64, 48);
            ASSERT_NE(s, nullptr);
            EXPECT_EQ(s->PaletteSize, 256u);
            EXPECT_EQ(s->FirstUsable, c.first) << c.depth << " " << c.noStatic;
            EXPECT_EQ(s->EndUsable, c.end) << c.depth << " " << c.noStatic;
            EXPECT_EQ(s->UsableColours, c.end - c.first);
        }
        // Full-screen surfaces use every colour.
        DisplaySurface* full = Open(2, 64, 48);
        ASSERT_NE(full, nullptr);
        EXPECT_EQ(full->FirstUsable, 0u);
        EXPECT_EQ(full->EndUsable, 256u);
    }
}

TEST_F(DisplayDesk, NewSurfaceHoldsColourZeroAndTheSystemPalette) {
    Screen(8);
    DisplaySurface* s = Open(4, 20, 12);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->Pitch, 24u);
    for (uint32_t row = 0; row < s->Height; ++row)
        for (uint32_t x = 0; x < s->Width; ++x) ASSERT_EQ(s->FrameBuffer[row * s->Pitch + x], 0);
    auto system = SystemPalette();
    for (uint32_t i = 0; i < 256; ++i) {
        EXPECT_EQ(s->ColourTable[i].rgbRed, system[3 * i]);
        EXPECT_EQ(s->ColourTable[i].rgbGreen, system[3 * i + 1]);
        EXPECT_EQ(s->ColourTable[i].rgbBlue, system[3 * i + 2]);
    }
    // On screens of more colours the table starts from the system palette too: the static
    // colours are there before any palette is set (colour 9 of the sound-only progress line is
    // not black), and colour 0 stays black.
    for (int depth : {16, 32}) {
        Screen(depth);
        s = Open(4, 20, 12);
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(s->ColourTable[0].rgbRed | s->ColourTable[0].rgbGreen | s->ColourTable[0].rgbBlue, 0);
        EXPECT_EQ(s->ColourTable[9].rgbRed, 166) << depth;
        EXPECT_EQ(s->ColourTable[9].rgbGreen, 202) << depth;
        EXPECT_EQ(s->ColourTable[9].rgbBlue, 240) << depth;
        EXPECT_EQ(s->ColourTable[255].rgbRed & s->ColourTable[255].rgbGreen & s->ColourTable[255].rgbBlue, 255);
    }
}

TEST_F(DisplayDesk, QueueCapacityComesFromTheRequestedSize) {
    Screen(32);
    EXPECT_EQ(Open(0, 640, 480)->QueueCapacity, 600u);  // (120 x 10) / 2
    EXPECT_EQ(Open(0, 64, 48)->QueueCapacity, 16u);
    // Type 1 takes it before its four extra rows: (50 x 5) / 2.
    EXPECT_EQ(Open(1, 320, 200)->QueueCapacity, 125u);
}

TEST_F(DisplayDesk, DirectDrawFailuresLeaveAPlainDibSection) {
    struct Provocation {
        const char* name;
        void (*set)();
        bool direct;
    };
    const Provocation cases[] = {
        {"bank-switched", [] { DeskSetBankSwitched(true); }, false},
        {"other pixel format", [] { DeskSetPixelFormat(0x0F00, 0x00F0, 0x000F); }, false},
        {"cannot lock", [] { DeskSetLockAnswer(DDERR_CANTLOCKSURFACE); }, false},
        // Any other lock answer goes on.
        {"surface lost", [] { DeskSetLockAnswer(DDERR_SURFACELOST); }, true},
        {"no library", [] { DeskSetFacility(DESK_DIRECTDRAW, false); }, false},
    };
    for (const Provocation& c : cases) {
        Screen(16);
        c.set();
        DisplaySurface* s = Open(0, 320, 240, 640, 480);
        ASSERT_NE(s, nullptr) << c.name;
        EXPECT_EQ(s->Type, 5u) << c.name;
        EXPECT_EQ(s->Blitter != nullptr, c.direct) << c.name;
        EXPECT_EQ(s->Primary != nullptr, c.direct) << c.name;
        EXPECT_EQ(s->DirectDraw != nullptr, c.direct) << c.name;
        DeskSetLockAnswer(DD_OK);
    }
}

TEST_F(DisplayDesk, FullScreenProtocol) {
    struct Case {
        uint32_t type, height, begin, modeHeight;
    };
    for (const Case& c : {Case{1, 200, kFullScreenBegin240, 240}, Case{2, 200, kFullScreenBegin200, 200},
                          Case{3, 200, kFullScreenBegin200, 200}}) {
        Screen(32);
        DisplaySurface* s = Open(c.type, 320, c.height);
        ASSERT_NE(s, nullptr);
        ASSERT_NE(s->FullScreenWindow, nullptr);
        ASSERT_EQ(DeskFullScreenCommands().size(), 1u);
        EXPECT_EQ(DeskFullScreenCommands()[0], c.begin);
        EXPECT_TRUE(IsIconic(main_));
        EXPECT_TRUE(DeskFullScreenActive());
        DeskImage image;
        ASSERT_TRUE(DeskReadFullScreen(&image));
        EXPECT_EQ(image.width, 320);
        EXPECT_EQ(image.height, int(c.modeHeight));
        // The shared header keeps the surface's size and its index entries.
        const SharedBitmapHeader& h = g_display.Bitmap;
        EXPECT_EQ(h.Header.biWidth, LONG(s->Pitch));
        EXPECT_EQ(h.Header.biHeight, LONG(s->Height));
        EXPECT_EQ(h.Header.biBitCount, 8);
        EXPECT_EQ(reinterpret_cast<const uint16_t*>(h.Colours)[200], 200);
        if (c.type == 3) {
            EXPECT_EQ(s->FrameBuffer, DirectDisplayMemory(0xA0000));
            EXPECT_EQ(s->Pitch, 320u);
            EXPECT_NE(s->ShadowBuffer, nullptr);
        }
        HWND full = s->FullScreenWindow;
        EXPECT_EQ(g_display.FullScreenServed, s);
        Close();
        EXPECT_EQ(g_display.FullScreenServed, nullptr);
        ASSERT_EQ(DeskFullScreenCommands().size(), 2u);
        EXPECT_EQ(DeskFullScreenCommands()[1], kFullScreenClose);
        EXPECT_FALSE(IsWindow(full) && IsWindowVisible(full));
    }
}

// The owner procedure is put on the main window for a full-screen surface and taken off with it;
// a second full-screen surface never installs it on top of itself.
LRESULT DESK_CALLBACK OwnerProcForTest(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    return CallWindowProcA(g_display.FullScreenServed->MainPreviousProc, hwnd, message, wParam,
                           lParam);
}

TEST_F(DisplayDesk, OwnerProcedureServesOnlyALiveSurface) {
    Screen(32);
    g_display.OwnerProc = OwnerProcForTest;
    auto proc = [&] { return reinterpret_cast<WNDPROC>(GetWindowLongPtrA(main_, GWLP_WNDPROC)); };
    WNDPROC own = proc();
    DisplaySurface* first = CreateSurface(main_, 2, 320, 200, 0, 0);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(proc(), OwnerProcForTest);
    DisplaySurface* second = CreateSurface(main_, 1, 320, 200, 0, 0);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(g_display.FullScreenServed, second);
    EXPECT_EQ(second->MainPreviousProc, nullptr);  // not installed on itself
    DestroySurface(second);
    DestroySurface(first);
    EXPECT_EQ(proc(), own);
    EXPECT_EQ(g_display.FullScreenServed, nullptr);
}

TEST_F(DisplayDesk, Descriptions) {
    const std::pair<uint32_t, const char*> cases[] = {
        {1, "Full screen 320x240"}, {2, "Full screen 320x200"},
        {3, "Full screen 320x200 direct"}, {4, "Standard Windows DIBs"}, {5, "DIBSection"},
    };
    char text[kSurfaceDescriptionSize];
    for (auto [type, name] : cases) {
        Screen(32);
        DisplaySurface* s = Open(type, 320, 200);
        ASSERT_NE(s, nullptr);
        EXPECT_STREQ(DescribeSurface(s, text), name);
    }
    EXPECT_STREQ(DisplayTypeName(0), "Automatic");
    EXPECT_STREQ(DescribeSurface(nullptr, text), "");

    // Direct access that never drew through DirectDraw has no suffix; after a present in the
    // foreground it names the blitter.
    Screen(16);
    DisplaySurface* s = Open(0, 64, 48);
    ASSERT_NE(s->Blitter, nullptr);
    SetForegroundWindow(MakeMainWindow(900, 700, 40, 40));
    PresentRect(s, nullptr, 0, 0, 0, 0, 64, 48);
    EXPECT_STREQ(DescribeSurface(s, text), "DIBSection");
    SetForegroundWindow(main_);
    PresentRect(s, nullptr, 0, 0, 0, 0, 64, 48);
    EXPECT_STREQ(DescribeSurface(s, text), "DIBSection with accelerated blitting (16-bit 1x)");
    s = Open(0, 64, 48, 128, 96);
    PresentRect(s, nullptr, 0, 0, 0, 0, 64, 48);
    char name[kBlitterNameSize];
    EXPECT_EQ(std::string(DescribeSurface(s, text)),
              std::string("DIBSection with accelerated blitting (") + BlitterName(s->Blitter, name) + ")");
}

TEST_F(DisplayDesk, ScreenResolution) {
    Screen(32);
    EXPECT_EQ(SetDisplayResolution(5), 0u);
    const int sizes[4][2] = {{640, 400}, {640, 480}, {800, 600}, {1024, 768}};
    for (uint32_t code = 1; code <= 4; ++code) {
        EXPECT_EQ(SetDisplayResolution(code), 1u) << code;
        EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), sizes[code - 1][0]);
        EXPECT_EQ(GetSystemMetrics(SM_CYSCREEN), sizes[code - 1][1]);
        EXPECT_EQ(DeskScreenDepth(), 32);
    }
    EXPECT_EQ(SetDisplayResolution(2), 1u);
    EXPECT_EQ(SetDisplayResolution(0), 1u);
    EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), 1024);
    // Without the facility, nothing changes.
    Screen(32);
    DeskSetFacility(DESK_DISPLAYMODE, false);
    EXPECT_EQ(SetDisplayResolution(2), 0u);
    EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), 1024);
}

}  // namespace
