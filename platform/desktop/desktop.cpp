// The desktop model's set-up: the back-end choice, the screen, the run-time facilities, the
// kernel services the display layer asks for, the cursor and metrics, message boxes and the
// read-back of what the screen shows.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>
#include <unordered_set>

#include "platform/desktop/internal.h"
#include "platform/desktop/sound_window.h"
#include "platform/library.h"

namespace desk {

namespace {

// Keeps one process-wide Model of a Windows desktop, sets it up and answers system calls from it.
// Most entry points reach it through M(), which runs DeskStartup on first use; that chooses a back
// end and a screen size and hands them to Build, which DeskReset also uses. Code that runs before
// or during set-up takes Raw() instead, because M() could start the model from there. Facility
// flags feed the module lookups, so a program finds or misses a system function according to the
// current settings. Read-back copies pixels out of the screen memory, or out of the full-screen
// mode's own memory.
Model& Raw() {
    static Model* model = new Model;  // lives for the whole process
    return *model;
}

// Set before a back end is opened and also by DeskReset; DeskStartup returns early only when this
// and Model::initialised both hold.
bool startedUp = false;
UINT errorMode = 0;
// Only the address matters: it gives the program a unique, non-null instance handle.
char instanceTag;
HINSTANCE const programInstance = reinterpret_cast<HINSTANCE>(&instanceTag);
// LoadModule's answer for a present library: a value of 32 or more.
HINSTANCE const loadedModule = reinterpret_cast<HINSTANCE>(static_cast<uintptr_t>(0x2000));
// Handles that LoadLibraryA has given out. GetProcAddress checks against this set before it casts
// a handle back to a PlatformModule, so an unknown value is refused and never dereferenced.
std::unordered_set<const void*>& Modules() {
    static std::unordered_set<const void*> modules;
    return modules;
}

void* Gdi32Entry(const char* symbol) {
    // The flag is read at each lookup, so switching DIB sections off hides both functions from
    // later lookups, while pointers fetched earlier keep working.
    if (!Raw().dibSections) return nullptr;
    if (!strcmp(symbol, "CreateDIBSection")) return reinterpret_cast<void*>(&CreateDIBSection);
    if (!strcmp(symbol, "SetDIBColorTable")) return reinterpret_cast<void*>(&SetDIBColorTable);
    return nullptr;
}
void* User32Entry(const char* symbol) {
    if (Raw().displayMode && !strcmp(symbol, "ChangeDisplaySettingsA"))
        return reinterpret_cast<void*>(&ChangeDisplaySettingsA);
    return nullptr;
}
void* DdrawEntry(const char* symbol) {
    return strcmp(symbol, "DirectDrawCreate") ? nullptr : reinterpret_cast<void*>(&DirectDrawCreate);
}
// Lets DISPDIB.DLL be registered as present although no symbol can be found in it.
void* NoEntry(const char*) { return nullptr; }

const DeskBackend* FindBackend(const char* name) {
    for (const DeskBackend* b : Raw().backends)
        if (b->name && !strcasecmp(b->name, name)) return b;
    return nullptr;
}

// Passes each live object to the graveyard and then empties both. The live set is cleared first,
// so no handle still counts as live when its object goes.
void FreeEverything(Model& m) {
    for (const void* h : std::vector<const void*>(m.live.begin(), m.live.end()))
        m.graveyard.emplace_back(static_cast<Obj*>(const_cast<void*>(h)));
    m.live.clear();
    m.graveyard.clear();
}

// Replaces the whole model with a default one; only the registered back ends and the chosen one
// are carried over, so facility flags, test settings and recorded message boxes return to their
// defaults.
bool Build(Model& m, int width, int height, int depth) {
    m.initialised = true;  // the model's own calls below must not start it again
    Model fresh;
    fresh.initialised = true;
    fresh.backends = m.backends;
    fresh.backend = m.backend;
    FreeEverything(m);
    // Must come before the assignment below, which replaces the surface list this call walks
    // through to orphan the surfaces callers still hold.
    ReleaseAllSurfaces();
    m = std::move(fresh);
    m.initialised = true;
    if (!SetScreen(width, height, depth)) return false;
    // The mode that ChangeDisplaySettingsA goes back to when it is called without a mode.
    m.registryWidth = width;
    m.registryHeight = height;
    m.registryDepth = depth;
    m.workArea = RECT{0, 0, width, height};
    ResetSystemPalette();
    m.cursorPos = POINT{width / 2, height / 2};
    // Without a mouse the count starts one lower, the same step DeskSetMousePresent applies when
    // the mouse comes or goes.
    m.cursorCount = m.mousePresent ? 0 : -1;
    m.arrow = LoadCursorA(nullptr, IDC_ARROW);
    m.cursor = m.arrow;
    auto* desktop = Track(new HWND__);
    desktop->style = WS_VISIBLE;
    desktop->rect = RECT{0, 0, width, height};
    m.desktop = desktop;
    RegisterFullScreenClass();
    // Needs the depth set by SetScreen above, because DirectDraw is offered only at some depths.
    UpdateFacilities();
    InstallSoundWindowFinder();
    return true;
}

}  // namespace

Model& M() {
    Model& m = Raw();
    if (!m.initialised) DeskStartup();
    return m;
}

// Takes the object out of the live set at once but puts off its deletion, so code still working
// with the pointer in a nested call can finish. With depth at 0, 64 waiting objects are kept and
// the 65th empties the list, itself included, so a caller must not touch the object afterwards.
void Retire(Obj* obj) {
    Model& m = Raw();
    m.live.erase(obj);
    m.graveyard.emplace_back(obj);
    if (m.depth == 0 && m.graveyard.size() > 64) m.graveyard.clear();
}

// Cuts a rectangle out of each one in the region, leaving up to four pieces that do not overlap.
// Taking {2,3,5,6} from {0,0,10,10} leaves the full-width bands {0,0,10,3} and {0,6,10,10}, then
// {0,3,2,6} and {5,3,10,6} beside the hole.
void Subtract(std::vector<RECT>& region, const RECT& cut) {
    if (Empty(cut)) return;
    std::vector<RECT> out;
    for (const RECT& r : region) {
        RECT i = Intersect(r, cut);
        if (Empty(i)) {
            out.push_back(r);
            continue;
        }
        if (r.top < i.top) out.push_back(RECT{r.left, r.top, r.right, i.top});
        if (i.bottom < r.bottom) out.push_back(RECT{r.left, i.bottom, r.right, r.bottom});
        if (r.left < i.left) out.push_back(RECT{r.left, i.top, i.left, i.bottom});
        if (i.right < r.right) out.push_back(RECT{i.right, i.top, r.right, i.bottom});
    }
    region.swap(out);
}

void UpdateFacilities() {
    Model& m = Raw();
    PlatformRegisterModule("GDI32", Gdi32Entry);
    PlatformRegisterModule("GDI32.DLL", Gdi32Entry);
    PlatformRegisterModule("USER32", User32Entry);
    PlatformRegisterModule("USER32.DLL", User32Entry);
    int d = m.screen.depth;
    // At 24 or 32 bits DDRAW.DLL gets no lookup function even with the flag set, so the default
    // 32-bit screen has no DirectDraw. DeskFacilityPresent repeats this test and must stay in step
    // with it.
    bool dd = m.directDraw && (d == 8 || d == 15 || d == 16);
    PlatformRegisterModule("DDRAW.DLL", dd ? DdrawEntry : nullptr);
    PlatformRegisterModule("DISPDIB.DLL", m.dispdib ? NoEntry : nullptr);
}

// ---- Back ends and set-up ----
void DeskRegisterBackend(const DeskBackend* backend) {
    if (!backend) return;
    // Raw() keeps a registration from starting the model, which would choose from a list that is
    // still being filled.
    Model& m = Raw();
    // The same pointer, or the same name in any letter case, replaces the earlier entry in its
    // place. Back ends without a name match by pointer only.
    for (auto& b : m.backends)
        if (b == backend || (b->name && backend->name && !strcasecmp(b->name, backend->name))) {
            b = backend;
            return;
        }
    m.backends.push_back(backend);
}

// Writes the three results only on success, so a caller can pass in its defaults and keep them
// when the text is refused.
bool DeskParseScreen(const char* text, int* width, int* height, int* depth) {
    if (!text) return false;
    int w = 0, h = 0, d = 0, used = 0;
    // %n stores how many characters were read and is not counted in the 3. For "640x480x8" it is 9
    // and text[9] ends the string; "640x480x160" stops after "16" and is refused for the left-over
    // "0".
    if (sscanf(text, "%5dx%5dx%2d%n", &w, &h, &d, &used) != 3 || text[used] != 0) return false;
    if (w < 16 || h < 16 || w > 16384 || h > 16384) return false;
    if (d != 8 && d != 15 && d != 16 && d != 24 && d != 32) return false;
    *width = w;
    *height = h;
    *depth = d;
    return true;
}

// Chooses sdl unless headless is asked for, falls back to headless, then settles the screen size
// and builds the model. Calling it again on a running model changes nothing.
bool DeskStartup() {
    Model& m = Raw();
    if (startedUp && m.initialised) return true;
    startedUp = true;
    const char* want = getenv("QUAPLEX_VIDEO");
    bool explicitHeadless = want && !strcasecmp(want, "headless");
    // An unknown name only earns a warning; the choice then goes on as if the variable were not
    // set.
    if (want && !explicitHeadless && strcasecmp(want, "sdl"))
        fprintf(stderr, "QUAPLEX_VIDEO=%s is not a video back end (sdl, headless); using the default\n", want);
    const DeskBackend* chosen = nullptr;
    const DeskBackend* sdl = FindBackend("sdl");
    if (!explicitHeadless && sdl) {
        // A back end without an Open function counts as opened.
        if (!sdl->Open || sdl->Open())
            chosen = sdl;
        else
            fprintf(stderr, "No display can be opened: running headless\n");
    } else if (want && !strcasecmp(want, "sdl")) {
        // Printed only when sdl was asked for by name; with the variable unset, a missing sdl back
        // end leads to headless without a message.
        fprintf(stderr, "No display back end in this build: running headless\n");
    }
    // Headless may be missing or fail as well. The model then runs with a null back end, which is
    // why callers test m.backend before using it.
    if (!chosen) {
        chosen = FindBackend("headless");
        if (chosen && chosen->Open && !chosen->Open()) chosen = nullptr;
    }
    m.backend = chosen;
    int w = 1024, h = 768, d = 32;
    if (chosen && chosen->DesktopSize) {
        int bw = 0, bh = 0;
        // A size outside 16 to 16384 is ignored and 1024x768 stays. The depth does not come from
        // the back end.
        if (chosen->DesktopSize(&bw, &bh) && bw >= 16 && bh >= 16 && bw <= 16384 && bh <= 16384) {
            w = bw;
            h = bh;
        }
    }
    // Read last so that it overrides the back end's size. A refused text leaves w, h and d alone,
    // so the warning prints the values really used.
    if (const char* screen = getenv("QUAPLEX_SCREEN")) {
        if (!DeskParseScreen(screen, &w, &h, &d))
            fprintf(stderr, "QUAPLEX_SCREEN=%s is not WxHxD (D = 8, 15, 16, 24 or 32); using %dx%dx%d\n",
                    screen, w, h, d);
    }
    return Build(m, w, h, d);
}

const DeskBackend* DeskCurrentBackend() { return M().backend; }

// Closes the back end but keeps the model and its objects, so later calls still work without a
// display. A second call finds a null back end and does nothing.
void DeskShutdown() {
    Model& m = Raw();
    if (m.backend && m.backend->Close) m.backend->Close();
    m.backend = nullptr;
}

// Rebuilds the model at a given screen with no back end and without reading the environment.
// Setting startedUp makes a later DeskStartup return at once instead of choosing a back end.
bool DeskReset(int width, int height, int depth) {
    if (width < 16 || height < 16 || width > 16384 || height > 16384) return false;
    if (depth != 8 && depth != 15 && depth != 16 && depth != 24 && depth != 32) return false;
    Model& m = Raw();
    startedUp = true;
    m.backend = nullptr;
    return Build(m, width, height, depth);
}

int DeskScreenDepth() { return M().screen.depth; }

void DeskSetFacility(DeskFacility facility, bool present) {
    Model& m = M();
    switch (facility) {
    case DESK_DIBSECTIONS: m.dibSections = present; break;
    case DESK_DIRECTDRAW: m.directDraw = present; break;
    case DESK_DISPDIB: m.dispdib = present; break;
    case DESK_DISPLAYMODE: m.displayMode = present; break;
    }
    // DDRAW.DLL and DISPDIB.DLL come and go by registration, so a changed flag has no effect on
    // them until this runs.
    UpdateFacilities();
}

bool DeskFacilityPresent(DeskFacility facility) {
    Model& m = M();
    switch (facility) {
    case DESK_DIBSECTIONS: return m.dibSections;
    case DESK_DIRECTDRAW: return m.directDraw && (m.screen.depth == 8 || m.screen.depth == 15 || m.screen.depth == 16);
    case DESK_DISPDIB: return m.dispdib;
    case DESK_DISPLAYMODE: return m.displayMode;
    }
    return false;
}

void DeskSetBankSwitched(bool on) { M().bankSwitched = on; }
void DeskLoseSurfaces() { LoseAllSurfaces(); }
void DeskSetRestoreFails(bool on) { M().restoreFails = on; }
void DeskSetNumColoursUnknown(bool unknown) { M().numColoursUnknown = unknown; }
void DeskSetLockAnswer(HRESULT answer) { M().lockAnswer = answer; }
void DeskSetPixelFormat(DWORD r, DWORD g, DWORD b) {
    Model& m = M();
    m.maskR = r;
    m.maskG = g;
    m.maskB = b;
}

void DeskSetSoftwareCursor(bool software) {
    M().softwareCursor = software;
    CursorUpdate();
}
bool DeskSoftwareCursor() { return M().softwareCursor; }
void DeskSetMousePresent(bool present) {
    Model& m = M();
    // Counts only a real change: from 0, removing the mouse gives -1, and removing it again leaves
    // -1.
    if (m.mousePresent != present) m.cursorCount += present ? 1 : -1;
    m.mousePresent = present;
    CursorUpdate();
}
int DeskCursorCount() { return M().cursorCount; }
void DeskSetWorkArea(const RECT& area) { M().workArea = area; }

// ---- Kernel ----
// A Windows 95 version word: major version 4 in the low byte.
DWORD GetVersion() { return 0xC3B60004; }

UINT SetErrorMode(UINT mode) {
    UINT previous = errorMode;
    errorMode = mode;
    return previous;
}

HMODULE GetModuleHandleA(LPCSTR name) {
    if (!name) return programInstance;
    return LoadLibraryA(name);
}

HMODULE LoadLibraryA(LPCSTR name) {
    M();
    // The model's libraries are its stand-ins only: a system library's entries would be handed
    // model objects.
    PlatformModule* module = PlatformLoadRegisteredModule(name);
    if (!module) return nullptr;
    Modules().insert(module);
    return reinterpret_cast<HMODULE>(module);
}

// Only reports whether the handle is known. Nothing is unloaded, and the handle stays valid for
// GetProcAddress.
BOOL FreeLibrary(HMODULE module) {
    return module && (Modules().count(module) || module == programInstance);
}

FARPROC GetProcAddress(HMODULE module, LPCSTR name) {
    if (!module || !name || !Modules().count(module)) return nullptr;
    return reinterpret_cast<FARPROC>(
        PlatformModuleSymbol(reinterpret_cast<PlatformModule*>(module), name));
}

HINSTANCE LoadModule(LPCSTR name, LPVOID) {
    M();
    // 2: file not found, as a module handle below 32.
    return PlatformLoadRegisteredModule(name) ? loadedModule
                                    : reinterpret_cast<HINSTANCE>(static_cast<uintptr_t>(2));
}

DWORD GetCurrentProcessId() { return 0x00000F10; }
DWORD GetCurrentThreadId() { return 0x00000F14; }

// ---- Cursor, metrics, work area ----
int ShowCursor(BOOL show) {
    Model& m = M();
    m.cursorCount += show ? 1 : -1;
    CursorUpdate();
    return m.cursorCount;
}

HCURSOR SetCursor(HCURSOR cursor) {
    Model& m = M();
    HCURSOR previous = m.cursor;
    // A handle that is no longer live leaves the current cursor in place; null is accepted and
    // clears it.
    if (cursor && !Live<HICON__>(cursor, OBJ_ICON)) return previous;
    m.cursor = cursor;
    CursorUpdate();
    return previous;
}

HCURSOR GetCursor() { return M().cursor; }

namespace {
// Gives the same handle for the same id and kind each time. The list outlives a reset, so an entry
// must pass the Live test before its fields are read.
HICON StockIcon(ULONG_PTR id, bool cursor) {
    static std::vector<HICON__*> stock;
    for (HICON__* i : stock)
        if (Live<HICON__>(i, OBJ_ICON) && i->id == id && i->cursor == cursor) return i;
    auto* icon = Track(new HICON__);
    icon->id = id;
    icon->cursor = cursor;
    icon->stock = true;
    stock.push_back(icon);
    return icon;
}
}  // namespace

HCURSOR LoadCursorA(HINSTANCE instance, LPCSTR name) {
    // Only system cursors exist here: the instance must be null and the name a numeric resource
    // id.
    if (instance || !name || !IS_INTRESOURCE(name)) return nullptr;
    ULONG_PTR id = reinterpret_cast<ULONG_PTR>(name);
    if (id < 32512 || id > 32651) return nullptr;
    return StockIcon(id, true);
}

// Destroys nothing, and answers TRUE as long as the handle is a live icon or cursor.
BOOL DestroyCursor(HCURSOR cursor) { return Live<HICON__>(cursor, OBJ_ICON) != nullptr; }

// Icons: any resource of the program, or a system icon; the model keeps no pictures for them.
HICON LoadIconA(HINSTANCE instance, LPCSTR name) {
    if (!name) return nullptr;
    // A resource given by a text name gets id 1. With a null instance that falls outside the
    // system icon range and the answer is null.
    ULONG_PTR id = IS_INTRESOURCE(name) ? reinterpret_cast<ULONG_PTR>(name) : 1;
    if (!instance) return id >= 32512 && id <= 32517 ? StockIcon(id, false) : nullptr;
    auto* icon = Track(new HICON__);
    icon->id = id;
    return icon;
}

BOOL DestroyIcon(HICON icon) {
    auto* i = Live<HICON__>(icon, OBJ_ICON);
    if (!i) return FALSE;
    // Stock icons are shared between callers, so destroying one succeeds without retiring it.
    if (!i->stock) Retire(i);
    return TRUE;
}

BOOL GetCursorPos(POINT* point) {
    if (!point) return FALSE;
    *point = M().cursorPos;
    return TRUE;
}

BOOL SetCursorPos(int x, int y) {
    Model& m = M();
    m.cursorPos.x = std::clamp(x, 0, m.screen.width - 1);
    m.cursorPos.y = std::clamp(y, 0, m.screen.height - 1);
    CursorUpdate();
    return TRUE;
}

// Frame metrics of the model: a 1-pixel border, a 3-pixel dialog frame, a 4-pixel sizing frame and
// a 19-pixel caption.
int GetSystemMetrics(int index) {
    Model& m = M();
    switch (index) {
    case SM_CXSCREEN: case SM_CXFULLSCREEN: return m.screen.width;
    case SM_CYSCREEN: return m.screen.height;
    // The screen height less the 19-pixel caption: 749 on a 768-line screen.
    case SM_CYFULLSCREEN: return m.screen.height - 19;
    case SM_CXVSCROLL: case SM_CYHSCROLL: return 16;
    case SM_CYCAPTION: return 19;
    case SM_CXBORDER: case SM_CYBORDER: return 1;
    case SM_CXDLGFRAME: case SM_CYDLGFRAME: return 3;
    case SM_CXFRAME: case SM_CYFRAME: return 4;
    case SM_CXICON: case SM_CYICON: case SM_CXCURSOR: case SM_CYCURSOR: return 32;
    case SM_CYMENU: return 19;
    case SM_MOUSEPRESENT: return m.mousePresent ? 1 : 0;
    case SM_CMOUSEBUTTONS: return m.mousePresent ? 3 : 0;
    case SM_CXMIN: return 112;
    case SM_CYMIN: return 27;
    case SM_CXMINIMIZED: return 160;
    case SM_CYMINIMIZED: return 24;
    }
    return 0;
}

BOOL SystemParametersInfoA(UINT action, UINT, PVOID param, UINT) {
    Model& m = M();
    if (!param) return FALSE;
    if (action == SPI_GETWORKAREA) {
        *static_cast<RECT*>(param) = m.workArea;
        return TRUE;
    }
    if (action == SPI_SETWORKAREA) {
        // The area is clipped to the screen: on 1024x768, {0,0,2000,740} becomes {0,0,1024,740}.
        // One wholly outside is refused and the old area stays.
        RECT r = Intersect(*static_cast<RECT*>(param), RECT{0, 0, m.screen.width, m.screen.height});
        if (Empty(r)) return FALSE;
        m.workArea = r;
        return TRUE;
    }
    return FALSE;
}

// ---- Message boxes ----
int MessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT type) {
    Model& m = M();
    m.boxes.push_back(DeskMessageBox{owner, text ? text : "", caption ? caption : "Error", type});
    // Brings pending drawing to the display before the back end's box may hold up the program.
    FlushPixels();
    if (m.backend && m.backend->MessageBox)
        return m.backend->MessageBox(owner, text ? text : "", caption ? caption : "Error", type);
    // With no back end to ask, the box is answered at once: Yes for a Yes/No box, OK for the
    // others.
    return (type & 0xF) == MB_YESNO ? IDYES : IDOK;
}

