// Device contexts, palettes, bitmaps, blits and display modes of the native desktop: each call
// goes to the real GDI or USER function. There is no direct display memory on this platform.
#include "platform/win32/desktop/native.h"

namespace desk {

using namespace native;

// Drawing, palette, bitmap and display-mode calls are passed straight to the system function of
// the same name, and no state is kept between them. Handles are cast by native's Real and Desk,
// and the overloads below cast pointers to records. Nothing is copied on the way, so the system
// reads and writes the caller's own memory, which is why the layouts are compared here at compile
// time.
DESK_SAME_SIZE(PALETTEENTRY);
DESK_SAME_SIZE(LOGPALETTE);
// The record declares one entry, but a palette's entries run on past its end. They start at offset
// 4 with 4 bytes each, so entry 255 lies at 4 + 255 * 4 = 1024.
DESK_SAME_FIELD(LOGPALETTE, palPalEntry);
DESK_SAME_SIZE(RGBQUAD);
DESK_SAME_SIZE(BITMAPINFOHEADER);
DESK_SAME_FIELD(BITMAPINFOHEADER, biClrImportant);
DESK_SAME_SIZE(BITMAPINFO);
// The colour table follows the 40-byte header in the same way: entry 255 lies at 40 + 255 * 4 =
// 1060.
DESK_SAME_FIELD(BITMAPINFO, bmiColors);
DESK_SAME_SIZE(DEVMODEA);
// Equal sizes would not reveal two fields that had changed places, so offsets are compared as
// well.
DESK_SAME_FIELD(DEVMODEA, dmSize);
DESK_SAME_FIELD(DEVMODEA, dmDriverExtra);
DESK_SAME_FIELD(DEVMODEA, dmFields);
DESK_SAME_FIELD(DEVMODEA, dmBitsPerPel);
DESK_SAME_FIELD(DEVMODEA, dmPelsWidth);
DESK_SAME_FIELD(DEVMODEA, dmPelsHeight);
DESK_SAME_FIELD(DEVMODEA, dmDisplayFrequency);

namespace {

::HGDIOBJ Real(desk::HGDIOBJ object) { return static_cast<::HGDIOBJ>(object); }
// Calls outside this unnamed namespace see these overloads together with native's handle
// conversions, and the argument type picks the right one.
const ::BITMAPINFO* Real(const desk::BITMAPINFO* info) {
    return reinterpret_cast<const ::BITMAPINFO*>(info);
}
::PALETTEENTRY* Real(desk::PALETTEENTRY* entries) {
    return reinterpret_cast<::PALETTEENTRY*>(entries);
}
// Serves SetDIBColorTable, which only reads the colours; GetDIBColorTable fills them in and takes
// the writable overload.
const ::RGBQUAD* Real(const desk::RGBQUAD* colours) {
    return reinterpret_cast<const ::RGBQUAD*>(colours);
}
::RGBQUAD* Real(desk::RGBQUAD* colours) { return reinterpret_cast<::RGBQUAD*>(colours); }

}  // namespace

HDC GetDC(HWND hwnd) { return Desk(::GetDC(Real(hwnd))); }
// Pairs with GetDC and needs the same window; a context from CreateCompatibleDC is ended with
// DeleteDC instead.
int ReleaseDC(HWND hwnd, HDC dc) { return ::ReleaseDC(Real(hwnd), Real(dc)); }
HDC CreateCompatibleDC(HDC dc) { return Desk(::CreateCompatibleDC(Real(dc))); }
BOOL DeleteDC(HDC dc) { return ::DeleteDC(Real(dc)); }
// The answer is the object selected before. The caller has to select it back before deleting its
// own object or the context.
HGDIOBJ SelectObject(HDC dc, HGDIOBJ object) { return ::SelectObject(Real(dc), Real(object)); }
BOOL DeleteObject(HGDIOBJ object) { return ::DeleteObject(Real(object)); }
int GetDeviceCaps(HDC dc, int index) { return ::GetDeviceCaps(Real(dc), index); }
// GDI may batch drawing calls, so a program flushes before it touches the bits of a DIB section
// directly.
BOOL GdiFlush() { return ::GdiFlush(); }

HPALETTE CreatePalette(const LOGPALETTE* palette) {
    return Desk(::CreatePalette(reinterpret_cast<const ::LOGPALETTE*>(palette)));
}
HPALETTE SelectPalette(HDC dc, HPALETTE palette, BOOL forceBackground) {
    // Selecting alone does not change the system's colours; RealizePalette on the same context
    // must follow.
    return Desk(::SelectPalette(Real(dc), Real(palette), forceBackground));
}
UINT RealizePalette(HDC dc) { return ::RealizePalette(Real(dc)); }
UINT GetPaletteEntries(HPALETTE palette, UINT start, UINT count, PALETTEENTRY* entries) {
    return ::GetPaletteEntries(Real(palette), start, count, Real(entries));
}
UINT GetSystemPaletteEntries(HDC dc, UINT start, UINT count, PALETTEENTRY* entries) {
    return ::GetSystemPaletteEntries(Real(dc), start, count, Real(entries));
}
UINT SetSystemPaletteUse(HDC dc, UINT use) { return ::SetSystemPaletteUse(Real(dc), use); }
UINT GetSystemPaletteUse(HDC dc) { return ::GetSystemPaletteUse(Real(dc)); }

HBITMAP CreateDIBSection(HDC dc, const BITMAPINFO* info, UINT usage, void** bits, HANDLE section,
                         DWORD offset) {
    // The generic Cast is used because native has no overload for bitmaps. With a null section the
    // system allocates the pixel memory, and DeleteObject on the bitmap frees it.
    return Cast<HBITMAP>(::CreateDIBSection(Real(dc), Real(info), usage, bits, section, offset));
}
UINT SetDIBColorTable(HDC dc, UINT start, UINT count, const RGBQUAD* colours) {
    // Works on the DIB section currently selected into the context, so SelectObject has to come
    // first.
    return ::SetDIBColorTable(Real(dc), start, count, Real(colours));
}
UINT GetDIBColorTable(HDC dc, UINT start, UINT count, RGBQUAD* colours) {
    return ::GetDIBColorTable(Real(dc), start, count, Real(colours));
}
int SetStretchBltMode(HDC dc, int mode) { return ::SetStretchBltMode(Real(dc), mode); }
int GetStretchBltMode(HDC dc) { return ::GetStretchBltMode(Real(dc)); }
int StretchDIBits(HDC dc, int xDest, int yDest, int destWidth, int destHeight, int xSrc, int ySrc,
                  int srcWidth, int srcHeight, const void* bits, const BITMAPINFO* info,
                  UINT usage, DWORD rop) {
    return ::StretchDIBits(Real(dc), xDest, yDest, destWidth, destHeight, xSrc, ySrc, srcWidth,
                           srcHeight, bits, Real(info), usage, rop);
}
BOOL BitBlt(HDC dc, int x, int y, int cx, int cy, HDC src, int x1, int y1, DWORD rop) {
    // The source context may be null for a raster operation that uses no source.
    return ::BitBlt(Real(dc), x, y, cx, cy, Real(src), x1, y1, rop);
}
BOOL StretchBlt(HDC dc, int xDest, int yDest, int destWidth, int destHeight, HDC src, int xSrc,
                int ySrc, int srcWidth, int srcHeight, DWORD rop) {
    return ::StretchBlt(Real(dc), xDest, yDest, destWidth, destHeight, Real(src), xSrc, ySrc,
                        srcWidth, srcHeight, rop);
}
BOOL PatBlt(HDC dc, int x, int y, int width, int height, DWORD rop) {
    return ::PatBlt(Real(dc), x, y, width, height, rop);
}
// Answers CLR_INVALID for a point outside the clipping region.
COLORREF GetPixel(HDC dc, int x, int y) { return ::GetPixel(Real(dc), x, y); }
COLORREF SetPixel(HDC dc, int x, int y, COLORREF colour) {
    return ::SetPixel(Real(dc), x, y, colour);
}

LONG ChangeDisplaySettingsA(DEVMODEA* mode, DWORD flags) {
    // The answer is a DISP_CHANGE code in which zero means success, so it must not be tested as a
    // truth value. A null mode with zero flags returns to the mode stored in the registry.
    return ::ChangeDisplaySettingsA(reinterpret_cast<::DEVMODEA*>(mode), flags);
}

// NT-class Windows gives a program no access to the display memory.
uint8_t* DirectDisplayMemory(uint32_t) { return nullptr; }

}  // namespace desk
