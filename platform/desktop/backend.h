// The screen back ends of the desktop model, the model's set-up, the input entry points that a
// back end (or a test) calls, and the read-back of what the screen shows.
//
// The model holds the screen's pixels; a back end only mirrors them on a real display. Each model
// window that is top-level may get a real window; after the model draws into a window it calls
// ShowPixels, and the back end reads the window's client pixels with DeskReadClient (or, for the
// full-screen window, DeskReadFullScreen). Operating-system events come back through the Desk*
// input entry points below, which only queue: window procedures run inside the dispatching calls.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/desktop/winapi.h"

namespace desk {

// What a back end learns about a model window.
struct DeskWindowState {
    HWND hwnd;
    DWORD style, exStyle;
    RECT window;      // screen coordinates
    RECT client;      // screen coordinates (empty while minimized)
    bool visible;     // shown and not minimized
    bool minimized;
    bool topmost;
    bool fullScreen;  // the DISPDIB window: its picture is DeskReadFullScreen's
    const char* title;
    const char* className;
};

// The table a real screen back end fills. Any entry may be null (nothing to do / not supported).
struct DeskBackend {
    const char* name;  // "sdl", "headless"
    // Connects to the display; false when none can be opened (the model then runs headless).
    bool (*Open)();
    void (*Close)();
    // The real desktop's size (the default screen size).
    bool (*DesktopSize)(int* width, int* height);
    // Whether the back end can follow a display-mode change to this screen size and depth.
    bool (*SetDisplayMode)(int width, int height, int depth);
    // A top-level model window was created (hidden), changed (position, size, style, visibility,
    // Z order, title) or destroyed.
    void (*CreateWindow)(const DeskWindowState* state);
    void (*ChangeWindow)(const DeskWindowState* state);
    void (*DestroyWindow)(HWND hwnd);
    // The window's client pixels (or the full-screen picture) changed: show them.
    void (*ShowPixels)(HWND hwnd);
    // The full-screen mode began (active) or ended for the DISPDIB window.
    void (*FullScreen)(HWND hwnd, bool active, int width, int height);
    // The cursor's visibility, shape or position changed (software cursors are in the pixels).
    void (*CursorChanged)();
    // Turns pending operating-system events into model input (Desk* calls below).
    void (*PumpEvents)();
    // Waits up to ms milliseconds for an event; true when one arrived. Must never block longer.
    bool (*WaitEvent)(uint32_t ms);
    // Shows a message box and answers the button (IDOK ...).
    int (*MessageBox)(HWND owner, const char* text, const char* caption, UINT type);
};

// Registers a back end under its name (QuapPly's main registers what it links).
void DeskRegisterBackend(const DeskBackend* backend);
// Chooses the back end (QUAPLEX_VIDEO: sdl or headless; default sdl when registered and able to
// open a display, else headless with one line on stderr) and the screen (QUAPLEX_SCREEN=WxHxD,
// else the real desktop's size at 32 bits). Called on first use of the model if not before.
bool DeskStartup();
// The back end in use, or null (pure model).
const DeskBackend* DeskCurrentBackend();
void DeskShutdown();

// Test set-up: forgets every window, object and setting and makes a fresh screen of this size and
// depth (8, 15, 16, 24 or 32) with no back end. False for an unsupported size or depth.
bool DeskReset(int width, int height, int depth);
// Parses "WxHxD"; false when malformed or out of range.
bool DeskParseScreen(const char* text, int* width, int* height, int* depth);
int DeskScreenDepth();  // 8, 15, 16, 24 or 32

// Run-time facilities (present or missing). WinG is always missing.
enum DeskFacility {
    DESK_DIBSECTIONS,  // GDI32's CreateDIBSection and SetDIBColorTable
    DESK_DIRECTDRAW,   // DDRAW.DLL (offered on 8-, 15- and 16-bit screens only)
    DESK_DISPDIB,      // DISPDIB.DLL and its "DisplayDibWindow" class
    DESK_DISPLAYMODE,  // user32's ChangeDisplaySettingsA
};
void DeskSetFacility(DeskFacility facility, bool present);
bool DeskFacilityPresent(DeskFacility facility);

// DirectDraw provocations for tests.
void DeskSetBankSwitched(bool on);           // GetCaps reports bank-switched display memory
void DeskLoseSurfaces();                     // every primary surface becomes lost
void DeskSetRestoreFails(bool on);           // Restore answers DDERR_WRONGMODE
void DeskSetLockAnswer(HRESULT answer);      // Lock answers this (DD_OK: normal)
void DeskSetPixelFormat(DWORD r, DWORD g, DWORD b);  // override the reported masks (0,0,0: real)

// A display driver that does not count its static colours: GetDeviceCaps(NUMCOLORS) answers -1
// on a 256-colour screen too (NUMRESERVED still answers 20).
void DeskSetNumColoursUnknown(bool unknown);

// Cursor and mouse.
void DeskSetSoftwareCursor(bool software);   // software cursors are drawn into the screen pixels
bool DeskSoftwareCursor();
void DeskSetMousePresent(bool present);
int DeskCursorCount();                        // ShowCursor's display count
void DeskSetWorkArea(const RECT& area);

// Input entry points (back ends and tests). They queue; nothing runs until messages are pumped.
enum : unsigned { DESK_SHIFT = 1, DESK_CTRL = 2, DESK_ALT = 4 };
void DeskKeyDown(int vk, unsigned modifiers);   // WM_KEYDOWN, or WM_SYSKEYDOWN with Alt or F10
void DeskKeyUp(int vk, unsigned modifiers);
void DeskChar(unsigned character);              // a character no key code makes (WM_CHAR)
void DeskMouseMove(int x, int y);               // screen coordinates
void DeskMouseButton(int x, int y, int button, bool down);  // button 0 left, 1 right, 2 middle
void DeskCloseRequest(HWND hwnd);               // the user closes the window (SC_CLOSE)
void DeskFocusLost();                           // another application took the focus
void DeskFocusGained(HWND hwnd);                // the user activated this window (null: the last)
void DeskExpose(HWND hwnd);                     // the real window must be repainted

// Read-back: what the screen shows, as 0x00RRGGBB pixels, rows top-down.
struct DeskImage {
    int width = 0, height = 0;
    std::vector<uint32_t> pixels;
};
bool DeskReadClient(HWND hwnd, DeskImage* image);  // a window's client area
bool DeskReadScreen(DeskImage* image);             // the whole screen
// The full-screen mode's picture (320x240 or 320x200) while a DISPDIB window is in its mode.
bool DeskReadFullScreen(DeskImage* image);
bool DeskFullScreenActive();
// Whether frames are being shown in the full-screen mode: the DISPDIB window holds the mode and is
// active; while it is inactive the desktop is shown.

// Message boxes seen so far (every back end; headless also writes them on stderr).
struct DeskMessageBox {
    HWND owner;
    std::string text, caption;
    UINT type;
};
const std::vector<DeskMessageBox>& DeskMessageBoxes();
void DeskClearMessageBoxes();

// The DISPDIB window's commands seen so far (command word or close message), for tests.
const std::vector<DWORD>& DeskFullScreenCommands();

// The nearest-pixel rule of every stretch: destination pixel d of a run of dn pixels takes source
// pixel (2 d + 1) sn / (2 dn) of a run of sn pixels (the source pixel under its centre).
inline int DeskStretchSource(int d, int sn, int dn) {
    return static_cast<int>((2 * static_cast<int64_t>(d) + 1) * sn / (2 * static_cast<int64_t>(dn)));
}
// How a 16-bit screen shows a component of b bits (5 or 6): bit replication to 8 bits.
inline uint32_t DeskExpand(uint32_t v, int bits) {
    return bits == 5 ? (v << 3 | v >> 2) : (v << 2 | v >> 4);
}

}  // namespace desk
