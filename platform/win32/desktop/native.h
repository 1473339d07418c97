// The native desktop's shared conversions: the desktop interface (platform/desktop/winapi.h)
// meets the real Windows declarations here. winapi.h comes first, because <windows.h> defines
// many of its names (TRUE, RGB, SRCCOPY, IDC_ARROW, ...) as macros; code after this header
// names Windows constants by their plain macro names and desk types only with desk::.
#pragma once

#include "platform/desktop/backend.h"
#include "platform/desktop/winapi.h"
#include "platform/system.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

// On 32-bit Windows these are macros for the 32-bit functions; the desktop interface declares
// them as functions of their own.
#undef GetWindowLongPtrA
#undef SetWindowLongPtrA
#undef GetClassLongPtrA

#include <cstddef>

namespace desk::native {

// Handles travel unchanged between the two declarations.
template <typename To, typename From>
inline To Cast(From value) {
    return reinterpret_cast<To>(value);
}
inline ::HWND Real(desk::HWND h) { return reinterpret_cast<::HWND>(h); }
inline ::HDC Real(desk::HDC h) { return reinterpret_cast<::HDC>(h); }
inline ::HPALETTE Real(desk::HPALETTE h) { return reinterpret_cast<::HPALETTE>(h); }
inline ::HMENU Real(desk::HMENU h) { return reinterpret_cast<::HMENU>(h); }
inline ::HICON Real(desk::HICON h) { return reinterpret_cast<::HICON>(h); }
inline ::HINSTANCE Real(desk::HINSTANCE h) { return reinterpret_cast<::HINSTANCE>(h); }
inline desk::HWND Desk(::HWND h) { return reinterpret_cast<desk::HWND>(h); }
inline desk::HDC Desk(::HDC h) { return reinterpret_cast<desk::HDC>(h); }
inline desk::HPALETTE Desk(::HPALETTE h) { return reinterpret_cast<desk::HPALETTE>(h); }
inline desk::HMENU Desk(::HMENU h) { return reinterpret_cast<desk::HMENU>(h); }
inline desk::HICON Desk(::HICON h) { return reinterpret_cast<desk::HICON>(h); }
inline desk::HINSTANCE Desk(::HINSTANCE h) { return reinterpret_cast<desk::HINSTANCE>(h); }

// Records whose layouts are the same in both declarations are passed by address.
#define DESK_SAME_SIZE(type) static_assert(sizeof(desk::type) == sizeof(::type), #type)
#define DESK_SAME_FIELD(type, field) \
    static_assert(offsetof(desk::type, field) == offsetof(::type, field), #type "." #field)

// Loads a system library without letting a missing one raise a system dialog (the previous
// error mode is restored); null when it is missing.
inline ::HMODULE LoadQuietly(const char* name) {
    return static_cast<::HMODULE>(systemcall::LoadSystemLibrary(name));
}

// Waits until what the program wrote into DirectDraw primary surfaces has reached the screen
// (a system may pass it on after Unlock has answered): a read-back then sees it.
void SettleDirectDraw();

}  // namespace desk::native
