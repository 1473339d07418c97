// The desktop model's state, shared by its parts (windows, messages, drawing, DirectDraw, the
// full-screen window). One instance per process; everything runs on the player's thread.
#pragma once

#include <algorithm>
#include <cstdint>
#include <deque>
#include <list>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include "platform/desktop/backend.h"

namespace desk {

// Every handle points at one of these; a handle is valid while it is in the live set.
enum ObjKind : uint32_t { OBJ_WINDOW = 1, OBJ_DC, OBJ_BITMAP, OBJ_PALETTE, OBJ_MENU, OBJ_ICON };
struct Obj {
    ObjKind kind;
    explicit Obj(ObjKind k) : kind(k) {}
    virtual ~Obj() = default;
};

struct WindowClass {
    std::string name;
    WNDCLASSA wc{};
    bool system = false;
    ATOM atom = 0;
};

struct MenuItem {
    UINT id;
    UINT flags;
    std::string text;
};

}  // namespace desk

struct desk::HMENU__ : desk::Obj {
    HMENU__() : Obj(OBJ_MENU) {}
    std::vector<MenuItem> items;
};

struct desk::HICON__ : desk::Obj {
    HICON__() : Obj(OBJ_ICON) {}
    bool cursor = false;
    bool stock = false;
    ULONG_PTR id = 0;
};

struct desk::HWND__ : desk::Obj {
    HWND__() : Obj(OBJ_WINDOW) {}
    WindowClass* cls = nullptr;
    WNDPROC proc = nullptr;
    DWORD style = 0, exStyle = 0;
    HWND parent = nullptr;  // WS_CHILD windows
    HWND owner = nullptr;   // top-level owned windows
    HINSTANCE instance = nullptr;
    LONG_PTR id = 0, user = 0;
    RECT rect{};    // window rectangle: screen coordinates, or the parent's client coordinates
    RECT normal{};  // the rectangle to restore while minimized
    std::string title;
    bool enabled = true;
    std::vector<HWND> children;  // front first
    bool hasUpdate = false, erase = false;
    RECT update{};  // client coordinates
    HMENU sysMenu = nullptr;
    bool destroying = false;
    bool dirty = false;    // pixels changed since the back end was last told
    bool announced = false;  // the back end knows this window
};

struct desk::HBITMAP__ : desk::Obj {
    HBITMAP__() : Obj(OBJ_BITMAP) {}
    int width = 1, height = 1;  // pixels
    bool topDown = false;
    int stride = 4;
    uint8_t* bits = nullptr;  // null: the stock 1x1 bitmap of a fresh memory DC
    RGBQUAD colours[256]{};
    HDC selected = nullptr;
    bool stock = false;
    ~HBITMAP__() override;
};

struct desk::HPALETTE__ : desk::Obj {
    HPALETTE__() : Obj(OBJ_PALETTE) {}
    std::vector<PALETTEENTRY> entries;
    std::vector<uint8_t> map;  // logical entry -> system palette index, once realized
    bool realized = false;
    bool stock = false;
};

namespace desk {
enum DcKind { DC_WINDOW, DC_SCREEN, DC_MEMORY, DC_PAINT };
}

struct desk::HDC__ : desk::Obj {
    HDC__() : Obj(OBJ_DC) {}
    DcKind dcKind = DC_WINDOW;
    HWND hwnd = nullptr;
    HBITMAP bitmap = nullptr;   // memory DCs
    HPALETTE palette = nullptr;
    bool background = false;
    int stretchMode = BLACKONWHITE;
    bool hasPaintClip = false;
    RECT paintClip{};  // client coordinates
};

namespace desk {

class PrimarySurface;

struct QueuedMessage {
    MSG msg;
    unsigned modifiers;  // key messages: Shift, Ctrl, Alt as they were
};

enum EventKind { EV_FOCUS_LOST, EV_FOCUS_GAINED, EV_EXPOSE };
struct PendingEvent {
    EventKind kind;
    HWND hwnd;
};

struct Screen {
    int width = 0, height = 0, depth = 32;
    int bytes = 4;  // per pixel
    int pitch = 0;
    std::vector<uint8_t> memory;
};

// The DISPDIB stand-in's state.
struct FullScreenState {
    HWND window = nullptr;
    int mode = 0;  // 0 none, else DISPDIB_MODE_320x200x8 or DISPDIB_MODE_320x240x8
    bool shown = false;  // the mode is on the screen (the window is active)
    BITMAPINFOHEADER format{};
    RGBQUAD colours[256]{};
    uint8_t memory[320 * 240]{};
    uint8_t lastShown[320 * 240]{};
    bool left = false;  // the mode was left since it was set: its memory is gone
    std::vector<DWORD> commands;
};

struct Model {
    bool initialised = false;
    const DeskBackend* backend = nullptr;
    std::vector<const DeskBackend*> backends;

    Screen screen;
    int registryWidth = 0, registryHeight = 0, registryDepth = 32;
    RECT workArea{};

