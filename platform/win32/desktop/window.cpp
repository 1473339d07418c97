// Window classes, windows, menus, painting, messages, keys, the cursor, metrics and message
// boxes of the native desktop: each call goes to the real USER function. Window procedures
// share the system's calling convention (DESK_CALLBACK), so they are installed and called
// unchanged.
#include "platform/win32/desktop/native.h"

namespace desk {

using namespace native;

// Window, menu, painting, message and input calls go to the system function of the same name, with
// handles cast by native's Real and Desk and record pointers by the overloads below. Most records
// are used in place, so their layouts are compared here at compile time. The window class record
// is copied field by field instead, and EnumWindows goes through a thunk that calls back with desk
// handles. No state is kept between calls.
DESK_SAME_SIZE(POINT);
DESK_SAME_SIZE(RECT);
DESK_SAME_SIZE(MSG);
DESK_SAME_FIELD(MSG, wParam);
DESK_SAME_FIELD(MSG, lParam);
DESK_SAME_FIELD(MSG, time);
DESK_SAME_FIELD(MSG, pt);
DESK_SAME_SIZE(PAINTSTRUCT);
DESK_SAME_FIELD(PAINTSTRUCT, rcPaint);
DESK_SAME_FIELD(PAINTSTRUCT, fRestore);
// No function here converts this record. The system passes its address in lParam, as with
// WM_WINDOWPOSCHANGING, and the window procedure reads it through the desk declaration, so a
// different layout would give wrong values without any error.
DESK_SAME_SIZE(WINDOWPOS);
DESK_SAME_FIELD(WINDOWPOS, flags);
// Also reached through lParam, with WM_NCCREATE and WM_CREATE.
DESK_SAME_SIZE(CREATESTRUCTA);
DESK_SAME_FIELD(CREATESTRUCTA, style);
DESK_SAME_FIELD(CREATESTRUCTA, dwExStyle);
// Reached through lParam with WM_COPYDATA.
DESK_SAME_SIZE(COPYDATASTRUCT);
DESK_SAME_FIELD(COPYDATASTRUCT, lpData);
// Only the size is compared, so RegisterClassA and GetClassInfoA copy the fields one by one. A
// field added to the record has to be added in both.
DESK_SAME_SIZE(WNDCLASSA);
// Procedures are cast between the two types, so a pointer must fit either way.
static_assert(sizeof(desk::WNDPROC) == sizeof(::WNDPROC));

namespace {

::RECT* Real(desk::RECT* r) { return reinterpret_cast<::RECT*>(r); }
// The const overloads let read-only arguments, such as the rectangle of InvalidateRect, pass
// without casting const away.
const ::RECT* Real(const desk::RECT* r) { return reinterpret_cast<const ::RECT*>(r); }
::POINT* Real(desk::POINT* p) { return reinterpret_cast<::POINT*>(p); }
::MSG* Real(desk::MSG* m) { return reinterpret_cast<::MSG*>(m); }
const ::MSG* Real(const desk::MSG* m) { return reinterpret_cast<const ::MSG*>(m); }
::WNDPROC Real(desk::WNDPROC p) { return reinterpret_cast<::WNDPROC>(p); }

// Carries the caller's callback and its parameter through the single LPARAM that EnumWindows
// offers.
struct EnumCall {
    desk::WNDENUMPROC Callback;
    desk::LPARAM Param;
};

::BOOL CALLBACK EnumThunk(::HWND hwnd, ::LPARAM param) {
    // The parameter is the address EnumWindows below passed in, not the caller's value; that one
    // is handed on from Param. A callback that answers FALSE ends the enumeration.
    const auto* call = reinterpret_cast<const EnumCall*>(param);
    return call->Callback(Desk(hwnd), call->Param);
}

}  // namespace

// ---- Window classes and windows ----
ATOM RegisterClassA(const WNDCLASSA* wc) {
    // Zero is also what the system answers when registration fails, so callers need one test only.
    if (!wc) return 0;
    ::WNDCLASSA real{};
    real.style = wc->style;
    // The system calls this procedure directly, with no thunk between, so it must have the
    // DESK_CALLBACK convention.
    real.lpfnWndProc = Real(wc->lpfnWndProc);
    real.cbClsExtra = wc->cbClsExtra;
    real.cbWndExtra = wc->cbWndExtra;
    real.hInstance = Real(wc->hInstance);
    real.hIcon = Real(wc->hIcon);
    // Cursors use the HICON conversion; native has none of their own.
    real.hCursor = Real(wc->hCursor);
    real.hbrBackground = Cast<::HBRUSH>(wc->hbrBackground);
    // This and the class name may hold a resource number or an atom in place of a text address, so
    // they are copied as values and never read here.
    real.lpszMenuName = wc->lpszMenuName;
    real.lpszClassName = wc->lpszClassName;
    return ::RegisterClassA(&real);
}

BOOL UnregisterClassA(LPCSTR name, HINSTANCE instance) {
    return ::UnregisterClassA(name, Real(instance));
}

BOOL GetClassInfoA(HINSTANCE instance, LPCSTR name, WNDCLASSA* wc) {
    ::WNDCLASSA real{};
    // On failure the caller's record stays untouched.
    if (!::GetClassInfoA(Real(instance), name, &real)) return FALSE;
    // With a null record the call only tells whether the class exists.
    if (wc) {
        wc->style = real.style;
        wc->lpfnWndProc = Cast<desk::WNDPROC>(real.lpfnWndProc);
        wc->cbClsExtra = real.cbClsExtra;
        wc->cbWndExtra = real.cbWndExtra;
        wc->hInstance = Desk(real.hInstance);
        wc->hIcon = Desk(real.hIcon);
        wc->hCursor = Desk(real.hCursor);
        wc->hbrBackground = Cast<desk::HBRUSH>(real.hbrBackground);
        wc->lpszMenuName = real.lpszMenuName;
        wc->lpszClassName = real.lpszClassName;
    }
    return TRUE;
}

ULONG_PTR GetClassLongPtrA(HWND hwnd, int index) {
#ifdef _WIN64
    // native.h removes the Windows macros of these names, so the choice between the two widths is
    // made here.
    return ::GetClassLongPtrA(Real(hwnd), index);
#else
    // On 32-bit Windows a pointer fits the 32-bit value, so nothing is lost.
    return ::GetClassLongA(Real(hwnd), index);
#endif
}

int GetClassNameA(HWND hwnd, LPSTR buffer, int size) {
    return ::GetClassNameA(Real(hwnd), buffer, size);
}

HWND CreateWindowExA(DWORD exStyle, LPCSTR className, LPCSTR title, DWORD style, int x, int y,
                     int width, int height, HWND parent, HMENU menu, HINSTANCE instance,
                     LPVOID param) {
    // The window procedure already runs during this call, for WM_NCCREATE and WM_CREATE, before
    // the caller has the handle. For a child window the menu argument carries its control number,
    // which the cast leaves as it is.
    return Desk(::CreateWindowExA(exStyle, className, title, style, x, y, width, height,
                                  Real(parent), Real(menu), Real(instance), param));
}

// Works only on the thread that created the window.
BOOL DestroyWindow(HWND hwnd) { return ::DestroyWindow(Real(hwnd)); }
// Answers whether the window was visible before, not whether the call succeeded.
BOOL ShowWindow(HWND hwnd, int command) { return ::ShowWindow(Real(hwnd), command); }
BOOL SetWindowPos(HWND hwnd, HWND insertAfter, int x, int y, int cx, int cy, UINT flags) {
    // The second handle may be a special value such as HWND_TOPMOST, which is -1; the conversion
    // never looks at it, so it arrives intact.
    return ::SetWindowPos(Real(hwnd), Real(insertAfter), x, y, cx, cy, flags);
}
BOOL MoveWindow(HWND hwnd, int x, int y, int width, int height, BOOL repaint) {
    return ::MoveWindow(Real(hwnd), x, y, width, height, repaint);
}
BOOL BringWindowToTop(HWND hwnd) { return ::BringWindowToTop(Real(hwnd)); }
BOOL GetWindowRect(HWND hwnd, RECT* rect) { return ::GetWindowRect(Real(hwnd), Real(rect)); }
// The left and top are always 0 here, while GetWindowRect answers screen coordinates.
BOOL GetClientRect(HWND hwnd, RECT* rect) { return ::GetClientRect(Real(hwnd), Real(rect)); }
BOOL ClientToScreen(HWND hwnd, POINT* point) { return ::ClientToScreen(Real(hwnd), Real(point)); }
BOOL ScreenToClient(HWND hwnd, POINT* point) { return ::ScreenToClient(Real(hwnd), Real(point)); }
BOOL AdjustWindowRectEx(RECT* rect, DWORD style, BOOL menu, DWORD exStyle) {
    // Turns a wanted client rectangle into the window rectangle around it, in place.
    return ::AdjustWindowRectEx(Real(rect), style, menu, exStyle);
}
HWND GetParent(HWND hwnd) { return Desk(::GetParent(Real(hwnd))); }
HWND GetWindow(HWND hwnd, UINT command) { return Desk(::GetWindow(Real(hwnd), command)); }
HWND GetTopWindow(HWND hwnd) { return Desk(::GetTopWindow(Real(hwnd))); }
HWND GetDesktopWindow() { return Desk(::GetDesktopWindow()); }

BOOL EnumWindows(WNDENUMPROC callback, LPARAM lParam) {
    // The thunk calls through this pointer without a test, so null is refused here.
    if (!callback) return FALSE;
    // A local is enough, because the system makes all its callbacks before EnumWindows returns.
    EnumCall call{callback, lParam};
    return ::EnumWindows(EnumThunk, reinterpret_cast<::LPARAM>(&call));
}

DWORD GetWindowThreadProcessId(HWND hwnd, DWORD* processId) {
    ::DWORD process = 0;
    // The process number goes through a local of the system's own type, so no pointer to DWORD is
    // cast. It starts at zero, which the caller gets if the system writes nothing.
    const ::DWORD thread = ::GetWindowThreadProcessId(Real(hwnd), &process);
    if (processId) *processId = process;
    return thread;
}

// Windows may reuse the value of a destroyed handle, so a true answer does not prove that it is
// still the same window.
BOOL IsWindow(HWND hwnd) { return hwnd && ::IsWindow(Real(hwnd)); }
BOOL IsWindowVisible(HWND hwnd) { return ::IsWindowVisible(Real(hwnd)); }
BOOL IsIconic(HWND hwnd) { return ::IsIconic(Real(hwnd)); }
BOOL IsZoomed(HWND hwnd) { return ::IsZoomed(Real(hwnd)); }
BOOL IsChild(HWND parent, HWND hwnd) { return ::IsChild(Real(parent), Real(hwnd)); }
// Answers nonzero if the window was disabled before, not on success.
BOOL EnableWindow(HWND hwnd, BOOL enable) { return ::EnableWindow(Real(hwnd), enable); }
BOOL IsWindowEnabled(HWND hwnd) { return ::IsWindowEnabled(Real(hwnd)); }
HWND GetForegroundWindow() { return Desk(::GetForegroundWindow()); }
// The system may refuse this to a program that is not in the foreground.
BOOL SetForegroundWindow(HWND hwnd) { return ::SetForegroundWindow(Real(hwnd)); }
// The active window and the focus belong to the calling thread's message queue, while the
// foreground window is one for the whole desktop.
HWND GetActiveWindow() { return Desk(::GetActiveWindow()); }
HWND SetActiveWindow(HWND hwnd) { return Desk(::SetActiveWindow(Real(hwnd))); }
HWND GetFocus() { return Desk(::GetFocus()); }
HWND SetFocus(HWND hwnd) { return Desk(::SetFocus(Real(hwnd))); }
HWND FindWindowA(LPCSTR className, LPCSTR title) { return Desk(::FindWindowA(className, title)); }
int GetWindowTextA(HWND hwnd, LPSTR buffer, int size) {
    return ::GetWindowTextA(Real(hwnd), buffer, size);
}
// The length leaves out the closing null: a title of 5 characters needs a buffer of 6 for
// GetWindowTextA.
int GetWindowTextLengthA(HWND hwnd) { return ::GetWindowTextLengthA(Real(hwnd)); }
BOOL SetWindowTextA(HWND hwnd, LPCSTR text) { return ::SetWindowTextA(Real(hwnd), text); }
// Holds 32 bits only; pointers and procedures need GetWindowLongPtrA on 64-bit Windows.
LONG GetWindowLongA(HWND hwnd, int index) { return ::GetWindowLongA(Real(hwnd), index); }
LONG SetWindowLongA(HWND hwnd, int index, LONG value) {
    return ::SetWindowLongA(Real(hwnd), index, value);
}

LONG_PTR GetWindowLongPtrA(HWND hwnd, int index) {
#ifdef _WIN64
    return ::GetWindowLongPtrA(Real(hwnd), index);
#else
    return ::GetWindowLongA(Real(hwnd), index);
#endif
}

// A procedure installed with GWLP_WNDPROC is a real window procedure (DESK_CALLBACK): the
// value passes unchanged, and so does the previous procedure it answers.
LONG_PTR SetWindowLongPtrA(HWND hwnd, int index, LONG_PTR value) {
#ifdef _WIN64
    // The previous value may itself be 0, so a zero answer alone does not prove failure.
    return ::SetWindowLongPtrA(Real(hwnd), index, value);
#else
    return ::SetWindowLongA(Real(hwnd), index, value);
#endif
}

// Carries DESK_CALLBACK so that it can itself be installed as a window procedure.
LRESULT DESK_CALLBACK DefWindowProcA(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    return ::DefWindowProcA(Real(hwnd), message, wParam, lParam);
}

LRESULT CallWindowProcA(WNDPROC proc, HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    // Without a previous procedure the message still gets the system's default handling.
    if (!proc) return ::DefWindowProcA(Real(hwnd), message, wParam, lParam);
    // The value may be a special handle rather than an address, as when ANSI and Unicode
    // procedures meet, so it must go through this function and never be called directly.
    return ::CallWindowProcA(Real(proc), Real(hwnd), message, wParam, lParam);
}

// ---- Menus ----
HMENU GetSystemMenu(HWND hwnd, BOOL revert) { return Desk(::GetSystemMenu(Real(hwnd), revert)); }
BOOL EnableMenuItem(HMENU menu, UINT item, UINT flags) {
    // The flags decide whether the item is a command number or a position; MF_BYCOMMAND, which is
    // 0, applies when neither is given.
    return ::EnableMenuItem(Real(menu), item, flags);
}
UINT GetMenuState(HMENU menu, UINT item, UINT flags) {
    // A missing item answers all bits set, 0xFFFFFFFF, so test for that before testing single
    // flags.
    return ::GetMenuState(Real(menu), item, flags);
}
int GetMenuItemCount(HMENU menu) { return ::GetMenuItemCount(Real(menu)); }
UINT GetMenuItemID(HMENU menu, int position) { return ::GetMenuItemID(Real(menu), position); }
BOOL AppendMenuA(HMENU menu, UINT flags, UINT_PTR id, LPCSTR text) {
    // With MF_POPUP the id is the handle of a submenu, hence its pointer width.
    return ::AppendMenuA(Real(menu), flags, id, text);
}
BOOL ModifyMenuA(HMENU menu, UINT item, UINT flags, UINT_PTR id, LPCSTR text) {
    return ::ModifyMenuA(Real(menu), item, flags, id, text);
}
BOOL DeleteMenu(HMENU menu, UINT item, UINT flags) {
    // Destroys a submenu opened by the item as well, so its handle must not be used afterwards.
    return ::DeleteMenu(Real(menu), item, flags);
}

// ---- Painting ----
BOOL InvalidateRect(HWND hwnd, const RECT* rect, BOOL erase) {
    // A null rectangle means the whole client area.
    return ::InvalidateRect(Real(hwnd), Real(rect), erase);
}
BOOL ValidateRect(HWND hwnd, const RECT* rect) { return ::ValidateRect(Real(hwnd), Real(rect)); }
BOOL GetUpdateRect(HWND hwnd, RECT* rect, BOOL erase) {
    return ::GetUpdateRect(Real(hwnd), Real(rect), erase);
}
BOOL UpdateWindow(HWND hwnd) { return ::UpdateWindow(Real(hwnd)); }
HDC BeginPaint(HWND hwnd, PAINTSTRUCT* paint) {
    // Marks the update region as painted, which stops further WM_PAINT messages for it. Each call
    // needs one EndPaint with the same record.
    return Desk(::BeginPaint(Real(hwnd), reinterpret_cast<::PAINTSTRUCT*>(paint)));
}
BOOL EndPaint(HWND hwnd, const PAINTSTRUCT* paint) {
    return ::EndPaint(Real(hwnd), reinterpret_cast<const ::PAINTSTRUCT*>(paint));
}

// ---- Messages ----
BOOL PeekMessageA(MSG* msg, HWND hwnd, UINT filterMin, UINT filterMax, UINT remove) {
    // Returns at once, even with no message waiting; GetMessageA waits for one.
    return ::PeekMessageA(Real(msg), Real(hwnd), filterMin, filterMax, remove);
}
BOOL GetMessageA(MSG* msg, HWND hwnd, UINT filterMin, UINT filterMax) {
    // The answer has three cases: 0 for WM_QUIT, -1 for an error and another value for a message.
    // A loop that only tests for nonzero would run on after an error.
    return ::GetMessageA(Real(msg), Real(hwnd), filterMin, filterMax);
}
// Posts the character messages for key presses, so it belongs before DispatchMessageA.
BOOL TranslateMessage(const MSG* msg) { return ::TranslateMessage(Real(msg)); }
LRESULT DispatchMessageA(const MSG* msg) { return ::DispatchMessageA(Real(msg)); }
BOOL PostMessageA(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    // Returns before the message is handled, so lParam must not point to a caller's local;
    // SendMessageA waits for the procedure's answer.
    return ::PostMessageA(Real(hwnd), message, wParam, lParam);
}
LRESULT SendMessageA(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    return ::SendMessageA(Real(hwnd), message, wParam, lParam);
}
void PostQuitMessage(int exitCode) { ::PostQuitMessage(exitCode); }
BOOL WaitMessage() { return ::WaitMessage(); }
DWORD MsgWaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL waitAll,
                                DWORD milliseconds, DWORD wakeMask) {
    // An answer of WAIT_OBJECT_0 + count means that input has arrived: with 2 handles, 0 and 1
    // stand for the handles and 2 for a message.
    return ::MsgWaitForMultipleObjects(count, handles, waitAll, milliseconds, wakeMask);
}
// The system's signed tick count is made unsigned, so differences survive the wrap: 0x10 -
// 0xFFFFFFF0 gives 0x20, or 32 milliseconds.
DWORD GetMessageTime() { return static_cast<DWORD>(::GetMessageTime()); }

