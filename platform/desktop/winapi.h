// The window, message, drawing, palette, cursor and direct-screen services of the desktop, under
// their Win32 names, signatures and constant values. The software desktop model implements them
// (no operating-system calls); the native Windows desktop (platform/win32/desktop) forwards each
// one to the real function. Everything runs on the player's one thread.
#pragma once

#include <cstddef>
#include <cstdint>

// The calling convention of the procedures the window system calls back (window procedures,
// window enumeration callbacks): the system's own on 32-bit Windows, the default elsewhere.
// Every procedure that is stored as a WNDPROC or WNDENUMPROC is declared with it.
#if defined(_WIN32) && defined(__i386__)
#define DESK_CALLBACK __stdcall
#else
#define DESK_CALLBACK
#endif

namespace desk {

// ---- Basic types ----
using BOOL = int;
using BYTE = uint8_t;
using WORD = uint16_t;
using DWORD = uint32_t;
using LONG = int32_t;
using ULONG = uint32_t;
using UINT = unsigned int;
using INT = int;
using SHORT = int16_t;
using USHORT = uint16_t;
using CHAR = char;
using LONG_PTR = intptr_t;
using ULONG_PTR = uintptr_t;
using INT_PTR = intptr_t;
using UINT_PTR = uintptr_t;
using DWORD_PTR = uintptr_t;
using WPARAM = UINT_PTR;
using LPARAM = LONG_PTR;
using LRESULT = LONG_PTR;
using HRESULT = LONG;
using ATOM = WORD;
using COLORREF = DWORD;
using LPVOID = void*;
using PVOID = void*;
using LPCVOID = const void*;
using LPSTR = char*;
using LPCSTR = const char*;
using HANDLE = void*;
using HGDIOBJ = void*;

// BOOL is a plain int, so results are best tested against zero rather than compared with TRUE:
// EnableMenuItem, for one, can answer -1, which is neither constant.
constexpr BOOL TRUE = 1;
constexpr BOOL FALSE = 0;

// These tags stay incomplete, so a handle cannot be dereferenced and the compiler rejects an HWND
// where an HDC is expected. The check has gaps: HCURSOR is the same type as HICON, HMODULE the
// same as HINSTANCE, and each handle converts silently to the void* types HANDLE and HGDIOBJ.
struct HWND__;
struct HDC__;
struct HPALETTE__;
struct HBITMAP__;
struct HMENU__;
struct HICON__;
struct HINSTANCE__;
struct HBRUSH__;
using HWND = HWND__*;
using HDC = HDC__*;
using HPALETTE = HPALETTE__*;
using HBITMAP = HBITMAP__*;
using HMENU = HMENU__*;
using HICON = HICON__*;
using HCURSOR = HICON;
using HINSTANCE = HINSTANCE__*;
using HMODULE = HINSTANCE;
using HBRUSH = HBRUSH__*;

using WNDPROC = LRESULT(DESK_CALLBACK*)(HWND, UINT, WPARAM, LPARAM);
using WNDENUMPROC = BOOL(DESK_CALLBACK*)(HWND, LPARAM);
using FARPROC = INT_PTR (*)();

// The result is unsigned. A mouse coordinate of -1 packed in an LPARAM comes out as 65535, so
// signed values need a further cast to SHORT.
inline WORD LOWORD(DWORD_PTR v) { return static_cast<WORD>(v & 0xFFFF); }
// The mask drops bits 32 and up where DWORD_PTR has 64 bits. For 0x00050003 this gives 5 and
// LOWORD gives 3.
inline WORD HIWORD(DWORD_PTR v) { return static_cast<WORD>((v >> 16) & 0xFFFF); }
inline BYTE LOBYTE(DWORD_PTR v) { return static_cast<BYTE>(v & 0xFF); }
// The halves are widened to DWORD before the shift because a WORD would promote to signed int, and
// a high word of 0x8000 or more would then reach the sign bit. Example: low 0x0401 and high 0x8000
// give 0x80000401.
inline WPARAM MAKEWPARAM(WORD low, WORD high) { return static_cast<WPARAM>(static_cast<DWORD>(low) | static_cast<DWORD>(high) << 16); }
// The packed value is an unsigned 32-bit number until the last cast, so a high word with its top
// bit set stays positive in a 64-bit LPARAM but turns negative in a 32-bit one. Unpack it with
// LOWORD and HIWORD instead of comparing the whole.
inline LPARAM MAKELPARAM(WORD low, WORD high) { return static_cast<LPARAM>(static_cast<DWORD>(low) | static_cast<DWORD>(high) << 16); }
// The pointer's value is the number itself and there is no string behind it, so it must pass
// IS_INTRESOURCE before any code reads it as text.
inline LPCSTR MAKEINTRESOURCEA(WORD id) { return reinterpret_cast<LPCSTR>(static_cast<ULONG_PTR>(id)); }
// Relies on real strings lying above the first 64 KB of address space. The id 32512 is 0x7F00,
// which shifts to 0 and counts as a number; a null name counts as one too.
inline bool IS_INTRESOURCE(LPCSTR name) { return (reinterpret_cast<ULONG_PTR>(name) >> 16) == 0; }
// Red goes in the lowest byte: RGB(255, 128, 0) is 0x000080FF. The top byte stays zero, which
// keeps every result distinct from CLR_INVALID.
inline constexpr COLORREF RGB(BYTE r, BYTE g, BYTE b) { return static_cast<COLORREF>(r | (g << 8) | (b << 16)); }
// CLR_INVALID yields 255 from this and the two functions below, the same as white, so check a
// GetPixel result for it before splitting the colour.
inline constexpr BYTE GetRValue(COLORREF c) { return static_cast<BYTE>(c & 0xFF); }
inline constexpr BYTE GetGValue(COLORREF c) { return static_cast<BYTE>((c >> 8) & 0xFF); }
inline constexpr BYTE GetBValue(COLORREF c) { return static_cast<BYTE>((c >> 16) & 0xFF); }

// ---- Structures ----
struct POINT { LONG x, y; };
struct SIZE { LONG cx, cy; };
// By Win32 convention right and bottom lie just outside the area, so the width is right - left
// with no 1 added.
struct RECT { LONG left, top, right, bottom; };
using LPRECT = RECT*;

struct MSG {
    HWND hwnd;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    DWORD time;
    POINT pt;
};

struct WNDCLASSA {
    UINT style;
    WNDPROC lpfnWndProc;
    int cbClsExtra;
    int cbWndExtra;
    HINSTANCE hInstance;
    HICON hIcon;
    HCURSOR hCursor;
    HBRUSH hbrBackground;
    // Can hold a number made by MAKEINTRESOURCEA instead of text.
    LPCSTR lpszMenuName;
    LPCSTR lpszClassName;
};

struct CREATESTRUCTA {
    // Carries the last argument of CreateWindowExA to the window procedure, which receives this
    // structure through lParam in WM_NCCREATE and WM_CREATE.
    LPVOID lpCreateParams;
    HINSTANCE hInstance;
    HMENU hMenu;
    HWND hwndParent;
    // Height precedes width and y precedes x, the reverse of the CreateWindowExA parameters, so a
    // positional initializer in the usual order would swap them.
    int cy, cx, y, x;
    LONG style;
    LPCSTR lpszName;
    LPCSTR lpszClass;
    DWORD dwExStyle;
};

struct WINDOWPOS {
    HWND hwnd;
    HWND hwndInsertAfter;
    int x, y, cx, cy;
    // SWP_ bits decide which other members count: with SWP_NOSIZE set, cx and cy are to be
    // ignored, and with SWP_NOMOVE, x and y.
    UINT flags;
};

// BeginPaint fills this, and the same structure must go back to EndPaint, which releases hdc.
struct PAINTSTRUCT {
    HDC hdc;
    BOOL fErase;
    RECT rcPaint;
    BOOL fRestore;
    BOOL fIncUpdate;
    BYTE rgbReserved[32];
};

struct COPYDATASTRUCT {
    ULONG_PTR dwData;
    DWORD cbData;
    // The receiver may use this memory only while it handles the message, so WM_COPYDATA has to be
    // sent, not posted, and anything needed later must be copied.
    PVOID lpData;
};

// Red comes first here but blue comes first in RGBQUAD, so converting between palette entries and
// a bitmap colour table has to go member by member; a raw copy would swap red and blue.
struct PALETTEENTRY { BYTE peRed, peGreen, peBlue, peFlags; };
using LPPALETTEENTRY = PALETTEENTRY*;

struct LOGPALETTE {
    WORD palVersion;
    WORD palNumEntries;
    // Declared with one element but used as the start of palNumEntries entries, so the caller
    // allocates the rest. For 256 colours that is sizeof(LOGPALETTE) + 255 * 4 = 8 + 1020 = 1028
    // bytes.
    PALETTEENTRY palPalEntry[1];
};

// Read as a little-endian DWORD this is 0x00RRGGBB, whereas a COLORREF is 0x00BBGGRR, so the two
// cannot be exchanged by a cast.
struct RGBQUAD { BYTE rgbBlue, rgbGreen, rgbRed, rgbReserved; };

struct BITMAPINFOHEADER {
    DWORD biSize;
    LONG biWidth;
    // The sign gives the row order: positive means the bottom row comes first in memory, negative
    // means top-down. Code that needs the number of rows must take the absolute value.
    LONG biHeight;
    WORD biPlanes;
    // Together with biWidth this sets the row stride, which is rounded up to 4 bytes. At 8 bits, a
    // width of 318 gives ((318 * 8 + 31) / 32) * 4 = 320 bytes per row.
    WORD biBitCount;
    DWORD biCompression;
    DWORD biSizeImage;
    LONG biXPelsPerMeter;
    LONG biYPelsPerMeter;
    // Zero means the full table for the depth, which is 256 entries at 8 bits, not an empty table.
    DWORD biClrUsed;
    DWORD biClrImportant;
};
// biSize must hold this size, since readers of the format use it to tell header versions apart, so
// added members or padding have to stop the build.
static_assert(sizeof(BITMAPINFOHEADER) == 40);

struct BITMAPINFO {
    BITMAPINFOHEADER bmiHeader;
    // The first element of a longer table: an 8-bit image needs 40 + 256 * 4 = 1064 bytes in all.
    // Under DIB_PAL_COLORS the same space holds 16-bit palette indexes instead of RGBQUADs.
    RGBQUAD bmiColors[1];
};

#pragma pack(push, 2)
struct DEVMODEA {
    BYTE dmDeviceName[32];
    WORD dmSpecVersion;
    WORD dmDriverVersion;
    // The caller stores the structure size here before passing the record on.
    WORD dmSize;
    WORD dmDriverExtra;
    // DM_ bits naming the members that hold a request; a size put in dmPelsWidth without
    // DM_PELSWIDTH set here is not taken into account. Width and height together need 0x00180000.
    DWORD dmFields;
    SHORT dmOrientation, dmPaperSize, dmPaperLength, dmPaperWidth, dmScale, dmCopies,
        dmDefaultSource, dmPrintQuality;
    SHORT dmColor, dmDuplex, dmYResolution, dmTTOption, dmCollate;
    BYTE dmFormName[32];
    WORD dmLogPixels;
    DWORD dmBitsPerPel;
    DWORD dmPelsWidth;
    DWORD dmPelsHeight;
    DWORD dmDisplayFlags;
    DWORD dmDisplayFrequency;
    DWORD dmICMMethod, dmICMIntent, dmMediaType, dmDitherType, dmReserved1, dmReserved2;
    DWORD dmPanningWidth, dmPanningHeight;
};
#pragma pack(pop)
// The members fill this exactly: 104 bytes up to and including dmLogPixels, then 13 DWORDs, 104 +
// 52 = 156. A new member or a changed type would break the layout shared with the system.
static_assert(sizeof(DEVMODEA) == 156);

struct LOADPARMS32 {
    LPSTR lpEnvAddress;
    LPSTR lpCmdLine;
    LPSTR lpCmdShow;
    DWORD dwReserved;
};

// Data1 to Data3 are integers in the machine's byte order while Data4 is a plain byte sequence, so
// the 16 bytes in memory do not match the printed form on a little-endian machine.
struct GUID {
    DWORD Data1;
    WORD Data2, Data3;
    BYTE Data4[8];
};

// ---- Constants: windows ----
constexpr DWORD WS_OVERLAPPED = 0x00000000, WS_POPUP = 0x80000000, WS_CHILD = 0x40000000,
                WS_MINIMIZE = 0x20000000, WS_VISIBLE = 0x10000000, WS_DISABLED = 0x08000000,
                WS_CLIPSIBLINGS = 0x04000000, WS_CLIPCHILDREN = 0x02000000,
                WS_MAXIMIZE = 0x01000000, WS_CAPTION = 0x00C00000, WS_BORDER = 0x00800000,
                WS_DLGFRAME = 0x00400000, WS_VSCROLL = 0x00200000, WS_HSCROLL = 0x00100000,
                WS_SYSMENU = 0x00080000, WS_THICKFRAME = 0x00040000,
                WS_MINIMIZEBOX = 0x00020000, WS_MAXIMIZEBOX = 0x00010000,
                WS_OVERLAPPEDWINDOW = 0x00CF0000, WS_POPUPWINDOW = 0x80880000;
constexpr DWORD WS_EX_DLGMODALFRAME = 0x00000001, WS_EX_TOPMOST = 0x00000008,
                WS_EX_TOOLWINDOW = 0x00000080, WS_EX_WINDOWEDGE = 0x00000100,
                WS_EX_CLIENTEDGE = 0x00000200, WS_EX_APPWINDOW = 0x00040000;
// This is the lowest int value, so test for it before any arithmetic on a position or size;
// subtracting from it overflows.
constexpr int CW_USEDEFAULT = static_cast<int>(0x80000000);

// Some names share a value (SW_SHOWNORMAL and SW_NORMAL, SW_SHOWMAXIMIZED and SW_MAXIMIZE), so a
// switch cannot have a case for both.
constexpr int SW_HIDE = 0, SW_SHOWNORMAL = 1, SW_NORMAL = 1, SW_SHOWMINIMIZED = 2,
              SW_SHOWMAXIMIZED = 3, SW_MAXIMIZE = 3, SW_SHOWNOACTIVATE = 4, SW_SHOW = 5,
              SW_MINIMIZE = 6, SW_SHOWMINNOACTIVE = 7, SW_SHOWNA = 8, SW_RESTORE = 9;

// Several of these bits turn an action off, so flags of 0 ask SetWindowPos to move, resize,
// reorder and activate at once.
constexpr UINT SWP_NOSIZE = 0x0001, SWP_NOMOVE = 0x0002, SWP_NOZORDER = 0x0004,
               SWP_NOREDRAW = 0x0008, SWP_NOACTIVATE = 0x0010, SWP_FRAMECHANGED = 0x0020,
               SWP_SHOWWINDOW = 0x0040, SWP_HIDEWINDOW = 0x0080;
// The same value as no window at all, so a null insertAfter raises the window to the top; keeping
// the order takes SWP_NOZORDER. These handles are inline const because a reinterpret_cast is not
// allowed in a constexpr initializer.
inline HWND const HWND_TOP = nullptr;
inline HWND const HWND_BOTTOM = reinterpret_cast<HWND>(static_cast<intptr_t>(1));
// Going through intptr_t extends the sign to full pointer width, giving all one bits on 64-bit
// builds as well. It is a marker for SetWindowPos, not a window to call functions on.
inline HWND const HWND_TOPMOST = reinterpret_cast<HWND>(static_cast<intptr_t>(-1));
inline HWND const HWND_NOTOPMOST = reinterpret_cast<HWND>(static_cast<intptr_t>(-2));
// Stays 0x000000000000FFFF on 64-bit builds, because the literal is positive and is not
// sign-extended like the negative markers.
inline HWND const HWND_BROADCAST = reinterpret_cast<HWND>(static_cast<intptr_t>(0xFFFF));
inline HWND const HWND_MESSAGE = reinterpret_cast<HWND>(static_cast<intptr_t>(-3));

// Negative indexes select the system's own fields, while indexes from 0 up are byte offsets into
// the cbWndExtra bytes. The GWLP_ values are pointer-sized and belong with the LongPtr functions;
// GetWindowLongA would cut them to 32 bits on a 64-bit build.
constexpr int GWL_STYLE = -16, GWL_EXSTYLE = -20, GWL_ID = -12, GWLP_WNDPROC = -4,
              GWLP_HINSTANCE = -6, GWLP_HWNDPARENT = -8, GWLP_USERDATA = -21, GWLP_ID = -12;
constexpr int GCLP_HCURSOR = -12, GCLP_HICON = -14, GCLP_WNDPROC = -24, GCL_STYLE = -26;
// Consecutive command numbers, not bits, so they cannot be combined.
constexpr UINT GW_HWNDFIRST = 0, GW_HWNDLAST = 1, GW_HWNDNEXT = 2, GW_HWNDPREV = 3,
               GW_OWNER = 4, GW_CHILD = 5;

constexpr UINT CS_VREDRAW = 0x0001, CS_HREDRAW = 0x0002, CS_DBLCLKS = 0x0008,
               CS_OWNDC = 0x0020, CS_CLASSDC = 0x0040, CS_PARENTDC = 0x0080,
               CS_NOCLOSE = 0x0200, CS_SAVEBITS = 0x0800, CS_GLOBALCLASS = 0x4000;

// ---- Constants: messages ----
constexpr UINT WM_NULL = 0x0000, WM_CREATE = 0x0001, WM_DESTROY = 0x0002, WM_MOVE = 0x0003,
               WM_SIZE = 0x0005, WM_ACTIVATE = 0x0006, WM_SETFOCUS = 0x0007,
               WM_KILLFOCUS = 0x0008, WM_ENABLE = 0x000A, WM_SETTEXT = 0x000C,
               WM_GETTEXT = 0x000D, WM_GETTEXTLENGTH = 0x000E, WM_PAINT = 0x000F,
               WM_CLOSE = 0x0010, WM_QUERYENDSESSION = 0x0011, WM_QUIT = 0x0012,
               WM_ERASEBKGND = 0x0014, WM_SHOWWINDOW = 0x0018, WM_ACTIVATEAPP = 0x001C,
               WM_SETCURSOR = 0x0020, WM_MOUSEACTIVATE = 0x0021, WM_GETMINMAXINFO = 0x0024,
               WM_WINDOWPOSCHANGING = 0x0046, WM_WINDOWPOSCHANGED = 0x0047,
               WM_COPYDATA = 0x004A, WM_DISPLAYCHANGE = 0x007E, WM_NCCREATE = 0x0081,
               WM_NCDESTROY = 0x0082, WM_NCCALCSIZE = 0x0083, WM_NCHITTEST = 0x0084,
               WM_NCPAINT = 0x0085, WM_NCACTIVATE = 0x0086, WM_KEYDOWN = 0x0100,
               WM_KEYUP = 0x0101, WM_CHAR = 0x0102, WM_SYSKEYDOWN = 0x0104,
               WM_SYSKEYUP = 0x0105, WM_SYSCHAR = 0x0106, WM_SYSCOMMAND = 0x0112,
               WM_TIMER = 0x0113, WM_MOUSEMOVE = 0x0200, WM_LBUTTONDOWN = 0x0201,
               WM_LBUTTONUP = 0x0202, WM_RBUTTONDOWN = 0x0204, WM_RBUTTONUP = 0x0205,
               WM_MBUTTONDOWN = 0x0207, WM_MBUTTONUP = 0x0208,
               WM_QUERYNEWPALETTE = 0x030F, WM_PALETTEISCHANGING = 0x0310,
               WM_PALETTECHANGED = 0x0311, WM_USER = 0x0400;
// Compare these with the low word of the WM_ACTIVATE wParam only; the high word tells whether the
// window is minimized and would spoil a comparison of the whole value.
constexpr UINT WA_INACTIVE = 0, WA_ACTIVE = 1, WA_CLICKACTIVE = 2;
constexpr UINT SIZE_RESTORED = 0, SIZE_MINIMIZED = 1, SIZE_MAXIMIZED = 2;
// The system uses the low four bits of the WM_SYSCOMMAND wParam itself, so mask them before
// comparing: 0xF012 & 0xFFF0 is 0xF010, SC_MOVE.
constexpr UINT SC_SIZE = 0xF000, SC_MOVE = 0xF010, SC_MINIMIZE = 0xF020, SC_MAXIMIZE = 0xF030,
               SC_CLOSE = 0xF060, SC_RESTORE = 0xF120;
// Two of the hit-test answers are negative, so they must stay in a signed type on the way back
// from the window procedure.
constexpr LRESULT HTERROR = -2, HTTRANSPARENT = -1, HTNOWHERE = 0, HTCLIENT = 1, HTCAPTION = 2,
                  HTSYSMENU = 3, HTBORDER = 18;
constexpr LRESULT MA_ACTIVATE = 1, MA_NOACTIVATE = 3;
// PM_NOREMOVE is 0 and cannot be tested as a bit; look for PM_REMOVE instead.
constexpr UINT PM_NOREMOVE = 0x0000, PM_REMOVE = 0x0001, PM_NOYIELD = 0x0002;
// QS_ALLINPUT is more than the sum of the bits named here, which is 0x00FF; it also contains
// 0x0400.
constexpr DWORD QS_KEY = 0x0001, QS_MOUSEMOVE = 0x0002, QS_MOUSEBUTTON = 0x0004,
                QS_POSTMESSAGE = 0x0008, QS_TIMER = 0x0010, QS_PAINT = 0x0020,
                QS_SENDMESSAGE = 0x0040, QS_HOTKEY = 0x0080, QS_ALLINPUT = 0x04FF;
// INFINITE and WAIT_FAILED share one value, but the first is a timeout passed in and the second a
// result, so they do not collide.
constexpr DWORD INFINITE = 0xFFFFFFFF, WAIT_OBJECT_0 = 0, WAIT_TIMEOUT = 258,
                WAIT_FAILED = 0xFFFFFFFF;

// ---- Constants: keys ----
constexpr int VK_LBUTTON = 0x01, VK_RBUTTON = 0x02, VK_CANCEL = 0x03, VK_MBUTTON = 0x04,
              VK_BACK = 0x08, VK_TAB = 0x09, VK_CLEAR = 0x0C, VK_RETURN = 0x0D,
              VK_SHIFT = 0x10, VK_CONTROL = 0x11, VK_MENU = 0x12, VK_PAUSE = 0x13,
              VK_CAPITAL = 0x14, VK_ESCAPE = 0x1B, VK_SPACE = 0x20, VK_PRIOR = 0x21,
              VK_NEXT = 0x22, VK_END = 0x23, VK_HOME = 0x24, VK_LEFT = 0x25, VK_UP = 0x26,
              VK_RIGHT = 0x27, VK_DOWN = 0x28, VK_SNAPSHOT = 0x2C, VK_INSERT = 0x2D,
              VK_DELETE = 0x2E, VK_HELP = 0x2F, VK_LWIN = 0x5B, VK_RWIN = 0x5C,
              VK_NUMPAD0 = 0x60, VK_NUMPAD9 = 0x69, VK_MULTIPLY = 0x6A, VK_ADD = 0x6B,
              VK_SEPARATOR = 0x6C, VK_SUBTRACT = 0x6D, VK_DECIMAL = 0x6E, VK_DIVIDE = 0x6F,
              VK_F1 = 0x70, VK_F2 = 0x71, VK_F3 = 0x72, VK_F4 = 0x73, VK_F5 = 0x74,
              VK_F6 = 0x75, VK_F7 = 0x76, VK_F8 = 0x77, VK_F9 = 0x78, VK_F10 = 0x79,
              VK_F11 = 0x7A, VK_F12 = 0x7B, VK_NUMLOCK = 0x90, VK_SCROLL = 0x91,
              VK_LSHIFT = 0xA0, VK_RSHIFT = 0xA1, VK_LCONTROL = 0xA2, VK_RCONTROL = 0xA3,
              VK_LMENU = 0xA4, VK_RMENU = 0xA5, VK_OEM_1 = 0xBA, VK_OEM_PLUS = 0xBB,
              VK_OEM_COMMA = 0xBC, VK_OEM_MINUS = 0xBD, VK_OEM_PERIOD = 0xBE,
              VK_OEM_2 = 0xBF, VK_OEM_3 = 0xC0, VK_OEM_4 = 0xDB, VK_OEM_5 = 0xDC,
              VK_OEM_6 = 0xDD, VK_OEM_7 = 0xDE;

// ---- Constants: menus, message boxes, cursor, metrics ----
constexpr UINT MF_BYCOMMAND = 0x0000, MF_BYPOSITION = 0x0400, MF_ENABLED = 0x0000,
               MF_GRAYED = 0x0001, MF_DISABLED = 0x0002, MF_STRING = 0x0000,
               MF_CHECKED = 0x0008, MF_SEPARATOR = 0x0800;
// The button set and the icon are small numbers in separate hex digits, not single bits.
// MB_ICONWARNING, 0x30, contains the bits of both MB_ICONHAND and MB_ICONQUESTION, so mask with
// 0xF0 and compare for equality.
constexpr UINT MB_OK = 0x0000, MB_OKCANCEL = 0x0001, MB_YESNO = 0x0004, MB_ICONHAND = 0x0010,
               MB_ICONERROR = 0x0010, MB_ICONSTOP = 0x0010, MB_ICONQUESTION = 0x0020,
               MB_ICONEXCLAMATION = 0x0030, MB_ICONWARNING = 0x0030,
               MB_ICONASTERISK = 0x0040, MB_ICONINFORMATION = 0x0040,
               MB_SYSTEMMODAL = 0x1000, MB_TASKMODAL = 0x2000, MB_SETFOREGROUND = 0x10000,
               MB_TOPMOST = 0x40000;
constexpr int IDOK = 1, IDCANCEL = 2, IDYES = 6, IDNO = 7;
// IDC_ARROW and IDI_APPLICATION are the same number; whether it means a cursor or an icon depends
// on calling LoadCursorA or LoadIconA.
inline LPCSTR const IDC_ARROW = MAKEINTRESOURCEA(32512);
inline LPCSTR const IDC_IBEAM = MAKEINTRESOURCEA(32513);
inline LPCSTR const IDC_WAIT = MAKEINTRESOURCEA(32514);
inline LPCSTR const IDC_CROSS = MAKEINTRESOURCEA(32515);
inline LPCSTR const IDI_APPLICATION = MAKEINTRESOURCEA(32512);
constexpr int SM_CXSCREEN = 0, SM_CYSCREEN = 1, SM_CXVSCROLL = 2, SM_CYHSCROLL = 3,
              SM_CYCAPTION = 4, SM_CXBORDER = 5, SM_CYBORDER = 6, SM_CXDLGFRAME = 7,
              SM_CYDLGFRAME = 8, SM_CXFIXEDFRAME = 7, SM_CYFIXEDFRAME = 8, SM_CXICON = 11,
              SM_CYICON = 12, SM_CXCURSOR = 13, SM_CYCURSOR = 14, SM_CYMENU = 15,
              SM_CXFULLSCREEN = 16, SM_CYFULLSCREEN = 17, SM_MOUSEPRESENT = 19,
              SM_CXMIN = 28, SM_CYMIN = 29, SM_CXFRAME = 32, SM_CYFRAME = 33,
              SM_CXMINIMIZED = 57, SM_CYMINIMIZED = 58, SM_CMOUSEBUTTONS = 43;
constexpr UINT SPI_SETWORKAREA = 0x002F, SPI_GETWORKAREA = 0x0030;

// ---- Constants: GDI ----
constexpr int HORZRES = 8, VERTRES = 10, BITSPIXEL = 12, PLANES = 14, NUMCOLORS = 24,
              RASTERCAPS = 38, SIZEPALETTE = 104, NUMRESERVED = 106, COLORRES = 108;
// Bits of the GetDeviceCaps answer for RASTERCAPS. SIZEPALETTE, NUMRESERVED and COLORRES mean
// something only when RC_PALETTE is set.
constexpr int RC_BITBLT = 0x0001, RC_DI_BITMAP = 0x0080, RC_PALETTE = 0x0100,
              RC_DIBTODEV = 0x0200, RC_STRETCHBLT = 0x0800, RC_STRETCHDIB = 0x2000;
// Values for SetSystemPaletteUse. SYSPAL_STATIC keeps the 20 system colours in place;
// SYSPAL_NOSTATIC leaves only black and white fixed, so a full-screen program gets 254 entries.
constexpr UINT SYSPAL_ERROR = 0, SYSPAL_STATIC = 1, SYSPAL_NOSTATIC = 2, SYSPAL_NOSTATIC256 = 3;
// Values for peFlags. PC_EXPLICIT changes the meaning of the entry: its low word is then a
// hardware palette index rather than red and green.
constexpr BYTE PC_RESERVED = 0x01, PC_EXPLICIT = 0x02, PC_NOCOLLAPSE = 0x04;
constexpr UINT DIB_RGB_COLORS = 0, DIB_PAL_COLORS = 1;
constexpr DWORD BI_RGB = 0, BI_RLE8 = 1, BI_RLE4 = 2, BI_BITFIELDS = 3;
constexpr DWORD SRCCOPY = 0x00CC0020, BLACKNESS = 0x00000042, WHITENESS = 0x00FF0062,
                DSTINVERT = 0x00550009, PATCOPY = 0x00F00021;
constexpr int BLACKONWHITE = 1, WHITEONBLACK = 2, COLORONCOLOR = 3, HALFTONE = 4,
              STRETCH_DELETESCANS = 3;
// The top byte is set, which RGB cannot produce, so the failure value cannot be mistaken for
// white, 0x00FFFFFF.
constexpr COLORREF CLR_INVALID = 0xFFFFFFFF;
// Unsigned, while StretchDIBits returns int; a failure there reads as -1, and a test such as "less
// than zero" works only on the signed form.
constexpr UINT GDI_ERROR = 0xFFFFFFFF;

// ---- Constants: display modes and loading ----
constexpr DWORD DM_BITSPERPEL = 0x00040000, DM_PELSWIDTH = 0x00080000,
                DM_PELSHEIGHT = 0x00100000, DM_DISPLAYFREQUENCY = 0x00400000;
// With CDS_TEST the mode is only checked and the screen stays as it is, so a second call without
// it is needed to switch.
constexpr DWORD CDS_UPDATEREGISTRY = 0x00000001, CDS_TEST = 0x00000002, CDS_FULLSCREEN = 0x00000004;
// Success is zero, the opposite of the BOOL functions, and DISP_CHANGE_RESTART is positive
// although the mode has not changed yet, so compare with DISP_CHANGE_SUCCESSFUL exactly.
constexpr LONG DISP_CHANGE_SUCCESSFUL = 0, DISP_CHANGE_RESTART = 1, DISP_CHANGE_FAILED = -1,
               DISP_CHANGE_BADMODE = -2, DISP_CHANGE_BADFLAGS = -4, DISP_CHANGE_BADPARAM = -5;
constexpr UINT SEM_FAILCRITICALERRORS = 0x0001, SEM_NOOPENFILEERRORBOX = 0x8000;

// ---- Kernel: version, modules, process ----
DWORD GetVersion();
// Returns the previous mode, which a caller making a temporary change keeps and passes back
// afterwards.
UINT SetErrorMode(UINT mode);
// Facilities are looked up in the platform's run-time facility registry (platform/library.h):
// GDI32 ("CreateDIBSection", "SetDIBColorTable"), USER32 ("ChangeDisplaySettingsA"),
// DDRAW.DLL ("DirectDrawCreate"), DISPDIB.DLL (no entries; its class "DisplayDibWindow"),
// WING32.DLL (missing). A missing library answers null (LoadModule: 2, below 32).
HMODULE GetModuleHandleA(LPCSTR name);  // null name: the program's instance
HMODULE LoadLibraryA(LPCSTR name);
BOOL FreeLibrary(HMODULE module);
// The result has a placeholder signature and must be cast to the function's real type, calling
// convention included, before it is called.
FARPROC GetProcAddress(HMODULE module, LPCSTR name);
// Compare the result as a number with 32; a null test would take an error code for a valid
// instance.
HINSTANCE LoadModule(LPCSTR name, LPVOID parameters);
DWORD GetCurrentProcessId();
DWORD GetCurrentThreadId();

// ---- Window classes and windows ----
ATOM RegisterClassA(const WNDCLASSA* wc);
BOOL UnregisterClassA(LPCSTR name, HINSTANCE instance);
BOOL GetClassInfoA(HINSTANCE instance, LPCSTR name, WNDCLASSA* wc);
ULONG_PTR GetClassLongPtrA(HWND hwnd, int index);
int GetClassNameA(HWND hwnd, LPSTR buffer, int size);

// The window procedure already runs during this call, for WM_NCCREATE and WM_CREATE among others,
// so it cannot rely on a variable that receives the returned handle. For a child window the menu
// argument carries the child's id.
HWND CreateWindowExA(DWORD exStyle, LPCSTR className, LPCSTR title, DWORD style, int x, int y,
                     int width, int height, HWND parent, HMENU menu, HINSTANCE instance,
                     LPVOID param);
// WM_DESTROY and WM_NCDESTROY reach the procedure before this returns; per-window data can be
// freed on the second, the last message the window gets.
BOOL DestroyWindow(HWND hwnd);
// Returns whether the window was visible before, so zero is not a failure.
BOOL ShowWindow(HWND hwnd, int command);
BOOL SetWindowPos(HWND hwnd, HWND insertAfter, int x, int y, int cx, int cy, UINT flags);
BOOL MoveWindow(HWND hwnd, int x, int y, int width, int height, BOOL repaint);
BOOL BringWindowToTop(HWND hwnd);
BOOL GetWindowRect(HWND hwnd, RECT* rect);
BOOL GetClientRect(HWND hwnd, RECT* rect);
BOOL ClientToScreen(HWND hwnd, POINT* point);
BOOL ScreenToClient(HWND hwnd, POINT* point);
// Grows a client rectangle in place into the window rectangle around it, so left and top may
// become negative. Use right - left and bottom - top as the size for CreateWindowExA.
BOOL AdjustWindowRectEx(RECT* rect, DWORD style, BOOL menu, DWORD exStyle);
HWND GetParent(HWND hwnd);
HWND GetWindow(HWND hwnd, UINT command);
HWND GetTopWindow(HWND hwnd);
HWND GetDesktopWindow();
// Stops as soon as the callback returns zero, so a callback that must see every window returns
// TRUE each time. lParam is handed through untouched and usually carries a pointer to the caller's
// state.
BOOL EnumWindows(WNDENUMPROC callback, LPARAM lParam);
// The return value is the thread id; the process id comes back through the pointer.
DWORD GetWindowThreadProcessId(HWND hwnd, DWORD* processId);
BOOL IsWindow(HWND hwnd);
BOOL IsWindowVisible(HWND hwnd);
BOOL IsIconic(HWND hwnd);
BOOL IsZoomed(HWND hwnd);
BOOL IsChild(HWND parent, HWND hwnd);
BOOL EnableWindow(HWND hwnd, BOOL enable);
BOOL IsWindowEnabled(HWND hwnd);
HWND GetForegroundWindow();
BOOL SetForegroundWindow(HWND hwnd);
// Covers only the calling thread's windows and so can be null while another program is in front,
// unlike GetForegroundWindow.
HWND GetActiveWindow();
HWND SetActiveWindow(HWND hwnd);
HWND GetFocus();
HWND SetFocus(HWND hwnd);
HWND FindWindowA(LPCSTR className, LPCSTR title);
int GetWindowTextA(HWND hwnd, LPSTR buffer, int size);
int GetWindowTextLengthA(HWND hwnd);
BOOL SetWindowTextA(HWND hwnd, LPCSTR text);
// The signed result makes a style with WS_POPUP negative; cast it to DWORD before testing style
// bits.
LONG GetWindowLongA(HWND hwnd, int index);
// Returns the previous value. After changing frame styles, call SetWindowPos with
// SWP_FRAMECHANGED, or the old frame stays in use.
LONG SetWindowLongA(HWND hwnd, int index, LONG value);
LONG_PTR GetWindowLongPtrA(HWND hwnd, int index);
LONG_PTR SetWindowLongPtrA(HWND hwnd, int index, LONG_PTR value);
// Carries DESK_CALLBACK so that its address can serve directly as a WNDPROC.
LRESULT DESK_CALLBACK DefWindowProcA(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT CallWindowProcA(WNDPROC proc, HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

// A nonzero revert throws away the changes to the menu and returns null; pass FALSE to get a menu
// that can be edited.
HMENU GetSystemMenu(HWND hwnd, BOOL revert);
BOOL EnableMenuItem(HMENU menu, UINT item, UINT flags);  // the previous state, or -1
UINT GetMenuState(HMENU menu, UINT item, UINT flags);    // 0xFFFFFFFF when there is no item
int GetMenuItemCount(HMENU menu);
UINT GetMenuItemID(HMENU menu, int position);
BOOL AppendMenuA(HMENU menu, UINT flags, UINT_PTR id, LPCSTR text);
BOOL ModifyMenuA(HMENU menu, UINT item, UINT flags, UINT_PTR id, LPCSTR text);
BOOL DeleteMenu(HMENU menu, UINT item, UINT flags);

// Only marks the area, and a null rect marks the whole client area. WM_PAINT arrives later, or at
// once through UpdateWindow.
BOOL InvalidateRect(HWND hwnd, const RECT* rect, BOOL erase);
BOOL ValidateRect(HWND hwnd, const RECT* rect);
BOOL GetUpdateRect(HWND hwnd, RECT* rect, BOOL erase);
BOOL UpdateWindow(HWND hwnd);
// Validates the update area. A WM_PAINT handler that neither calls this nor validates the area
// gets the message again and again.
HDC BeginPaint(HWND hwnd, PAINTSTRUCT* paint);
BOOL EndPaint(HWND hwnd, const PAINTSTRUCT* paint);

// ---- Messages ----
BOOL PeekMessageA(MSG* msg, HWND hwnd, UINT filterMin, UINT filterMax, UINT remove);
// Returns 0 for WM_QUIT and -1 on an error, so a loop that tests only for nonzero would keep
// running on errors.
BOOL GetMessageA(MSG* msg, HWND hwnd, UINT filterMin, UINT filterMax);
BOOL TranslateMessage(const MSG* msg);
LRESULT DispatchMessageA(const MSG* msg);
// Returns before the message is handled, so wParam and lParam must not point at the caller's
// locals; SendMessageA waits for the procedure's answer.
BOOL PostMessageA(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT SendMessageA(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
void PostQuitMessage(int exitCode);
BOOL WaitMessage();
// New input is reported as WAIT_OBJECT_0 + count, so with no handles it is 0. Messages already
// looked at but left in the queue do not wake it, so empty the queue before waiting.
DWORD MsgWaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL waitAll,
                                DWORD milliseconds, DWORD wakeMask);
DWORD GetMessageTime();

// ---- Keys ----
SHORT GetAsyncKeyState(int key);
// The top bit means down, which makes the SHORT negative, and the low bit is the toggle state. It
// follows the messages taken from the queue so far, whereas GetAsyncKeyState reads the key as it
// is now.
SHORT GetKeyState(int key);

// ---- Cursor, metrics, work area ----
int ShowCursor(BOOL show);
HCURSOR SetCursor(HCURSOR cursor);
HCURSOR GetCursor();
HCURSOR LoadCursorA(HINSTANCE instance, LPCSTR name);
BOOL DestroyCursor(HCURSOR cursor);
HICON LoadIconA(HINSTANCE instance, LPCSTR name);
BOOL DestroyIcon(HICON icon);
BOOL GetCursorPos(POINT* point);
BOOL SetCursorPos(int x, int y);
int GetSystemMetrics(int index);
BOOL SystemParametersInfoA(UINT action, UINT uiParam, PVOID pvParam, UINT winIni);

// ---- Message boxes ----
int MessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT type);

// ---- GDI: device contexts, palettes, bitmaps, blits ----
HDC GetDC(HWND hwnd);  // null: the whole screen
// Pairs with GetDC; a context from CreateCompatibleDC goes to DeleteDC instead.
int ReleaseDC(HWND hwnd, HDC dc);
HDC CreateCompatibleDC(HDC dc);
BOOL DeleteDC(HDC dc);
// Returns the object it replaces. Keep that and select it back before deleting the new object or
// the context. Palettes go through SelectPalette.
HGDIOBJ SelectObject(HDC dc, HGDIOBJ object);
BOOL DeleteObject(HGDIOBJ object);
int GetDeviceCaps(HDC dc, int index);
// Call this before touching the pixels of a DIB section directly, since drawing calls may still be
// queued.
BOOL GdiFlush();

HPALETTE CreatePalette(const LOGPALETTE* palette);
HPALETTE SelectPalette(HDC dc, HPALETTE palette, BOOL forceBackground);
// Returns the number of entries that were remapped, or GDI_ERROR, so 0 means nothing changed
// rather than failure.
UINT RealizePalette(HDC dc);
UINT GetPaletteEntries(HPALETTE palette, UINT start, UINT count, PALETTEENTRY* entries);
UINT GetSystemPaletteEntries(HDC dc, UINT start, UINT count, PALETTEENTRY* entries);
UINT SetSystemPaletteUse(HDC dc, UINT use);
UINT GetSystemPaletteUse(HDC dc);

// The memory returned through bits belongs to the bitmap and goes away with DeleteObject; it must
// not be freed separately.
HBITMAP CreateDIBSection(HDC dc, const BITMAPINFO* info, UINT usage, void** bits, HANDLE section,
                         DWORD offset);
// Acts on the DIB section currently selected into dc, so select the bitmap first. The return value
// is the number of entries set, with 0 for failure.
UINT SetDIBColorTable(HDC dc, UINT start, UINT count, const RGBQUAD* colours);
UINT GetDIBColorTable(HDC dc, UINT start, UINT count, RGBQUAD* colours);
int SetStretchBltMode(HDC dc, int mode);
int GetStretchBltMode(HDC dc);
int StretchDIBits(HDC dc, int xDest, int yDest, int destWidth, int destHeight, int xSrc, int ySrc,
                  int srcWidth, int srcHeight, const void* bits, const BITMAPINFO* info,
                  UINT usage, DWORD rop);
BOOL BitBlt(HDC dc, int x, int y, int cx, int cy, HDC src, int x1, int y1, DWORD rop);
BOOL StretchBlt(HDC dc, int xDest, int yDest, int destWidth, int destHeight, HDC src, int xSrc,
                int ySrc, int srcWidth, int srcHeight, DWORD rop);
BOOL PatBlt(HDC dc, int x, int y, int width, int height, DWORD rop);
COLORREF GetPixel(HDC dc, int x, int y);
COLORREF SetPixel(HDC dc, int x, int y, COLORREF colour);

// ---- Display modes ----
LONG ChangeDisplaySettingsA(DEVMODEA* mode, DWORD flags);

// ---- DirectDraw ----
struct IUnknown {
    virtual ULONG AddRef() = 0;
    // Returns the count that remains; at zero the object is gone and the pointer must not be used
    // again.
    virtual ULONG Release() = 0;

protected:
    // Protected, so delete cannot be applied to an IUnknown pointer; references are given up
    // through Release.
    virtual ~IUnknown() = default;
};

struct DDPIXELFORMAT {
    DWORD dwSize;
    DWORD dwFlags;
    DWORD dwFourCC;
    DWORD dwRGBBitCount;
    DWORD dwRBitMask;
    DWORD dwGBitMask;
    DWORD dwBBitMask;
    DWORD dwRGBAlphaBitMask;
};
static_assert(sizeof(DDPIXELFORMAT) == 32);

struct DDSCAPS { DWORD dwCaps; };
struct DDCOLORKEY { DWORD dwColorSpaceLowValue, dwColorSpaceHighValue; };

struct DDSURFACEDESC {
    // Set by the caller to the structure size before the call, as DirectDraw requires of its
    // dwSize records.
    DWORD dwSize;
    DWORD dwFlags;
    DWORD dwHeight;
    DWORD dwWidth;
    // Bytes from one row to the next, often more than the width. The pixel at x, y of an 8-bit
    // surface is at lpSurface + y * lPitch + x.
    LONG lPitch;
    DWORD dwBackBufferCount;
    DWORD dwRefreshRate;
    DWORD dwAlphaBitDepth;
    DWORD dwReserved;
    // Usable only between Lock and the matching Unlock; the address may differ at the next Lock.
    LPVOID lpSurface;
    DDCOLORKEY ddckCKDestOverlay, ddckCKDestBlt, ddckCKSrcOverlay, ddckCKSrcBlt;
    DDPIXELFORMAT ddpfPixelFormat;
    DDSCAPS ddsCaps;
};

// The driver capabilities record: 316 bytes, of which the model fills the first words.
struct DDCAPS {
    DWORD dwSize;
    DWORD dwCaps;
    DWORD dwCaps2;
    DWORD dwCKeyCaps;
    DWORD dwFXCaps;
    DWORD dwFXAlphaCaps;
    DWORD dwPalCaps;
    DWORD dwSVCaps;
    DWORD dwRest[71];
};
// Eight named DWORDs and 71 more make 79 * 4 = 316. Naming another member means shortening dwRest
// by one.
static_assert(sizeof(DDCAPS) == 316);

constexpr HRESULT DD_OK = 0;
// The literal is unsigned and too large for LONG; the cast keeps its bits and makes it negative.
// This holds for every DDERR_ value here, so a result below zero is a failure.
constexpr HRESULT DDERR_GENERIC = static_cast<HRESULT>(0x80004005);
constexpr HRESULT DDERR_UNSUPPORTED = static_cast<HRESULT>(0x80004001);
constexpr HRESULT DDERR_INVALIDPARAMS = static_cast<HRESULT>(0x80070057);
constexpr HRESULT DDERR_INVALIDOBJECT = static_cast<HRESULT>(0x88760082);
constexpr HRESULT DDERR_SURFACEBUSY = static_cast<HRESULT>(0x887601AE);
constexpr HRESULT DDERR_CANTLOCKSURFACE = static_cast<HRESULT>(0x887601B3);
constexpr HRESULT DDERR_SURFACELOST = static_cast<HRESULT>(0x887601C2);
constexpr HRESULT DDERR_NOTLOCKED = static_cast<HRESULT>(0x88760248);
constexpr HRESULT DDERR_WRONGMODE = static_cast<HRESULT>(0x8876024B);
constexpr HRESULT DDERR_NODIRECTDRAWHW = static_cast<HRESULT>(0x88760255);
constexpr DWORD DDSCL_FULLSCREEN = 0x0001, DDSCL_NORMAL = 0x0008, DDSCL_EXCLUSIVE = 0x0010;
constexpr DWORD DDSD_CAPS = 0x0001, DDSD_HEIGHT = 0x0002, DDSD_WIDTH = 0x0004,
                DDSD_PITCH = 0x0008, DDSD_LPSURFACE = 0x0800, DDSD_PIXELFORMAT = 0x1000;
constexpr DWORD DDSCAPS_PRIMARYSURFACE = 0x0200, DDSCAPS_VIDEOMEMORY = 0x4000,
                DDSCAPS_VISIBLE = 0x8000;
constexpr DWORD DDPF_PALETTEINDEXED8 = 0x0020, DDPF_RGB = 0x0040;
// DDLOCK_SURFACEMEMORYPTR is 0, the default behaviour, so it cannot be tested as a flag.
constexpr DWORD DDLOCK_WAIT = 0x0001, DDLOCK_SURFACEMEMORYPTR = 0x0000;
constexpr DWORD DDCAPS_BLT = 0x00000040, DDCAPS_BLTSTRETCH = 0x00000200,
                DDCAPS_BANKSWITCHED = 0x08000000;

struct IDirectDrawSurface : IUnknown {
    virtual HRESULT GetPixelFormat(DDPIXELFORMAT* format) = 0;
    virtual HRESULT GetSurfaceDesc(DDSURFACEDESC* desc) = 0;
    virtual HRESULT Lock(RECT* rect, DDSURFACEDESC* desc, DWORD flags, HANDLE event) = 0;
    virtual HRESULT Unlock(LPVOID surface) = 0;
    // Answers DD_OK, which is zero, while the surface is still there and DDERR_SURFACELOST
    // otherwise, so a plain truth test reads the wrong way round.
    virtual HRESULT IsLost() = 0;
    // Brings back the memory of a lost surface but not its picture, which has to be drawn again.
    virtual HRESULT Restore() = 0;
};

struct IDirectDraw : IUnknown {
    virtual HRESULT SetCooperativeLevel(HWND hwnd, DWORD flags) = 0;
    virtual HRESULT GetCaps(DDCAPS* driver, DDCAPS* emulation) = 0;
    virtual HRESULT CreateSurface(DDSURFACEDESC* desc, IDirectDrawSurface** surface,
                                  IUnknown* outer) = 0;
};

HRESULT DirectDrawCreate(GUID* driver, IDirectDraw** object, IUnknown* outer);

// ---- The DISPDIB full-screen window ----
// Class "DisplayDibWindow" (present while the DISPDIB facility is). Driven by WM_COPYDATA whose
// dwData carries the command in its low word and the flags in its high word, and by the close
// message.
constexpr UINT DISPDIB_SETFORMAT = 0x0400, DISPDIB_DRAW = 0x0401, DISPDIB_CLOSE = 0x0402;
// DISPDIB_MODE is a mask for a four-bit number, not a flag: 320x240 is 5 and shares a bit with 1,
// so mask and compare. Flags sit in the high word of dwData: DISPDIB_DRAW with DISPDIB_NOWAIT and
// DISPDIB_NOPALETTE is 0x00500401.
constexpr UINT DISPDIB_MODE = 0x000F, DISPDIB_MODE_320x200x8 = 0x0001,
               DISPDIB_MODE_320x240x8 = 0x0005, DISPDIB_NOPALETTE = 0x0010,
               DISPDIB_NOWAIT = 0x0040, DISPDIB_NOIMAGE = 0x0080,
               DISPDIB_DONTLOCKTASK = 0x0200, DISPDIB_NOFLIP = 0x0800, DISPDIB_BEGIN = 0x8000;
// Zero is success.
constexpr LRESULT DISPDIB_NOERROR = 0, DISPDIB_NOTSUPPORTED = 1, DISPDIB_INVALIDDIB = 2,
                  DISPDIB_INVALIDFORMAT = 3, DISPDIB_INVALIDTASK = 4;

// Direct display memory: the full-screen mode's 64,000-byte picture memory (320 x 200 bytes,
// rows top-down), shown while the full-screen window is active in its 320x200 mode. The address
// is the linear display-memory address (0xA0000, or 0xB0000 on versions below 4); any other
// address answers null.
uint8_t* DirectDisplayMemory(uint32_t address);

}  // namespace desk
