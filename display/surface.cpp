// Display surfaces: the choice of display type, creation and release of the frame buffer and
// its window-system objects, the optional graphics libraries, the full-screen window protocol
// and the screen resolution.
#include "display/surface.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "blit/blitter.h"
#include "display/logical_palette.h"

using namespace desk;

// Chooses how a movie's picture reaches the screen and builds or tears down the surface object
// that carries it. CreateSurface surveys the screen on first use, tries candidate types from the
// highest number down, then lets the per-type set-up attach a frame buffer and, where wanted, a
// bitmap, DirectDraw objects or a full-screen window. Library handles, entry points, screen facts
// and one bitmap header are shared by all surfaces through g_display, so the header must be filled
// again for the surface at hand before it is used. DestroySurface undoes the set-up according to
// the type.
DisplayState g_display;

namespace {

// Loads a library without letting a missing one raise a system dialog.
HMODULE LoadQuietly(const char* name) {
    // The earlier error mode comes back straight after the load, so the rest of the process keeps
    // its own error handling.
    UINT previous = SetErrorMode(SEM_NOOPENFILEERRORBOX);
    HMODULE module = LoadLibraryA(name);
    SetErrorMode(previous);
    return module;
}

// LoadLibrary reports failure as null and LoadModule as a value below 32; this one test covers
// both.
bool LoadFailed(HMODULE module) { return reinterpret_cast<uintptr_t>(module) < 32; }

template <typename Proc>
Proc Lookup(HMODULE module, const char* name) {
    // A name the module does not export gives a null pointer, so callers test the pointer before
    // using it.
    return reinterpret_cast<Proc>(reinterpret_cast<void (*)()>(GetProcAddress(module, name)));
}

// Looks up the DIB-section entry points once; WinG only when they are missing.
void LookUpGdi() {
    DisplayState& d = g_display;
    if (!d.GdiLooked) {
        d.GdiLooked = true;
        // The mask keeps the major version and the top bit, which is set on systems outside the NT
        // line. Version 3 with that bit (0x80000003) is Win32s, where the lookup is skipped and
        // both pointers stay null; Windows 95 gives 0x80000004 and goes on.
        if ((GetVersion() & 0x800000FFu) != 0x80000003u) {
            HMODULE gdi = GetModuleHandleA("GDI32");
            if (gdi) {
                d.SetDIBColorTable = Lookup<SetDIBColorTableProc>(gdi, "SetDIBColorTable");
                d.CreateDIBSection = Lookup<CreateDIBSectionProc>(gdi, "CreateDIBSection");
            }
        }
    }
    // From here on SetDIBColorTable decides between DIB sections and WinG throughout the display
    // code. A WinG load, good or failed, is remembered and not tried again.
    if (d.SetDIBColorTable || d.WinGLibrary || d.WinGFailed) return;
    HMODULE wing = LoadQuietly("WING32.DLL");
    if (LoadFailed(wing)) {
        d.WinGFailed = true;
        return;
    }
    d.WinGLibrary = wing;
    d.WinGCreateDC = Lookup<WinGCreateDCProc>(wing, "WinGCreateDC");
    d.WinGCreateBitmap = Lookup<WinGCreateBitmapProc>(wing, "WinGCreateBitmap");
    d.WinGBitBlt = Lookup<WinGBitBltProc>(wing, "WinGBitBlt");
    d.WinGStretchBlt = Lookup<WinGStretchBltProc>(wing, "WinGStretchBlt");
    d.WinGRecommendDIBFormat = Lookup<WinGRecommendDIBFormatProc>(wing, "WinGRecommendDIBFormat");
    d.WinGSetDIBColorTable = Lookup<WinGSetDIBColorTableProc>(wing, "WinGSetDIBColorTable");
}

void LookUpDirectDraw() {
    DisplayState& d = g_display;
    // One attempt per process: either outcome is remembered, and later surfaces reuse it.
    if (d.DirectDrawLibrary || d.DirectDrawFailed) return;
    HMODULE ddraw = LoadQuietly("DDRAW.DLL");
    if (LoadFailed(ddraw)) {
        d.DirectDrawFailed = true;
        return;
    }
    d.DirectDrawLibrary = ddraw;
    // The pointer can be null although the library loaded, which is why SetUpType tests it before
    // direct drawing is set up.
    d.DirectDrawCreate = Lookup<DirectDrawCreateProc>(ddraw, "DirectDrawCreate");
}

// The full-screen window's library is tested every time a full-screen type is tried.
bool FullScreenAvailable() {
    // LoadModule takes its command line with a leading length byte, here 0 for an empty one. The
    // show parameter is two words: the first must be 2, the second is the show command, here 0
    // (hidden).
    char commandLine[2] = {0, 0};
    WORD show[2] = {2, 0};
    LOADPARMS32 parameters{};
    parameters.lpCmdLine = commandLine;
    parameters.lpCmdShow = reinterpret_cast<LPSTR>(show);
    UINT previous = SetErrorMode(SEM_NOOPENFILEERRORBOX);
    HINSTANCE module = LoadModule("DISPDIB.DLL", &parameters);
    SetErrorMode(previous);
    if (LoadFailed(module)) return false;
    // A loaded module is not enough: the window class that OpenFullScreenWindow creates must be
    // found as well.
    WNDCLASSA info{};
    return GetClassInfoA(nullptr, kFullScreenClass, &info) != 0;
}

// The static colours of a 256-colour display: NUMCOLORS there. A driver that answers no count
// (-1) still tells the system palette's reserved entries; any other answer out of range counts
// none, so that the usable range never leaves the palette.
uint32_t StaticColourCount(HDC screen) {
    int count = GetDeviceCaps(screen, NUMCOLORS);
    if (count < 0 || count > 256) count = GetDeviceCaps(screen, NUMRESERVED);
    return count < 0 || count > 256 ? 0 : uint32_t(count);
}

// Once per process: the screen's colours, the static-colour half and the shared header; then
// the system palette is flushed with an all-black palette.
void SurveyScreen() {
    DisplayState& d = g_display;
    d.DirectMemoryAddress = (GetVersion() & 0xFF) < 4 ? 0xB0000u : 0xA0000u;
    HDC screen = GetDC(nullptr);
    uint32_t bits = uint32_t(GetDeviceCaps(screen, BITSPIXEL) * GetDeviceCaps(screen, PLANES));
    // A 32-bit screen is counted as 24 bits, because shifting a 32-bit one by 32 is undefined. 8
    // bits give 256 colours, 24 and 32 bits both give 16777216.
    if (bits > 24) bits = 24;
    d.ScreenColours = 1u << bits;
    // Static colours sit half at each end of the system palette, so 20 of them reserve 10 entries
    // at either end.
    d.HalfStatic = d.ScreenColours == 256 ? StaticColourCount(screen) / 2 : 0;
    std::memset(&d.Bitmap, 0, sizeof d.Bitmap);
    // Must follow the clearing above, which would wipe the indexes.
    SetBitmapIndexes();

    LogicalPalette black;
    // Without this flag the equal black entries would be matched to a black already in the system
    // palette and would displace nothing. With it each one claims an entry of its own.
    for (uint32_t i = 0; i < 256; ++i) black[i].peFlags = PC_NOCOLLAPSE;
    HPALETTE flush = CreatePalette(black.Finish(256));
    if (flush) {
        HPALETTE previous = SelectPalette(screen, flush, TRUE);
        RealizePalette(screen);
        // The old palette is selected back first, because a palette must not be deleted while a
        // device context still holds it.
        SelectPalette(screen, previous, TRUE);
        DeleteObject(flush);
    }
    ReleaseDC(nullptr, screen);
}

// Answers whether the candidate type can be made; DirectDraw becomes a wish for type 5.
bool AcceptCandidate(uint32_t type, uint32_t request, uint32_t width, uint32_t height,
                     bool stretched, uint32_t displayWidth, uint32_t displayHeight,
                     bool* wishDirectDraw) {
    DisplayState& d = g_display;
    switch (type) {
    case kDisplayFullScreen240:
        // The size tests come first, so the full-screen library is not loaded for a picture that
        // cannot fit or needs scaling.
        return width <= 320 && height <= 240 && !stretched && FullScreenAvailable();
    case kDisplayFullScreen200:
    case kDisplayFullScreenDirect:
        return width <= 320 && height <= 200 && !stretched && FullScreenAvailable();
    case kDisplayStandardDib:
        // The answer does not depend on this lookup, but SetUpType reads CreateDIBSection
        // afterwards to choose the row order of this type.
        LookUpGdi();
        return true;
    case kDisplayDibSection: {
        LookUpGdi();
        // Without DIB sections the type rests on WinG alone, and direct drawing is not considered.
        if (!d.SetDIBColorTable) return d.WinGLibrary != nullptr;
        bool single = displayWidth == width && displayHeight == height;
        bool doubled = uint64_t(displayWidth) == 2ull * width &&
                       uint64_t(displayHeight) == 2ull * height;
        // The blitters write 8-bit or 16-bit pixels at 1x or 2x, so other depths and scales stay
        // with GDI. A 320x200 movie shown at 640x400 qualifies; shown at 640x480 it does not.
        if (d.ScreenColours >= 256 && d.ScreenColours <= 65536 && (single || doubled) &&
            !(request & kRequestNoDirectDraw)) {
            *wishDirectDraw = true;
            LookUpDirectDraw();
        }
        return true;
    }
    default:
        return false;
    }
}

// Locks the whole surface, waiting while it is busy. The description is cleared and its size set
// on each call because DirectDraw checks the size; the memory address comes back in it.
HRESULT LockPrimary(IDirectDrawSurface* primary, DDSURFACEDESC* description) {
    std::memset(description, 0, sizeof *description);
    description->dwSize = sizeof *description;
    description->dwFlags = DDSD_CAPS;
    description->ddsCaps.dwCaps = DDSCAPS_PRIMARYSURFACE;
    return primary->Lock(nullptr, description, DDLOCK_WAIT, nullptr);
}

// Direct access to the screen for a type 5 surface. Any failure leaves a plain DIB section.
void SetUpDirectDraw(DisplaySurface* s, uint32_t request) {
    DisplayState& d = g_display;
    if (d.DirectDrawCreate(nullptr, &s->DirectDraw, nullptr) != DD_OK || !s->DirectDraw) {
        s->DirectDraw = nullptr;
        return;
    }
    // Needs a live DirectDraw object, so the failed creation above returns without it. The
    // pointers are cleared so that ReleaseBitmap does not release them again, and with Blitter
    // still null PresentRect uses GDI.
    auto fail = [s] {
        if (s->Primary) s->Primary->Release();
        s->DirectDraw->Release();
        s->Primary = nullptr;
        s->DirectDraw = nullptr;
        s->BlitterFlags = 0;
    };
    // The normal level shares the screen with other windows and takes no exclusive control of the
    // display.
    if (s->DirectDraw->SetCooperativeLevel(s->MainWindow, DDSCL_NORMAL) != DD_OK) return fail();
    DDCAPS driver{}, emulation{};
    driver.dwSize = emulation.dwSize = sizeof(DDCAPS);
    s->DirectDraw->GetCaps(&driver, &emulation);
    if (driver.dwCaps & DDCAPS_BANKSWITCHED) return fail();
    DDSURFACEDESC description{};
    description.dwSize = sizeof description;
    description.dwFlags = DDSD_CAPS;
    description.ddsCaps.dwCaps = DDSCAPS_PRIMARYSURFACE;
    if (s->DirectDraw->CreateSurface(&description, &s->Primary, nullptr) != DD_OK ||
        !s->Primary) {
        s->Primary = nullptr;
        return fail();
    }

    uint32_t flags = kBlitter1x;
    if (s->Stretched) {
        // Smoothing wins when both options are requested, and plain doubling is used when neither
        // is. An unscaled surface ignores both.
        flags = (request & kRequestSmoothing)    ? kBlitterSmoothing
                : (request & kRequestInterlaced) ? kBlitterInterlaced
                                                 : kBlitter2x;
    }
    DDPIXELFORMAT format{};
    format.dwSize = sizeof format;
    format.dwFlags = DDPF_RGB;
    if (s->Primary->GetPixelFormat(&format) != DD_OK) return fail();
    // An 8-bit screen takes palette indices as they are. Otherwise the masks must match red-first
    // 5-6-5 or 5-5-5 exactly; any other layout, 24-bit and 32-bit ones included, falls back to
    // GDI.
    if (format.dwRGBBitCount != 8) {
        if (format.dwRBitMask == 0xF800 && format.dwGBitMask == 0x07E0 &&
            format.dwBBitMask == 0x001F)
            flags |= kBlitter16Bit | kBlitter565;
        else if (format.dwRBitMask == 0x7C00 && format.dwGBitMask == 0x03E0 &&
                 format.dwBBitMask == 0x001F)
            flags |= kBlitter16Bit;
        else
            return fail();
    }
    s->BlitterFlags = flags;

    DDSURFACEDESC locked;
    if (LockPrimary(s->Primary, &locked) == HRESULT(0x887601B3u)) return fail();
    s->Primary->Unlock(locked.lpSurface);

    HCURSOR cursor = reinterpret_cast<HCURSOR>(GetClassLongPtrA(s->MainWindow, GCLP_HCURSOR));
    // A window class may have no cursor of its own; the arrow then gives the probe a shape to work
    // with.
    if (!cursor) cursor = LoadCursorA(nullptr, IDC_ARROW);
    // Without a probe the flag is 0, and presenting does not hide the cursor around direct
    // drawing.
    s->SoftwareCursor = d.ProbeCursor ? d.ProbeCursor(s->Primary, cursor) : 0;

    // Made last, because a non-null Blitter is what tells PresentRect to draw directly. When
    // memory is short the surface goes on as a plain DIB section.
    s->Blitter = CreateBlitter(flags);
    if (!s->Blitter) return fail();
}

// Releases what a type 5 set-up made (also on a failed creation).
void ReleaseBitmap(DisplaySurface* s) {
    if (s->MemoryDC) {
        // A bitmap cannot be deleted while it is selected into a device context, so the original
        // one goes back in first.
        if (s->PreviousBitmap) SelectObject(s->MemoryDC, s->PreviousBitmap);
        if (s->Bitmap) DeleteObject(s->Bitmap);
        DeleteDC(s->MemoryDC);
    }
    // The primary surface goes before the DirectDraw object that created it.
    if (s->Primary) s->Primary->Release();
    if (s->DirectDraw) s->DirectDraw->Release();
    DestroyBlitter(s->Blitter);
    s->MemoryDC = nullptr;
    s->Bitmap = nullptr;
    s->PreviousBitmap = nullptr;
    s->Primary = nullptr;
    s->DirectDraw = nullptr;
    s->Blitter = nullptr;
    // These pixels belonged to the bitmap and went with it, so the pointer is dropped and not
    // passed to free.
    s->FrameBuffer = nullptr;
}

// The bitmap of a type 5 surface: a DIB section (or WinG bitmap) in a memory device context.
bool CreateBitmap(DisplaySurface* s) {
    DisplayState& d = g_display;
    BITMAPINFOHEADER& header = d.Bitmap.Header;
    if (d.SetDIBColorTable) {
        header.biSize = sizeof(BITMAPINFOHEADER);
        // Only the sign matters here: negative asks for top-down rows. WinG's recommendation sets
        // the sign in the other branch, and the real height is put in below.
        header.biHeight = -1;
        header.biPlanes = 1;
        header.biBitCount = 8;
        header.biCompression = BI_RGB;
    } else if (!d.WinGRecommendDIBFormat ||
               !d.WinGRecommendDIBFormat(reinterpret_cast<BITMAPINFO*>(&d.Bitmap))) {
        return false;
    }
    s->BottomUp = header.biHeight >= 0;
    // The width is the pitch, a multiple of 8, so GDI adds no row padding of its own and rows lie
    // exactly Pitch bytes apart.
    header.biWidth = LONG(s->Pitch);
    // Keeps the sign and replaces the size: 200 rows become -200 top-down or 200 bottom-up.
    header.biHeight = (header.biHeight < 0 ? -1 : 1) * LONG(s->Height);

    HDC screen = GetDC(nullptr);
    if (d.SetDIBColorTable) {
        s->MemoryDC = CreateCompatibleDC(screen);
    } else {
        s->MemoryDC = d.WinGCreateDC ? d.WinGCreateDC() : nullptr;
    }
    ReleaseDC(nullptr, screen);
    if (!s->MemoryDC) return false;
    void* bits = nullptr;
    const auto* info = reinterpret_cast<const BITMAPINFO*>(&d.Bitmap);
    // DIB_PAL_COLORS makes GDI read the header's colour area as 16-bit palette indexes, which
    // SetBitmapIndexes has written there.
    if (d.SetDIBColorTable && d.CreateDIBSection)
        s->Bitmap = d.CreateDIBSection(s->MemoryDC, info, DIB_PAL_COLORS, &bits, nullptr, 0);
    else if (!d.SetDIBColorTable && d.WinGCreateBitmap)
        s->Bitmap = d.WinGCreateBitmap(s->MemoryDC, info, &bits);
    // What was made so far stays in the surface; the caller releases it through ReleaseBitmap,
    // which copes with a missing bitmap.
    if (!s->Bitmap || !bits) return false;
    s->FrameBuffer = static_cast<uint8_t*>(bits);
    s->PreviousBitmap = SelectObject(s->MemoryDC, s->Bitmap);
    return true;
}

// The frame buffer of a heap-backed type.
bool AllocateFrameBuffer(DisplaySurface* s) {
    s->FrameBuffer = static_cast<uint8_t*>(std::malloc(size_t(s->Pitch) * s->Height));
    return s->FrameBuffer != nullptr;
}

// Per-type set-up; answers false after releasing what it made.
bool SetUpType(DisplaySurface* s, bool wishDirectDraw, uint32_t request) {
    DisplayState& d = g_display;
    // Set when a scale is not a multiple of a quarter. 320 shown at 400 gives 1600 % 320 = 0 and
    // is regular; shown at 500 it gives 2000 % 320 = 80. Scaled edges are truncated, so small
    // rectangles could then leave seams, and bounding rectangles are used instead.
    bool irregular = (uint64_t(s->DisplayWidth) * 4 % s->Width) != 0 ||
                     (uint64_t(s->DisplayHeight) * 4 % s->Height) != 0;
    switch (s->Type) {
    case kDisplayFullScreen240:
    case kDisplayFullScreen200:
        s->PaletteSize = 256;
        s->FirstUsable = 0;
        s->EndUsable = 256;
        s->RectMode = kSurfaceRectsBounding;
        s->FullScreen = 1;
        s->BottomUp = 1;
        // A taller bitmap makes the full-screen window choose its 320x240 mode.
        if (s->Type == kDisplayFullScreen240 && s->Height <= 200) s->Height = 204;
        // Allocated after the height change, so the added rows exist in memory: a 200-row movie
        // gets 204.
        return AllocateFrameBuffer(s);
    case kDisplayFullScreenDirect:
        s->PaletteSize = 256;
        s->FirstUsable = 0;
        s->EndUsable = 256;
        s->RectMode = kSurfaceRectsNone;
        s->FullScreen = 1;
        // Display memory rows are 320 bytes apart, whatever the movie's width.
        s->Width = 320;
        s->Height = 200;
        s->Pitch = 320;
        // The frame buffer is display memory itself, so decoding into it already shows the picture
        // and PresentRect has nothing to do for this type.
        s->FrameBuffer = DirectDisplayMemory(d.DirectMemoryAddress);
        if (!s->FrameBuffer) return false;
        s->ShadowBuffer = static_cast<uint8_t*>(std::calloc(kShadowBufferSize, 1));
        return s->ShadowBuffer != nullptr;
    case kDisplayStandardDib:
        s->PaletteSize = d.ScreenColours < 256 ? d.ScreenColours : 256;
        // With 256 colours and 10 static ones at each end, the movie may use entries 10 to 245;
        // EndUsable is 246, one past the last.
        s->FirstUsable = d.StaticColours;
        s->EndUsable = s->PaletteSize - d.StaticColours;
        s->RectMode = kSurfaceRectsBounding;
        // StretchDibPath reads this flag and negates the header's height for top-down rows.
        s->BottomUp = d.CreateDIBSection ? 0 : 1;
        return AllocateFrameBuffer(s);
    case kDisplayDibSection:
        s->PaletteSize = d.ScreenColours < 256 ? d.ScreenColours : 256;
        s->FirstUsable = d.StaticColours;
        s->EndUsable = s->PaletteSize - d.StaticColours;
        s->RectMode = irregular ? kSurfaceRectsBounding : kSurfaceRectsTight;
        if (!CreateBitmap(s)) {
            ReleaseBitmap(s);
            return false;
        }
        // Comes on top of a finished DIB section, which stays the decode target. A failure here
        // does not fail the surface.
        if (wishDirectDraw && d.DirectDrawCreate) SetUpDirectDraw(s, request);
        return true;
    default:
        return false;
    }
}

// Frees the buffers a surface of any type owns (not its window-system objects).
void FreeBuffers(DisplaySurface* s) {
    // Only heap memory may be freed here: the direct type points at display memory, and the DIB
    // section's pixels belong to its bitmap.
    if (s->Type != kDisplayFullScreenDirect && s->Type != kDisplayDibSection)
        std::free(s->FrameBuffer);
    std::free(s->ShadowBuffer);
    s->FrameBuffer = nullptr;
    s->ShadowBuffer = nullptr;
}

// The full-screen window: created over the main window, driven by copy-data commands.
bool OpenFullScreenWindow(DisplaySurface* s, HWND mainWindow) {
    DisplayState& d = g_display;
    HINSTANCE instance =
        reinterpret_cast<HINSTANCE>(GetWindowLongPtrA(mainWindow, GWLP_HINSTANCE));
    s->FullScreenWindow = CreateWindowExA(0, kFullScreenClass, "", WS_POPUP, 0, 0, 32, 32,
                                          mainWindow, nullptr, instance, nullptr);
    // Nothing has been hooked or announced yet, so the caller has only the buffers and the record
    // to free.
    if (!s->FullScreenWindow) return false;
    // Set before the window procedures are replaced, so the served surface is known when their
    // first message arrives.
    d.FullScreenServed = s;
    if (d.FullScreenProc) {
        s->FullScreenPreviousProc = reinterpret_cast<WNDPROC>(SetWindowLongPtrA(
            s->FullScreenWindow, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(d.FullScreenProc)));
    }
    // The owner procedure is installed once: never on top of itself.
    if (d.OwnerProc && mainWindow &&
        reinterpret_cast<WNDPROC>(GetWindowLongPtrA(mainWindow, GWLP_WNDPROC)) != d.OwnerProc) {
        // Stays null when nothing was replaced, and DestroySurface restores the procedure only
        // when it is set.
        s->MainPreviousProc = reinterpret_cast<WNDPROC>(SetWindowLongPtrA(
            mainWindow, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(d.OwnerProc)));
    }
    // The shared header may still describe another surface, so it is filled for this one before
    // the begin command carries it.
    SetDibHeader(s);
    SendCopyData(s->FullScreenWindow, 0,
                 s->Type == kDisplayFullScreen240 ? kFullScreenBegin240 : kFullScreenBegin200,
                 sizeof(SharedBitmapHeader), &d.Bitmap);
    if (mainWindow) ShowWindow(mainWindow, SW_MINIMIZE);
    SetWindowPos(s->FullScreenWindow, HWND_TOPMOST, 0, 0, GetSystemMetrics(SM_CXSCREEN),
                 GetSystemMetrics(SM_CYSCREEN), SWP_SHOWWINDOW);
    return true;
}

}  // namespace

