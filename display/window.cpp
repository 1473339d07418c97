/*
 * Creates the player's main window, answers its messages and ties it to the current drawing
 * surface. OpenDisplay registers the class, creates the window hidden, asks CreateSurface for a
 * surface and places the window around it. The message pumps dispatch to the window procedures,
 * which queue key codes that WaitForKey and KeyPending read. Two further procedures serve a
 * full-screen surface and are handed over through g_display. The file's own state lives in g,
 * while g_display holds what is shared with the surfaces. CloseDisplay undoes it all in order:
 * window, surface, class, libraries.
 */
#include "display/window.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "display/keys.h"
#include "display/surface.h"
#include "platform/clock.h"
#include "platform/desktop/winapi.h"

using namespace desk;

namespace {

constexpr uint32_t kPrivateHitTest = 0x5A78;  // sent to the main window on full-screen activation
constexpr int kIconResource = 101;
constexpr int kWindowWidth = 320, kWindowHeight = 240;

// The player's window state: one instance for the process.
struct WindowState {
    std::string Title = "QuapPlay";
    HWND Parent = nullptr;
    HCURSOR Arrow = nullptr;
    HICON Icon = nullptr;
    // Nine characters and the terminator fill the array exactly; RegisterPlayerClass overwrites
    // the four zeros with letters.
    char ClassName[10] = "TIVDW0000";
    bool Registered = false;
    HMENU SystemMenu = nullptr;
    int32_t ExtraWidth = 0, ExtraHeight = 0;      // frame around the client area
    int32_t ClientOffsetX = 0, ClientOffsetY = 0;  // client origin while the window is at 0,0
    int32_t StretchWidth = 0, StretchHeight = 0;
    uint32_t Flags = 0;
    std::string ClosedDescription;
    uint32_t ClosedColours = 0;
};

WindowState g;

HINSTANCE Instance() { return GetModuleHandleA(nullptr); }

}  // namespace

// ---- Flags, styles and request -------------------------------------------------------------

uint32_t DisplayRequest(uint32_t flags) {
    uint32_t request = 0;
    // Flags 0x137, for example, hold type 23 in the low five bits, with 0x100 choosing request 2
    // over 3, and 0x20 adds 0x80, which gives 0x82. Other type numbers give 0 in the low part.
    switch (flags & kDisplayTypeMask) {
    case 22: request = 1; break;
    case 23: request = (flags & kDisplayDoubleBuffer) ? 2 : 3; break;
    case 24: request = 4; break;
    case 25: request = 5; break;
    default: request = 0; break;
    }
    if (flags & kDisplayNoDirectDraw) request |= 0x80;
    if (flags & kDisplaySmoothing) request |= 0x100;
    if (flags & kDisplayInterlaced) request |= 0x200;
    return request;
}

uint32_t MainWindowExStyle(uint32_t flags) {
    return (flags & kDisplayNoDialogFrame) ? 0 : WS_EX_DLGMODALFRAME;
}

uint32_t MainWindowStyle(uint32_t flags) {
    uint32_t style = WS_POPUP | WS_CLIPCHILDREN | WS_SYSMENU | WS_MINIMIZEBOX;  // 0x820A0000
    if (!(flags & kDisplayNoCaption)) style |= WS_CAPTION;
    // WS_CAPTION already contains the WS_BORDER bit, so this flag makes a difference only when the
    // caption is turned off.
    if (flags & kDisplayThinBorder) style |= WS_BORDER;
    return style;
}

// ---- Window procedures ---------------------------------------------------------------------

namespace {

// The high bit tells whether the key is down at this moment, not when the message was queued.
bool Held(int key) { return (GetAsyncKeyState(key) & 0x8000) != 0; }

void SetMenuItem(UINT position, bool enabled) {
    // Items are addressed by position, so this relies on the order of the standard system menu
    // that CreateMainWindow lists.
    if (g.SystemMenu)
        EnableMenuItem(g.SystemMenu, position, MF_BYPOSITION | (enabled ? MF_ENABLED : MF_GRAYED));
}

LRESULT RealizeCurrent() { return g_display.Surface ? LRESULT(RealizeDisplayPalette(g_display.Surface)) : 0; }

}  // namespace

