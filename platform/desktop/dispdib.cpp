// The full-screen window of the desktop model (class "DisplayDibWindow"): while it is active it
// holds the screen in a 320x240 or 320x200 8-bit mode and shows its mode memory. It obeys copy-data
// commands (set format with or without the palette, draw) and the close message; the memory is
// also the direct display memory of the 320x200 mode.
#include <cstring>

#include "platform/desktop/internal.h"

namespace desk {

namespace {

int ModeHeight(int mode) { return mode == DISPDIB_MODE_320x200x8 ? 200 : 240; }

void Enter(HWND hwnd) {
    Model& m = M();
    FullScreenState& f = m.full;
    if (!f.mode || f.shown) return;
    if (f.left) memset(f.memory, 0, sizeof f.memory);  // a mode switch clears display memory
    f.left = false;
    f.shown = true;
    memset(f.lastShown, 0, sizeof f.lastShown);
    LoseAllSurfaces();
    if (m.backend && m.backend->FullScreen) m.backend->FullScreen(hwnd, true, 320, ModeHeight(f.mode));
    if (m.backend && m.backend->ShowPixels) m.backend->ShowPixels(hwnd);
}

void Leave(HWND hwnd) {
    Model& m = M();
    FullScreenState& f = m.full;
    if (!f.shown) return;
    f.shown = false;
    f.left = true;
    LoseAllSurfaces();
    if (m.backend && m.backend->FullScreen) m.backend->FullScreen(hwnd, false, 320, ModeHeight(f.mode));
    InvalidateRect(nullptr, nullptr, TRUE);
}

LRESULT SetFormat(HWND hwnd, WORD flags, const COPYDATASTRUCT& data) {
    Model& m = M();
    FullScreenState& f = m.full;
    if (!data.lpData || data.cbData < sizeof(BITMAPINFOHEADER)) return DISPDIB_INVALIDDIB;
    BITMAPINFOHEADER h;
    memcpy(&h, data.lpData, sizeof h);
    if (h.biBitCount != 8 || h.biPlanes != 1 || h.biCompression != BI_RGB || h.biWidth <= 0 || h.biWidth > 4096 ||
        h.biHeight == 0 || h.biHeight < -4096 || h.biHeight > 4096)
        return DISPDIB_INVALIDFORMAT;
    int mode = flags & DISPDIB_MODE;
    if (mode != DISPDIB_MODE_320x200x8 && mode != DISPDIB_MODE_320x240x8) return DISPDIB_NOTSUPPORTED;
    f.format = h;
    if (!(flags & DISPDIB_NOPALETTE)) {
        size_t have = (data.cbData - sizeof h) / sizeof(RGBQUAD);
        size_t count = std::min<size_t>(have, 256);
        memcpy(f.colours, static_cast<const uint8_t*>(data.lpData) + sizeof h, count * sizeof(RGBQUAD));
    }
    // Beginning the mode it is already in changes only the format and the colours.
    if ((flags & DISPDIB_BEGIN) && f.mode != mode) {
        if (flags & DISPDIB_NOPALETTE)
            for (int i = 0; i < 256; i++)
                f.colours[i] = RGBQUAD{m.system[i].peBlue, m.system[i].peGreen, m.system[i].peRed, 0};
        if (f.shown) Leave(hwnd);
        f.mode = mode;
        f.left = false;
        memset(f.memory, 0, sizeof f.memory);
        if (GetForegroundWindow() == hwnd) Enter(hwnd);
    } else if (f.shown && m.backend && m.backend->ShowPixels) {
        m.backend->ShowPixels(hwnd);
    }
    return DISPDIB_NOERROR;
}

// Shows the whole bitmap the command carries, centred in the mode (cropped where it is larger).
LRESULT Draw(HWND hwnd, const COPYDATASTRUCT& data) {
    Model& m = M();
    FullScreenState& f = m.full;
    if (!f.mode) return DISPDIB_INVALIDTASK;
    int width = f.format.biWidth, height = f.format.biHeight < 0 ? -f.format.biHeight : f.format.biHeight;
    size_t stride = static_cast<size_t>((width + 3) & ~3);
    if (!data.lpData || data.cbData < stride * static_cast<size_t>(height - 1) + static_cast<size_t>(width))
        return DISPDIB_INVALIDDIB;
    auto* bits = static_cast<const uint8_t*>(data.lpData);
    int modeHeight = ModeHeight(f.mode);
    int ox = (320 - width) / 2, oy = (modeHeight - height) / 2;
    for (int y = 0; y < height; y++) {
        int row = y + oy;
        if (row < 0 || row >= modeHeight) continue;
        const uint8_t* src = bits + stride * static_cast<size_t>(f.format.biHeight < 0 ? y : height - 1 - y);
        int from = std::max(0, -ox), to = std::min(width, 320 - ox);
        if (from < to) memcpy(f.memory + row * 320 + ox + from, src + from, static_cast<size_t>(to - from));
    }
    if (f.shown && m.backend && m.backend->ShowPixels) {
        memcpy(f.lastShown, f.memory, sizeof f.memory);
        m.backend->ShowPixels(hwnd);
    }
    return DISPDIB_NOERROR;
}

}  // namespace

void RegisterFullScreenClass() {
    Model& m = M();
    WindowClass c;
    c.name = "DisplayDibWindow";
    c.system = true;
    c.wc.lpfnWndProc = FullScreenProc;
    m.classes.push_back(c);
    m.classes.back().wc.lpszClassName = m.classes.back().name.c_str();
}

LRESULT DESK_CALLBACK FullScreenProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    Model& m = M();
    FullScreenState& f = m.full;
    switch (message) {
    case WM_CREATE:
        if (W(f.window) && f.window != hwnd) Leave(f.window);
        f.window = hwnd;
        f.mode = 0;
        f.shown = false;
        return 0;
    case WM_COPYDATA: {
        auto* data = reinterpret_cast<const COPYDATASTRUCT*>(lParam);
        if (!data || f.window != hwnd) return DISPDIB_INVALIDTASK;
        f.commands.push_back(static_cast<DWORD>(data->dwData));
        WORD command = LOWORD(data->dwData), flags = HIWORD(data->dwData);
        if (command == DISPDIB_SETFORMAT) return SetFormat(hwnd, flags, *data);
        if (command == DISPDIB_DRAW) return Draw(hwnd, *data);
        return DISPDIB_NOTSUPPORTED;
    }
    case DISPDIB_CLOSE:
        if (f.window == hwnd) {
            f.commands.push_back(DISPDIB_CLOSE);
            Leave(hwnd);
            f.mode = 0;
        }
        DestroyWindow(hwnd);
        return 0;
    case WM_ACTIVATE:
        if (f.window == hwnd) {
            if (LOWORD(wParam) != WA_INACTIVE) Enter(hwnd);
            else Leave(hwnd);
        }
        return DefWindowProcA(hwnd, message, wParam, lParam);
    case WM_ERASEBKGND: return 1;
    case WM_NCHITTEST: return HTCLIENT;
    case WM_CLOSE:
        // A close request is the owner's to answer; the full-screen window never closes itself
        // under the surface that drives it.
        if (HWND owner = GetWindow(hwnd, GW_OWNER)) return SendMessageA(owner, message, wParam, lParam);
        return 0;
    }
    // The keyboard belongs to the program that owns the full-screen window.
    if (message >= WM_KEYDOWN && message <= WM_SYSCHAR)
        if (HWND owner = GetWindow(hwnd, GW_OWNER)) return SendMessageA(owner, message, wParam, lParam);
    return DefWindowProcA(hwnd, message, wParam, lParam);
}

uint8_t* DirectDisplayMemory(uint32_t address) {
    if (address != 0xA0000 && address != 0xB0000) return nullptr;
    return M().full.memory;
}

}  // namespace desk