void SetBitmapIndexes() {
    auto* indexes = reinterpret_cast<uint16_t*>(g_display.Bitmap.Colours);
    std::memset(g_display.Bitmap.Colours, 0, sizeof g_display.Bitmap.Colours);
    // Entry n holds n, so a pixel value selects the same entry of the logical palette that is
    // selected into the device context.
    for (uint32_t i = 0; i < 256; ++i) indexes[i] = uint16_t(i);
}

// Freeing the libraries invalidates the entry points taken from them, so the whole state is
// cleared with them. Surfaces must be destroyed beforehand, since the current one is merely
// forgotten here. ScreenColours returns to 0, which makes the next CreateSurface survey the screen
// again.
void ResetDisplayState() {
    DisplayState& d = g_display;
    if (d.WinGLibrary) FreeLibrary(d.WinGLibrary);
    if (d.DirectDrawLibrary) FreeLibrary(d.DirectDrawLibrary);
    d = DisplayState{};
}

const char* DisplayTypeName(uint32_t type) {
    switch (type) {
    case kDisplayAutomatic: return "Automatic";
    case kDisplayFullScreen240: return "Full screen 320x240";
    case kDisplayFullScreen200: return "Full screen 320x200";
    case kDisplayFullScreenDirect: return "Full screen 320x200 direct";
    case kDisplayStandardDib: return "Standard Windows DIBs";
    // The answer depends on LookUpGdi having run: before that the pointer is null and the name is
    // "WinG".
    case kDisplayDibSection: return g_display.SetDIBColorTable ? "DIBSection" : "WinG";
    default: return "";
    }
}

