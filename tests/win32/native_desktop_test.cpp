// The native Windows desktop (platform/win32/desktop) on the real system (under Wine in CI):
// window procedures and callbacks in the system's calling convention, subclassing, the run-time
// entries, DirectDraw through the wrappers and the read-back of a window's pixels.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/desktop/backend.h"
#include "platform/desktop/sound_window.h"
#include "platform/desktop/winapi.h"

using namespace desk;

namespace {

struct Log {
    std::vector<UINT> Messages;
    int OwnCalls = 0, SubclassCalls = 0;
};
Log g_log;
WNDPROC g_previous = nullptr;

constexpr UINT kPing = WM_USER + 7;

LRESULT DESK_CALLBACK OwnProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    g_log.Messages.push_back(message);
    if (message == kPing) {
        ++g_log.OwnCalls;
        return LRESULT(wParam + lParam);
    }
    if (message == WM_ERASEBKGND) return 1;
    return DefWindowProcA(hwnd, message, wParam, lParam);
}

LRESULT DESK_CALLBACK SubclassProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == kPing) {
        ++g_log.SubclassCalls;
        return 1000 + CallWindowProcA(g_previous, hwnd, message, wParam, lParam);
    }
    return CallWindowProcA(g_previous, hwnd, message, wParam, lParam);
}

// One window for the suite: hiding a window costs Wine a wait for the window manager.
// The screen's primary surface, as the display layer asks for it.
HRESULT CreatePrimary(IDirectDraw* dd, IDirectDrawSurface** primary) {
    DDSURFACEDESC desc{};
    desc.dwSize = sizeof desc;
    desc.dwFlags = DDSD_CAPS;
    desc.ddsCaps.dwCaps = DDSCAPS_PRIMARYSURFACE;
    return dd->CreateSurface(&desc, primary, nullptr);
}

class NativeDesktop : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        ASSERT_TRUE(DeskStartup());
        g_log = Log{};
        instance_ = GetModuleHandleA(nullptr);
        WNDCLASSA wc{};
        wc.lpfnWndProc = OwnProc;
        wc.hInstance = instance_;
        wc.hCursor = LoadCursorA(nullptr, IDC_ARROW);
        wc.lpszClassName = "NativeDesktopTest";
        ASSERT_NE(RegisterClassA(&wc), 0);
        window_ = CreateWindowExA(0, "NativeDesktopTest", "native test",
                                  WS_POPUP | WS_VISIBLE, 40, 30, 64, 48, nullptr, nullptr,
                                  instance_, nullptr);
        ASSERT_NE(window_, nullptr);
        Pump();
    }
    static void TearDownTestSuite() {
        if (window_) DestroyWindow(window_);
        window_ = nullptr;
        Pump();
        UnregisterClassA("NativeDesktopTest", instance_);
    }
    void SetUp() override { ASSERT_NE(window_, nullptr); }
    static void Pump() {
        MSG msg;
        while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageA(&msg);
        }
    }

    static inline HINSTANCE instance_ = nullptr;
    static inline HWND window_ = nullptr;
};

TEST_F(NativeDesktop, WindowProceduresRunWithTheSystemsConventionAndCanBeSubclassed) {
    // Creation went through the class procedure (the system called it directly).
    EXPECT_NE(std::find(g_log.Messages.begin(), g_log.Messages.end(), UINT(WM_CREATE)),
              g_log.Messages.end());
    EXPECT_EQ(SendMessageA(window_, kPing, 20, 22), 42);
    g_log.OwnCalls = 0;

    g_previous = reinterpret_cast<WNDPROC>(
        SetWindowLongPtrA(window_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&SubclassProc)));
    ASSERT_NE(g_previous, nullptr);
    EXPECT_EQ(reinterpret_cast<WNDPROC>(GetWindowLongPtrA(window_, GWLP_WNDPROC)), &SubclassProc);
    EXPECT_EQ(SendMessageA(window_, kPing, 1, 2), 1003);
    // Posted messages reach the procedure only through dispatching.
    ASSERT_TRUE(PostMessageA(window_, kPing, 3, 4));
    EXPECT_EQ(g_log.SubclassCalls, 1);
    Pump();
    EXPECT_EQ(g_log.SubclassCalls, 2);

    SetWindowLongPtrA(window_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(g_previous));
    EXPECT_EQ(SendMessageA(window_, kPing, 5, 5), 10);
    EXPECT_EQ(g_log.SubclassCalls, 2);
    EXPECT_EQ(g_log.OwnCalls, 3);

    WNDCLASSA info{};
    ASSERT_TRUE(GetClassInfoA(instance_, "NativeDesktopTest", &info));
    EXPECT_EQ(info.lpfnWndProc, &OwnProc);
    EXPECT_FALSE(GetClassInfoA(nullptr, "DisplayDibWindow", &info));
}

