// The display surface: the frame buffer the movie is decoded into and the window-system objects
// that put it on the screen (display types, creation and release, the full-screen window's
// command protocol, the screen resolution), presenting changed rectangles, and palettes.
#pragma once

#include <cstdint>

#include "platform/desktop/winapi.h"

struct Quap;
struct BlitterContext;

// Display types (the type code stored in a surface; 0 is a request only).
enum : uint32_t {
    kDisplayAutomatic = 0,
    kDisplayFullScreen240 = 1,     // full-screen window, 320x240 8-bit mode
    kDisplayFullScreen200 = 2,     // full-screen window, 320x200, double-buffered
    kDisplayFullScreenDirect = 3,  // 320x200, frames decoded straight into display memory
    kDisplayStandardDib = 4,       // window, bitmap drawn with StretchDIBits
    kDisplayDibSection = 5,        // window, DIB section (or WinG bitmap), optionally DirectDraw
};

// Bits of the request word that CreateSurface takes, beside the type code.
enum : uint32_t {
    kRequestNoDirectDraw = 0x80,
    kRequestSmoothing = 0x100,   // doubled DirectDraw display: smoothing blitter
    kRequestInterlaced = 0x200,  // doubled DirectDraw display: interlaced blitter
    // The type code is what remains without these three bits.
    kRequestOptions = kRequestNoDirectDraw | kRequestSmoothing | kRequestInterlaced,
};

// Rectangle modes (what PresentFrame passes to QuapChangedRect).
enum : uint32_t {
    kSurfaceRectsTight = 0,
    kSurfaceRectsBounding = 1,
    kSurfaceRectsNone = 2,
};

// Batch modes of the rectangle queue.
enum : uint32_t {
    kBatchImmediate = 0,
    kBatchReplaying = 1,
    kBatchCollecting = 2,
};

// PresentRect's answer when it drew the whole frame.
inline constexpr uint32_t kPresentedWholeFrame = 256;

// Full-screen window commands (message in the low word, flags in the high word).
enum : uint32_t {
    kFullScreenBegin240 = 0x8AD50400u,
    kFullScreenBegin200 = 0x8AD10400u,
    kFullScreenDraw = 0x0A500401u,
    kFullScreenPalette240 = 0x8AC50400u,
    kFullScreenPalette200 = 0x8AC10400u,
    kFullScreenClose = 0x0402u,  // a plain window message, wParam and lParam 0
};

inline constexpr char kFullScreenClass[] = "DisplayDibWindow";
inline constexpr uint32_t kShadowBufferSize = 64000;
// The palette layout of the surface colour table: 4-byte entries, blue first.
inline constexpr uint32_t kColourTableLayout = 6;
// The largest frame or display side a surface takes: every coordinate then fits the signed
// 16-bit arithmetic of the drawing calls.
inline constexpr uint32_t kMaxSurfaceSide = 32767;
// The largest frame buffer a surface allocates.
inline constexpr uint64_t kMaxFrameBuffer = 256u << 20;
// Room for the longest description text.
inline constexpr uint32_t kSurfaceDescriptionSize = 96;

// One queued rectangle.
struct QueuedRect {
    int32_t X, Y;                  // where the frame lies in the client area (0, 0 here)
    uint32_t SourceX, SourceY;     // the rectangle inside the frame buffer
    uint32_t Width, Height;
};

// One surface at a time; zero-filled when created and owned by the display layer.
struct DisplaySurface {
    uint32_t BottomUp;        // the frame buffer's first row is the picture's bottom row
    uint32_t RectMode;        // what PresentFrame passes to QuapChangedRect
    uint32_t Type;            // 1 to 5
    uint32_t FullScreen;      // types 1 to 3
    uint32_t Width;           // frame buffer pixels per row
    uint32_t Height;          // frame buffer rows
    uint32_t Pitch;           // bytes per row: the requested width rounded up to 8
    uint32_t Stretched;       // the display size differs from the frame size
    uint32_t DisplayWidth;
    uint32_t DisplayHeight;
    uint32_t ScreenColours;   // colours the screen shows
    uint32_t PaletteSize;     // entries of the logical palette
    uint32_t UsableColours;   // EndUsable - FirstUsable
    uint32_t FirstUsable;
    uint32_t EndUsable;       // exclusive
    desk::RGBQUAD ColourTable[256];  // blue, green, red, 0
    uint32_t ColourTableLayout;      // kColourTableLayout
    uint32_t RedrawAll;       // the next present draws the whole frame
    uint32_t Drawn;           // something was presented or a palette was set
    uint8_t* FrameBuffer;
    uint8_t* ShadowBuffer;    // type 3 only
    desk::HBITMAP Bitmap;     // type 5
    desk::HGDIOBJ PreviousBitmap;
    desk::HPALETTE Palette;
    desk::HDC MemoryDC;
    uint32_t FullScreenActive;  // the full-screen window is the active window
    desk::HWND MainWindow;
    desk::WNDPROC MainPreviousProc;
    desk::WNDPROC FullScreenPreviousProc;
    desk::HWND FullScreenWindow;
    desk::IDirectDraw* DirectDraw;
    desk::IDirectDrawSurface* Primary;
    uint32_t BlitterFlags;
    BlitterContext* Blitter;  // only while DirectDraw access is set up
    uint32_t SoftwareCursor;  // the cursor must be hidden while drawing straight to the screen
    uint32_t AcceleratedUsed; // a present found the window in the foreground; clip is known
    uint32_t DirectDrawActive;
    desk::RECT Clip;          // screen coordinates
    uint32_t BatchMode;
    QueuedRect* Queue;
    QueuedRect* QueuePosition;
    uint32_t QueueCapacity;
    uint32_t QueueCount;
    desk::HDC BatchDC;
};