void PaintPlayerWindow(HWND window) {
    PAINTSTRUCT paint;
    // BeginPaint and EndPaint run even without a surface: they validate the update region, and
    // without that WM_PAINT would keep coming back.
    HDC dc = BeginPaint(window, &paint);
    if (DisplaySurface* s = g_display.Surface) {
        if (s->Blitter && (s->BlitterFlags & 8))
            PatBlt(dc, 0, 0, int(s->DisplayWidth), int(s->DisplayHeight), BLACKNESS);
        PresentRect(s, dc, 0, 0, 0, 0, s->Width, s->Height);
    }
    EndPaint(window, &paint);
}

LRESULT DESK_CALLBACK PlayerWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_DESTROY:
        // The resulting WM_QUIT is what makes PumpMessages and CloseDisplay forget the main
        // window.
        PostQuitMessage(0);
        return 0;
    case WM_PAINT:
        PaintPlayerWindow(window);
        return 0;
    case WM_CLOSE:
        // Closing does not destroy the window here. The request joins the key queue, and whoever
        // reads the keys acts on it.
        PushKeyCode(PlayerKeyQueue(), uint8_t(kKeyClose));
        return 0;
    case WM_QUERYENDSESSION:
        return 1;
    case WM_ERASEBKGND:
        // Claiming the background as erased keeps the system from filling it before each paint,
        // which would flicker.
        return 1;
    case WM_WINDOWPOSCHANGING: {
        auto* pos = reinterpret_cast<WINDOWPOS*>(lParam);
        // Moves the window so that its client area starts at a multiple of 8 pixels on the screen.
        // With an offset of 3 and x = 100 the client would start at 103; (103 + 3) & ~7 is 104, so
        // x becomes 101. MoveWindow calls from PlaceWindow pass through here too.
        if (pos && !(pos->flags & SWP_NOMOVE))
            pos->x = ((g.ClientOffsetX + pos->x + 3) & ~7) - g.ClientOffsetX;
        break;
    }
    case WM_NCHITTEST:
    case kPrivateHitTest:
        // A full-screen surface makes the whole window count as client area, so no point of it
        // acts as a caption or border.
        if (g_display.Surface && g_display.Surface->FullScreen) return HTCLIENT;
        break;
    case WM_KEYDOWN:
    case WM_CHAR:
    case WM_SYSKEYDOWN: {
        int32_t code = KeyCodeForMessage(message, wParam, lParam, {Held(VK_SHIFT), Held(VK_CONTROL)});
        // A negative code means the message is no player key; it goes on to DefWindowProcA, so
        // system keys keep their usual effect.
        if (code >= 0) {
            PushKeyCode(PlayerKeyQueue(), uint8_t(code));
            return 0;
        }
        break;
    }
    case WM_SYSCOMMAND:
        // The system uses the low four bits of the command itself, so they are masked off before
        // comparing. The two items swap here, and the default procedure then does the actual
        // minimizing or restoring.
        switch (wParam & ~WPARAM(0xF)) {
        case SC_MINIMIZE: SetMenuItem(0, true); SetMenuItem(3, false); break;
        case SC_RESTORE: SetMenuItem(0, false); SetMenuItem(3, true); break;
        }
        break;
    case WM_LBUTTONUP:
    case WM_RBUTTONUP:
        return 0;
    case WM_QUERYNEWPALETTE:
        return RealizeCurrent();
    case WM_PALETTECHANGED:
        // The change came from this window's own realization; realizing again in answer could go
        // round without end.
        if (reinterpret_cast<HWND>(wParam) == g_display.MainWindow) return 0;
        return RealizeCurrent();
    }
    return DefWindowProcA(window, message, wParam, lParam);
}

// ---- Full-screen procedures ----------------------------------------------------------------