// Returns a surface the caller owns and ends with DestroySurface, or null for refused sizes,
// unknown type codes and failed set-up. It does not make the surface current: g_display.Surface is
// left alone.
DisplaySurface* CreateSurface(HWND mainWindow, uint32_t request, uint32_t width, uint32_t height,
                              uint32_t displayWidth, uint32_t displayHeight) {
    DisplayState& d = g_display;
    if (d.ScreenColours == 0) SurveyScreen();
    {
        HDC screen = GetDC(nullptr);
        // Asked for each surface, because the palette use can change during the run. Without
        // static colours the system keeps just black and white, one entry at each end.
        d.StaticColours = GetSystemPaletteUse(screen) == SYSPAL_NOSTATIC ? 1 : d.HalfStatic;
        ReleaseDC(nullptr, screen);
    }

    if (displayWidth == 0) displayWidth = width;
    if (displayHeight == 0) displayHeight = height;
    // Sizes come from movies: refuse what the arithmetic below or the drawing calls cannot take.
    if (width == 0 || height == 0 || width > kMaxSurfaceSide || height > kMaxSurfaceSide ||
        displayWidth > kMaxSurfaceSide || displayHeight > kMaxSurfaceSide)
        return nullptr;
    // Rounds up to a multiple of 8: 317 gives 320, 320 stays, 321 gives 328.
    uint32_t pitch = (width + 7) & ~7u;
    // Tested with at least 204 rows, because SetUpType may raise a low picture to that height
    // later. The product is taken in 64 bits so that it cannot wrap.
    if (uint64_t(pitch) * (height < 204 ? 204 : height) > kMaxFrameBuffer) return nullptr;
    bool stretched = displayWidth != width || displayHeight != height;

    uint32_t code = request & ~kRequestOptions;
    if (code > kDisplayDibSection) return nullptr;
    // Automatic starts at the highest type and steps down; an explicit code gets a single try.
    uint32_t type = code ? code : kDisplayDibSection;
    bool wishDirectDraw = false;
    for (;; --type) {
        if (AcceptCandidate(type, request, width, height, stretched, displayWidth, displayHeight,
                            &wishDirectDraw))
            break;
        // Automatic never goes below the standard DIBs, which are always accepted.
        if (code != kDisplayAutomatic || type <= kDisplayStandardDib) return nullptr;
    }

    // Zeroed memory matters: the release code takes a null handle as one that was never made.
    auto* s = static_cast<DisplaySurface*>(std::calloc(1, sizeof(DisplaySurface)));
    if (!s) return nullptr;
    s->Type = type;
    s->Width = width;
    s->Height = height;
    s->Pitch = pitch;
    s->ScreenColours = d.ScreenColours;
    s->DisplayWidth = displayWidth;
    s->DisplayHeight = displayHeight;
    s->Stretched = stretched;
    s->ColourTableLayout = kColourTableLayout;
    // 640x480 gives 120 * 10 / 2 = 600 entries, 64x64 gives 8 and is raised to 16. When the queue
    // is full, PresentRect draws further rectangles at once.
    uint32_t half = (height / 4) * (width / 64) / 2;
    s->QueueCapacity = half > 16 ? half : 16;
    s->MainWindow = mainWindow;

    // A failed DIB section has already released its own objects, and FreeBuffers covers the heap
    // buffers of the other types.
    if (!SetUpType(s, wishDirectDraw, request)) {
        FreeBuffers(s);
        std::free(s);
        return nullptr;
    }
    s->UsableColours = s->EndUsable - s->FirstUsable;
    // Heap memory starts with arbitrary contents. Display memory of the direct type is left
    // untouched.
    if (s->Type != kDisplayFullScreenDirect) FillSurface(s, 0);
    // The colour table starts as the system palette on every screen: above 256 colours it
    // holds the static colours there too, so that colours drawn before any palette is set (the
    // progress line of sound-only playback) show as on a 256-colour screen, not black.
    {
        PALETTEENTRY entries[256]{};
        HDC screen = GetDC(nullptr);
        GetSystemPaletteEntries(screen, 0, s->PaletteSize, entries);
        ReleaseDC(nullptr, screen);
        // The two structures order their bytes differently, red first against blue first, so the
        // components are copied by name. Entries the system did not fill stay black.
        for (uint32_t i = 0; i < s->PaletteSize; ++i)
            s->ColourTable[i] = RGBQUAD{entries[i].peBlue, entries[i].peGreen, entries[i].peRed, 0};
    }

    if (s->FullScreen && !OpenFullScreenWindow(s, mainWindow)) {
        FreeBuffers(s);
        std::free(s);
        return nullptr;
    }
    return s;
}

