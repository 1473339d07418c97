// Presenting frames: the changed rectangles of each frame collected and copied to the screen by
// the full-screen window's draw command, StretchDIBits, BitBlt / StretchBlt from the DIB
// section, or the blitter straight into the locked primary surface.
#include "display/surface.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "blit/blitter.h"
#include "movie/quap.h"
#include "video/rects.h"
#include "video/target.h"

using namespace desk;

namespace {

// ShowCursor(FALSE) never needs more calls than this to hide the cursor; a bound, not a rule.
constexpr int kMaxCursorCalls = 1 << 16;
// Restores of a lost primary surface tried within one present.
constexpr int kMaxRestores = 16;

// The transient state of one PresentRect call.
struct PresentCall {
    DisplaySurface* S;
    HDC Dc = nullptr;
    bool OwnDc = false;        // PresentRect took Dc itself and releases it
    HPALETTE PreviousPalette = nullptr;
    uint32_t Result = 0;
    bool First = true;         // no rectangle of this call went through a path yet
    bool Fallback = false;     // the rest of the call goes through GDI
    bool Stop = false;         // go to the finish: nothing more is drawn
    uint8_t* Locked = nullptr; // the primary surface's memory while it is locked in this call
    int32_t RowStep = 0;
    int32_t ScreenWidth = 0, ScreenHeight = 0;  // the locked memory's size in pixels
    bool CursorTested = false;
    int CursorHides = 0;
    POINT Origin{0, 0};        // the main window's client origin on the screen
    // The current rectangle.
    int32_t X = 0, Y = 0;
    uint32_t SourceX = 0, SourceY = 0, Width = 0, Height = 0;
};

void SelectSurfacePalette(PresentCall& c) {
    c.PreviousPalette = SelectPalette(c.Dc, c.S->Palette, FALSE);
    RealizePalette(c.Dc);
}

// A full redraw needs the whole window, not a caller's (paint) context.
void SwitchToWindowContext(PresentCall& c) {
    if (c.OwnDc) return;
    SelectPalette(c.Dc, c.PreviousPalette, FALSE);
    c.Dc = GetDC(c.S->MainWindow);
    c.OwnDc = true;
    SelectSurfacePalette(c);
}

void WholeFrame(PresentCall& c) {
    c.SourceX = c.SourceY = 0;
    c.Width = c.S->Width;
    c.Height = c.S->Height;
}

// Keeps the rectangle inside the frame buffer, whatever the caller or the queue handed in.
void ClampToFrame(const DisplaySurface* s, uint32_t& x, uint32_t& y, uint32_t& w, uint32_t& h) {
    if (x >= s->Width || y >= s->Height) {
        w = h = 0;
        return;
    }
    if (w > s->Width - x) w = s->Width - x;
    if (h > s->Height - y) h = s->Height - y;
}
void ClampToFrame(PresentCall& c) { ClampToFrame(c.S, c.SourceX, c.SourceY, c.Width, c.Height); }

// A screen coordinate for the cursor test, kept in range whatever the caller's position.
int32_t Saturated(int64_t v) { return int32_t(v < INT32_MIN ? INT32_MIN : v > INT32_MAX ? INT32_MAX : v); }

bool TakeQueued(PresentCall& c) {
    DisplaySurface* s = c.S;
    const QueuedRect& q = *s->QueuePosition++;
    c.X = q.X;
    c.Y = q.Y;
    c.SourceX = q.SourceX;
    c.SourceY = q.SourceY;
    c.Width = q.Width;
    c.Height = q.Height;
    return true;
}

// The rectangle scaled to the display size, truncating.
struct Scaled {
    int32_t X, Y, Width, Height;
};
Scaled ScaleToDisplay(const PresentCall& c) {
    const DisplaySurface* s = c.S;
    return Scaled{int32_t(uint64_t(c.SourceX) * s->DisplayWidth / s->Width),
                  int32_t(uint64_t(c.SourceY) * s->DisplayHeight / s->Height),
                  int32_t(uint64_t(c.Width) * s->DisplayWidth / s->Width),
                  int32_t(uint64_t(c.Height) * s->DisplayHeight / s->Height)};
}

void StretchDibPath(PresentCall& c) {
    DisplayState& d = g_display;
    DisplaySurface* s = c.S;
    if (c.First) {
        SetDibHeader(s);
        if (!s->BottomUp) d.Bitmap.Header.biHeight = -d.Bitmap.Header.biHeight;
        SetStretchBltMode(c.Dc, COLORONCOLOR);
    }
    Scaled t = ScaleToDisplay(c);
    int32_t bottomRow = int32_t(s->Height - c.Height - c.SourceY);
    StretchDIBits(c.Dc, int16_t(c.X + t.X), int16_t(c.Y + t.Y), int16_t(t.Width),
                  int16_t(t.Height), int16_t(c.SourceX), int16_t(bottomRow), int16_t(c.Width),
                  int16_t(c.Height), s->FrameBuffer, reinterpret_cast<const BITMAPINFO*>(&d.Bitmap),
                  DIB_PAL_COLORS, SRCCOPY);
}

void GdiPath(PresentCall& c) {
    DisplayState& d = g_display;
    DisplaySurface* s = c.S;
    bool sections = d.SetDIBColorTable != nullptr;
    if (!s->Stretched) {
        int32_t x = c.X + int32_t(c.SourceX), y = c.Y + int32_t(c.SourceY);
        if (sections)
            BitBlt(c.Dc, x, y, int32_t(c.Width), int32_t(c.Height), s->MemoryDC,
                   int32_t(c.SourceX), int32_t(c.SourceY), SRCCOPY);
        else if (d.WinGBitBlt)
            d.WinGBitBlt(c.Dc, x, y, int32_t(c.Width), int32_t(c.Height), s->MemoryDC,
                         int32_t(c.SourceX), int32_t(c.SourceY));
        return;
    }
    Scaled t = ScaleToDisplay(c);
    if (sections)
        StretchBlt(c.Dc, c.X + t.X, c.Y + t.Y, t.Width, t.Height, s->MemoryDC,
                   int32_t(c.SourceX), int32_t(c.SourceY), int32_t(c.Width), int32_t(c.Height),
                   SRCCOPY);
    else if (d.WinGStretchBlt)
        d.WinGStretchBlt(c.Dc, c.X + t.X, c.Y + t.Y, t.Width, t.Height, s->MemoryDC,
                         int32_t(c.SourceX), int32_t(c.SourceY), int32_t(c.Width),
                         int32_t(c.Height));
}

// The first rectangle of a call on the DirectDraw path: visibility, foreground, the clip
// rectangle, the start of direct drawing and the cursor. Answers false when the GDI path (or
// nothing) takes the rectangle instead.
bool StartDirectDraw(PresentCall& c) {
    DisplaySurface* s = c.S;
    c.Origin = POINT{0, 0};
    ClientToScreen(s->MainWindow, &c.Origin);
    if (!IsWindowVisible(s->MainWindow)) {
        c.Stop = true;
        return false;
    }
    HWND foreground = GetForegroundWindow();
    if (foreground != s->MainWindow && !(foreground && IsChild(foreground, s->MainWindow))) {
        if (s->DirectDrawActive) {
            s->DirectDrawActive = 0;
            SwitchToWindowContext(c);
            WholeFrame(c);
            c.Result = kPresentedWholeFrame;
            s->BatchMode = kBatchImmediate;
        }
        c.Fallback = true;
        return false;
    }
    if (!s->AcceleratedUsed) {
        int32_t screenWidth = GetSystemMetrics(SM_CXSCREEN);
        int32_t screenHeight = GetSystemMetrics(SM_CYSCREEN);
        s->Clip = RECT{0, 0, screenWidth, screenHeight};
        SystemParametersInfoA(SPI_GETWORKAREA, 0, &s->Clip, 0);
        for (HWND window = s->MainWindow; window; window = GetParent(window)) {
            RECT r{};
            GetWindowRect(window, &r);
            if (r.right - r.left >= screenWidth && r.bottom - r.top >= screenHeight) {
                s->Clip = RECT{0, 0, screenWidth, screenHeight};
                break;
            }
        }
        s->AcceleratedUsed = 1;
    }
    if (!s->DirectDrawActive) {
        s->DirectDrawActive = 1;
        WholeFrame(c);
        s->BatchMode = kBatchImmediate;
        c.Result = kPresentedWholeFrame;
        // The interlaced blitter writes every other row only.
        if (s->BlitterFlags & kBlitterInterlaced) {
            SwitchToWindowContext(c);
            PatBlt(c.Dc, 0, 0, int32_t(s->DisplayWidth), int32_t(s->DisplayHeight), BLACKNESS);
        }
    }
    if (s->SoftwareCursor) {
        c.CursorTested = true;
        int32_t k = s->Stretched ? 2 : 1;
        uint32_t tests = 1 + (s->BatchMode == kBatchReplaying ? s->QueueCount - 1 : 0);
        const QueuedRect* next = s->QueuePosition;
        int64_t x = c.X, y = c.Y;
        uint32_t sx = c.SourceX, sy = c.SourceY, w = c.Width, h = c.Height;
        for (uint32_t i = 0; i < tests; ++i) {
            c.CursorHides = int(HideCursorOver(nullptr, Saturated(c.Origin.x + x + k * int64_t(sx)),
                                               Saturated(c.Origin.y + y + k * int64_t(sy)),
                                               k * int32_t(w), k * int32_t(h)));
            if (c.CursorHides || i + 1 == tests) break;
            x = next->X;
            y = next->Y;
            sx = next->SourceX;
            sy = next->SourceY;
            w = next->Width;
            h = next->Height;
            ClampToFrame(c.S, sx, sy, w, h);
            ++next;
        }
    }
    return true;
}

bool LockForCall(PresentCall& c) {
    IDirectDrawSurface* primary = c.S->Primary;
    DDSURFACEDESC description;
    for (int tries = 0;; ++tries) {
        std::memset(&description, 0, sizeof description);
        description.dwSize = sizeof description;
        description.dwFlags = DDSD_CAPS;
        description.ddsCaps.dwCaps = DDSCAPS_PRIMARYSURFACE;
        HRESULT answer = primary->Lock(nullptr, &description, DDLOCK_WAIT, nullptr);
        if (answer == DD_OK) break;
        // A surface that stays lost after every restore must not hold the player forever.
        if (answer != DDERR_SURFACELOST || tries == kMaxRestores || primary->Restore() != DD_OK)
            return false;
    }
    if (!description.lpSurface) return false;
    c.Locked = static_cast<uint8_t*>(description.lpSurface);
    c.RowStep = int32_t(description.lPitch);
    c.ScreenWidth = int32_t(description.dwWidth);
    c.ScreenHeight = int32_t(description.dwHeight);
    if (!(description.dwFlags & DDSD_WIDTH)) c.ScreenWidth = GetSystemMetrics(SM_CXSCREEN);
    if (!(description.dwFlags & DDSD_HEIGHT)) c.ScreenHeight = GetSystemMetrics(SM_CYSCREEN);
    return true;
}

// One rectangle into the primary surface: clipped, trimmed, then blitted.
void DirectDrawRect(PresentCall& c) {
    DisplaySurface* s = c.S;
    // 64-bit: the caller's position may be anywhere.
    int64_t k = s->Stretched ? 2 : 1;
    int64_t sx = int64_t(c.X) + c.Origin.x, sy = int64_t(c.Y) + c.Origin.y;
    int64_t left = sx + k * c.SourceX, top = sy + k * c.SourceY;
    int64_t right = left + k * c.Width, bottom = top + k * c.Height;
    const RECT& clip = s->Clip;
    if (clip.right <= left || clip.left >= right || clip.top >= bottom || clip.bottom <= top)
        return;
    int64_t sourceX = c.SourceX, sourceY = c.SourceY;
    int64_t width = c.Width, height = c.Height;
    // Screen differences halved (toward zero) for a doubled surface.
    if (left < clip.left) {
        int64_t cut = (clip.left - left) / k;
        sourceX += cut;
        width -= cut;
    }
    if (top < clip.top) {
        int64_t cut = (clip.top - top) / k;
        sourceY += cut;
        height -= cut;
    }
    if (right > clip.right) width -= (right - clip.right) / k;
    if (bottom > clip.bottom) height -= (bottom - clip.bottom) / k;
    if (width <= 0 || height <= 0) return;

    if (!c.Locked && !LockForCall(c)) {
        c.Fallback = true;
        GdiPath(c);
        return;
    }
    // The halved trim can leave one screen pixel outside the clip; it must never leave the
    // screen's memory, so a doubled pixel that would is dropped.
    while (width > 0 && sx + k * sourceX < 0) ++sourceX, --width;
    while (height > 0 && sy + k * sourceY < 0) ++sourceY, --height;
    while (width > 0 && sx + k * (sourceX + width) > c.ScreenWidth) --width;
    while (height > 0 && sy + k * (sourceY + height) > c.ScreenHeight) --height;
    if (width <= 0 || height <= 0) return;

    int64_t bytesPerPixel = (s->BlitterFlags & kBlitterFormatMask) ? 2 : 1;
    // The address of the rectangle's first screen pixel, so that nothing outside the surface is
    // ever formed; the blitter is given coordinates relative to it.
    uint8_t* first = c.Locked + ptrdiff_t(sy + k * sourceY) * c.RowStep +
                     ptrdiff_t(sx + k * sourceX) * bytesPerPixel;
    BlitRect(s->Blitter, first, c.RowStep, 0, 0,
             s->FrameBuffer + ptrdiff_t(sourceY) * s->Pitch + sourceX, int32_t(s->Pitch), 0, 0,
             int32_t(width), int32_t(height));
}

void PresentOne(PresentCall& c) {
    DisplaySurface* s = c.S;
    if (s->Type == kDisplayStandardDib) {
        StretchDibPath(c);
    } else if (!s->Blitter || c.Fallback) {
        GdiPath(c);
    } else {
        if (c.First && !StartDirectDraw(c)) {
            if (!c.Stop) GdiPath(c);
            return;
        }
        DirectDrawRect(c);
    }
}

}  // namespace