// Run-time entry points of the optional graphics libraries.
using SetDIBColorTableProc = desk::UINT(*)(desk::HDC, desk::UINT, desk::UINT,
                                                  const desk::RGBQUAD*);
using CreateDIBSectionProc = desk::HBITMAP(*)(desk::HDC, const desk::BITMAPINFO*,
                                                     desk::UINT, void**, desk::HANDLE,
                                                     desk::DWORD);
using WinGCreateDCProc = desk::HDC(*)();
using WinGCreateBitmapProc = desk::HBITMAP(*)(desk::HDC, const desk::BITMAPINFO*, void**);
using WinGBitBltProc = desk::BOOL(*)(desk::HDC, int, int, int, int, desk::HDC, int, int);
using WinGStretchBltProc = desk::BOOL(*)(desk::HDC, int, int, int, int, desk::HDC, int,
                                                int, int, int);
using WinGRecommendDIBFormatProc = desk::BOOL(*)(desk::BITMAPINFO*);
using WinGSetDIBColorTableProc = desk::UINT(*)(desk::HDC, desk::UINT, desk::UINT,
                                                      const desk::RGBQUAD*);
using DirectDrawCreateProc = desk::HRESULT(*)(desk::GUID*, desk::IDirectDraw**,
                                                     desk::IUnknown*);
using ChangeDisplaySettingsProc = desk::LONG(*)(desk::DEVMODEA*, desk::DWORD);
// The cursor probe of the window code: 1 when the cursor must be hidden while drawing straight
// into the primary surface.
using CursorProbeProc = uint32_t (*)(desk::IDirectDrawSurface*, desk::HCURSOR);

// The shared bitmap header: a 40-byte header and 256 colour entries (1064 bytes). Between uses
// the entries hold the 16-bit indexes 0 to 255 (palette-relative colours).
struct SharedBitmapHeader {
    desk::BITMAPINFOHEADER Header;
    desk::RGBQUAD Colours[256];
};
static_assert(sizeof(SharedBitmapHeader) == 1064);

// The process-wide display state shared by the surface, presenting, palette and window code.
struct DisplayState {
    // Window state (filled by the window code).
    desk::HWND MainWindow = nullptr;
    DisplaySurface* Surface = nullptr;           // the current surface
    DisplaySurface* FullScreenServed = nullptr;  // the surface the full-screen procedures serve
    // The procedures CreateSurface substitutes for a full-screen surface (the window code sets
    // them; null leaves the windows' own procedures in place), and the cursor probe (null: the
    // cursor is taken to be drawn by the hardware).
    desk::WNDPROC OwnerProc = nullptr;
    desk::WNDPROC FullScreenProc = nullptr;
    CursorProbeProc ProbeCursor = nullptr;

    // First-use survey.
    uint32_t ScreenColours = 0;
    uint32_t HalfStatic = 0;
    uint32_t StaticColours = 0;  // refreshed by every CreateSurface
    uint32_t DirectMemoryAddress = 0;
    SharedBitmapHeader Bitmap{};