void DestroySurface(DisplaySurface* s) {
    if (!s) return;
    DisplayState& d = g_display;
    switch (s->Type) {
    case kDisplayFullScreen240:
    case kDisplayFullScreen200:
    case kDisplayFullScreenDirect:
        FreeBuffers(s);
        if (s->FullScreenWindow) {
            ShowWindow(s->FullScreenWindow, SW_HIDE);
            // Sent, not posted, so the window has handled the close command before the surface
            // record is freed below.
            SendMessageA(s->FullScreenWindow, kFullScreenClose, 0, 0);
        }
        // The main window gets its own procedure back, so the owner procedure never serves a
        // surface that no longer exists.
        if (s->MainPreviousProc && s->MainWindow && IsWindow(s->MainWindow))
            SetWindowLongPtrA(s->MainWindow, GWLP_WNDPROC,
                              reinterpret_cast<LONG_PTR>(s->MainPreviousProc));
        if (d.FullScreenServed == s) d.FullScreenServed = nullptr;
        break;
    case kDisplayStandardDib:
        FreeBuffers(s);
        break;
    case kDisplayDibSection:
        // Also releases the blitter and the DirectDraw objects. A finished surface of this type
        // has a bitmap, so the test does not skip them.
        if (s->Bitmap) ReleaseBitmap(s);
        break;
    default:
        break;
    }
    std::free(s->Queue);
    // PresentRect selects the earlier palette back before it returns, so this one is no longer
    // held by its device context.
    if (s->Palette) DeleteObject(s->Palette);
    if (d.Surface == s) d.Surface = nullptr;
    std::free(s);
}