void BindDecodeTarget(Quap* movie, uint32_t x, uint32_t y) {
    const DisplaySurface* s = g_display.Surface;
    if (!s) return;
    QuapSetDecodeTarget(movie, x, y, s->Pitch, s->Height, s->FrameBuffer, s->BottomUp);
}

void PresentFrame(Quap* movie) {
    DisplaySurface* s = g_display.Surface;
    if (!s || !movie) return;
    HDC dc = GetDC(s->MainWindow);
    BeginRectBatch(s);
    while (QuapChangedRect(movie, s->RectMode)) {
        const uint32_t* r = movie->ChangedRect;
        if (PresentRect(s, dc, 0, 0, r[0], r[1], r[2], r[3])) break;
    }
    FlushRectBatch(s);
    ReleaseDC(s->MainWindow, dc);
}

void BeginRectBatch(DisplaySurface* s) {
    if (!s) return;
    if (!s->Queue) {
        s->Queue = static_cast<QueuedRect*>(std::malloc(size_t(s->QueueCapacity) * sizeof(QueuedRect)));
        if (!s->Queue) return;
    }
    s->BatchMode = kBatchCollecting;
    s->QueueCount = 0;
    s->QueuePosition = s->Queue;
    s->BatchDC = nullptr;
}

uint32_t FlushRectBatch(DisplaySurface* s) {
    if (!s || !s->Queue) return 0;
    s->BatchMode = kBatchReplaying;
    s->QueuePosition = s->Queue;
    uint32_t answer = PresentRect(s, s->QueueCount ? s->BatchDC : nullptr, 0, 0, 0, 0, 0, 0);
    s->BatchMode = kBatchImmediate;
    return answer;
}