const std::vector<DeskMessageBox>& DeskMessageBoxes() { return M().boxes; }
void DeskClearMessageBoxes() { M().boxes.clear(); }

// ---- Read-back ----
namespace {
// Areas of more than 2^25 pixels (beyond any screen) are not read back.
bool ReadArea(const RECT& area, DeskImage* image) {
    Model& m = M();
    // The cast widens before multiplying; in 32 bits, 65536 by 65536 would wrap to 0 and pass the
    // test.
    if (static_cast<int64_t>(area.right - area.left) * (area.bottom - area.top) > (int64_t{1} << 25)) return false;
    image->width = std::max(0, static_cast<int>(area.right - area.left));
    image->height = std::max(0, static_cast<int>(area.bottom - area.top));
    image->pixels.assign(static_cast<size_t>(image->width) * image->height, 0);
    // Only the part on the screen is copied, and the rest of the image stays 0. For an area
    // starting at x = -10, screen column 0 lands in image column 10.
    RECT visible = Intersect(area, RECT{0, 0, m.screen.width, m.screen.height});
    for (int y = visible.top; y < visible.bottom; y++) {
        const uint8_t* row = m.screen.memory.data() + static_cast<size_t>(y) * m.screen.pitch;
        uint32_t* out = image->pixels.data() + static_cast<size_t>(y - area.top) * image->width;
        for (int x = visible.left; x < visible.right; x++) {
            BYTE r, g, b;
            ReadPixelColour(m.screen.depth, row + static_cast<size_t>(x) * m.screen.bytes, m.system, &r, &g, &b);
            out[x - area.left] = static_cast<uint32_t>(r) << 16 | g << 8 | b;
        }
    }
    return true;
}
}  // namespace

