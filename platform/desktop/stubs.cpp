// Placeholder bodies of the desktop model services, replaced as they are implemented.
#include "platform/desktop/backend.h"

namespace desk {
namespace { std::vector<DeskMessageBox> no_boxes; std::vector<DWORD> no_commands; }
// An empty-brace return value-initialises the declared result: zero, FALSE or a null pointer. What
// that tells a caller differs by function, because Win32 uses zero for failure in some calls and
// for success in others.
DWORD GetVersion() { return {}; }
UINT SetErrorMode(UINT) { return {}; }
// Null is returned even for a null name, so Search::instance in FindSoundWindow is null with this
// body.
HMODULE GetModuleHandleA(LPCSTR) { return {}; }
HMODULE LoadLibraryA(LPCSTR) { return {}; }
BOOL FreeLibrary(HMODULE) { return {}; }
FARPROC GetProcAddress(HMODULE, LPCSTR) { return {}; }
// Results below 32 mean failure for this call, and null falls in that range, so the usual numeric
// test covers it.
HINSTANCE LoadModule(LPCSTR, LPVOID) { return {}; }
DWORD GetCurrentProcessId() { return {}; }
DWORD GetCurrentThreadId() { return {}; }
// Atom 0 is the failure answer; a registered class has a non-zero atom.
ATOM RegisterClassA(const WNDCLASSA*) { return {}; }
BOOL UnregisterClassA(LPCSTR, HINSTANCE) { return {}; }
BOOL GetClassInfoA(HINSTANCE, LPCSTR, WNDCLASSA*) { return {}; }
ULONG_PTR GetClassLongPtrA(HWND, int) { return {}; }
int GetClassNameA(HWND, LPSTR, int) { return {}; }
HWND CreateWindowExA(DWORD, LPCSTR, LPCSTR, DWORD, int, int, int, int, HWND, HMENU, HINSTANCE, LPVOID) { return {}; }
BOOL DestroyWindow(HWND) { return {}; }
BOOL ShowWindow(HWND, int) { return {}; }
BOOL SetWindowPos(HWND, HWND, int, int, int, int, UINT) { return {}; }
BOOL MoveWindow(HWND, int, int, int, int, BOOL) { return {}; }
BOOL BringWindowToTop(HWND) { return {}; }
// FALSE comes back and the rectangle is not written, so a caller that ignores the result reads
// whatever its RECT held before.
BOOL GetWindowRect(HWND, RECT*) { return {}; }
BOOL GetClientRect(HWND, RECT*) { return {}; }
BOOL ClientToScreen(HWND, POINT*) { return {}; }
BOOL ScreenToClient(HWND, POINT*) { return {}; }
BOOL AdjustWindowRectEx(RECT*, DWORD, BOOL, DWORD) { return {}; }
HWND GetParent(HWND) { return {}; }
HWND GetWindow(HWND, UINT) { return {}; }
HWND GetTopWindow(HWND) { return {}; }
HWND GetDesktopWindow() { return {}; }
// The callback is not invoked. In FindSoundWindow both handles in Search then stay null, the
// choice falls through to GetActiveWindow, and its null here turns into 0.
BOOL EnumWindows(WNDENUMPROC, LPARAM) { return {}; }
// The process id behind the pointer is left untouched, so the caller has to initialise it, as
// Visit does.
DWORD GetWindowThreadProcessId(HWND, DWORD*) { return {}; }
BOOL IsWindow(HWND) { return {}; }
BOOL IsWindowVisible(HWND) { return {}; }
BOOL IsIconic(HWND) { return {}; }
BOOL IsZoomed(HWND) { return {}; }
BOOL IsChild(HWND, HWND) { return {}; }
BOOL EnableWindow(HWND, BOOL) { return {}; }
BOOL IsWindowEnabled(HWND) { return {}; }
HWND GetForegroundWindow() { return {}; }
BOOL SetForegroundWindow(HWND) { return {}; }
HWND GetActiveWindow() { return {}; }
HWND SetActiveWindow(HWND) { return {}; }
HWND GetFocus() { return {}; }
HWND SetFocus(HWND) { return {}; }
HWND FindWindowA(LPCSTR, LPCSTR) { return {}; }
int GetWindowTextA(HWND, LPSTR, int) { return {}; }
int GetWindowTextLengthA(HWND) { return {}; }
BOOL SetWindowTextA(HWND, LPCSTR) { return {}; }
LONG GetWindowLongA(HWND, int) { return {}; }
LONG SetWindowLongA(HWND, int, LONG) { return {}; }
LONG_PTR GetWindowLongPtrA(HWND, int) { return {}; }
LONG_PTR SetWindowLongPtrA(HWND, int, LONG_PTR) { return {}; }
LRESULT DefWindowProcA(HWND, UINT, WPARAM, LPARAM) { return {}; }
LRESULT CallWindowProcA(WNDPROC, HWND, UINT, WPARAM, LPARAM) { return {}; }
HMENU GetSystemMenu(HWND, BOOL) { return {}; }
// Zero reads as a previous state of MF_ENABLED, not as the -1 that reports an absent item.
BOOL EnableMenuItem(HMENU, UINT, UINT) { return {}; }
// Zero likewise reads as an enabled, unchecked item; an absent one would be 0xFFFFFFFF.
UINT GetMenuState(HMENU, UINT, UINT) { return {}; }
int GetMenuItemCount(HMENU) { return {}; }
UINT GetMenuItemID(HMENU, int) { return {}; }
BOOL AppendMenuA(HMENU, UINT, UINT_PTR, LPCSTR) { return {}; }
BOOL ModifyMenuA(HMENU, UINT, UINT, UINT_PTR, LPCSTR) { return {}; }
BOOL DeleteMenu(HMENU, UINT, UINT) { return {}; }
BOOL InvalidateRect(HWND, const RECT*, BOOL) { return {}; }
BOOL ValidateRect(HWND, const RECT*) { return {}; }
BOOL GetUpdateRect(HWND, RECT*, BOOL) { return {}; }
BOOL UpdateWindow(HWND) { return {}; }
HDC BeginPaint(HWND, PAINTSTRUCT*) { return {}; }
BOOL EndPaint(HWND, const PAINTSTRUCT*) { return {}; }
// Zero means no message was waiting, and the MSG is not filled in, so its fields must not be read.
BOOL PeekMessageA(MSG*, HWND, UINT, UINT, UINT) { return {}; }
// Zero is the answer Win32 gives on WM_QUIT, so a standard message loop ends on its first pass.
// The MSG is not written, so its wParam holds no exit code.
BOOL GetMessageA(MSG*, HWND, UINT, UINT) { return {}; }
BOOL TranslateMessage(const MSG*) { return {}; }
LRESULT DispatchMessageA(const MSG*) { return {}; }
BOOL PostMessageA(HWND, UINT, WPARAM, LPARAM) { return {}; }
LRESULT SendMessageA(HWND, UINT, WPARAM, LPARAM) { return {}; }
void PostQuitMessage(int) {}
BOOL WaitMessage() { return {}; }
// Zero equals WAIT_OBJECT_0, not WAIT_TIMEOUT (258): the call returns at once and the wait looks
// satisfied whatever timeout was given.
DWORD MsgWaitForMultipleObjects(DWORD, const HANDLE*, BOOL, DWORD, DWORD) { return {}; }
DWORD GetMessageTime() { return {}; }
SHORT GetAsyncKeyState(int) { return {}; }
SHORT GetKeyState(int) { return {}; }
// The display count stays at 0 for both TRUE and FALSE; in Win32 the cursor is shown while the
// count is zero or more.
int ShowCursor(BOOL) { return {}; }
HCURSOR SetCursor(HCURSOR) { return {}; }
HCURSOR GetCursor() { return {}; }
HCURSOR LoadCursorA(HINSTANCE, LPCSTR) { return {}; }
BOOL DestroyCursor(HCURSOR) { return {}; }
HICON LoadIconA(HINSTANCE, LPCSTR) { return {}; }
BOOL DestroyIcon(HICON) { return {}; }
BOOL GetCursorPos(POINT*) { return {}; }
BOOL SetCursorPos(int, int) { return {}; }
// Every metric is 0, the screen width and height included, so callers should not divide by one
// unchecked.
int GetSystemMetrics(int) { return {}; }
BOOL SystemParametersInfoA(UINT, UINT, PVOID, UINT) { return {}; }
// Zero is none of IDOK, IDCANCEL, IDYES or IDNO, so a comparison with any of them is false.
int MessageBoxA(HWND, LPCSTR, LPCSTR, UINT) { return {}; }
HDC GetDC(HWND) { return {}; }
int ReleaseDC(HWND, HDC) { return {}; }
HDC CreateCompatibleDC(HDC) { return {}; }
BOOL DeleteDC(HDC) { return {}; }
HGDIOBJ SelectObject(HDC, HGDIOBJ) { return {}; }
BOOL DeleteObject(HGDIOBJ) { return {}; }
int GetDeviceCaps(HDC, int) { return {}; }
BOOL GdiFlush() { return {}; }
HPALETTE CreatePalette(const LOGPALETTE*) { return {}; }
HPALETTE SelectPalette(HDC, HPALETTE, BOOL) { return {}; }
// Zero means that no entries were remapped; an error would be GDI_ERROR.
UINT RealizePalette(HDC) { return {}; }
UINT GetPaletteEntries(HPALETTE, UINT, UINT, PALETTEENTRY*) { return {}; }
UINT GetSystemPaletteEntries(HDC, UINT, UINT, PALETTEENTRY*) { return {}; }
UINT SetSystemPaletteUse(HDC, UINT) { return {}; }
UINT GetSystemPaletteUse(HDC) { return {}; }
// The bitmap is null and the pointer behind bits is not written, so test the handle before using
// the bits.
HBITMAP CreateDIBSection(HDC, const BITMAPINFO*, UINT, void**, HANDLE, DWORD) { return {}; }
UINT SetDIBColorTable(HDC, UINT, UINT, const RGBQUAD*) { return {}; }
UINT GetDIBColorTable(HDC, UINT, UINT, RGBQUAD*) { return {}; }
int SetStretchBltMode(HDC, int) { return {}; }
int GetStretchBltMode(HDC) { return {}; }
int StretchDIBits(HDC, int, int, int, int, int, int, int, int, const void*, const BITMAPINFO*, UINT, DWORD) { return {}; }
BOOL BitBlt(HDC, int, int, int, int, HDC, int, int, DWORD) { return {}; }
BOOL StretchBlt(HDC, int, int, int, int, HDC, int, int, int, int, DWORD) { return {}; }
BOOL PatBlt(HDC, int, int, int, int, DWORD) { return {}; }
// Zero is black, which differs from CLR_INVALID, so a caller cannot read it as a failed lookup.
COLORREF GetPixel(HDC, int, int) { return {}; }
COLORREF SetPixel(HDC, int, int, COLORREF) { return {}; }
// Zero equals DISP_CHANGE_SUCCESSFUL, although nothing is done to the display mode here.
LONG ChangeDisplaySettingsA(DEVMODEA*, DWORD) { return {}; }
// Zero equals DD_OK while the object pointer is not written. A caller should set its pointer to
// null first and test it along with the result.
HRESULT DirectDrawCreate(GUID*, IDirectDraw**, IUnknown*) { return {}; }
// Null is the answer for every address, 0xA0000 and 0xB0000 included.
uint8_t* DirectDisplayMemory(uint32_t) { return {}; }
void DeskRegisterBackend(const DeskBackend*) {}
bool DeskStartup() { return {}; }
const DeskBackend* DeskCurrentBackend() { return {}; }
void DeskShutdown() {}
bool DeskReset(int, int, int) { return {}; }
bool DeskParseScreen(const char*, int*, int*, int*) { return {}; }
int DeskScreenDepth() { return {}; }
void DeskSetFacility(DeskFacility, bool) {}
bool DeskFacilityPresent(DeskFacility) { return {}; }
void DeskSetBankSwitched(bool) {}
void DeskLoseSurfaces() {}
void DeskSetRestoreFails(bool) {}
void DeskSetLockAnswer(HRESULT) {}
void DeskSetPixelFormat(DWORD, DWORD, DWORD) {}
void DeskSetSoftwareCursor(bool) {}
bool DeskSoftwareCursor() { return {}; }
void DeskSetMousePresent(bool) {}
int DeskCursorCount() { return {}; }
void DeskSetWorkArea(const RECT&) {}
void DeskKeyDown(int, unsigned) {}
void DeskKeyUp(int, unsigned) {}
void DeskChar(unsigned) {}
void DeskMouseMove(int, int) {}
void DeskMouseButton(int, int, int, bool) {}
void DeskCloseRequest(HWND) {}
void DeskFocusLost() {}
void DeskFocusGained(HWND) {}
void DeskExpose(HWND) {}
// False comes back with the image untouched, so its contents mean nothing unless the result is
// true.
bool DeskReadClient(HWND, DeskImage*) { return {}; }
bool DeskReadScreen(DeskImage*) { return {}; }
bool DeskReadFullScreen(DeskImage*) { return {}; }
bool DeskFullScreenActive() { return {}; }
// Returning a reference needs an object that outlives the call, which is why the vector sits at
// namespace scope. Nothing in this file adds to it, so the list is empty.
const std::vector<DeskMessageBox>& DeskMessageBoxes() { return no_boxes; }
void DeskClearMessageBoxes() {}
// The same lifetime rule applies to this list.
const std::vector<DWORD>& DeskFullScreenCommands() { return no_commands; }}  // namespace desk
