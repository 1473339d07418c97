// The software desktop: palettes, pixel formats, stretching, window geometry, message delivery,
// activation, DirectDraw, the full-screen window, the cursor and clipping.
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/desktop/backend.h"
#include "platform/desktop/winapi.h"
#include "platform/headless/headless_video.h"
#include "platform/library.h"

using namespace desk;

namespace {

// Filled by LoggingProc for every window of the "DeskTest" class together, so with two windows
// open an entry does not say which one received it. Tests clear it just before the step they
// check.
std::vector<UINT> g_log;
bool g_logging = true;

// Records the message before handing it on, so the log is in order of entry: messages that the
// default handling sends in turn, such as the WM_DESTROY that follows WM_CLOSE, come after the one
// that caused them.
LRESULT DESK_CALLBACK LoggingProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (g_logging) g_log.push_back(message);
    return DefWindowProcA(hwnd, message, wParam, lParam);
}

// Start calls this after each reset, so a test that restarts at another depth registers the class
// again. The result is not checked here; a class that failed to register would show as a null
// window from MakeWindow.
void RegisterTestClass() {
    WNDCLASSA wc{};
    wc.lpfnWndProc = LoggingProc;
    wc.lpszClassName = "DeskTest";
    wc.hCursor = LoadCursorA(nullptr, IDC_ARROW);
    RegisterClassA(&wc);
}

// The default style has neither caption nor border, so the client area is the whole window: client
// point (0, 0) is screen point (100, 50), and pixel tests can add the window position directly.
HWND MakeWindow(DWORD style = WS_POPUP | WS_VISIBLE, int x = 100, int y = 50, int w = 320, int h = 240,
                DWORD ex = 0) {
    return CreateWindowExA(ex, "DeskTest", "test", style, x, y, w, h, nullptr, nullptr, nullptr, nullptr);
}

// Empties the queue and returns instead of waiting, since PeekMessageA answers false when nothing
// is left. The null window takes messages of all the thread's windows, and a WM_CHAR that
// TranslateMessage posts is picked up by the same loop.
void Pump() {
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
}

class Desk : public ::testing::Test {
protected:
    // Replaces the whole desktop, so tests may call it again for another depth; window and DC
    // handles must then be fetched anew. The class is registered after the reset and the log
    // cleared last. A failed assertion here leaves only this function, not the calling test.
    void Start(int w, int h, int depth) {
        ASSERT_TRUE(DeskReset(w, h, depth));
        RegisterTestClass();
        g_log.clear();
    }
    // Every test begins on a true-colour screen; those about palettes or 16-bit pixels call Start
    // again as their first step.
    void SetUp() override { Start(640, 480, 32); }
};

// An 8-bit bitmap header with palette-relative colours 0..255.
struct PalInfo {
    BITMAPINFOHEADER header;
    // With DIB_PAL_COLORS the colour table holds 16-bit indices into the palette selected in the
    // DC, not RGBQUADs, so this array must follow the header directly.
    WORD indices[256];
};
// A positive height describes bottom-up rows, a negative one top-down rows. Index i refers to
// logical palette entry i, so a pixel's value is also its palette index.
PalInfo PalHeader(int width, int height) {
    PalInfo info{};
    // The zero colour count near the end means the full 256 entries of an 8-bit bitmap.
    info.header = BITMAPINFOHEADER{40, width, height, 1, 8, BI_RGB, 0, 0, 0, 0, 0};
    for (int i = 0; i < 256; i++) info.indices[i] = static_cast<WORD>(i);
    return info;
}

// The counterpart of PalInfo for DIB_RGB_COLORS: the table holds real colours. RGBQUAD lists blue
// first, then green and red, which is why the initializers below look reversed.
struct RgbInfo {
    BITMAPINFOHEADER header;
    RGBQUAD colours[256];
};

// Entries from first up to but not including end come from middle, the others from the system
// palette, so logical entry i is meant to land in screen entry i. Both sources are read by the
// same index and must be long enough for it. The caller receives the new palette handle.
HPALETTE IdentityPalette(const PALETTEENTRY* system, int first, int end, const std::vector<PALETTEENTRY>& middle) {
    // LOGPALETTE ends in a variable-length array, so it is built in raw bytes; it already contains
    // one entry, which leaves one entry of spare room.
    std::vector<uint8_t> storage(sizeof(LOGPALETTE) + 256 * sizeof(PALETTEENTRY));
    auto* lp = reinterpret_cast<LOGPALETTE*>(storage.data());
    lp->palVersion = 0x300;
    lp->palNumEntries = 256;
    for (int i = 0; i < 256; i++) {
        // The static entries carry no flags, so they match the screen's own colours. The middle
        // ones ask with PC_NOCOLLAPSE for a slot of their own, even when the screen already holds
        // an equal colour.
        if (i < first || i >= end) lp->palPalEntry[i] = PALETTEENTRY{system[i].peRed, system[i].peGreen, system[i].peBlue, 0};
        else lp->palPalEntry[i] = PALETTEENTRY{middle[i].peRed, middle[i].peGreen, middle[i].peBlue, PC_NOCOLLAPSE};
    }
    return CreatePalette(lp);
}

// Red equals the index, so all 256 colours differ and a palette shifted by one slot is noticed.
// Blue wraps: entry 100 is red 100, green 155 and blue 188, as 700 mod 256 is 188.
std::vector<PALETTEENTRY> Ramp() {
    std::vector<PALETTEENTRY> p(256);
    for (int i = 0; i < 256; i++) p[i] = PALETTEENTRY{static_cast<BYTE>(i), static_cast<BYTE>(255 - i), static_cast<BYTE>(i * 7), 0};
    return p;
}

// Packs as 0xRRGGBB, the layout of DeskImage pixels. The RGB macro that GetPixel results are
// compared with has red in the low byte instead, so the two are not interchangeable.
uint32_t Rgb(const PALETTEENTRY& e) { return static_cast<uint32_t>(e.peRed) << 16 | e.peGreen << 8 | e.peBlue; }

// The DirectDraw object and primary surface, locked by Lock() and released at the end.
struct Primary {
    IDirectDraw* dd = nullptr;
    IDirectDrawSurface* surface = nullptr;
    DDSURFACEDESC desc{};
    bool locked = false;
    // Cannot report failure, so it leaves surface null; LockAnswer then returns DDERR_GENERIC and
    // Lock returns null, which the tests assert on.
    Primary() {
        if (DirectDrawCreate(nullptr, &dd, nullptr) != DD_OK) return;
        desc.dwSize = sizeof desc;
        desc.dwFlags = DDSD_CAPS;
        desc.ddsCaps.dwCaps = DDSCAPS_PRIMARYSURFACE;
        if (dd->CreateSurface(&desc, &surface, nullptr) != DD_OK) surface = nullptr;
    }
    // The null rectangle locks the whole surface and fills desc with its address, pitch and pixel
    // format. It does not set locked, so a caller that uses it directly would have to unlock the
    // surface itself.
    HRESULT LockAnswer() { return surface ? surface->Lock(nullptr, &desc, DDLOCK_WAIT, nullptr) : DDERR_GENERIC; }
    // The screen byte of a window's client point, or null when the lock fails.
    uint8_t* Lock(HWND w = nullptr, int x = 0, int y = 0) {
        if (LockAnswer() != DD_OK) return nullptr;
        locked = true;
        POINT p{x, y};
        // The surface covers the whole screen, so a client point has to be moved to screen
        // coordinates first. Without a window, x and y are screen coordinates already.
        if (w) ClientToScreen(w, &p);
        // Rows are lPitch bytes apart, and the bit count is rounded up to whole bytes: 8 bits give
        // 1 byte, 16 bits give 2. Point (15, 16) on a 16-bit screen is therefore 16 * lPitch + 30
        // bytes in.
        return static_cast<uint8_t*>(desc.lpSurface) + p.y * desc.lPitch + p.x * ((desc.ddpfPixelFormat.dwRGBBitCount + 7) / 8);
    }
    // May be called twice or without a lock, because the flag decides whether the surface is
    // touched; the destructor relies on that.
    void Unlock() {
        if (locked) surface->Unlock(nullptr);
        locked = false;
    }
    // The order matters: unlock while the surface still exists, then release the surface, then the
    // object that created it. Tests keep a Primary in an inner block so that the lock ends before
    // they draw or read through GDI again.
    ~Primary() {
        Unlock();
        if (surface) surface->Release();
        if (dd) dd->Release();
    }
};

}  // namespace