LRESULT DESK_CALLBACK FullScreenOwnerProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    DisplaySurface* s = g_display.FullScreenServed;
    // Restoring the main window passes the focus to the full-screen window instead, and the
    // default restore is skipped.
    if (s && message == WM_SYSCOMMAND && (wParam & ~WPARAM(0xF)) == SC_RESTORE) {
        SetFocus(s->FullScreenWindow);
        return 0;
    }
    // Without a served surface, or with a previous procedure that is this one, the player's own
    // procedure answers: the owner procedure never calls itself.
    WNDPROC previous = s ? s->MainPreviousProc : nullptr;
    if (!previous || previous == &FullScreenOwnerProc) previous = &PlayerWindowProc;
    return CallWindowProcA(previous, window, message, wParam, lParam);
}

LRESULT DESK_CALLBACK FullScreenWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    DisplaySurface* s = g_display.FullScreenServed;
    // The saved previous procedure belongs to the served surface's window, so a message for
    // another window must not use it.
    if (!s || s->FullScreenWindow != window) return DefWindowProcA(window, message, wParam, lParam);
    WNDPROC previous = s->FullScreenPreviousProc;
    if (message != WM_ACTIVATE) return CallWindowProcA(previous, window, message, wParam, lParam);

    // Goes out for activation and deactivation alike, before FullScreenActive changes.
    if (s->MainWindow) SendMessageA(s->MainWindow, kPrivateHitTest, wParam, lParam);
    // Only the low word holds the activation state; the high word tells whether the window is
    // minimized.
    if (LOWORD(wParam) != 0) {
        s->FullScreenActive = 1;
        // The previous procedure runs before the picture is put back, so nothing it does to the
        // screen can overwrite the restored frame.
        LRESULT answer = CallWindowProcA(previous, window, message, wParam, lParam);
        // The picture comes back: from the shadow buffer for direct memory, else redrawn.
        if (s->Type == 3) {
            std::memcpy(s->FrameBuffer, s->ShadowBuffer, kShadowBufferSize);
        } else {
            SendFullScreenFrame(s);
        }
        return answer;
    }
    s->FullScreenActive = 0;
    // Here the order is the reverse: the frame buffer is saved before the previous procedure sees
    // the message and can change the screen.
    if (s->Type == 3) std::memcpy(s->ShadowBuffer, s->FrameBuffer, kShadowBufferSize);
    return CallWindowProcA(previous, window, message, wParam, lParam);
}

// ---- Cursor probe --------------------------------------------------------------------------

namespace {

constexpr char kProbeClass[] = "MouseTypeWind";
constexpr int kCountLimit = 4096;  // bounds every loop on the cursor's display count

// The last probe's answer with the three values it depends on. Valid is needed because a default
// entry could otherwise match a null cursor.
struct ProbeCache {
    HCURSOR Cursor = nullptr;
    void* Address = nullptr;
    uint32_t BitsPerPixel = 0;
    uint32_t Answer = 0;
    bool Valid = false;
};
ProbeCache g_probe;

// Locks the primary surface as presenting does: a lost surface is restored and the lock retried.
bool LockPrimary(IDirectDrawSurface* primary, DDSURFACEDESC* desc) {
    for (int tries = 0; tries < kCountLimit; ++tries) {
        // The descriptor is filled anew for each try, since Lock writes its results into it. After
        // true the caller must unlock the surface.
        std::memset(desc, 0, sizeof *desc);
        desc->dwSize = sizeof *desc;
        desc->dwFlags = DDSD_CAPS;
        desc->ddsCaps.dwCaps = DDSCAPS_PRIMARYSURFACE;
        HRESULT hr = primary->Lock(nullptr, desc, DDLOCK_WAIT, nullptr);
        if (hr == DD_OK) return true;
        if (hr != HRESULT(DDERR_SURFACELOST) || primary->Restore() != DD_OK) return false;
    }
    return false;
}

// Hides the cursor until its display count is below 0; answers the number of calls.
int HideCompletely() {
    // From a display count of 0 one call is enough; from 2 it takes three, which return 1, 0 and
    // -1. The caller needs the number to restore the count.
    int calls = 0;
    while (calls < kCountLimit) {
        ++calls;
        if (ShowCursor(FALSE) < 0) break;
    }
    return calls;
}

}  // namespace