uint32_t PresentRect(DisplaySurface* s, HDC dc, int32_t x, int32_t y, uint32_t sourceX,
                     uint32_t sourceY, uint32_t width, uint32_t height) {
    if (!s) return 0;
    if (s->BatchMode == kBatchCollecting && s->QueueCount < s->QueueCapacity) {
        s->Queue[s->QueueCount++] = QueuedRect{x, y, sourceX, sourceY, width, height};
        s->BatchDC = dc;
        return 0;
    }
    s->Drawn = 1;
    if (s->FullScreen) {
        if (s->Type == kDisplayFullScreenDirect) return 0;
        SetDibHeader(s);
        SendFullScreenFrame(s);
        return kPresentedWholeFrame;
    }

    PresentCall c{s};
    c.Dc = dc;
    if (!c.Dc) {
        c.Dc = GetDC(s->MainWindow);
        c.OwnDc = true;
    }
    if (!s->Palette) BuildSurfacePalette(s);
    SelectSurfacePalette(c);
    c.X = x;
    c.Y = y;
    c.SourceX = sourceX;
    c.SourceY = sourceY;
    c.Width = width;
    c.Height = height;
    if (s->RedrawAll) {
        c.Result = kPresentedWholeFrame;
        SwitchToWindowContext(c);
        WholeFrame(c);
        s->RedrawAll = 0;
        s->BatchMode = kBatchImmediate;
    }
    bool present = true;
    if (s->BatchMode == kBatchReplaying) {
        if (s->QueueCount == 0)
            present = false;
        else
            TakeQueued(c);
    }
    while (present) {
        ClampToFrame(c);
        if (c.Width && c.Height) {
            PresentOne(c);
            c.First = false;
            if (c.Stop) break;
        }
        if (s->BatchMode != kBatchReplaying || --s->QueueCount == 0) break;
        TakeQueued(c);
    }

    if (c.Locked) s->Primary->Unlock(c.Locked);
    if (c.CursorTested)
        for (int i = 0; i < c.CursorHides; ++i) ShowCursor(TRUE);
    SelectPalette(c.Dc, c.PreviousPalette, FALSE);
    if (c.OwnDc) ReleaseDC(s->MainWindow, c.Dc);
    return c.Result;
}