TEST_F(Desk, StaticColoursAndIdentityPaletteOnA256ColourScreen) {
    Start(640, 480, 8);
    HDC screen = GetDC(nullptr);
    EXPECT_EQ(GetDeviceCaps(screen, BITSPIXEL), 8);
    // The twenty static colours sit in entries 0 to 9 and 246 to 255, which leaves 246 - 10 = 236
    // entries for a window's own palette.
    EXPECT_EQ(GetDeviceCaps(screen, NUMCOLORS), 20);
    EXPECT_EQ(GetDeviceCaps(screen, SIZEPALETTE), 256);
    EXPECT_TRUE(GetDeviceCaps(screen, RASTERCAPS) & RC_PALETTE);
    PALETTEENTRY sys[256];
    ASSERT_EQ(GetSystemPaletteEntries(screen, 0, 256, sys), 256u);
    EXPECT_EQ(Rgb(sys[0]), 0x000000u);
    EXPECT_EQ(Rgb(sys[7]), 0xC0C0C0u);
    EXPECT_EQ(Rgb(sys[9]), 0xA6CAF0u);
    EXPECT_EQ(Rgb(sys[246]), 0xFFFBF0u);
    EXPECT_EQ(Rgb(sys[249]), 0xFF0000u);
    EXPECT_EQ(Rgb(sys[255]), 0xFFFFFFu);
    EXPECT_EQ(GetSystemPaletteUse(screen), SYSPAL_STATIC);

    HWND w = MakeWindow();
    ASSERT_TRUE(w);
    // A palette may take over screen entries only for the foreground window, so the realize counts
    // below depend on this.
    ASSERT_EQ(GetForegroundWindow(), w);
    auto movie = Ramp();
    HPALETTE pal = IdentityPalette(sys, 10, 246, movie);
    HDC dc = GetDC(w);
    // FALSE selects it as a foreground palette; TRUE would make it a background one, which only
    // maps to colours already on the screen.
    SelectPalette(dc, pal, FALSE);
    EXPECT_EQ(RealizePalette(dc), 236u);  // the usable entries all changed
    EXPECT_EQ(RealizePalette(dc), 0u);    // realizing again changes nothing
    PALETTEENTRY now[256];
    GetSystemPaletteEntries(screen, 0, 256, now);
    for (int i = 10; i < 246; i++) ASSERT_EQ(Rgb(now[i]), Rgb(movie[i])) << i;

    // Palette-relative indices reach the screen unchanged: an identity palette.
    std::vector<uint8_t> frame(256 * 2);
    // The cast wraps at 256, so both rows hold 0 to 255 in order.
    for (int i = 0; i < 512; i++) frame[i] = static_cast<uint8_t>(i);
    PalInfo info = PalHeader(256, -2);
    EXPECT_EQ(StretchDIBits(dc, 0, 0, 256, 2, 0, 0, 256, 2, frame.data(), reinterpret_cast<BITMAPINFO*>(&info), DIB_PAL_COLORS, SRCCOPY), 2);
    {
        Primary primary;
        const uint8_t* row = primary.Lock(w);
        ASSERT_TRUE(row);
        // The raw screen bytes are compared, not colours: equal colours in a different slot would
        // pass a colour check but not this one.
        for (int i = 0; i < 256; i++) ASSERT_EQ(row[i], i);
    }
    DeskImage image;
    ASSERT_TRUE(DeskReadClient(w, &image));
    // The read-back turns indices into colours through the screen palette. Index 100 lies in the
    // window's range and index 250 in the upper static range, so both sources are covered.
    EXPECT_EQ(image.pixels[100], Rgb(movie[100]));
    EXPECT_EQ(image.pixels[250], Rgb(sys[250]));

    // A DIB section whose colour table equals the palette copies its indices unchanged too.
    HDC memory = CreateCompatibleDC(screen);
    PalInfo section = PalHeader(256, -1);
    // Must come before CreateDIBSection, which resolves the DIB_PAL_COLORS indices through the
    // palette selected in this DC.
    SelectPalette(memory, pal, FALSE);
    void* bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(memory, reinterpret_cast<BITMAPINFO*>(&section), DIB_PAL_COLORS, &bits, nullptr, 0);
    ASSERT_TRUE(bitmap);
    HGDIOBJ old = SelectObject(memory, bitmap);
    RGBQUAD table[256];
    for (int i = 0; i < 256; i++) {
        PALETTEENTRY e;
        GetPaletteEntries(pal, static_cast<UINT>(i), 1, &e);
        // Palette entries store red first and RGBQUAD blue first, so the channels are swapped by
        // name here.
        table[i] = RGBQUAD{e.peBlue, e.peGreen, e.peRed, 0};
    }
    EXPECT_EQ(SetDIBColorTable(memory, 0, 256, table), 256u);
    // The row is reversed, so that it cannot be mistaken for the ascending rows drawn before it.
    for (int i = 0; i < 256; i++) static_cast<uint8_t*>(bits)[i] = static_cast<uint8_t>(255 - i);
    // Lands on client row 1, which the first drawing had filled with 0 to 255; byte 0 there must
    // now be 255.
    ASSERT_TRUE(BitBlt(dc, 0, 1, 256, 1, memory, 0, 0, SRCCOPY));
    {
        Primary primary;
        const uint8_t* row = primary.Lock(w, 0, 1);
        ASSERT_TRUE(row);
        for (int i = 0; i < 256; i++) ASSERT_EQ(row[i], 255 - i) << i;
    }
    // The old bitmap goes back first, since a bitmap that is still selected cannot be deleted.
    SelectObject(memory, old);
    DeleteObject(bitmap);
    DeleteDC(memory);
    ReleaseDC(w, dc);
    ReleaseDC(nullptr, screen);
}

TEST_F(Desk, MovieColourEqualToAnUpperStaticColourTakesItsStaticEntry) {
    // Exact matches are searched from index 0 up, so a usable entry equal to white captures the
    // upper static white of the logical palette: the case the red nudge avoids.
    Start(320, 240, 8);
    HDC screen = GetDC(nullptr);
    PALETTEENTRY sys[256];
    GetSystemPaletteEntries(screen, 0, 256, sys);
    auto movie = Ramp();
    // Makes slot 100 pure white, the same colour as static entry 255.
    movie[100] = PALETTEENTRY{255, 255, 255, 0};
    HWND w = MakeWindow(WS_POPUP | WS_VISIBLE, 0, 0, 300, 200);
    HDC dc = GetDC(w);
    HPALETTE pal = IdentityPalette(sys, 10, 246, movie);
    SelectPalette(dc, pal, FALSE);
    RealizePalette(dc);
    // The one pixel names logical entry 255, which is white. The search from index 0 up meets
    // white at slot 100 first, so byte 100 is stored in place of 255.
    uint8_t pixel = 255;
    PalInfo info = PalHeader(1, 1);
    StretchDIBits(dc, 0, 0, 1, 1, 0, 0, 1, 1, &pixel, reinterpret_cast<BITMAPINFO*>(&info), DIB_PAL_COLORS, SRCCOPY);
    HDC screen2 = GetDC(nullptr);
    // The colour on the screen is still white; only the stored index differs, which is why the raw
    // byte is read next.
    EXPECT_EQ(GetPixel(dc, 0, 0), RGB(255, 255, 255));
    {
        Primary primary;
        const uint8_t* pixel = primary.Lock(w);
        ASSERT_TRUE(pixel);
        EXPECT_EQ(*pixel, 100);
    }
    ReleaseDC(nullptr, screen2);
    ReleaseDC(w, dc);
    ReleaseDC(nullptr, screen);
}