// ---- Keys ----
SHORT GetAsyncKeyState(int key) { return ::GetAsyncKeyState(key); }
// Follows the messages the thread has taken from its queue, while GetAsyncKeyState reads the key
// as it is now. In both the top bit means pressed, which makes the SHORT negative.
SHORT GetKeyState(int key) { return ::GetKeyState(key); }

// ---- Cursor, metrics, work area ----
int ShowCursor(BOOL show) { return ::ShowCursor(show); }
HCURSOR SetCursor(HCURSOR cursor) { return Desk(::SetCursor(Real(cursor))); }
HCURSOR GetCursor() { return Desk(::GetCursor()); }
HCURSOR LoadCursorA(HINSTANCE instance, LPCSTR name) {
    // A null instance with an IDC_ value loads one of the system's cursors; such shared cursors
    // must not go to DestroyCursor.
    return Desk(::LoadCursorA(Real(instance), name));
}
BOOL DestroyCursor(HCURSOR cursor) { return ::DestroyCursor(Real(cursor)); }
HICON LoadIconA(HINSTANCE instance, LPCSTR name) { return Desk(::LoadIconA(Real(instance), name)); }
BOOL DestroyIcon(HICON icon) { return ::DestroyIcon(Real(icon)); }
BOOL GetCursorPos(POINT* point) { return ::GetCursorPos(Real(point)); }
BOOL SetCursorPos(int x, int y) { return ::SetCursorPos(x, y); }
int GetSystemMetrics(int index) { return ::GetSystemMetrics(index); }
BOOL SystemParametersInfoA(UINT action, UINT uiParam, PVOID pvParam, UINT winIni) {
    // The action decides what pvParam points to, so it passes without conversion. For
    // SPI_GETWORKAREA it is a RECT, whose size is checked above.
    return ::SystemParametersInfoA(action, uiParam, pvParam, winIni);
}

// ---- Message boxes ----
int MessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT type) {
    // Runs a message loop of its own until the box is closed, so the program's window procedures
    // can be called before this returns.
    return ::MessageBoxA(Real(owner), text, caption, type);
}

}  // namespace desk