TEST_F(NativeDesktop, TheSoundWindowSearchFindsTheProgramsWindow) {
    // The search walks the real windows with EnumWindows (a callback of the system's convention).
    EXPECT_EQ(FindSoundWindow(), reinterpret_cast<uintptr_t>(window_));
    DWORD process = 0;
    EXPECT_NE(GetWindowThreadProcessId(window_, &process), 0u);
    EXPECT_EQ(process, GetCurrentProcessId());
}

TEST(NativeDesktopLoading, RunTimeEntriesAreTheDesktopsOwnAndMissingOnesAnswerNull) {
    HMODULE gdi = GetModuleHandleA("GDI32");
    ASSERT_NE(gdi, nullptr);
    EXPECT_EQ(reinterpret_cast<void*>(GetProcAddress(gdi, "CreateDIBSection")),
              reinterpret_cast<void*>(&CreateDIBSection));
    EXPECT_EQ(reinterpret_cast<void*>(GetProcAddress(gdi, "SetDIBColorTable")),
              reinterpret_cast<void*>(&SetDIBColorTable));
    // A real entry of another convention is never handed out.
    EXPECT_EQ(GetProcAddress(gdi, "BitBlt"), nullptr);
    EXPECT_EQ(GetProcAddress(gdi, "NoSuchEntry"), nullptr);
    HMODULE user = GetModuleHandleA("user32.dll");
    ASSERT_NE(user, nullptr);
    EXPECT_EQ(reinterpret_cast<void*>(GetProcAddress(user, "ChangeDisplaySettingsA")),
              reinterpret_cast<void*>(&ChangeDisplaySettingsA));

    const UINT before = SetErrorMode(0);
    SetErrorMode(before);
    EXPECT_EQ(LoadLibraryA("NO-SUCH-LIBRARY.DLL"), nullptr);
    LOADPARMS32 parameters{};
    char commandLine[2] = {};
    WORD show[2] = {2, 0};
    parameters.lpCmdLine = commandLine;
    parameters.lpCmdShow = reinterpret_cast<LPSTR>(show);
    EXPECT_LT(reinterpret_cast<uintptr_t>(LoadModule("NO-SUCH-MODULE.DLL", &parameters)), 32u);
    // The full-screen window's library is missing on NT-class Windows (Wine has a 16-bit one
    // that LoadModule would start as a program of its own, and wait for).
    if ((GetVersion() & 0x80000000u) == 0) {
        EXPECT_LT(reinterpret_cast<uintptr_t>(LoadModule("DISPDIB.DLL", &parameters)), 32u);
    }
    // Loading restores the error mode it found.
    EXPECT_EQ(SetErrorMode(before), before);

    // WinG, where the system has it (Wine does): entries of the desktop's convention that reach
    // the system's own.
    if (HMODULE wing = LoadLibraryA("WING32.DLL")) {
        using Recommend = BOOL (*)(BITMAPINFO*);
        auto recommend = reinterpret_cast<Recommend>(
            reinterpret_cast<void (*)()>(GetProcAddress(wing, "WinGRecommendDIBFormat")));
        ASSERT_NE(recommend, nullptr);
        BITMAPINFO format{};
        EXPECT_TRUE(recommend(&format));
        EXPECT_EQ(format.bmiHeader.biSize, sizeof(BITMAPINFOHEADER));
        EXPECT_EQ(format.bmiHeader.biBitCount, 8);
        EXPECT_EQ(GetProcAddress(wing, "WinGNoSuchEntry"), nullptr);
        EXPECT_TRUE(FreeLibrary(wing));
    }

    HMODULE ddraw = LoadLibraryA("DDRAW.DLL");
    if (!ddraw) GTEST_SKIP() << "no DDRAW.DLL";
    EXPECT_EQ(reinterpret_cast<void*>(GetProcAddress(ddraw, "DirectDrawCreate")),
              reinterpret_cast<void*>(&DirectDrawCreate));
    EXPECT_EQ(GetProcAddress(ddraw, "DirectDrawCreateEx"), nullptr);
    EXPECT_TRUE(FreeLibrary(ddraw));
    EXPECT_EQ(DirectDisplayMemory(0xA0000), nullptr);
}