TEST_F(Desk, NoStaticPaletteUseFreesAllButBlackAndWhite) {
    Start(320, 240, 8);
    HDC screen = GetDC(nullptr);
    // The call returns the previous setting, here and when it is switched back below.
    EXPECT_EQ(SetSystemPaletteUse(screen, SYSPAL_NOSTATIC), SYSPAL_STATIC);
    EXPECT_EQ(GetSystemPaletteUse(screen), SYSPAL_NOSTATIC);
    PALETTEENTRY sys[256];
    GetSystemPaletteEntries(screen, 0, 256, sys);
    HWND w = MakeWindow(WS_POPUP | WS_VISIBLE, 0, 0, 300, 200);
    HDC dc = GetDC(w);
    auto movie = Ramp();
    // The range now runs from 1 to 254, as only black at 0 and white at 255 stay reserved. That
    // gives the 254 changed entries expected from RealizePalette.
    SelectPalette(dc, IdentityPalette(sys, 1, 255, movie), FALSE);
    EXPECT_EQ(RealizePalette(dc), 254u);
    GetSystemPaletteEntries(screen, 0, 256, sys);
    EXPECT_EQ(Rgb(sys[0]), 0u);
    EXPECT_EQ(Rgb(sys[255]), 0xFFFFFFu);
    for (int i = 1; i < 255; i++) ASSERT_EQ(Rgb(sys[i]), Rgb(movie[i])) << i;
    EXPECT_EQ(SetSystemPaletteUse(screen, SYSPAL_STATIC), SYSPAL_NOSTATIC);
    GetSystemPaletteEntries(screen, 0, 256, sys);
    // Going back to SYSPAL_STATIC puts the static colours back at once, without another realize:
    // entry 1 held a ramp colour a moment ago.
    EXPECT_EQ(Rgb(sys[1]), 0x800000u);
    ReleaseDC(w, dc);
    HDC trueColour = nullptr;
    Start(320, 240, 32);
    trueColour = GetDC(nullptr);
    // A 32-bit screen has no palette to manage, so the call fails, and the colour count is
    // reported as -1.
    EXPECT_EQ(SetSystemPaletteUse(trueColour, SYSPAL_NOSTATIC), SYSPAL_ERROR);
    EXPECT_EQ(GetDeviceCaps(trueColour, NUMCOLORS), -1);
}

TEST_F(Desk, ScreenDepthsStoreAndShowColoursAsSuchScreensDo) {
    struct Case {
        int depth;
        // Stored is the raw pixel and shown the 24-bit colour read back. At 15 bits, red 0x87
        // keeps its top five bits, 16, and is shown as 0x84; green 0x45 keeps 8 and is shown as
        // 0x42. At 16 bits, green has six bits, keeps 17 and is shown as 0x45 again.
        uint32_t stored, shown;
    } cases[] = {
        {15, (0x87 >> 3) << 10 | (0x45 >> 3) << 5 | (0xC3 >> 3), 0x8442C6},
        {16, (0x87 >> 3) << 11 | (0x45 >> 2) << 5 | (0xC3 >> 3), 0x8445C6},
        {24, 0x8745C3, 0x8745C3},
        {32, 0x8745C3, 0x8745C3},
    };
    for (const Case& c : cases) {
        Start(320, 240, c.depth);
        HWND w = MakeWindow(WS_POPUP | WS_VISIBLE, 10, 10, 80, 30);
        HDC dc = GetDC(w);
        RgbInfo info{};
        info.header = BITMAPINFOHEADER{40, 1, 1, 1, 8, BI_RGB, 0, 0, 0, 0, 0};
        // Blue, green, red: this is the colour 0x8745C3 of the table above.
        info.colours[3] = RGBQUAD{0xC3, 0x45, 0x87, 0};
        // Bitmap rows are padded to four bytes, so one 8-bit pixel still needs a four-byte row.
        uint8_t pixel[4] = {3};
        StretchDIBits(dc, 5, 6, 1, 1, 0, 0, 1, 1, pixel, reinterpret_cast<BITMAPINFO*>(&info), DIB_RGB_COLORS, SRCCOPY);
        // A long row (the wide paths) shows every pixel's own colour.
        std::vector<uint8_t> row(61);
        // As 37 is odd, the 61 indices are all different, so a pixel that is repeated or swapped
        // is seen.
        for (int i = 0; i < 61; i++) row[i] = static_cast<uint8_t>(i * 37 + 11);
        RgbInfo wide{};
        wide.header = BITMAPINFOHEADER{40, 61, -1, 1, 8, BI_RGB, 0, 0, 0, 0, 0};
        // The three channels follow different formulas, so exchanged channels give a wrong colour.
        for (int i = 0; i < 256; i++) wide.colours[i] = RGBQUAD{static_cast<BYTE>(i), static_cast<BYTE>(i ^ 0x5A), static_cast<BYTE>(255 - i), 0};
        StretchDIBits(dc, 0, 20, 61, 1, 0, 0, 61, 1, row.data(), reinterpret_cast<BITMAPINFO*>(&wide), DIB_RGB_COLORS, SRCCOPY);
        DeskImage screen;
        ASSERT_TRUE(DeskReadScreen(&screen));
        for (int i = 0; i < 61; i++) {
            const RGBQUAD& q = wide.colours[row[i]];
            uint32_t expected = static_cast<uint32_t>(q.rgbRed) << 16 | q.rgbGreen << 8 | q.rgbBlue;
            if (c.depth == 16 || c.depth == 15) {
                int g = c.depth == 16 ? 6 : 5;
                // Each channel is cut to the screen's width and expanded back to eight bits, as
                // storing and reading would do. Only green differs between the two depths, with 6
                // bits at 16 and 5 at 15.
                expected = DeskExpand(q.rgbRed >> 3, 5) << 16 | DeskExpand(q.rgbGreen >> (8 - g), g) << 8 | DeskExpand(q.rgbBlue >> 3, 5);
            }
            // The window stands at (10, 10), so client row 20 is screen row 30 and client column i
            // is screen column 10 + i.
            ASSERT_EQ(screen.pixels[30 * 320 + 10 + i], expected) << c.depth << " pixel " << i;
        }
        // Client point (5, 6) is screen point (15, 16).
        EXPECT_EQ(screen.pixels[16 * 320 + 15], c.shown) << c.depth;
        EXPECT_EQ(GetPixel(dc, 5, 6), RGB(c.shown >> 16, (c.shown >> 8) & 255, c.shown & 255)) << c.depth;
        ReleaseDC(w, dc);
        // The raw pixel format is checked at these two depths only. A 15-bit screen also reports
        // 16 bits per pixel, and just its masks tell it from a 16-bit one.
        if (c.depth == 15 || c.depth == 16) {
            Primary primary;
            DDPIXELFORMAT pf{};
            pf.dwSize = sizeof pf;
            ASSERT_EQ(primary.surface->GetPixelFormat(&pf), DD_OK);
            EXPECT_EQ(pf.dwRGBBitCount, 16u);
            EXPECT_EQ(pf.dwRBitMask, c.depth == 16 ? 0xF800u : 0x7C00u);
            const uint8_t* pixel = primary.Lock(nullptr, 15, 16);
            ASSERT_TRUE(pixel);
            uint16_t v;
            // The pointer is to bytes, so the 16-bit pixel is copied out instead of being read
            // through a cast.
            memcpy(&v, pixel, 2);
            EXPECT_EQ(v, c.stored);
        }
    }
}

TEST_F(Desk, StretchTakesTheSourcePixelUnderEachDestinationCentre) {
    HWND w = MakeWindow(WS_POPUP | WS_VISIBLE, 0, 0, 200, 100);
    HDC dc = GetDC(w);
    HDC memory = CreateCompatibleDC(dc);
    RgbInfo info{};
    info.header = BITMAPINFOHEADER{40, 5, -3, 1, 8, BI_RGB, 0, 0, 0, 0, 0};
    // A grey ramp makes each index its own brightness, so a colour read back names the source
    // pixel.
    for (int i = 0; i < 256; i++) info.colours[i] = RGBQUAD{static_cast<BYTE>(i), static_cast<BYTE>(i), static_cast<BYTE>(i), 0};
    void* bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(memory, reinterpret_cast<BITMAPINFO*>(&info), DIB_RGB_COLORS, &bits, nullptr, 0);
    ASSERT_TRUE(bitmap && bits);
    HGDIOBJ old = SelectObject(memory, bitmap);
    // Rows of five pixels are padded to eight bytes, hence y * 8. The value 10 * y + x + 1 is
    // unique and never 0, so no source pixel looks like the black background: column 4 of row 2 is
    // 25.
    for (int y = 0; y < 3; y++)
        for (int x = 0; x < 5; x++) static_cast<uint8_t*>(bits)[y * 8 + x] = static_cast<uint8_t>(10 * y + x + 1);
    // COLORONCOLOR picks source pixels and drops the rest. A mode that combines pixels would give
    // values found nowhere in the source.
    SetStretchBltMode(dc, COLORONCOLOR);
    // An even doubling, an uneven enlargement, a reduction and a plain copy.
    struct Case { int dw, dh; } cases[] = {{10, 6}, {13, 7}, {3, 2}, {5, 3}};
    for (const Case& c : cases) {
        // Clears the previous, possibly larger, result, so the edge check after the loops is
        // meaningful.
        PatBlt(dc, 0, 0, 200, 100, BLACKNESS);
        ASSERT_TRUE(StretchBlt(dc, 7, 3, c.dw, c.dh, memory, 0, 0, 5, 3, SRCCOPY));
        for (int y = 0; y < c.dh; y++)
            for (int x = 0; x < c.dw; x++) {
                int sx = DeskStretchSource(x, 5, c.dw), sy = DeskStretchSource(y, 3, c.dh);
                BYTE v = static_cast<BYTE>(10 * sy + sx + 1);
                ASSERT_EQ(GetPixel(dc, 7 + x, 3 + y), RGB(v, v, v)) << c.dw << "x" << c.dh << " at " << x << "," << y;
            }
        // The first pixel to the right of the destination must stay black: the width is exact.
        EXPECT_EQ(GetPixel(dc, 7 + c.dw, 3), RGB(0, 0, 0));
    }
    EXPECT_EQ(DeskStretchSource(1, 320, 500), 0);
    EXPECT_EQ(DeskStretchSource(3, 2, 4), 1);
    EXPECT_FALSE(DeleteObject(bitmap));  // still selected
    SelectObject(memory, old);
    EXPECT_TRUE(DeleteObject(bitmap));
    DeleteDC(memory);
    ReleaseDC(w, dc);
}