    // Run-time libraries and entry points; each library is tried once.
    bool GdiLooked = false;
    SetDIBColorTableProc SetDIBColorTable = nullptr;
    CreateDIBSectionProc CreateDIBSection = nullptr;
    desk::HMODULE WinGLibrary = nullptr;
    bool WinGFailed = false;
    WinGCreateDCProc WinGCreateDC = nullptr;
    WinGCreateBitmapProc WinGCreateBitmap = nullptr;
    WinGBitBltProc WinGBitBlt = nullptr;
    WinGStretchBltProc WinGStretchBlt = nullptr;
    WinGRecommendDIBFormatProc WinGRecommendDIBFormat = nullptr;
    WinGSetDIBColorTableProc WinGSetDIBColorTable = nullptr;
    desk::HMODULE DirectDrawLibrary = nullptr;
    bool DirectDrawFailed = false;
    DirectDrawCreateProc DirectDrawCreate = nullptr;
    bool DisplaySettingsLooked = false;
    ChangeDisplaySettingsProc ChangeDisplaySettings = nullptr;

    // The cursor size read by HideCursorOver on first use.
    int CursorWidth = 0, CursorHeight = 0;
    bool CursorSizeKnown = false;
};

extern DisplayState g_display;

// Forgets everything the display state learnt (survey, libraries, windows), for tests that
// change the desktop between cases. Frees nothing but the libraries.
void ResetDisplayState();

// Description text of a display type code (0 to 5); type 5 names the bitmap kind in use.
const char* DisplayTypeName(uint32_t type);

// Creates a surface for a width x height frame shown at display width x display height (0: the
// frame's own size), of the type the request word asks for. Answers null when no surface can be
// made (the type's conditions are not met, sizes out of range, no memory or objects).
DisplaySurface* CreateSurface(desk::HWND mainWindow, uint32_t request, uint32_t width,
                              uint32_t height, uint32_t displayWidth, uint32_t displayHeight);
// Releases everything the surface owns; null is ignored. A full-screen surface also puts the
// main window's own procedure back and stops being served by the full-screen procedures.
void DestroySurface(DisplaySurface* surface);
// Writes the surface's description (at most kSurfaceDescriptionSize bytes) into text.
char* DescribeSurface(const DisplaySurface* surface, char* text);
// Codes 1 to 4: 640x400, 640x480, 800x600, 1024x768; 0 restores the stored mode. Answers 1
// when the screen mode was changed.
uint32_t SetDisplayResolution(uint32_t code);
// Sets the shared header's entries to the 16-bit indexes 0 to 255 (the rest of them zero).
void SetBitmapIndexes();
// Fills the shared bitmap header from the surface (size 40, pitch wide, height rows, 8 bits).
void SetDibHeader(const DisplaySurface* surface);
// Sends WM_COPYDATA with (command, byte count, data) to the window; answers its answer.
desk::LRESULT SendCopyData(desk::HWND window, desk::WPARAM sender, uint32_t command,
                           uint32_t count, const void* data);
// Sends the whole frame buffer to the full-screen window with the draw command.
void SendFullScreenFrame(const DisplaySurface* surface);

// Presenting.
void BindDecodeTarget(Quap* movie, uint32_t x, uint32_t y);
void PresentFrame(Quap* movie);
uint32_t PresentRect(DisplaySurface* surface, desk::HDC dc, int32_t x, int32_t y,
                     uint32_t sourceX, uint32_t sourceY, uint32_t width, uint32_t height);
void BeginRectBatch(DisplaySurface* surface);
uint32_t FlushRectBatch(DisplaySurface* surface);
void ClearDisplay(uint8_t colour);
void FillSurface(DisplaySurface* surface, uint8_t colour);
// The sound-only display: frame of frames as a line of colour 9 on colour 0.
void ShowProgressLine(uint32_t frame, uint32_t frames);
uint32_t HideCursorOver(desk::HWND window, int32_t x, int32_t y, int32_t width, int32_t height);

// Palettes. layout: the palette layout flags of the entries (0: red, green, blue bytes).
void SetDisplayPalette(DisplaySurface* surface, const void* palette, uint32_t layout);
void BuildSurfacePalette(DisplaySurface* surface);
void SendFullScreenPalette(DisplaySurface* surface);
uint32_t RealizeDisplayPalette(DisplaySurface* surface);
void ReadSystemPalette(uint8_t* palette);  // 768 bytes: red, green, blue
void UseSystemPalette();

// Remap options of the player's /R switch.
enum : uint32_t {
    kRemapMovieColours = 0,  // movie colours in the usable range, frames remapped onto them
    kRemapSystemPalette = 1, // the system palette as it is, frames remapped onto it
    kRemapNever = 2,         // movie colours in the usable range, frame indices unchanged
};
// What the player does for every frame that changed the palette (not in sound-only playback).
void ApplyFramePalette(Quap* movie, uint32_t remapOption);
