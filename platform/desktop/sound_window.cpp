/*
 * Finds a window for the sound services by enumerating windows with a callback that records
 * candidates in a Search on the caller's stack, then choosing among them once the walk is over.
 * The installer passes that function on to the sound services.
 */
#include "platform/desktop/sound_window.h"

#include "platform/desktop/winapi.h"
#include "platform/sound.h"

namespace desk {

namespace {

struct Search {
    DWORD process;
    HINSTANCE instance;
    HWND own = nullptr;
    HWND first = nullptr;
};

BOOL DESK_CALLBACK Visit(HWND hwnd, LPARAM param) {
    Search& s = *reinterpret_cast<Search*>(param);
    DWORD process = 0;
    GetWindowThreadProcessId(hwnd, &process);
    if (process != s.process) return TRUE;
    if (!s.first) s.first = hwnd;
    const auto instance = reinterpret_cast<HINSTANCE>(GetWindowLongPtrA(hwnd, GWLP_HINSTANCE));
    if (instance == s.instance && !(static_cast<DWORD>(GetWindowLongA(hwnd, GWL_STYLE)) & WS_CHILD))
        s.own = hwnd;
    // Going on after a match is what makes the last match win; stopping here would return the
    // first.
    return TRUE;
}

}  // namespace

uintptr_t FindSoundWindow() {
    Search s{GetCurrentProcessId(), GetModuleHandleA(nullptr)};
    EnumWindows(Visit, reinterpret_cast<LPARAM>(&s));
    HWND found = s.own ? s.own : s.first ? s.first : GetActiveWindow();
    return reinterpret_cast<uintptr_t>(found);
}

void InstallSoundWindowFinder() { PlatformSetSoundWindowFinder(FindSoundWindow); }

}  // namespace desk