TEST_F(Desk, WindowFramesFollowTheStyles) {
    struct Case {
        DWORD ex, style;
        // Expected for a 320 by 240 window. In the first row 320 - 314 = 6 is 3 pixels on each
        // side, and 240 - 215 = 25 is 22 above and 3 below. The offsets are where the client area
        // begins inside the window.
        int clientWidth, clientHeight, offsetX, offsetY;
    } cases[] = {
        {WS_EX_DLGMODALFRAME, 0x82CA0000, 314, 215, 3, 22},
        {0, 0x82CA0000, 314, 215, 3, 22},
        {0, 0x828A0000, 318, 238, 1, 1},
        {WS_EX_DLGMODALFRAME, 0x820A0000, 314, 234, 3, 3},
        {0, 0x820A0000, 320, 240, 0, 0},
    };
    for (const Case& c : cases) {
        HWND w = CreateWindowExA(c.ex, "DeskTest", "", c.style, 0, 0, 320, 240, nullptr, nullptr, nullptr, nullptr);
        ASSERT_TRUE(w);
        RECT client;
        GetClientRect(w, &client);
        POINT p{0, 0};
        ClientToScreen(w, &p);
        EXPECT_EQ(client.right, c.clientWidth) << std::hex << c.style;
        EXPECT_EQ(client.bottom, c.clientHeight) << std::hex << c.style;
        EXPECT_EQ(p.x, c.offsetX);
        EXPECT_EQ(p.y, c.offsetY);
        // The reverse calculation: a client rectangle of the expected size must grow back to
        // exactly 320 by 240.
        RECT r{0, 0, c.clientWidth, c.clientHeight};
        AdjustWindowRectEx(&r, c.style, FALSE, c.ex);
        EXPECT_EQ(r.right - r.left, 320);
        EXPECT_EQ(r.bottom - r.top, 240);
        DestroyWindow(w);
    }
    // Minimized: no client area; restored to where it was.
    HWND w = MakeWindow(WS_POPUP | WS_VISIBLE | WS_CAPTION, 40, 30, 200, 100);
    ShowWindow(w, SW_MINIMIZE);
    EXPECT_TRUE(IsIconic(w));
    RECT c;
    GetClientRect(w, &c);
    // Together with the restore below this shows that the normal position is remembered apart from
    // the minimized state: the right edge returns to 40 + 200 = 240.
    EXPECT_EQ(c.right, 0);
    ShowWindow(w, SW_RESTORE);
    RECT r;
    GetWindowRect(w, &r);
    EXPECT_EQ(r.left, 40);
    EXPECT_EQ(r.right, 240);
    // Sizes beyond the coordinate space are refused.
    EXPECT_EQ(MakeWindow(WS_POPUP, 0, 0, 40000, 10), nullptr);
    EXPECT_EQ(MakeWindow(WS_POPUP, 0, -40000, 10, 10), nullptr);
}

namespace {
// Moves a window so that its client area starts at a multiple of 8, by changing the proposed
// position before it takes effect.
LRESULT DESK_CALLBACK AligningProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_WINDOWPOSCHANGING) {
        // lParam points at the caller's own structure, so writing x here changes where the window
        // goes.
        auto* wp = reinterpret_cast<WINDOWPOS*>(lParam);
        // The style used has a 3-pixel left frame, so x + 3 is the client edge; adding 3 more and
        // masking rounds it, and the last - 3 returns to the window edge. For x = 10, 16 stays 16
        // and the client starts at 16. For x = 9, 15 becomes 8. With SWP_NOMOVE, x has no meaning
        // and is left alone.
        if (!(wp->flags & SWP_NOMOVE)) wp->x = ((wp->x + 3 + 3) & ~7) - 3;
    }
    return DefWindowProcA(hwnd, message, wParam, lParam);
}
}  // namespace

TEST_F(Desk, WindowPositionChangesGoThroughTheProcedure) {
    WNDCLASSA wc{};
    wc.lpfnWndProc = AligningProc;
    wc.lpszClassName = "Aligning";
    ASSERT_TRUE(RegisterClassA(&wc));
    HWND w = CreateWindowExA(0, "Aligning", "", 0x82CA0000 | WS_VISIBLE, 0, 0, 320, 240, nullptr, nullptr, nullptr, nullptr);
    // Two neighbouring positions on either side of the rounding limit, which end 8 pixels apart.
    for (auto [x, client] : {std::pair{10, 16}, std::pair{9, 8}}) {
        MoveWindow(w, x, 0, 320, 240, TRUE);
        POINT p{0, 0};
        ClientToScreen(w, &p);
        EXPECT_EQ(p.x, client);
    }
    EXPECT_FALSE(UnregisterClassA("Aligning", nullptr));  // a window still uses it
    DestroyWindow(w);
    EXPECT_TRUE(UnregisterClassA("Aligning", nullptr));
}

TEST_F(Desk, ProceduresRunOnlyInsideDispatchingCalls) {
    HWND w = MakeWindow();
    // Uses up the messages that creating the window left, so the log below holds only what this
    // test causes.
    Pump();
    g_log.clear();
    PostMessageA(w, WM_USER + 1, 0, 0);
    // Input, like a posted message, is merely queued: the window procedure must not run until the
    // program asks for messages.
    DeskKeyDown(VK_ESCAPE, 0);
    DeskKeyUp(VK_ESCAPE, 0);
    DeskCloseRequest(w);
    EXPECT_TRUE(g_log.empty());
    MSG msg;
    // PM_NOREMOVE looks at the first message and leaves it queued, so the Pump below still
    // delivers it.
    ASSERT_TRUE(PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE));
    EXPECT_EQ(msg.message, WM_USER + 1u);
    EXPECT_TRUE(g_log.empty());
    Pump();
    // WM_CHAR is in front of WM_KEYUP although the key-up was queued before the key-down was
    // translated. The close request arrives as WM_SYSCOMMAND, whose default handling sends
    // WM_CLOSE.
    std::vector<UINT> expected = {WM_USER + 1, WM_KEYDOWN, WM_CHAR, WM_KEYUP, WM_SYSCOMMAND, WM_CLOSE};
    // Closing adds further messages, so only the first six are compared in order.
    ASSERT_GE(g_log.size(), expected.size());
    EXPECT_EQ(std::vector<UINT>(g_log.begin(), g_log.begin() + 6), expected);
    // The default close destroyed the window, which was told so.
    EXPECT_FALSE(IsWindow(w));
    EXPECT_NE(std::find(g_log.begin(), g_log.end(), WM_DESTROY), g_log.end());

    HWND v = MakeWindow();
    g_log.clear();
    // A sent message calls the procedure at once and bypasses the queue, so the log already has it
    // with no pumping.
    EXPECT_EQ(SendMessageA(v, WM_USER + 2, 0, 0), 0);
    EXPECT_EQ(g_log, std::vector<UINT>{WM_USER + 2});
    PostMessageA(v, WM_USER + 3, 0, 0);
    // The exit code travels in wParam of WM_QUIT, which comes out after the message posted before
    // it.
    PostQuitMessage(7);
    ASSERT_TRUE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(msg.message, WM_USER + 3u);
    ASSERT_TRUE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(msg.message, WM_QUIT);
    EXPECT_EQ(msg.wParam, 7u);
    // The quit message is delivered once: the next GetMessageA must not report it again.
    EXPECT_FALSE(GetMessageA(&msg, nullptr, 0, 0) == FALSE && msg.message == WM_QUIT);
}