// Leaves the screen under the probe window untouched, since painting and erasing draw nothing.
// Unlike the player's procedure it posts no quit message on WM_DESTROY, so removing the probe does
// not end the main window.
LRESULT DESK_CALLBACK ProbeWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_DESTROY:
        return 0;
    case WM_PAINT: {
        PAINTSTRUCT paint;
        BeginPaint(window, &paint);
        EndPaint(window, &paint);
        return 0;
    }
    case WM_ERASEBKGND:
        return 1;
    }
    return DefWindowProcA(window, message, wParam, lParam);
}

// Tells the cursor types apart by changing display memory behind the cursor's back. With the
// cursor shown, a byte under its position is overwritten directly, and then the cursor is hidden.
// A software cursor puts back the background it had saved, so the pixel reads as before and the
// answer is 1. A hardware cursor leaves the written byte in place, and the answer is 0.
uint32_t ProbeCursorType(IDirectDrawSurface* primary, HCURSOR cursor) {
    if (!primary || GetSystemMetrics(SM_MOUSEPRESENT) == 0) return 0;
    DDSURFACEDESC desc;
    if (!LockPrimary(primary, &desc)) return 0;
    void* address = desc.lpSurface;
    uint32_t bits = desc.ddpfPixelFormat.dwRGBBitCount;
    // This first lock only fetches the address and depth for the cache key. It is released at once
    // because window and GDI calls can block while the primary surface is locked.
    primary->Unlock(address);
    if (g_probe.Valid && g_probe.Cursor == cursor && g_probe.Address == address &&
        g_probe.BitsPerPixel == bits)
        return g_probe.Answer;

    WNDCLASSA wc{};
    wc.style = 0x200;
    wc.lpfnWndProc = &ProbeWindowProc;
    wc.hInstance = Instance();
    wc.hCursor = cursor;
    wc.lpszClassName = kProbeClass;
    bool registered = RegisterClassA(&wc) != 0;
    POINT at{0, 0};
    GetCursorPos(&at);
    // The borderless 32 x 32 window is centred on the cursor position, which therefore falls at
    // 16, 16 inside it; topmost keeps other windows from covering that pixel.
    HWND probe = CreateWindowExA(WS_EX_TOPMOST, kProbeClass, "", WS_POPUP | WS_VISIBLE, at.x - 16,
                                 at.y - 16, 32, 32, nullptr, nullptr, Instance(), nullptr);
    uint32_t answer = 0;
    int hidden = 0, shown = 0;  // ShowCursor calls made, to bring the count back
    HCURSOR previous = nullptr;
    if (probe) {
        MSG msg;
        // Peeking lets pending sent messages reach the new window but leaves the queued ones for
        // the normal pumps.
        PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE);
        POINT local = at;
        ScreenToClient(probe, &local);
        hidden += HideCompletely();
        HDC dc = GetDC(probe);
        // The reference colour must be read while the cursor is hidden, or the cursor's own pixel
        // might be taken for the background.
        COLORREF reference = GetPixel(dc, local.x, local.y);
        previous = SetCursor(cursor);
        while (shown < kCountLimit) {
            ++shown;
            if (ShowCursor(TRUE) >= 0) break;
        }
        SetCursor(cursor);
        // The byte is written only for a cursor on the screen: elsewhere it would miss the
        // display memory.
        bool onScreen = at.x >= 0 && at.y >= 0 && at.x < GetSystemMetrics(SM_CXSCREEN) &&
                        at.y < GetSystemMetrics(SM_CYSCREEN);
        if (onScreen && LockPrimary(primary, &desc)) {
            auto* screen = static_cast<uint8_t*>(desc.lpSurface);
            // The offset is whole rows plus the pixel's bytes: at 16 bits and a pitch of 1280,
            // point 100, 50 gives 64000 + 200. Just one byte is written, whatever the depth.
            screen[int64_t(desc.lPitch) * at.y + int64_t(bits) * at.x / 8] = reference == 0 ? 0xFF : 0;
            primary->Unlock(desc.lpSurface);
            hidden += HideCompletely();
            if (GetPixel(dc, local.x, local.y) == reference) {
                answer = 1;
            } else {
                // The written byte survived, so the pixel gets its former colour back.
                SetPixel(dc, local.x, local.y, reference);
            }
        }
        ReleaseDC(probe, dc);
        DestroyWindow(probe);
    }
    // The class can go only after its window is destroyed, and only if this call registered it.
    if (registered) UnregisterClassA(kProbeClass, Instance());
    // At most one of these loops runs. Starting at count 0, the probe hides once, shows once and
    // hides once more; hidden is 2 and shown 1, so one ShowCursor(TRUE) brings the count back to
    // 0.
    for (int i = shown; i < hidden; ++i) ShowCursor(TRUE);
    for (int i = hidden; i < shown; ++i) ShowCursor(FALSE);
    if (probe) SetCursor(previous);
    // A probe that could not create its window or write the byte is remembered as 0 too, and is
    // not repeated until the cursor, address or depth changes.
    g_probe = ProbeCache{cursor, address, bits, answer, true};
    return answer;
}