// Paints a 32-bit DIB section of known colours into the window and reads the client back.
TEST_F(NativeDesktop, ReadingAClientAreaGivesItsPixelsTopDown) {
    HDC screen = GetDC(nullptr);
    const int bits = GetDeviceCaps(screen, BITSPIXEL);
    ReleaseDC(nullptr, screen);
    if (bits != 16 && bits < 24) GTEST_SKIP() << "needs a 16-bit or true-colour screen, not " << bits;

    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = 64;
    info.bmiHeader.biHeight = -48;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits32 = nullptr;
    HDC memory = CreateCompatibleDC(nullptr);
    HBITMAP bitmap = CreateDIBSection(memory, &info, DIB_RGB_COLORS, &bits32, nullptr, 0);
    ASSERT_NE(bitmap, nullptr);
    auto* pixels = static_cast<uint32_t*>(bits32);
    auto colour = [](int x, int y) { return uint32_t(x * 4) << 16 | uint32_t(y * 5) << 8 | 0x5A; };
    // A 16-bit screen keeps 5, 6 and 5 bits and reads them back by bit replication.
    auto shown = [bits](uint32_t c) {
        if (bits != 16) return c;
        auto keep = [](uint32_t v, int n) { v >>= 8 - n; return v << (8 - n) | v >> (2 * n - 8); };
        return keep(c >> 16 & 0xFF, 5) << 16 | keep(c >> 8 & 0xFF, 6) << 8 | keep(c & 0xFF, 5);
    };
    for (int y = 0; y < 48; ++y)
        for (int x = 0; x < 64; ++x) pixels[y * 64 + x] = colour(x, y);
    HGDIOBJ previous = SelectObject(memory, bitmap);
    SetForegroundWindow(window_);
    HDC dc = GetDC(window_);
    ASSERT_TRUE(BitBlt(dc, 0, 0, 64, 48, memory, 0, 0, SRCCOPY));
    GdiFlush();
    ReleaseDC(window_, dc);
    SelectObject(memory, previous);
    DeleteObject(bitmap);
    DeleteDC(memory);

    DeskImage image;
    ASSERT_TRUE(DeskReadClient(window_, &image));
    ASSERT_EQ(image.width, 64);
    ASSERT_EQ(image.height, 48);
    int wrong = 0;
    for (int y = 0; y < 48; ++y)
        for (int x = 0; x < 64; ++x) wrong += image.pixels[size_t(y) * 64 + x] != shown(colour(x, y));
    EXPECT_EQ(wrong, 0);
    EXPECT_FALSE(DeskReadClient(nullptr, &image));
    EXPECT_FALSE(DeskReadFullScreen(&image));  // no full-screen window
}