TEST_F(Desk, KeysTranslateWithTheirModifiers) {
    HWND w = MakeWindow();
    Pump();
    struct Case {
        int vk;
        unsigned mods;
        // The message expected for the key-down, followed by the character of the WM_CHAR it
        // translates to; 0 stands for no WM_CHAR. F10 counts as a system key even without Alt.
        UINT message;
        unsigned character;
    } cases[] = {
        {VK_RETURN, 0, WM_KEYDOWN, 13}, {VK_SPACE, 0, WM_KEYDOWN, 32},     {VK_OEM_PERIOD, 0, WM_KEYDOWN, '.'},
        {VK_TAB, DESK_SHIFT, WM_KEYDOWN, 9}, {'A', DESK_SHIFT, WM_KEYDOWN, 'A'}, {'A', 0, WM_KEYDOWN, 'a'},
        {VK_F1, DESK_ALT, WM_SYSKEYDOWN, 0}, {VK_F10, 0, WM_SYSKEYDOWN, 0},   {VK_LEFT, 0, WM_KEYDOWN, 0},
    };
    for (const Case& c : cases) {
        DeskKeyDown(c.vk, c.mods);
        MSG msg;
        ASSERT_TRUE(PeekMessageA(&msg, w, 0, 0, PM_REMOVE));
        EXPECT_EQ(msg.message, c.message) << c.vk;
        EXPECT_EQ(msg.wParam, static_cast<WPARAM>(c.vk));
        // Bit 29 of lParam tells whether Alt was down. It stays 0 for F10 alone, although that key
        // also arrives as WM_SYSKEYDOWN.
        EXPECT_EQ((msg.lParam >> 29) & 1, (c.mods & DESK_ALT) ? 1 : 0);
        // A negative value means the high bit is set, that is, the key is down.
        EXPECT_EQ(GetAsyncKeyState(VK_SHIFT) < 0, (c.mods & DESK_SHIFT) != 0);
        TranslateMessage(&msg);
        // Filters for WM_CHAR alone, so another queued message cannot be taken for the
        // translation.
        bool got = PeekMessageA(&msg, w, WM_CHAR, WM_CHAR, PM_REMOVE);
        EXPECT_EQ(got, c.character != 0) << c.vk;
        EXPECT_EQ(GetKeyState(VK_SHIFT) < 0, (c.mods & DESK_SHIFT) != 0) << c.vk;  // the state of the key-down
        if (got) {
            EXPECT_EQ(msg.wParam, c.character);
        }
        // Releases the key without modifiers and empties the queue, so the next case finds only
        // its own key-down.
        DeskKeyUp(c.vk, 0);
        Pump();
    }
    // Keys are for the focus: none reach a window of an application that lost it.
    DeskFocusLost();
    // The loss of focus takes effect only when messages are pumped; without this the key below
    // would still reach the window.
    Pump();
    DeskKeyDown(VK_ESCAPE, 0);
    MSG msg;
    // The range covers ordinary and system key messages and their characters, so the key must not
    // turn up in another form either.
    EXPECT_FALSE(PeekMessageA(&msg, nullptr, WM_KEYDOWN, WM_SYSCHAR, PM_REMOVE));
}

TEST_F(Desk, FocusLossAndReturnSendTheActivationMessagesInOrder) {
    HWND w = MakeWindow();
    Pump();
    EXPECT_EQ(GetFocus(), w);
    EXPECT_EQ(GetForegroundWindow(), w);
    g_log.clear();
    DeskFocusLost();
    EXPECT_TRUE(g_log.empty());
    EXPECT_EQ(GetFocus(), w);  // nothing happens before the messages are pumped
    Pump();
    // On loss the window is deactivated before the application is told; on return, below,
    // WM_ACTIVATEAPP comes first. The focus message is last both times.
    EXPECT_EQ(g_log, (std::vector<UINT>{WM_NCACTIVATE, WM_ACTIVATE, WM_ACTIVATEAPP, WM_KILLFOCUS}));
    EXPECT_EQ(GetFocus(), nullptr);
    EXPECT_EQ(GetForegroundWindow(), nullptr);
    g_log.clear();
    DeskFocusGained(w);
    Pump();
    std::vector<UINT> back(g_log.begin(), g_log.end());
    // Position messages that come with activation are removed, as only the order of the activation
    // messages is checked.
    back.erase(std::remove_if(back.begin(), back.end(), [](UINT m) { return m == WM_WINDOWPOSCHANGING || m == WM_WINDOWPOSCHANGED; }), back.end());
    EXPECT_EQ(back, (std::vector<UINT>{WM_ACTIVATEAPP, WM_NCACTIVATE, WM_ACTIVATE, WM_SETFOCUS}));
    EXPECT_EQ(GetFocus(), w);
    // Minimizing leaves no focus; a second window takes the activation when shown.
    ShowWindow(w, SW_MINIMIZE);
    // No pumping is needed here: ShowWindow itself delivers the change, unlike the outside focus
    // events above.
    EXPECT_EQ(GetFocus(), nullptr);
    HWND v = MakeWindow();
    EXPECT_EQ(GetForegroundWindow(), v);
    EXPECT_EQ(GetFocus(), v);
}

TEST_F(Desk, DirectDrawLocksTheScreenAndSurvivesLoss) {
    Start(640, 480, 16);
    IDirectDraw* dd = nullptr;
    ASSERT_EQ(DirectDrawCreate(nullptr, &dd, nullptr), DD_OK);
    EXPECT_EQ(dd->SetCooperativeLevel(nullptr, DDSCL_NORMAL), DD_OK);
    DDCAPS caps{}, hel{};
    // Both structures must state their size before the call, as DirectDraw uses it to recognise
    // the version.
    caps.dwSize = hel.dwSize = sizeof(DDCAPS);
    ASSERT_EQ(dd->GetCaps(&caps, &hel), DD_OK);
    EXPECT_FALSE(caps.dwCaps & DDCAPS_BANKSWITCHED);
    DeskSetBankSwitched(true);
    // The same object is asked again, so the switch acts on objects that already exist.
    dd->GetCaps(&caps, nullptr);
    EXPECT_TRUE(caps.dwCaps & DDCAPS_BANKSWITCHED);
    DDSURFACEDESC desc{};
    desc.dwSize = sizeof desc;
    desc.dwFlags = DDSD_CAPS;
    desc.ddsCaps.dwCaps = DDSCAPS_PRIMARYSURFACE;
    IDirectDrawSurface* primary = nullptr;
    ASSERT_EQ(dd->CreateSurface(&desc, &primary, nullptr), DD_OK);
    ASSERT_EQ(primary->Lock(nullptr, &desc, DDLOCK_WAIT, nullptr), DD_OK);
    EXPECT_EQ(desc.dwWidth, 640u);
    EXPECT_EQ(desc.dwHeight, 480u);
    // 640 pixels of 2 bytes each, with no padding, which is why the 16-bit index below can use 640
    // as the row length.
    EXPECT_EQ(desc.lPitch, 1280);
    // A surface that is already locked answers busy even with DDLOCK_WAIT, instead of waiting for
    // its own caller.
    EXPECT_EQ(primary->Lock(nullptr, &desc, DDLOCK_WAIT, nullptr), DDERR_SURFACEBUSY);
    static_cast<uint16_t*>(desc.lpSurface)[10 * 640 + 20] = 0xF800;  // red at (20, 10)
    ASSERT_EQ(primary->Unlock(nullptr), DD_OK);
    DeskImage screen;
    DeskReadScreen(&screen);
    // The five red bits of 0xF800 are all set, so they expand to the full 0xFF.
    EXPECT_EQ(screen.pixels[10 * 640 + 20], 0xFF0000u);

    DeskLoseSurfaces();
    // A lost surface refuses every lock until Restore succeeds; writing on through an old pointer
    // is not an option.
    EXPECT_EQ(primary->Lock(nullptr, &desc, DDLOCK_WAIT, nullptr), DDERR_SURFACELOST);
    EXPECT_EQ(primary->Restore(), DD_OK);
    EXPECT_EQ(primary->Lock(nullptr, &desc, DDLOCK_WAIT, nullptr), DD_OK);
    // Unlock takes either null, as above, or the address that Lock gave.
    primary->Unlock(desc.lpSurface);
    DeskLoseSurfaces();
    DeskSetRestoreFails(true);
    EXPECT_EQ(primary->Restore(), DDERR_WRONGMODE);
    DeskSetRestoreFails(false);
    DeskSetLockAnswer(DDERR_CANTLOCKSURFACE);
    // Brings the surface back first, so that the error below comes from the forced answer and not
    // from the earlier loss.
    primary->Restore();
    EXPECT_EQ(primary->Lock(nullptr, &desc, DDLOCK_WAIT, nullptr), DDERR_CANTLOCKSURFACE);
    DeskSetLockAnswer(DD_OK);

    // A mode change loses the surface for good.
    DEVMODEA mode{};
    mode.dmSize = sizeof mode;
    // Only the fields named here count, so the mode changes its size and the depth is left out of
    // the request.
    mode.dmFields = DM_PELSWIDTH | DM_PELSHEIGHT;
    mode.dmPelsWidth = 800;
    mode.dmPelsHeight = 600;
    EXPECT_EQ(ChangeDisplaySettingsA(&mode, CDS_FULLSCREEN), DISP_CHANGE_SUCCESSFUL);
    EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), 800);
    EXPECT_EQ(primary->Lock(nullptr, &desc, DDLOCK_WAIT, nullptr), DDERR_SURFACELOST);
    EXPECT_EQ(primary->Restore(), DDERR_WRONGMODE);
    // A null mode returns to the screen's original settings, here 640 wide.
    EXPECT_EQ(ChangeDisplaySettingsA(nullptr, CDS_FULLSCREEN), DISP_CHANGE_SUCCESSFUL);
    EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), 640);
    mode.dmPelsWidth = 100000;
    EXPECT_EQ(ChangeDisplaySettingsA(&mode, CDS_FULLSCREEN), DISP_CHANGE_BADMODE);
    primary->Release();
    dd->Release();
}