    PALETTEENTRY system[256]{};
    bool systemStatic[256]{};
    const void* systemOwner[256]{};  // the palette realized into a non-static entry, or null
    UINT paletteUse = SYSPAL_STATIC;

    bool dibSections = true, directDraw = true, dispdib = true, displayMode = true;
    bool bankSwitched = false, restoreFails = false;
    bool numColoursUnknown = false;  // NUMCOLORS answers -1 on a 256-colour screen
    HRESULT lockAnswer = DD_OK;
    DWORD maskR = 0, maskG = 0, maskB = 0;
    std::vector<PrimarySurface*> surfaces;

    std::list<WindowClass> classes;
    HWND desktop = nullptr;
    std::vector<HWND> top;  // top-level windows, front first
    HWND active = nullptr, focus = nullptr, savedActive = nullptr;
    bool appActive = true;
    std::deque<QueuedMessage> queue;
    std::deque<PendingEvent> events;
    bool quitPosted = false;
    int quitCode = 0;
    DWORD messageTime = 0;
    int depth = 0;  // nesting of window procedure calls
    uint8_t asyncKeys[256]{}, syncKeys[256]{};

    std::unordered_set<const void*> live;
    std::vector<std::unique_ptr<Obj>> graveyard;

    POINT cursorPos{};
    int cursorCount = 0;
    HCURSOR cursor = nullptr;
    HCURSOR arrow = nullptr;
    bool softwareCursor = false, mousePresent = true;
    bool cursorDrawn = false;
    RECT cursorRect{};
    std::vector<uint8_t> cursorSaved;

    std::vector<DeskMessageBox> boxes;
    FullScreenState full;
    HPALETTE defaultPalette = nullptr;
    HBITMAP stockBitmap = nullptr;
};

Model& M();  // the model, set up on first use

// Handles.
template <class T> T* Live(const void* handle, ObjKind kind) {
    if (!handle || !M().live.count(handle)) return nullptr;
    auto* obj = static_cast<Obj*>(const_cast<void*>(handle));
    return obj->kind == kind ? static_cast<T*>(obj) : nullptr;
}
inline HWND__* W(HWND h) { return Live<HWND__>(h, OBJ_WINDOW); }
inline HDC__* D(HDC h) { return Live<HDC__>(h, OBJ_DC); }
template <class T> T* Track(T* obj) {
    M().live.insert(obj);
    return obj;
}
void Retire(Obj* obj);  // leaves the live set; freed when no procedure is running

// Rectangles.
inline bool Empty(const RECT& r) { return r.right <= r.left || r.bottom <= r.top; }
inline RECT Intersect(const RECT& a, const RECT& b) {
    RECT r{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
           std::min(a.bottom, b.bottom)};
    if (Empty(r)) r = RECT{0, 0, 0, 0};
    return r;
}
inline RECT Union(const RECT& a, const RECT& b) {
    if (Empty(a)) return b;
    if (Empty(b)) return a;
    return RECT{std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right),
                std::max(a.bottom, b.bottom)};
}
inline RECT Offset(RECT r, int dx, int dy) { return RECT{r.left + dx, r.top + dy, r.right + dx, r.bottom + dy}; }
void Subtract(std::vector<RECT>& region, const RECT& cut);

// Windows (window.cpp).
RECT ScreenRect(HWND__* w);
RECT ClientScreenRect(HWND__* w);
bool Shown(HWND__* w);  // visible with every ancestor, and not minimized
std::vector<RECT> VisibleRegion(HWND__* w);  // the client's visible parts, screen coordinates
LRESULT Send(HWND__* w, UINT message, WPARAM wParam, LPARAM lParam);
void StateOf(HWND__* w, DeskWindowState* state);
void TellBackend(HWND__* w);
void ActivateWindow(HWND target, bool fromInput);
void DeactivateApp();
void ForgetWindow(HWND__* w);
void InvalidateScreenArea(const RECT& area, HWND__* except);
HWND TopLevelOf(HWND__* w);

// Messages (message.cpp).
bool Post(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, unsigned modifiers = 0,
          bool front = false);
void PostToTopLevel(UINT message, WPARAM wParam, LPARAM lParam);
void RemoveMessagesFor(HWND hwnd);

// Drawing (gdi.cpp).
void ResetSystemPalette();
void MarkScreenDirty(const RECT& area);
void FlushPixels();
uint32_t PackColour(int depth, BYTE r, BYTE g, BYTE b);
void ReadPixelColour(int depth, const uint8_t* p, const PALETTEENTRY* system, BYTE* r, BYTE* g,
                     BYTE* b);
void CursorUndraw();
void CursorRedraw();
void CursorUpdate();
void FillScreen(const RECT& area, uint32_t value);

// DirectDraw and modes (directdraw.cpp).
void LoseAllSurfaces();
void ReleaseAllSurfaces();
bool SetScreen(int width, int height, int depth);

// The full-screen window (dispdib.cpp).
void RegisterFullScreenClass();
LRESULT DESK_CALLBACK FullScreenProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
void UpdateFacilities();

}  // namespace desk