TEST_F(NativeDesktop, DirectDrawObjectsForwardToTheSystemsOnes) {
    IDirectDraw* dd = nullptr;
    if (DirectDrawCreate(nullptr, &dd, nullptr) != DD_OK) GTEST_SKIP() << "no DirectDraw";
    ASSERT_NE(dd, nullptr);
    EXPECT_EQ(dd->SetCooperativeLevel(window_, DDSCL_NORMAL), DD_OK);
    DDCAPS driver{}, emulation{};
    driver.dwSize = emulation.dwSize = sizeof(DDCAPS);
    EXPECT_EQ(dd->GetCaps(&driver, &emulation), DD_OK);
    EXPECT_EQ(driver.dwSize, sizeof(DDCAPS));

    IDirectDrawSurface* primary = nullptr;
    ASSERT_EQ(CreatePrimary(dd, &primary), DD_OK);
    ASSERT_NE(primary, nullptr);
    DDPIXELFORMAT format{};
    format.dwSize = sizeof format;
    format.dwFlags = DDPF_RGB;
    ASSERT_EQ(primary->GetPixelFormat(&format), DD_OK);
    HDC screen = GetDC(nullptr);
    const int screenBits = GetDeviceCaps(screen, BITSPIXEL);
    ReleaseDC(nullptr, screen);
    EXPECT_EQ(int(format.dwRGBBitCount), screenBits);

    DDSURFACEDESC locked{};
    locked.dwSize = sizeof locked;
    ASSERT_EQ(primary->Lock(nullptr, &locked, DDLOCK_WAIT, nullptr), DD_OK);
    EXPECT_NE(locked.lpSurface, nullptr);
    EXPECT_GE(locked.lPitch, LONG(locked.dwWidth * format.dwRGBBitCount / 8));
    EXPECT_EQ(int(locked.dwWidth), GetSystemMetrics(SM_CXSCREEN));
    EXPECT_EQ(primary->Unlock(locked.lpSurface), DD_OK);
    EXPECT_EQ(primary->IsLost(), DD_OK);
    EXPECT_EQ(primary->AddRef(), 2u);
    EXPECT_EQ(primary->Release(), 1u);
    EXPECT_EQ(primary->Release(), 0u);
    EXPECT_EQ(dd->Release(), 0u);
}

// Frames written into the primary surface are read back at once, although a system may put
// them on the screen only after Unlock has answered.
TEST_F(NativeDesktop, WhatDirectDrawWroteIsReadBackAtOnce) {
    IDirectDraw* dd = nullptr;
    if (DirectDrawCreate(nullptr, &dd, nullptr) != DD_OK) GTEST_SKIP() << "no DirectDraw";
    ASSERT_EQ(dd->SetCooperativeLevel(window_, DDSCL_NORMAL), DD_OK);
    IDirectDrawSurface* primary = nullptr;
    ASSERT_EQ(CreatePrimary(dd, &primary), DD_OK);
    DDPIXELFORMAT format{};
    format.dwSize = sizeof format;
    ASSERT_EQ(primary->GetPixelFormat(&format), DD_OK);
    const DWORD bytes = format.dwRGBBitCount / 8;
    if (bytes != 2 && bytes != 4) {
        primary->Release();
        dd->Release();
        GTEST_SKIP() << format.dwRGBBitCount << "-bit primary surface";
    }
    POINT origin{0, 0};
    ClientToScreen(window_, &origin);
    RECT client{};
    GetClientRect(window_, &client);
    SetForegroundWindow(window_);
    // The window reaches the screen first (its mapping would paint over what was written).
    for (int i = 0; i < 20; ++i) {
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
        Pump();
    }

    // Full red, then full green: each read must show the latest, never the one before.
    const std::pair<DWORD, uint32_t> colours[] = {{format.dwRBitMask, 0xFF0000},
                                                  {format.dwGBitMask, 0x00FF00}};
    for (const auto& [value, rgb] : colours) {
        DDSURFACEDESC locked{};
        locked.dwSize = sizeof locked;
        ASSERT_EQ(primary->Lock(nullptr, &locked, DDLOCK_WAIT, nullptr), DD_OK);
        auto* base = static_cast<uint8_t*>(locked.lpSurface);
        for (LONG y = 0; y < client.bottom; ++y) {
            uint8_t* row = base + (origin.y + y) * locked.lPitch + origin.x * LONG(bytes);
            for (LONG x = 0; x < client.right; ++x) std::memcpy(row + x * LONG(bytes), &value, bytes);
        }
        ASSERT_EQ(primary->Unlock(locked.lpSurface), DD_OK);
        DeskImage image;
        ASSERT_TRUE(DeskReadClient(window_, &image));
        ASSERT_EQ(image.pixels.size(), size_t(client.right) * size_t(client.bottom));
        const auto wrong = std::count_if(image.pixels.begin(), image.pixels.end(),
                                         [&](uint32_t p) { return p != rgb; });
        EXPECT_EQ(wrong, 0) << std::hex << "first pixel " << image.pixels[0] << ", want " << rgb;
    }
    primary->Release();
    dd->Release();
}

}  // namespace