TEST_F(Desk, FacilitiesFollowTheScreenAndTheTestSwitches) {
    struct Case {
        int depth;
        bool directDraw;
    } cases[] = {{8, true}, {15, true}, {16, true}, {24, false}, {32, false}};
    for (const Case& c : cases) {
        Start(320, 240, c.depth);
        HMODULE ddraw = LoadLibraryA("DDRAW.DLL");
        // The library must load and also export the function. The && stops at a null module, so
        // GetProcAddress is not called with one.
        EXPECT_EQ(ddraw && GetProcAddress(ddraw, "DirectDrawCreate"), c.directDraw) << c.depth;
        EXPECT_EQ(LoadLibraryA("WING32.DLL"), nullptr);
        HMODULE gdi = GetModuleHandleA("GDI32");
        EXPECT_TRUE(GetProcAddress(gdi, "SetDIBColorTable"));
        // LoadModule reports errors as values below 32, so success is judged by range and not by
        // null.
        EXPECT_GE(reinterpret_cast<uintptr_t>(LoadModule("DISPDIB.DLL", nullptr)), 32u);
    }
    DeskSetFacility(DESK_DIBSECTIONS, false);
    DeskSetFacility(DESK_DISPDIB, false);
    DeskSetFacility(DESK_DISPLAYMODE, false);
    // With a facility switched off its functions vanish from the export lookup, which is how a
    // program would find out; the library itself can still be asked for.
    EXPECT_FALSE(GetProcAddress(GetModuleHandleA("GDI32"), "CreateDIBSection"));
    EXPECT_FALSE(GetProcAddress(GetModuleHandleA("user32.dll"), "ChangeDisplaySettingsA"));
    EXPECT_LT(reinterpret_cast<uintptr_t>(LoadModule("DISPDIB.DLL", nullptr)), 32u);
    WNDCLASSA wc;
    // The full-screen window class comes and goes with its facility, so a class lookup detects it
    // too.
    EXPECT_FALSE(GetClassInfoA(nullptr, "DisplayDibWindow", &wc));
    DeskSetFacility(DESK_DISPDIB, true);
    EXPECT_TRUE(GetClassInfoA(nullptr, "DisplayDibWindow", &wc));
    // The low byte of GetVersion is the major version.
    EXPECT_EQ(GetVersion() & 0xFF, 4u);
}

TEST_F(Desk, FullScreenWindowObeysTheCopyDataProtocol) {
    Start(1024, 768, 32);
    HWND main = MakeWindow(0x82CA0000 | WS_VISIBLE);
    // The first window is passed as owner. The key routing and the clean-up at the end of this
    // test depend on that.
    HWND full = CreateWindowExA(0, "DisplayDibWindow", "", WS_POPUP, 0, 0, 32, 32, main, nullptr, nullptr, nullptr);
    ASSERT_TRUE(full);
    struct Header {
        BITMAPINFOHEADER h;
        RGBQUAD colours[256];
    } header{};
    header.h = BITMAPINFOHEADER{40, 320, 204, 1, 8, BI_RGB, 0, 0, 0, 0, 0};
    for (int i = 0; i < 256; i++) header.colours[i] = RGBQUAD{static_cast<BYTE>(i), 0, static_cast<BYTE>(255 - i), 0};
    // The fields are the command, the byte count and the data. A result of 0 from WM_COPYDATA
    // means here that the command was accepted.
    COPYDATASTRUCT begin{0x8AD50400, sizeof header, &header};
    EXPECT_EQ(SendMessageA(full, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&begin)), 0);
    EXPECT_FALSE(DeskFullScreenActive());  // not before the window is active
    ShowWindow(main, SW_MINIMIZE);
    SetWindowPos(full, HWND_TOPMOST, 0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN), SWP_SHOWWINDOW);
    EXPECT_EQ(GetForegroundWindow(), full);
    EXPECT_TRUE(DeskFullScreenActive());
    COPYDATASTRUCT palette{0x8AC50400, sizeof header, &header};
    SendMessageA(full, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&palette));
    std::vector<uint8_t> frame(320 * 204);
    // Every pixel holds the number of its bitmap row, so a screen pixel tells which row it came
    // from.
    for (int y = 0; y < 204; y++)
        for (int x = 0; x < 320; x++) frame[y * 320 + x] = static_cast<uint8_t>(y);  // bottom-up rows
    COPYDATASTRUCT draw{0x0A500401, static_cast<DWORD>(frame.size()), frame.data()};
    EXPECT_EQ(SendMessageA(full, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&draw)), 0);
    DeskImage picture;
    ASSERT_TRUE(DeskReadFullScreen(&picture));
    ASSERT_EQ(picture.width, 320);
    ASSERT_EQ(picture.height, 240);
    // The 204-row bitmap sits centred in the 240-row mode, top row = last bitmap row.
    auto colour = [&](int index) { return static_cast<uint32_t>(255 - index) << 16 | index; };
    // (240 - 204) / 2 = 18 rows stay free above the picture. Bitmap row 203 is the top one, and
    // colour(203) is red 52 with blue 203, or 0x3400CB.
    EXPECT_EQ(picture.pixels[18 * 320 + 5], colour(203));
    EXPECT_EQ(picture.pixels[(18 + 203) * 320 + 5], colour(0));
    EXPECT_EQ(picture.pixels[5], colour(0));  // above the picture: colour 0
    // A palette command (which also carries the begin flag) keeps the picture, changing its colours.
    for (int i = 0; i < 256; i++) header.colours[i] = RGBQUAD{static_cast<BYTE>(i), static_cast<BYTE>(i), static_cast<BYTE>(i), 0};
    SendMessageA(full, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&palette));
    ASSERT_TRUE(DeskReadFullScreen(&picture));
    // The pixel still holds index 203, which is 0xCB; only the table changed, and it is now grey.
    EXPECT_EQ(picture.pixels[18 * 320 + 5], 0xCBCBCBu);
    // Puts the first colours back, because the check after the focus change compares with
    // colour(0) again.
    for (int i = 0; i < 256; i++) header.colours[i] = RGBQUAD{static_cast<BYTE>(i), 0, static_cast<BYTE>(255 - i), 0};
    SendMessageA(full, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&palette));
    // Keys typed into the full-screen window reach its owner.
    Pump();
    g_log.clear();
    DeskKeyDown(VK_ESCAPE, 0);
    Pump();
    // Only windows of the "DeskTest" class write to the log, so these entries prove that the owner
    // received the key.
    EXPECT_EQ(g_log, (std::vector<UINT>{WM_KEYDOWN, WM_CHAR}));
    // A short draw is refused.
    COPYDATASTRUCT shortDraw{0x0A500401, 100, frame.data()};
    // 100 bytes are far fewer than the 320 * 204 = 65280 the bitmap needs, so the command is
    // refused before reading past the data.
    EXPECT_NE(SendMessageA(full, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&shortDraw)), 0);
    // Focus loss leaves the mode; return enters it with cleared memory.
    DeskFocusLost();
    Pump();
    EXPECT_FALSE(DeskFullScreenActive());
    DeskFocusGained(full);
    Pump();
    EXPECT_TRUE(DeskFullScreenActive());
    ASSERT_TRUE(DeskReadFullScreen(&picture));
    // The picture is gone, but the colour table survives the change: index 0 is shown in the
    // colour sent earlier. A program has to draw again after it regains the focus.
    EXPECT_EQ(picture.pixels[18 * 320 + 5], colour(0));
    ShowWindow(full, SW_HIDE);
    SendMessageA(full, 0x0402, 0, 0);
    EXPECT_FALSE(IsWindow(full));
    EXPECT_FALSE(DeskReadFullScreen(&picture));
    // Commands are recorded as they arrive, so the refused short draw is listed as well, while
    // coming back from the focus loss adds nothing.
    EXPECT_EQ(DeskFullScreenCommands(), (std::vector<DWORD>{0x8AD50400, 0x8AC50400, 0x0A500401, 0x8AC50400, 0x8AC50400, 0x0A500401, 0x0402}));

    // The 320x200 mode shows the direct display memory.
    full = CreateWindowExA(0, "DisplayDibWindow", "", WS_POPUP, 0, 0, 32, 32, main, nullptr, nullptr, nullptr);
    header.h.biHeight = 200;
    COPYDATASTRUCT begin200{0x8AD10400, sizeof header, &header};
    SendMessageA(full, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&begin200));
    SetWindowPos(full, HWND_TOPMOST, 0, 0, 1024, 768, SWP_SHOWWINDOW);
    // Writing through this pointer shows up in the picture without a draw command. The next line
    // shows that an address outside the display memory gives null.
    uint8_t* memory = DirectDisplayMemory(0xA0000);
    ASSERT_TRUE(memory);
    EXPECT_EQ(DirectDisplayMemory(0x12345), nullptr);
    // The last pixel of the 320 by 200 picture, so the whole area must be present.
    memory[199 * 320 + 319] = 7;
    ASSERT_TRUE(DeskReadFullScreen(&picture));
    EXPECT_EQ(picture.height, 200);
    EXPECT_EQ(picture.pixels[199 * 320 + 319], 0xC0C0C0u);  // system colour 7: no palette was sent
    DestroyWindow(main);  // owned windows go with their owner
    EXPECT_FALSE(IsWindow(full));
}