void FillSurface(DisplaySurface* s, uint8_t colour) {
    if (!s || !s->FrameBuffer) return;
    for (uint32_t row = 0; row < s->Height; ++row)
        std::memset(s->FrameBuffer + size_t(row) * s->Pitch, colour, s->Width);
}

void ClearDisplay(uint8_t colour) {
    DisplaySurface* s = g_display.Surface;
    if (!s) return;
    FillSurface(s, colour);
    PresentRect(s, nullptr, 0, 0, 0, 0, s->Width, s->Height);
}

void ShowProgressLine(uint32_t frame, uint32_t frames) {
    DisplaySurface* s = g_display.Surface;
    if (!s || !s->FrameBuffer) return;
    uint64_t n = frames ? uint64_t(frame) * s->Width / frames + 1 : s->Width;
    if (n > s->Width) n = s->Width;
    std::memset(s->FrameBuffer, 9, size_t(n));
    std::memset(s->FrameBuffer + n, 0, size_t(s->Width - n));
    PresentRect(s, nullptr, 0, 0, 0, 0, s->Width, s->Height);
}

uint32_t HideCursorOver(HWND window, int32_t x, int32_t y, int32_t width, int32_t height) {
    DisplayState& d = g_display;
    if (!d.CursorSizeKnown) {
        d.CursorWidth = GetSystemMetrics(SM_CXCURSOR);
        d.CursorHeight = GetSystemMetrics(SM_CYCURSOR);
        d.CursorSizeKnown = true;
    }
    if (window) {
        POINT p{x, y};
        ClientToScreen(window, &p);
        x = p.x;
        y = p.y;
    }
    POINT cursor{0, 0};
    GetCursorPos(&cursor);
    bool over = int64_t(cursor.x) + d.CursorWidth > x && int64_t(x) + width > cursor.x &&
                int64_t(cursor.y) + d.CursorHeight > y && int64_t(y) + height > cursor.y;
    if (!over) return 0;
    uint32_t calls = 0;
    while (calls < kMaxCursorCalls) {
        ++calls;
        if (ShowCursor(FALSE) < 0) break;
    }
    return calls;
}