// ---- Opening and closing -------------------------------------------------------------------

void PlaceWindow(int32_t x, int32_t y, int32_t width, int32_t height) {
    // Centring applies to the client area, so the client offset is subtracted: a width of 320 on a
    // 640 screen with an offset of 3 gives x = 157. The value -1 is thus not available as a real
    // position. The offsets and extra sizes must have been measured by CreateMainWindow.
    if (x == -1) x = (GetSystemMetrics(SM_CXSCREEN) - width) / 2 - g.ClientOffsetX;
    if (y == -1) y = (GetSystemMetrics(SM_CYSCREEN) - height) / 2 - g.ClientOffsetY;
    MoveWindow(g_display.MainWindow, x, y, width + g.ExtraWidth, height + g.ExtraHeight, TRUE);
}

namespace {

// Frees the graphics libraries the surfaces loaded.
void ReleaseDisplayLibraries() {
    if (g_display.WinGLibrary) FreeLibrary(g_display.WinGLibrary);
    g_display.WinGLibrary = nullptr;
    if (g_display.DirectDrawLibrary) FreeLibrary(g_display.DirectDrawLibrary);
    g_display.DirectDrawLibrary = nullptr;
    // The entry point is cleared with its library, as it would dangle once the library is
    // unloaded.
    g_display.DirectDrawCreate = nullptr;
}

void DestroyIconOnce() {
    if (g.Icon) DestroyIcon(g.Icon);
    // Clearing the handle lets several exit paths call this and makes the next window creation
    // load the icon again.
    g.Icon = nullptr;
}

bool RegisterPlayerClass() {
    if (g.Registered) return true;
    auto instance = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(Instance()));
    // Turns the low 16 bits of the instance handle into four letters, A to P, highest digit first:
    // 0x2A3F gives C, K, D, P and the class name TIVDWCKDP.
    for (int i = 0; i < 4; ++i) g.ClassName[5 + i] = char('A' + ((instance >> (12 - 4 * i)) & 0xF));
    WNDCLASSA wc{};
    wc.style = 0;
    wc.lpfnWndProc = &PlayerWindowProc;
    wc.hInstance = Instance();
    wc.hIcon = g.Icon;
    wc.hCursor = g.Arrow;
    wc.lpszClassName = g.ClassName;
    g.Registered = RegisterClassA(&wc) != 0;
    return g.Registered;
}