TEST_F(Desk, CursorShowCountAndTheSoftwareCursorInThePixels) {
    // Each call returns the new count, and the cursor is visible while it is 0 or more. The four
    // calls cancel out, so it is visible again for the next step.
    EXPECT_EQ(ShowCursor(FALSE), -1);
    EXPECT_EQ(ShowCursor(FALSE), -2);
    EXPECT_EQ(ShowCursor(TRUE), -1);
    EXPECT_EQ(ShowCursor(TRUE), 0);
    EXPECT_EQ(GetSystemMetrics(SM_CXCURSOR), 32);
    SetCursorPos(100, 100);
    DeskImage before, after;
    DeskReadScreen(&before);
    EXPECT_EQ(before.pixels[100 * 640 + 100], 0u);  // a hardware cursor is not in the pixels
    DeskSetSoftwareCursor(true);
    DeskReadScreen(&after);
    // The arrow's tip is at the cursor position, so this point is one pixel right of it and two
    // below.
    EXPECT_EQ(after.pixels[102 * 640 + 101], 0xFFFFFFu);  // the arrow's white inside
    EXPECT_EQ(after.pixels[100 * 640 + 100], 0u);           // its black tip
    // A byte written under a software cursor does not survive hiding it; under a hardware one it does.
    for (bool software : {true, false}) {
        Start(640, 480, 8);
        DeskSetSoftwareCursor(software);
        SetCursorPos(200, 150);
        {
            Primary primary;
            uint8_t* pixel = primary.Lock(nullptr, 200, 150);
            ASSERT_TRUE(pixel);
            *pixel = 0xFF;
        }
        ShowCursor(FALSE);
        HDC screen = GetDC(nullptr);
        // The software cursor saved the black pixel beneath it, and hiding it writes that pixel
        // back over the new byte. A hardware cursor saves nothing, so index 255, white, stays.
        EXPECT_EQ(GetPixel(screen, 200, 150), software ? RGB(0, 0, 0) : RGB(255, 255, 255)) << software;
        ShowCursor(TRUE);
        ReleaseDC(nullptr, screen);
    }
    DeskSetMousePresent(false);
    EXPECT_EQ(GetSystemMetrics(SM_MOUSEPRESENT), 0);
    // Without a mouse the count starts one lower, so a single ShowCursor(TRUE) would make it
    // visible.
    EXPECT_EQ(DeskCursorCount(), -1);
}

