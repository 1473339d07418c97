// The kernel services of the native desktop: version, error mode, modules and the run-time
// entry points. GetProcAddress answers entries of the desktop interface's own calling
// convention (the functions of this desktop), never the system's raw entries.
#include <cstring>
#include <strings.h>

#include "platform/win32/desktop/native.h"

namespace desk {

using namespace native;

namespace {

// ---- WinG: the system's entries, called through functions of the desktop's convention ----
struct WinGEntries {
    ::HMODULE Module = nullptr;
    ::HDC(WINAPI* CreateDC)() = nullptr;
    ::HBITMAP(WINAPI* CreateBitmap)(::HDC, const ::BITMAPINFO*, void**) = nullptr;
    ::BOOL(WINAPI* BitBlt)(::HDC, int, int, int, int, ::HDC, int, int) = nullptr;
    ::BOOL(WINAPI* StretchBlt)(::HDC, int, int, int, int, ::HDC, int, int, int, int) = nullptr;
    ::BOOL(WINAPI* RecommendDIBFormat)(::BITMAPINFO*) = nullptr;
    ::UINT(WINAPI* SetDIBColorTable)(::HDC, ::UINT, ::UINT, const ::RGBQUAD*) = nullptr;
};
WinGEntries g_wing;

template <typename Proc>
void Find(::HMODULE module, const char* name, Proc* proc) {
    *proc = reinterpret_cast<Proc>(reinterpret_cast<void (*)()>(::GetProcAddress(module, name)));
}

void LookUpWinG(::HMODULE module) {
    if (g_wing.Module == module) return;
    g_wing = WinGEntries{};
    g_wing.Module = module;
    Find(module, "WinGCreateDC", &g_wing.CreateDC);
    Find(module, "WinGCreateBitmap", &g_wing.CreateBitmap);
    Find(module, "WinGBitBlt", &g_wing.BitBlt);
    Find(module, "WinGStretchBlt", &g_wing.StretchBlt);
    Find(module, "WinGRecommendDIBFormat", &g_wing.RecommendDIBFormat);
    Find(module, "WinGSetDIBColorTable", &g_wing.SetDIBColorTable);
}

HDC WinGCreateDC() { return Desk(g_wing.CreateDC()); }
HBITMAP WinGCreateBitmap(HDC dc, const BITMAPINFO* info, void** bits) {
    return Cast<HBITMAP>(g_wing.CreateBitmap(Real(dc), Cast<const ::BITMAPINFO*>(info), bits));
}
BOOL WinGBitBlt(HDC dc, int x, int y, int cx, int cy, HDC src, int sx, int sy) {
    return g_wing.BitBlt(Real(dc), x, y, cx, cy, Real(src), sx, sy);
}
BOOL WinGStretchBlt(HDC dc, int x, int y, int cx, int cy, HDC src, int sx, int sy, int scx,
                    int scy) {
    return g_wing.StretchBlt(Real(dc), x, y, cx, cy, Real(src), sx, sy, scx, scy);
}
BOOL WinGRecommendDIBFormat(BITMAPINFO* info) {
    return g_wing.RecommendDIBFormat(Cast<::BITMAPINFO*>(info));
}
UINT WinGSetDIBColorTable(HDC dc, UINT start, UINT count, const RGBQUAD* colours) {
    return g_wing.SetDIBColorTable(Real(dc), start, count, Cast<const ::RGBQUAD*>(colours));
}

bool IsModule(::HMODULE module, const char* name) {
    ::HMODULE loaded = ::GetModuleHandleA(name);
    return loaded && loaded == module;
}

template <typename F>
FARPROC Entry(F* function) {
    return reinterpret_cast<FARPROC>(reinterpret_cast<void (*)()>(function));
}

}  // namespace

DWORD GetVersion() { return ::GetVersion(); }

UINT SetErrorMode(UINT mode) { return ::SetErrorMode(mode); }

HMODULE GetModuleHandleA(LPCSTR name) { return Desk(::GetModuleHandleA(name)); }

HMODULE LoadLibraryA(LPCSTR name) {
    if (!name) return nullptr;
    return Desk(LoadQuietly(name));
}

BOOL FreeLibrary(HMODULE module) { return module && ::FreeLibrary(Real(module)); }

// The entries the display layer looks up, in the desktop's own convention; any other name (or
// an entry the system lacks) answers null, so that the caller takes its missing-entry path.
FARPROC GetProcAddress(HMODULE module, LPCSTR name) {
    if (!module || !name || IS_INTRESOURCE(name)) return nullptr;
    ::HMODULE real = Real(module);
    // Only entries the system really has are offered.
    if (!::GetProcAddress(real, name)) return nullptr;
    if (IsModule(real, "gdi32.dll")) {
        if (!std::strcmp(name, "CreateDIBSection")) return Entry(&desk::CreateDIBSection);
        if (!std::strcmp(name, "SetDIBColorTable")) return Entry(&desk::SetDIBColorTable);
        return nullptr;
    }
    if (IsModule(real, "user32.dll")) {
        if (!std::strcmp(name, "ChangeDisplaySettingsA"))
            return Entry(&desk::ChangeDisplaySettingsA);
        return nullptr;
    }
    if (IsModule(real, "ddraw.dll")) {
        if (!std::strcmp(name, "DirectDrawCreate")) return Entry(&desk::DirectDrawCreate);
        return nullptr;
    }
    if (IsModule(real, "wing32.dll")) {
        LookUpWinG(real);
        if (!std::strcmp(name, "WinGCreateDC")) return Entry(&WinGCreateDC);
        if (!std::strcmp(name, "WinGCreateBitmap")) return Entry(&WinGCreateBitmap);
        if (!std::strcmp(name, "WinGBitBlt")) return Entry(&WinGBitBlt);
        if (!std::strcmp(name, "WinGStretchBlt")) return Entry(&WinGStretchBlt);
        if (!std::strcmp(name, "WinGRecommendDIBFormat")) return Entry(&WinGRecommendDIBFormat);
        if (!std::strcmp(name, "WinGSetDIBColorTable")) return Entry(&WinGSetDIBColorTable);
    }
    return nullptr;
}

namespace {
bool IsLibraryName(LPCSTR name) {
    const size_t length = name ? std::strlen(name) : 0;
    return length >= 4 && strcasecmp(name + length - 4, ".dll") == 0;
}
}  // namespace

// A library loaded with LoadModule (the DISPDIB full-screen window's) is a 16-bit one that only
// Windows 9x loads into the program's own system, where its window class becomes visible. On
// NT-class Windows LoadModule starts a program of its own for it (a virtual DOS machine; under
// Wine winevdm, for which LoadModule waits up to 30 seconds) whose classes this program never
// sees: there a library answers "file not found" at once, and programs still start for real.

HINSTANCE LoadModule(LPCSTR name, LPVOID parameters) {
    if (!name) return Cast<HINSTANCE>(uintptr_t{ERROR_FILE_NOT_FOUND});
    const bool ntClass = (::GetVersion() & 0x80000000u) == 0;
    if (ntClass && IsLibraryName(name)) return Cast<HINSTANCE>(uintptr_t{ERROR_FILE_NOT_FOUND});
    const ::UINT previous = ::SetErrorMode(SEM_NOOPENFILEERRORBOX);
    const ::DWORD answer = ::LoadModule(name, parameters);
    ::SetErrorMode(previous);
    return Cast<HINSTANCE>(static_cast<uintptr_t>(answer));
}

DWORD GetCurrentProcessId() { return ::GetCurrentProcessId(); }
DWORD GetCurrentThreadId() { return ::GetCurrentThreadId(); }

}  // namespace desk