// The buffer must hold kSurfaceDescriptionSize bytes; a null surface gives an empty string.
// Accelerated blitting is mentioned only once a frame has started direct drawing, so the text can
// change during playback.
char* DescribeSurface(const DisplaySurface* s, char* text) {
    text[0] = 0;
    if (!s) return text;
    std::snprintf(text, kSurfaceDescriptionSize, "%s", DisplayTypeName(s->Type));
    if (s->Blitter && s->AcceleratedUsed) {
        char name[kBlitterNameSize];
        size_t length = std::strlen(text);
        std::snprintf(text + length, kSurfaceDescriptionSize - length,
                      " with accelerated blitting (%s)", BlitterName(s->Blitter, name));
    }
    return text;
}

// Codes 1 to 4 pick a row of the table, so 2 selects 640x480, and 0 returns to the user's own
// settings. The answer is 1 on success and 0 for a bad code, a missing entry point or a refused
// change.
uint32_t SetDisplayResolution(uint32_t code) {
    static const uint16_t kModes[4][2] = {{640, 400}, {640, 480}, {800, 600}, {1024, 768}};
    if (code > 4) return 0;
    DisplayState& d = g_display;
    if (!d.DisplaySettingsLooked) {
        d.DisplaySettingsLooked = true;
        HMODULE user = GetModuleHandleA("user32.dll");
        if (user)
            d.ChangeDisplaySettings =
                Lookup<ChangeDisplaySettingsProc>(user, "ChangeDisplaySettingsA");
    }
    if (!d.ChangeDisplaySettings) return 0;
    LONG answer;
    if (code == 0) {
        // A null mode restores the settings stored in the registry.
        answer = d.ChangeDisplaySettings(nullptr, CDS_FULLSCREEN);
    } else {
        DEVMODEA mode;
        std::memset(&mode, 0, sizeof mode);
        mode.dmSize = sizeof mode;
        mode.dmDriverExtra = 0;
        // Only width and height are marked as given, so the colour depth and refresh rate are not
        // requested.
        mode.dmFields = DM_PELSWIDTH | DM_PELSHEIGHT;
        mode.dmPelsWidth = kModes[code - 1][0];
        mode.dmPelsHeight = kModes[code - 1][1];
        answer = d.ChangeDisplaySettings(&mode, CDS_FULLSCREEN);
    }
    return answer == DISP_CHANGE_SUCCESSFUL ? 1 : 0;
}