TEST_F(Desk, NoRectangleWritesOutsideTheWindowOrTheBitmap) {
    // A window partly off the screen, and a sentinel window beside it.
    HWND w = MakeWindow(WS_POPUP | WS_VISIBLE, -50, -40, 200, 100);
    HWND other = MakeWindow(WS_POPUP | WS_VISIBLE, 300, 300, 50, 50);
    HDC od = GetDC(other);
    PatBlt(od, 0, 0, 50, 50, WHITENESS);
    ReleaseDC(other, od);
    BringWindowToTop(w);
    HDC dc = GetDC(w);
    std::vector<uint8_t> frame(64 * 64, 5);
    PalInfo info = PalHeader(64, 64);
    RgbInfo rgb{};
    rgb.header = BITMAPINFOHEADER{40, 64, 64, 1, 8, BI_RGB, 0, 0, 0, 0, 0};
    // Index 5 is the only value in the frame, and it is red here, so any stray pixel would differ
    // from the black and white that are checked at the end.
    rgb.colours[5] = RGBQUAD{0, 0, 255, 0};
    // Destination first, then source. The cases reach far past every edge, start inside and run
    // out, read from outside the bitmap, and use sizes and positions near the limits of int, where
    // sums and products no longer fit in 32 bits.
    struct Rect { int x, y, w, h, sx, sy, sw, sh; } cases[] = {
        {-1000000, -1000000, 2000000, 2000000, 0, 0, 64, 64},
        {190, 90, 50000, 50000, 0, 0, 64, 64},
        {0, 0, 200, 100, -100, -100, 64, 64},
        {0, 0, 200, 100, 60, 60, 1000, 1000},
        {0, 0, 0x7FFFFFFF, 0x7FFFFFFF, 0, 0, 0x7FFFFFFF, 0x7FFFFFFF},
        {-0x7FFFFFFF, 5, 10, 10, 0, 0, 1, 1},
    };
    for (const Rect& r : cases) {
        // The return values are not compared: what counts is that no call writes outside its area,
        // which the pixels read further down confirm.
        StretchDIBits(dc, r.x, r.y, r.w, r.h, r.sx, r.sy, r.sw, r.sh, frame.data(), reinterpret_cast<BITMAPINFO*>(&rgb), DIB_RGB_COLORS, SRCCOPY);
        StretchDIBits(dc, r.x, r.y, r.w, r.h, r.sx, r.sy, r.sw, r.sh, frame.data(), reinterpret_cast<BITMAPINFO*>(&info), DIB_PAL_COLORS, SRCCOPY);
        PatBlt(dc, r.x, r.y, r.w, r.h, BLACKNESS);
    }
    // A window above covers part of this one: drawing below leaves it alone.
    HWND above = MakeWindow(WS_POPUP | WS_VISIBLE, 20, 20, 30, 30);
    HDC ad = GetDC(above);
    PatBlt(ad, 0, 0, 30, 30, WHITENESS);
    ReleaseDC(above, ad);
    PatBlt(dc, 0, 0, 200, 100, BLACKNESS);
    DeskImage screen;
    DeskReadScreen(&screen);
    EXPECT_EQ(screen.pixels[30 * 640 + 30], 0xFFFFFFu);
    // This point belongs to the lower window and is not covered, so the drawing did reach it; (30,
    // 30) lies under the upper window, which covers 20 to 49 both ways.
    EXPECT_EQ(screen.pixels[10 * 640 + 10], 0u);
    EXPECT_EQ(screen.pixels[320 * 640 + 320], 0xFFFFFFu);  // the other window is untouched
    EXPECT_EQ(screen.pixels[100 * 640 + 200], 0u);         // outside both windows
    // Into a bitmap: the bitmap's own edges clip.
    HDC memory = CreateCompatibleDC(dc);
    RgbInfo small{};
    // Rows of eight bytes need no padding, so the bitmap is exactly 64 bytes.
    small.header = BITMAPINFOHEADER{40, 8, 8, 1, 8, BI_RGB, 0, 0, 0, 0, 0};
    void* bits = nullptr;
    HBITMAP b = CreateDIBSection(memory, reinterpret_cast<BITMAPINFO*>(&small), DIB_RGB_COLORS, &bits, nullptr, 0);
    ASSERT_TRUE(b);
    SelectObject(memory, b);
    PatBlt(memory, -5, -5, 1000, 1000, WHITENESS);
    // WHITENESS sets the stored index to 255 although the colour table is all zero: the fill is
    // about bits here, not about the nearest colour.
    for (int i = 0; i < 64; i++) ASSERT_EQ(static_cast<uint8_t*>(bits)[i], 255);
    // Source and destination are the same bitmap, five pixels apart in each direction, and both
    // reach past its edges.
    EXPECT_TRUE(BitBlt(memory, -3, -3, 100, 100, memory, 2, 2, SRCCOPY));  // overlapping copy
    // Bad bitmap requests answer null.
    small.header.biWidth = 40000;
    EXPECT_EQ(CreateDIBSection(memory, reinterpret_cast<BITMAPINFO*>(&small), DIB_RGB_COLORS, &bits, nullptr, 0), nullptr);
    // A refused request also clears the pointer, which until now held the address of the first
    // bitmap's pixels.
    EXPECT_EQ(bits, nullptr);
    small.header.biWidth = 30000;
    // Each side is below the width refused above, but 30000 * 30000 is 900 million bytes; the
    // negative height must be counted by its size.
    small.header.biHeight = -30000;
    EXPECT_EQ(CreateDIBSection(memory, reinterpret_cast<BITMAPINFO*>(&small), DIB_RGB_COLORS, &bits, nullptr, 0), nullptr);
    small.header.biHeight = 8;
    small.header.biBitCount = 24;
    // 30000 by 8 pixels of 3 bytes are just 720,000 bytes, so here the depth and not the size is
    // at issue.
    EXPECT_EQ(CreateDIBSection(memory, reinterpret_cast<BITMAPINFO*>(&small), DIB_RGB_COLORS, &bits, nullptr, 0), nullptr);
    // Classes by atom; text into a buffer the caller sizes; no read-back of an absurd client.
    WNDCLASSA wc{};
    wc.lpfnWndProc = DefWindowProcA;
    wc.lpszClassName = "ByAtom";
    ATOM atom = RegisterClassA(&wc);
    ASSERT_NE(atom, 0);
    // An atom stands in for the class name, packed into the pointer argument by MAKEINTRESOURCEA.
    HWND byAtom = CreateWindowExA(0, MAKEINTRESOURCEA(atom), "title", WS_POPUP, 0, 0, 30000, 30000, nullptr, nullptr, nullptr, nullptr);
    ASSERT_TRUE(byAtom);
    EXPECT_FALSE(GetClassInfoA(nullptr, MAKEINTRESOURCEA(1), &wc));
    char text[8];
    // The stated buffer size is enormous while the real one is 8 bytes, so only the text and its
    // terminator, 6 bytes, may be written. The result counts the 5 characters without the
    // terminator.
    EXPECT_EQ(SendMessageA(byAtom, WM_GETTEXT, static_cast<WPARAM>(-1) / 2, reinterpret_cast<LPARAM>(text)), 5);
    EXPECT_STREQ(text, "title");
    DeskImage huge;
    EXPECT_FALSE(DeskReadClient(byAtom, &huge));
    // Stale and foreign handles answer failure.
    DeleteDC(memory);
    // The handle was deleted on the line before, and using it must fail quietly. The next two
    // checks pass a window as a DC and a DC as a window.
    EXPECT_FALSE(PatBlt(memory, 0, 0, 1, 1, BLACKNESS));
    EXPECT_EQ(GetPixel(reinterpret_cast<HDC>(w), 0, 0), CLR_INVALID);
    EXPECT_FALSE(ShowWindow(reinterpret_cast<HWND>(dc), SW_SHOW));
    ReleaseDC(w, dc);
}

TEST_F(Desk, PaintMessagesAndReadBackAsPng) {
    HWND w = MakeWindow(WS_POPUP | WS_VISIBLE, 10, 10, 4, 3);
    g_log.clear();
    Pump();
    EXPECT_NE(std::find(g_log.begin(), g_log.end(), WM_PAINT), g_log.end());
    g_log.clear();
    Pump();
    EXPECT_EQ(std::find(g_log.begin(), g_log.end(), WM_PAINT), g_log.end());  // painted once
    InvalidateRect(w, nullptr, FALSE);
    // UpdateWindow delivers WM_PAINT directly, so no pumping is needed for the log entry checked
    // next.
    UpdateWindow(w);
    EXPECT_NE(std::find(g_log.begin(), g_log.end(), WM_PAINT), g_log.end());
    HDC dc = GetDC(w);
    SetPixel(dc, 1, 1, RGB(10, 20, 30));
    ReleaseDC(w, dc);
    DeskImage image;
    ASSERT_TRUE(DeskReadClient(w, &image));
    EXPECT_EQ(image.width, 4);
    // Row 1, column 1 of a 4-pixel-wide image is element 5, and 10, 20, 30 are 0x0A, 0x14 and
    // 0x1E.
    EXPECT_EQ(image.pixels[5], 0x0A141Eu);
    // The process number in the name keeps test runs that happen at the same time from sharing one
    // file.
    std::string path = ::testing::TempDir() + "desk_client_" + std::to_string(::getpid()) + ".png";
    EXPECT_TRUE(HeadlessSaveWindow(w, path.c_str()));
    FILE* f = fopen(path.c_str(), "rb");
    ASSERT_TRUE(f);
    unsigned char magic[8] = {};
    EXPECT_EQ(fread(magic, 1, 8, f), 8u);
    fclose(f);
    // A PNG file starts with a non-text byte followed by the letters PNG, so the P is the second
    // byte.
    EXPECT_EQ(magic[1], 'P');
    remove(path.c_str());
    // A null window asks for the full-screen picture instead, and none is active in this test.
    EXPECT_FALSE(HeadlessSaveWindow(nullptr, path.c_str()));  // no full-screen picture
}

// Uses no fixture, since parsing a setting needs no desktop.
TEST(DeskScreen, ParsesScreenSettings) {
    // Accepted are width, height and depth joined by x. The refused ones have an unsupported
    // depth, no depth, too large a width, trailing text, or nothing at all.
    struct Case {
        const char* text;
        bool ok;
        int w, h, d;
    } cases[] = {
        {"640x480x8", true, 640, 480, 8},  {"1024x768x16", true, 1024, 768, 16}, {"800x600x15", true, 800, 600, 15},
        {"640x480x12", false, 0, 0, 0},    {"640x480", false, 0, 0, 0},          {"99999x480x8", false, 0, 0, 0},
        {"640x480x8x", false, 0, 0, 0},    {"", false, 0, 0, 0},
    };
    for (const Case& c : cases) {
        int w = 0, h = 0, d = 0;
        EXPECT_EQ(DeskParseScreen(c.text, &w, &h, &d), c.ok) << c.text;
        // For refused text only the answer is checked, not what the three outputs hold.
        if (c.ok) {
            // Compares all three values as one number: 640x480x8 gives 64000000 + 4800 + 8 =
            // 64004808.
            EXPECT_EQ(w * 100000 + h * 10 + d, c.w * 100000 + c.h * 10 + c.d);
        }
    }
}