bool CreateMainWindow() {
    // The style lacks WS_VISIBLE, so the window stays hidden until OpenDisplay has sized it.
    // Position 0, 0 matters: the client origin read below is then directly the frame's offset.
    g_display.MainWindow = CreateWindowExA(MainWindowExStyle(g.Flags), g.ClassName, g.Title.c_str(),
                             MainWindowStyle(g.Flags), 0, 0, kWindowWidth, kWindowHeight, g.Parent,
                             nullptr, Instance(), nullptr);
    if (!g_display.MainWindow) return false;
    g.SystemMenu = GetSystemMenu(g_display.MainWindow, FALSE);
    SetMenuItem(0, false);  // Restore
    SetMenuItem(1, true);   // Move
    SetMenuItem(2, false);  // Size
    SetMenuItem(3, true);   // Minimize
    SetMenuItem(4, false);  // Maximize
    RECT client{};
    GetClientRect(g_display.MainWindow, &client);
    POINT origin{0, 0};
    ClientToScreen(g_display.MainWindow, &origin);
    // A client area of 314 x 215 inside the 320 x 240 window, for instance, gives extras of 6 and
    // 25, which PlaceWindow adds to each requested client size.
    g.ExtraWidth = kWindowWidth - (client.right - client.left);
    g.ExtraHeight = kWindowHeight - (client.bottom - client.top);
    g.ClientOffsetX = origin.x;
    g.ClientOffsetY = origin.y;
    return true;
}

DisplaySurface* NewSurface(uint32_t width, uint32_t height) {
    return CreateSurface(g_display.MainWindow, DisplayRequest(g.Flags), width, height,
                         uint32_t(g.StretchWidth), uint32_t(g.StretchHeight));
}

}  // namespace

bool OpenDisplay(uint32_t width, uint32_t height, int32_t x, int32_t y, uint32_t flags) {
    // Stored first because CreateMainWindow and NewSurface read it. A window that already exists
    // keeps the styles of the flags it was created with.
    g.Flags = flags;
    g_display.OwnerProc = &FullScreenOwnerProc;
    g_display.FullScreenProc = &FullScreenWindowProc;
    g_display.ProbeCursor = &ProbeCursorType;
    if (!g.Arrow) g.Arrow = LoadCursorA(nullptr, IDC_ARROW);
    if (g_display.MainWindow) {
        if (DisplaySurface* s = g_display.Surface) {
            // Only a full-screen surface at least as large as the movie in both directions is
            // kept: one of 640 x 480 serves a 320 x 200 movie, while a windowed surface is
            // replaced even at equal size.
            if (s->FullScreen && s->Width >= width && s->Height >= height) {
                if (!(flags & kDisplayKeepPicture)) ClearDisplay(0);
                PlaceWindow(x, y, int32_t(s->DisplayWidth), int32_t(s->DisplayHeight));
                UpdateWindow(g_display.MainWindow);
                return true;
            }
            DestroySurface(s);
            // Cleared before the new surface is made, so that messages arriving meanwhile do not
            // paint from the destroyed one.
            g_display.Surface = nullptr;
        }
        g_display.Surface = NewSurface(width, height);
        if (g_display.Surface) {
            PlaceWindow(x, y, int32_t(g_display.Surface->DisplayWidth), int32_t(g_display.Surface->DisplayHeight));
            UpdateWindow(g_display.MainWindow);
            return true;
        }
        // The main window survives this failure without a surface, and a later OpenDisplay comes
        // through this branch again.
        DestroyIconOnce();
        return false;
    }

    if (!g.Icon) g.Icon = LoadIconA(Instance(), MAKEINTRESOURCEA(kIconResource));
    if (RegisterPlayerClass() && CreateMainWindow()) {
        g_display.Surface = NewSurface(width, height);
        if (g_display.Surface) {
            // A windowed display is shown only now, at its final size and place; for a full-screen
            // surface the main window is neither moved nor shown here.
            if (!g_display.Surface->FullScreen) {
                PlaceWindow(x, y, int32_t(g_display.Surface->DisplayWidth),
                            int32_t(g_display.Surface->DisplayHeight));
                ShowWindow(g_display.MainWindow, SW_SHOW);
                SetForegroundWindow(g_display.MainWindow);
                SetActiveWindow(g_display.MainWindow);
                SetFocus(g_display.MainWindow);
            }
            return true;
        }
        DestroyWindow(g_display.MainWindow);
        // Its quit message is taken now, so that the next pump does not forget a new window.
        PumpMessages();
        g_display.MainWindow = nullptr;
    }
    DestroyIconOnce();
    return false;
}