void SetDibHeader(const DisplaySurface* s) {
    BITMAPINFOHEADER& header = g_display.Bitmap.Header;
    header.biSize = sizeof(BITMAPINFOHEADER);
    header.biWidth = LONG(s->Pitch);
    // A positive height means bottom-up rows; a caller with a top-down buffer has to negate it
    // after this call, as StretchDibPath does.
    header.biHeight = LONG(s->Height);
    header.biPlanes = 1;
    header.biBitCount = 8;
    header.biCompression = BI_RGB;
}

LRESULT SendCopyData(HWND window, WPARAM sender, uint32_t command, uint32_t count,
                     const void* data) {
    COPYDATASTRUCT copy;
    copy.dwData = command;
    copy.cbData = count;
    copy.lpData = const_cast<void*>(data);
    // SendMessage returns only after the receiver has handled the message, so the structure on the
    // stack and the caller's data stay valid for as long as they are read.
    return SendMessageA(window, WM_COPYDATA, sender, reinterpret_cast<LPARAM>(&copy));
}

void SendFullScreenFrame(const DisplaySurface* s) {
    // The bitmap is pitch bytes wide: the whole buffer travels, padding included.
    SendCopyData(s->FullScreenWindow, 0, kFullScreenDraw, s->Pitch * s->Height, s->FrameBuffer);
}
