// Display tests: a fresh desktop model screen with a main window, surfaces made on it, and what
// the screen shows read back as pixels.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <vector>

#include "display/surface.h"
#include "platform/desktop/backend.h"

namespace displaytest {

using namespace desk;

// The main window: a popup without frame, so its client area is its window rectangle.
inline HWND MakeMainWindow(int x, int y, int width, int height) {
    // Every screen reset forgets the classes; registering again is harmless otherwise.
    WNDCLASSA wc{};
    wc.lpfnWndProc = DefWindowProcA;
    wc.hInstance = GetModuleHandleA(nullptr);
    wc.lpszClassName = "DisplayTestWindow";
    RegisterClassA(&wc);
    HWND window = CreateWindowExA(0, "DisplayTestWindow", "test", WS_POPUP, x, y, width, height,
                                  nullptr, nullptr, GetModuleHandleA(nullptr), nullptr);
    ShowWindow(window, SW_SHOW);
    SetForegroundWindow(window);
    return window;
}

// A fresh screen of the given depth, the display state forgotten, and a main window.
class DisplayDesk : public ::testing::Test {
protected:
    void TearDown() override { Close(); }

    void Screen(int depth, int width = 1024, int height = 768) {
        Close();
        ResetDisplayState();
        ASSERT_TRUE(DeskReset(width, height, depth));
        main_ = MakeMainWindow(windowX_, windowY_, 320, 240);
        ASSERT_NE(main_, nullptr);
        g_display.MainWindow = main_;
    }

    // CreateSurface, made current, with the main window sized to the display.
    DisplaySurface* Open(uint32_t request, uint32_t width, uint32_t height, uint32_t displayWidth = 0,
                         uint32_t displayHeight = 0) {
        DestroySurface(g_display.Surface);
        DisplaySurface* s = CreateSurface(main_, request, width, height, displayWidth, displayHeight);
        g_display.Surface = s;
        if (s && !s->FullScreen)
            MoveWindow(main_, windowX_, windowY_, int(s->DisplayWidth), int(s->DisplayHeight), TRUE);
        return s;
    }

    void Close() {
        DestroySurface(g_display.Surface);
        g_display.Surface = nullptr;
        ResetDisplayState();
    }

    // What the main window's client area shows.
    DeskImage Client() {
        DeskImage image;
        EXPECT_TRUE(DeskReadClient(main_, &image));
        return image;
    }

    HWND main_ = nullptr;
    int windowX_ = 64, windowY_ = 40;
};

inline uint32_t Rgb(uint8_t r, uint8_t g, uint8_t b) { return uint32_t(r) << 16 | g << 8 | b; }

// How a screen of this depth shows an 8-bit colour (8-bit screens: see the system palette).
inline uint32_t Through(int depth, uint8_t r, uint8_t g, uint8_t b) {
    if (depth == 16) return Rgb(DeskExpand(r >> 3, 5), DeskExpand(g >> 2, 6), DeskExpand(b >> 3, 5));
    if (depth == 15) return Rgb(DeskExpand(r >> 3, 5), DeskExpand(g >> 3, 5), DeskExpand(b >> 3, 5));
    return Rgb(r, g, b);
}

// The system palette as red, green, blue.
inline std::array<uint8_t, 768> SystemPalette() {
    std::array<uint8_t, 768> palette{};
    ReadSystemPalette(palette.data());
    return palette;
}

}  // namespace displaytest