bool DeskReadClient(HWND hwnd, DeskImage* image) {
    HWND__* w = W(hwnd);
    if (!w || !image) return false;
    // Reads the screen memory under the client area, so anything drawn over the window appears in
    // the image too.
    return ReadArea(ClientScreenRect(w), image);
}

bool DeskReadScreen(DeskImage* image) {
    if (!image) return false;
    Model& m = M();
    return ReadArea(RECT{0, 0, m.screen.width, m.screen.height}, image);
}

bool DeskReadFullScreen(DeskImage* image) {
    Model& m = M();
    // Needs a mode and a live window but not that the mode is showing, so the image can be read
    // while the window is inactive.
    if (!image || !m.full.mode || !W(m.full.window)) return false;
    image->width = 320;
    image->height = m.full.mode == DISPDIB_MODE_320x200x8 ? 200 : 240;
    image->pixels.resize(static_cast<size_t>(image->width) * image->height);
    for (size_t i = 0; i < image->pixels.size(); i++) {
        const RGBQUAD& c = m.full.colours[m.full.memory[i]];
        image->pixels[i] = static_cast<uint32_t>(c.rgbRed) << 16 | c.rgbGreen << 8 | c.rgbBlue;
    }
    return true;
}

bool DeskFullScreenActive() {
    Model& m = M();
    return m.full.mode && m.full.shown && W(m.full.window);
}

const std::vector<DWORD>& DeskFullScreenCommands() { return M().full.commands; }

}  // namespace desk
