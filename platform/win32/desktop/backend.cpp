// The native desktop's set-up and read-back: the Windows desktop is the screen, so there is no
// back end to choose; what a window shows is read back through GDI.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/desktop/sound_window.h"
#include "platform/win32/desktop/native.h"

namespace desk {

using namespace native;

namespace {

// The table that names this desktop; the system does all the showing, so it has no entries.
const DeskBackend kWindowsDesktop = {"win32", nullptr, nullptr, nullptr, nullptr, nullptr,
                                     nullptr, nullptr, nullptr, nullptr, nullptr,  nullptr,
                                     nullptr, nullptr};
bool g_started = false;

// Areas of more than 2^25 pixels (beyond any screen) are not read back.
constexpr int64_t kMaxReadPixels = int64_t{1} << 25;

// Copies width x height pixels at x, y of the device context into image as 0x00RRGGBB, rows
// top-down, through a 32-bit DIB section. Without a source context (or when the copy fails)
// print asks the window to draw its client area into the section instead.
bool ReadPixels(::HDC source, int x, int y, int width, int height, ::HWND print,
                DeskImage* image) {
    if (width <= 0 || height <= 0 || int64_t{width} * height > kMaxReadPixels) return false;
    SettleDirectDraw();
    ::BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height;  // top-down
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    ::HDC memory = ::CreateCompatibleDC(source);
    if (!memory) return false;
    ::HBITMAP bitmap = ::CreateDIBSection(memory, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (!bitmap || !bits) {
        if (bitmap) ::DeleteObject(bitmap);
        ::DeleteDC(memory);
        return false;
    }
    ::HGDIOBJ previous = ::SelectObject(memory, bitmap);
    bool copied = source && ::BitBlt(memory, 0, 0, width, height, source, x, y, SRCCOPY);
    if (!copied && print) copied = ::PrintWindow(print, memory, PW_CLIENTONLY);
    ::GdiFlush();
    if (copied) {
        image->width = width;
        image->height = height;
        image->pixels.resize(static_cast<size_t>(width) * height);
        const auto* pixels = static_cast<const uint32_t*>(bits);
        for (size_t i = 0; i < image->pixels.size(); ++i) image->pixels[i] = pixels[i] & 0xFFFFFF;
    }
    ::SelectObject(memory, previous);
    ::DeleteObject(bitmap);
    ::DeleteDC(memory);
    return copied;
}

bool ReadScreenArea(int x, int y, int width, int height, DeskImage* image) {
    ::HDC screen = ::GetDC(nullptr);
    if (!screen) return false;
    const bool read = ReadPixels(screen, x, y, width, height, nullptr, image);
    ::ReleaseDC(nullptr, screen);
    return read;
}

// The full-screen window of this process (class "DisplayDibWindow"), while it is shown.
::HWND FullScreenWindow() {
    ::HWND window = ::FindWindowA("DisplayDibWindow", nullptr);
    ::DWORD process = 0;
    if (!window || !::IsWindowVisible(window)) return nullptr;
    ::GetWindowThreadProcessId(window, &process);
    return process == ::GetCurrentProcessId() ? window : nullptr;
}

}  // namespace

void DeskRegisterBackend(const DeskBackend*) {}

bool DeskStartup() {
    if (g_started) return true;
    g_started = true;
    const char* want = std::getenv("QUAPLEX_VIDEO");
    if (want && *want && std::strcmp(want, "win32") != 0)
        std::fprintf(stderr, "QUAPLEX_VIDEO=%s: this build shows its windows on the Windows desktop\n",
                     want);
    if (std::getenv("QUAPLEX_SCREEN"))
        std::fprintf(stderr, "QUAPLEX_SCREEN is ignored: the screen is the Windows desktop's\n");
    InstallSoundWindowFinder();
    return true;
}

const DeskBackend* DeskCurrentBackend() { return &kWindowsDesktop; }

void DeskShutdown() {}

int DeskScreenDepth() {
    ::HDC screen = ::GetDC(nullptr);
    const int depth = screen ? ::GetDeviceCaps(screen, BITSPIXEL) * ::GetDeviceCaps(screen, PLANES) : 0;
    if (screen) ::ReleaseDC(nullptr, screen);
    return depth;
}

bool DeskReadClient(HWND hwnd, DeskImage* image) {
    ::HWND window = Real(hwnd);
    if (!image || !hwnd || !::IsWindow(window)) return false;
    ::RECT client{};
    if (!::GetClientRect(window, &client)) return false;
    ::HDC dc = ::GetDC(window);
    const bool read = ReadPixels(dc, 0, 0, client.right - client.left, client.bottom - client.top,
                                 window, image);
    if (dc) ::ReleaseDC(window, dc);
    return read;
}

bool DeskReadScreen(DeskImage* image) {
    if (!image) return false;
    return ReadScreenArea(0, 0, ::GetSystemMetrics(SM_CXSCREEN), ::GetSystemMetrics(SM_CYSCREEN),
                          image);
}

// The full-screen window takes the whole screen in its mode: its picture is the screen's.
bool DeskReadFullScreen(DeskImage* image) {
    if (!image || !FullScreenWindow()) return false;
    return DeskReadScreen(image);
}

bool DeskFullScreenActive() {
    ::HWND window = FullScreenWindow();
    return window && ::GetForegroundWindow() == window;
}

}  // namespace desk