void CloseDisplay() {
    if (g_display.MainWindow) {
        // The window goes before the surface, so messages sent during its destruction still find a
        // live surface.
        DestroyWindow(g_display.MainWindow);
        MSG msg;
        // Draining up to WM_QUIT takes the quit message out of the queue; left there, it would
        // make the next pump forget a newly opened window.
        while (g_display.MainWindow) {
            if (!PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) break;  // nothing more will come
            if (msg.message == WM_QUIT) {
                g_display.MainWindow = nullptr;
                break;
            }
            TranslateMessage(&msg);
            DispatchMessageA(&msg);
        }
        g_display.MainWindow = nullptr;
    }
    DestroyIconOnce();
    if (DisplaySurface* s = g_display.Surface) {
        char text[128];
        // The description and colour count are taken while the surface still exists, and the text
        // is copied out of the local buffer.
        g.ClosedDescription = DescribeSurface(s, text);
        g.ClosedColours = s->ScreenColours;
        DestroySurface(s);
        g_display.Surface = nullptr;
    }
    // Runs after the window is gone, since a class with a living window cannot be unregistered.
    if (g.Registered) UnregisterClassA(g.ClassName, Instance());
    g.Registered = false;
    g.SystemMenu = nullptr;
    // Comes last, as destroying the surface may still need code from these libraries.
    ReleaseDisplayLibraries();
}

// The pointer holds until the next CloseDisplay or ResetWindowState changes the string.
const char* ClosedDisplayDescription() { return g.ClosedDescription.c_str(); }
uint32_t ClosedDisplayColours() { return g.ClosedColours; }

DisplaySurface* CurrentDisplaySurface() { return g_display.Surface; }
HWND PlayerMainWindow() { return g_display.MainWindow; }

// ---- Focus, pumping and keys ---------------------------------------------------------------

uint32_t HasDisplayFocus(const DisplaySurface* surface) {
    if (!surface) return 0;
    if (surface->FullScreen) return surface->FullScreenActive ? 1 : 0;
    // GetFocus answers null when the focus lies with another program's window, so the null check
    // on MainWindow keeps two nulls from counting as focus.
    return (g_display.MainWindow && GetFocus() == g_display.MainWindow) ? 1 : 0;
}

void PumpMessages() {
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
        if (msg.message == WM_QUIT) {
            g_display.MainWindow = nullptr;
            // Messages behind the quit message stay queued for the next call.
            return;
        }
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
}

uint32_t WaitForKey() {
    // Only a queued key code ends this loop; the quit message ends a single pump, not the wait.
    for (;;) {
        PumpMessages();
        if (PlayerKeyQueue()->Count) break;
        PlatformSleep(0);
    }
    return uint32_t(PopKeyCode(PlayerKeyQueue()));
}

uint32_t KeyPending() {
    PumpMessages();
    return PlayerKeyQueue()->Count ? 1 : 0;
}

// ---- Settings ------------------------------------------------------------------------------

void SetWindowTitle(const char* text) { g.Title = text ? text : ""; }
// Answers the stored title, which CreateMainWindow applies; setting a new one does not rename a
// window that is already open.
const char* WindowTitle() { return g.Title.c_str(); }
void SetStretchSize(int32_t width, int32_t height) {
    g.StretchWidth = width;
    g.StretchHeight = height;
}
void SetParentWindow(HWND window) { g.Parent = window; }

void ResetWindowState() {
    // The old handles are dropped, not released. In g_display only the window and surface pointers
    // are cleared below; its libraries and procedures stay.
    g = WindowState{};
    g_probe = ProbeCache{};
    PlayerKeyQueue()->Count = 0;
    g_display.MainWindow = nullptr;
    g_display.Surface = nullptr;
}
HWND MessageBoxOwner() { return g_display.MainWindow ? g_display.MainWindow : g.Parent; }
