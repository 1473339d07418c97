#include "platform/sdl/sdl_video.h"

#include <SDL2/SDL.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/desktop/backend.h"
#include "platform/desktop/winapi.h"

namespace {

// How a model window's frame looks on the real desktop.
enum class Frame { Decorated, Borderless, ThinBorder };

constexpr uint32_t kThinBorderColour = 0xFF646464;

// One real window standing for a model window.
struct RealWindow {
    SDL_Window* Window = nullptr;
    SDL_Renderer* Renderer = nullptr;
    SDL_Texture* Texture = nullptr;
    Frame Kind = Frame::Decorated;
    int Width = 0, Height = 0;          // the client area (the texture's size)
    bool FullScreen = false;            // the 320-pixel mode window covering the desktop
    bool Shown = false;
    bool Minimized = false;
    bool Topmost = false;
    std::string Title;
    desk::RECT Client{};                // the model client rectangle last applied
    desk::DeskWindowState Pending{};    // the model's latest state, applied at the next flush
    std::string PendingTitle;
    bool Dirty = false;
    Uint32 PlaceUntil = 0;              // placing again until the frame is known (SDL ticks)
    ~RealWindow() {
        if (Texture) SDL_DestroyTexture(Texture);
        if (Renderer) SDL_DestroyRenderer(Renderer);
        if (Window) SDL_DestroyWindow(Window);
    }
};

// The project's icon: a film frame with a round lens, drawn at start.
SDL_Surface* MakeIcon() {
    constexpr int n = 32;
    SDL_Surface* icon = SDL_CreateRGBSurfaceWithFormat(0, n, n, 32, SDL_PIXELFORMAT_ARGB8888);
    if (!icon) return nullptr;
    auto* px = static_cast<uint32_t*>(icon->pixels);
    int step = icon->pitch / 4;
    for (int y = 0; y < n; ++y) {
        for (int x = 0; x < n; ++x) {
            uint32_t c = 0xFF1C2A5A;                                  // deep blue frame
            bool strip = x < 5 || x >= n - 5;                          // film edges
            if (strip && (y % 6 == 2 || y % 6 == 3) && (x == 2 || x == 3 || x == n - 3 || x == n - 4))
                c = 0xFFF0F0F0;                                        // perforations
            int dx = 2 * x - (n - 1), dy = 2 * y - (n - 1);
            int r2 = dx * dx + dy * dy;
            if (!strip && r2 <= 22 * 22) c = 0xFFE8A020;               // amber lens
            if (!strip && r2 <= 13 * 13) c = 0xFF1C2A5A;               // its centre
            if (!strip && x >= 18 && x <= 22 && y >= 20 && y <= 26 && x - 18 >= y - 22 - 2 &&
                x - 18 <= y - 22 + 2)
                c = 0xFFE8A020;                                        // the tail of the Q
            px[y * step + x] = c;
        }
    }
    return icon;
}

// Draws a texture of the client size into the window, framed or full-screen scaled.
void Render(RealWindow& w) {
    if (!w.Renderer || !w.Texture) return;
    SDL_SetRenderDrawColor(w.Renderer, 0, 0, 0, 255);
    SDL_RenderClear(w.Renderer);
    SDL_Rect dst{0, 0, w.Width, w.Height};
    int outW = 0, outH = 0;
    SDL_GetRendererOutputSize(w.Renderer, &outW, &outH);
    if (w.FullScreen) {
        // Whole-pixel steps when the desktop holds at least one copy, else the nearest fit.
        int k = std::min(outW / std::max(w.Width, 1), outH / std::max(w.Height, 1));
        if (k >= 1) {
            dst.w = w.Width * k;
            dst.h = w.Height * k;
        } else if (int64_t(outW) * w.Height < int64_t(outH) * w.Width) {
            dst.w = outW;
            dst.h = int(int64_t(w.Height) * outW / std::max(w.Width, 1));
        } else {
            dst.h = outH;
            dst.w = int(int64_t(w.Width) * outH / std::max(w.Height, 1));
        }
        dst.x = (outW - dst.w) / 2;
        dst.y = (outH - dst.h) / 2;
    } else if (w.Kind == Frame::ThinBorder) {
        SDL_SetRenderDrawColor(w.Renderer, (kThinBorderColour >> 16) & 0xFF,
                               (kThinBorderColour >> 8) & 0xFF, kThinBorderColour & 0xFF, 255);
        SDL_Rect edge{0, 0, w.Width + 2, w.Height + 2};
        SDL_RenderDrawRect(w.Renderer, &edge);
        dst.x = dst.y = 1;
    }
    SDL_RenderCopy(w.Renderer, w.Texture, nullptr, &dst);
    SDL_RenderPresent(w.Renderer);
}

}  // namespace

namespace {

// The virtual-key code of an SDL key, 0 for keys the player has no use for.
uint32_t VirtualKey(SDL_Keycode key) {
    if (key >= SDLK_a && key <= SDLK_z) return uint32_t('A' + (key - SDLK_a));
    if (key >= SDLK_0 && key <= SDLK_9) return uint32_t('0' + (key - SDLK_0));
    if (key >= SDLK_F1 && key <= SDLK_F12) return 0x70 + uint32_t(key - SDLK_F1);
    switch (key) {
    case SDLK_BACKSPACE: return 0x08;
    case SDLK_TAB: return 0x09;
    case SDLK_RETURN: case SDLK_KP_ENTER: return 0x0D;
    case SDLK_LSHIFT: case SDLK_RSHIFT: return 0x10;
    case SDLK_LCTRL: case SDLK_RCTRL: return 0x11;
    case SDLK_LALT: case SDLK_RALT: return 0x12;
    case SDLK_PAUSE: return 0x13;
    case SDLK_ESCAPE: return 0x1B;
    case SDLK_SPACE: return 0x20;
    case SDLK_PAGEUP: return 0x21;
    case SDLK_PAGEDOWN: return 0x22;
    case SDLK_END: return 0x23;
    case SDLK_HOME: return 0x24;
    case SDLK_LEFT: return 0x25;
    case SDLK_UP: return 0x26;
    case SDLK_RIGHT: return 0x27;
    case SDLK_DOWN: return 0x28;
    case SDLK_INSERT: return 0x2D;
    case SDLK_DELETE: return 0x2E;
    case SDLK_PERIOD: case SDLK_KP_PERIOD: return 0xBE;
    case SDLK_COMMA: return 0xBC;
    case SDLK_MINUS: return 0xBD;
    default: return 0;
    }
}

}  // namespace

namespace {

using desk::HWND;

// The back end's state: the real windows by model window, and where the model's screen lies on
// the real desktop (centred when it is smaller).
struct SdlVideo {
    bool Open = false;
    std::unordered_map<HWND, std::unique_ptr<RealWindow>> Windows;
    std::unordered_map<Uint32, HWND> ById;  // SDL window id -> model window
    SDL_Surface* Icon = nullptr;
    int OffsetX = 0, OffsetY = 0;
    desk::DeskImage Pixels;                 // reused read-back buffer
    bool LastKeyGaveChar = false;           // the key-down before a text event made its character
};

SdlVideo g_sdl;

Frame FrameOf(desk::DWORD style) {
    if ((style & desk::WS_CAPTION) == desk::WS_CAPTION) return Frame::Decorated;
    if (style & desk::WS_BORDER) return Frame::ThinBorder;
    return Frame::Borderless;
}

int RectWidth(const desk::RECT& r) { return r.right - r.left; }
int RectHeight(const desk::RECT& r) { return r.bottom - r.top; }

// The real window's size for a client area of w x h.
void OuterSize(const RealWindow& w, int* width, int* height) {
    int edge = w.Kind == Frame::ThinBorder ? 2 : 0;
    *width = w.Width + edge;
    *height = w.Height + edge;
}

bool MakeTexture(RealWindow& w, int width, int height) {
    if (w.Texture) SDL_DestroyTexture(w.Texture);
    w.Texture = nullptr;
    w.Width = std::max(width, 1);
    w.Height = std::max(height, 1);
    w.Texture = SDL_CreateTexture(w.Renderer, SDL_PIXELFORMAT_ARGB8888,
                                  SDL_TEXTUREACCESS_STREAMING, w.Width, w.Height);
    if (!w.Texture) return false;
    // A fresh texture shows black until the model's pixels arrive.
    void* pixels = nullptr;
    int pitch = 0;
    if (SDL_LockTexture(w.Texture, nullptr, &pixels, &pitch) == 0) {
        for (int y = 0; y < w.Height; ++y)
            std::memset(static_cast<uint8_t*>(pixels) + size_t(y) * pitch, 0, size_t(w.Width) * 4);
        SDL_UnlockTexture(w.Texture);
    }
    return true;
}

// Puts the real window's client area at the model client's position on the desktop.
void Place(RealWindow& w, const desk::RECT& client) {
    int edge = w.Kind == Frame::ThinBorder ? 1 : 0;
    SDL_SetWindowPosition(w.Window, client.left + g_sdl.OffsetX - edge,
                          client.top + g_sdl.OffsetY - edge);
}

RealWindow* Find(HWND hwnd) {
    auto it = g_sdl.Windows.find(hwnd);
    return it == g_sdl.Windows.end() ? nullptr : it->second.get();
}

HWND ModelWindow(Uint32 id) {
    auto it = g_sdl.ById.find(id);
    return it == g_sdl.ById.end() ? nullptr : it->second;
}

HWND ModelWindowOf(SDL_Window* window) { return window ? ModelWindow(SDL_GetWindowID(window)) : nullptr; }

// Copies the model's pixels of the window into its texture and shows them.
void Refresh(HWND hwnd, RealWindow& w) {
    desk::DeskImage& image = g_sdl.Pixels;
    bool ok = w.FullScreen ? desk::DeskReadFullScreen(&image) : desk::DeskReadClient(hwnd, &image);
    if (ok && image.width > 0 && image.height > 0) {
        if (image.width != w.Width || image.height != w.Height) {
            if (!MakeTexture(w, image.width, image.height)) return;
            if (!w.FullScreen) {
                int width, height;
                OuterSize(w, &width, &height);
                SDL_SetWindowSize(w.Window, width, height);
            }
        }
        // Model pixels are 0x00RRGGBB: as ARGB8888 with the alpha byte ignored by the copy.
        SDL_SetTextureBlendMode(w.Texture, SDL_BLENDMODE_NONE);
        SDL_UpdateTexture(w.Texture, nullptr, image.pixels.data(), image.width * 4);
    }
    Render(w);
}

// ---- The back-end table --------------------------------------------------------------------

bool SdlOpen() {
    if (g_sdl.Open) return true;
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "0");
    SDL_SetHint(SDL_HINT_VIDEO_MINIMIZE_ON_FOCUS_LOSS, "0");
    SDL_SetHint(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE, "0");
    // A desktop is an X server or a Wayland compositor; without one SDL is not even asked (its
    // other drivers take the whole console or draw nowhere). SDL_VIDEODRIVER still decides when
    // it is set.
    bool chosen = std::getenv("SDL_VIDEODRIVER") != nullptr;
    bool x11 = std::getenv("DISPLAY") != nullptr, wayland = std::getenv("WAYLAND_DISPLAY") != nullptr;
    if (!chosen && !x11 && !wayland) return false;
    if (!chosen && x11 != wayland) SDL_SetHint(SDL_HINT_VIDEODRIVER, x11 ? "x11" : "wayland");
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return false;
    const char* driver = SDL_GetCurrentVideoDriver();
    bool desktop = driver && (!std::strcmp(driver, "x11") || !std::strcmp(driver, "wayland"));
    if (SDL_GetNumVideoDisplays() < 1 || (!chosen && !desktop)) {
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        return false;
    }
    g_sdl.Open = true;
    g_sdl.Icon = MakeIcon();
    return true;
}

void SdlClose() {
    if (!g_sdl.Open) return;
    g_sdl.Windows.clear();
    g_sdl.ById.clear();
    if (g_sdl.Icon) SDL_FreeSurface(g_sdl.Icon);
    g_sdl.Icon = nullptr;
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    g_sdl.Open = false;
}

bool SdlDesktopSize(int* width, int* height) {
    SDL_DisplayMode mode;
    if (!g_sdl.Open || SDL_GetDesktopDisplayMode(0, &mode) != 0) return false;
    *width = mode.w;
    *height = mode.h;
    return true;
}

// The model's screen lies centred on the real desktop (an emulated screen may be smaller or
// larger than it).
void CentreScreen() {
    int dw = 0, dh = 0;
    if (!SdlDesktopSize(&dw, &dh)) return;
    g_sdl.OffsetX = (dw - desk::GetSystemMetrics(desk::SM_CXSCREEN)) / 2;
    g_sdl.OffsetY = (dh - desk::GetSystemMetrics(desk::SM_CYSCREEN)) / 2;
}

// A display mode larger than the real desktop cannot be shown.
bool SdlSetDisplayMode(int width, int height, int) {
    int dw = 0, dh = 0;
    return SdlDesktopSize(&dw, &dh) && width <= dw && height <= dh;
}

// The window manager tells the size of the frame it puts around a window only after the window
// is shown; until it has (or for a second at most) the window is placed again at every pump, so
// that its client area lands exactly on the model's, without ever waiting for the manager.
constexpr Uint32 kPlacementTime = 1000;

void SettlePlacement(RealWindow& w) {
    if (!w.PlaceUntil) return;
    int top = 0, left = 0, bottom = 0, right = 0;
    bool known = SDL_GetWindowBordersSize(w.Window, &top, &left, &bottom, &right) == 0 &&
                 (top | left | bottom | right) != 0;
    if (known || SDL_TICKS_PASSED(SDL_GetTicks(), w.PlaceUntil)) {
        w.PlaceUntil = 0;
        if (known && w.Shown && !w.Minimized) Place(w, w.Client);
    }
}

// Brings the real window in line with the model window, touching only what changed (the /Q
// frame counter changes the title every frame).
void Apply(RealWindow& w, const desk::DeskWindowState* state) {
    if (w.FullScreen) {
        // The mode itself comes with activation; until then the window covers the desktop in
        // black, where the user can activate it.
        if (state->visible && !w.Shown) {
            SDL_ShowWindow(w.Window);
            SDL_RaiseWindow(w.Window);
            w.Shown = true;
            Render(w);
        } else if (!state->visible && !state->minimized && w.Shown) {
            SDL_HideWindow(w.Window);
            w.Shown = false;
        }
        return;
    }
    const char* title = state->title ? state->title : "";
    if (w.Title != title) {
        w.Title = title;
        SDL_SetWindowTitle(w.Window, title);
    }
    Frame kind = FrameOf(state->style);
    int cw = RectWidth(state->client), ch = RectHeight(state->client);
    bool resized = false;
    if (kind != w.Kind) {
        w.Kind = kind;
        SDL_SetWindowBordered(w.Window, kind == Frame::Decorated ? SDL_TRUE : SDL_FALSE);
        resized = true;
    }
    if (!state->minimized && cw > 0 && ch > 0 && (cw != w.Width || ch != w.Height)) {
        MakeTexture(w, cw, ch);
        resized = true;
    }
    if (resized) {
        int width, height;
        OuterSize(w, &width, &height);
        SDL_SetWindowSize(w.Window, width, height);
    }
    if (state->topmost != w.Topmost) {
        w.Topmost = state->topmost;
        SDL_SetWindowAlwaysOnTop(w.Window, state->topmost ? SDL_TRUE : SDL_FALSE);
    }
    bool moved = state->client.left != w.Client.left || state->client.top != w.Client.top;
    if (state->minimized) {
        if (w.Shown && !w.Minimized) SDL_MinimizeWindow(w.Window);
        w.Minimized = true;
    } else if (state->visible) {
        bool first = !w.Shown;
        if (first) {
            SDL_ShowWindow(w.Window);
            if (w.Kind == Frame::Decorated) w.PlaceUntil = (SDL_GetTicks() + kPlacementTime) | 1;
        }
        else if (w.Minimized) SDL_RestoreWindow(w.Window);
        w.Shown = true;
        w.Minimized = false;
        // Once mapped, a position names the client area's corner.
        if (first || moved || resized) Place(w, state->client);
        if (first) Refresh(state->hwnd, w);
    } else if (w.Shown) {
        SDL_HideWindow(w.Window);
        w.Shown = false;
    }
    if (!state->minimized) w.Client = state->client;
}

// Keeps the model's latest state of the window; the real window follows at the next flush, so
// that a burst of changes (shown, then minimized at once) reaches the desktop as its outcome.
void Remember(RealWindow& w, const desk::DeskWindowState* state) {
    w.Pending = *state;
    w.PendingTitle = state->title ? state->title : "";
    w.Pending.title = nullptr;
    w.Pending.className = nullptr;
    w.Dirty = true;
}

void FlushChanges() {
    for (auto& [hwnd, w] : g_sdl.Windows) {
        if (!w->Dirty) continue;
        w->Dirty = false;
        w->Pending.title = w->PendingTitle.c_str();
        Apply(*w, &w->Pending);
    }
}

void SdlCreateWindow(const desk::DeskWindowState* state) {
    if (!g_sdl.Open || Find(state->hwnd)) return;
    CentreScreen();
    auto w = std::make_unique<RealWindow>();
    w->FullScreen = state->fullScreen;
    w->Kind = w->FullScreen ? Frame::Borderless : FrameOf(state->style);
    Uint32 flags = SDL_WINDOW_HIDDEN;
    if (w->Kind != Frame::Decorated) flags |= SDL_WINDOW_BORDERLESS;
    if (w->FullScreen) flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
    int cw = std::max(RectWidth(state->client), 1), ch = std::max(RectHeight(state->client), 1);
    w->Width = cw;
    w->Height = ch;
    int width, height;
    OuterSize(*w, &width, &height);
    int edge = w->Kind == Frame::ThinBorder ? 1 : 0;
    w->Window = SDL_CreateWindow(state->title ? state->title : "",
                                 state->client.left + g_sdl.OffsetX - edge,
                                 state->client.top + g_sdl.OffsetY - edge, width, height, flags);
    if (!w->Window) return;
    if (g_sdl.Icon) SDL_SetWindowIcon(w->Window, g_sdl.Icon);
    w->Renderer = SDL_CreateRenderer(w->Window, -1, 0);
    if (!w->Renderer) w->Renderer = SDL_CreateRenderer(w->Window, -1, SDL_RENDERER_SOFTWARE);
    if (!w->Renderer || !MakeTexture(*w, cw, ch)) return;
    // A first draw sets up the renderer (with a software GL that compiles its shaders then),
    // which would otherwise stall the first present while the movie's sound already plays.
    Render(*w);
    g_sdl.ById[SDL_GetWindowID(w->Window)] = state->hwnd;
    RealWindow& real = *w;
    g_sdl.Windows[state->hwnd] = std::move(w);
    Remember(real, state);
}

void SdlChangeWindow(const desk::DeskWindowState* state) {
    CentreScreen();
    if (RealWindow* w = Find(state->hwnd)) Remember(*w, state);
}

void SdlDestroyWindow(HWND hwnd) {
    auto it = g_sdl.Windows.find(hwnd);
    if (it == g_sdl.Windows.end()) return;
    if (it->second->Window) g_sdl.ById.erase(SDL_GetWindowID(it->second->Window));
    g_sdl.Windows.erase(it);
}

void SdlShowPixels(HWND hwnd) {
    FlushChanges();
    if (RealWindow* w = Find(hwnd)) {
        if (w->Shown) Refresh(hwnd, *w);
    }
}

void SdlFullScreen(HWND hwnd, bool active, int width, int height) {
    FlushChanges();
    RealWindow* w = Find(hwnd);
    if (!w || !w->FullScreen) return;
    if (active) {
        if (width != w->Width || height != w->Height) MakeTexture(*w, width, height);
        if (!w->Shown) SDL_ShowWindow(w->Window);
        else SDL_RestoreWindow(w->Window);
        SDL_RaiseWindow(w->Window);
        w->Shown = true;
        Refresh(hwnd, *w);
    } else if (w->Shown) {
        // The desktop comes back; the mode returns when the window is activated again.
        SDL_MinimizeWindow(w->Window);
    }
}

void SdlCursorChanged() {
    if (g_sdl.Open) SDL_ShowCursor(desk::DeskCursorCount() >= 0 ? SDL_ENABLE : SDL_DISABLE);
}

unsigned Modifiers(Uint16 mod) {
    unsigned m = 0;
    if (mod & KMOD_SHIFT) m |= desk::DESK_SHIFT;
    if (mod & KMOD_CTRL) m |= desk::DESK_CTRL;
    if (mod & KMOD_ALT) m |= desk::DESK_ALT;
    return m;
}

// Keys whose key-down the model translates into a character itself.
bool KeyMakesCharacter(uint32_t vk) {
    return (vk >= 'A' && vk <= 'Z') || (vk >= '0' && vk <= '9') || vk == 0x20 || vk == 0x0D ||
           vk == 0x1B || vk == 0x09 || vk == 0x08 || vk == 0xBE || vk == 0xBC || vk == 0xBD;
}

void ScreenPoint(Uint32 windowId, int x, int y, int* sx, int* sy) {
    int wx = 0, wy = 0;
    if (SDL_Window* window = SDL_GetWindowFromID(windowId)) SDL_GetWindowPosition(window, &wx, &wy);
    *sx = wx + x - g_sdl.OffsetX;
    *sy = wy + y - g_sdl.OffsetY;
}

// Text input gives one or more UTF-8 characters; those of Latin-1 reach the model.
void TextInput(const char* text) {
    const auto* p = reinterpret_cast<const unsigned char*>(text);
    while (*p) {
        uint32_t c = *p++;
        if (c >= 0xC0) {
            int extra = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : 1;
            c &= 0x3F >> extra;
            for (int i = 0; i < extra && (*p & 0xC0) == 0x80; ++i) c = (c << 6) | (*p++ & 0x3F);
        }
        if (c < 0x80 && g_sdl.LastKeyGaveChar) continue;  // the key-down made it already
        if (c < 0x100) desk::DeskChar(c);
    }
}

void Translate(const SDL_Event& e) {
    switch (e.type) {
    case SDL_KEYDOWN:
    case SDL_KEYUP: {
        uint32_t vk = VirtualKey(e.key.keysym.sym);
        if (!vk) {
            if (e.type == SDL_KEYDOWN) g_sdl.LastKeyGaveChar = false;
            break;
        }
        unsigned mods = Modifiers(e.key.keysym.mod);
        if (e.type == SDL_KEYDOWN) {
            g_sdl.LastKeyGaveChar = KeyMakesCharacter(vk) && !(mods & desk::DESK_ALT);
            desk::DeskKeyDown(int(vk), mods);
        } else {
            desk::DeskKeyUp(int(vk), mods);
        }
        break;
    }
    case SDL_TEXTINPUT:
        TextInput(e.text.text);
        break;
    case SDL_MOUSEMOTION: {
        int x, y;
        ScreenPoint(e.motion.windowID, e.motion.x, e.motion.y, &x, &y);
        desk::DeskMouseMove(x, y);
        break;
    }
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: {
        int button = e.button.button == SDL_BUTTON_LEFT ? 0 : e.button.button == SDL_BUTTON_RIGHT ? 1 : 2;
        int x, y;
        ScreenPoint(e.button.windowID, e.button.x, e.button.y, &x, &y);
        desk::DeskMouseButton(x, y, button, e.type == SDL_MOUSEBUTTONDOWN);
        break;
    }
    case SDL_WINDOWEVENT: {
        HWND hwnd = ModelWindow(e.window.windowID);
        if (!hwnd) break;
        switch (e.window.event) {
        case SDL_WINDOWEVENT_CLOSE: {
            // Closing the full-screen mode's window asks its owner, the player's window, to close.
            RealWindow* w = Find(hwnd);
            HWND owner = w && w->FullScreen ? desk::GetWindow(hwnd, desk::GW_OWNER) : nullptr;
            desk::DeskCloseRequest(owner ? owner : hwnd);
            break;
        }
        case SDL_WINDOWEVENT_FOCUS_GAINED:
            desk::DeskFocusGained(hwnd);
            break;
        case SDL_WINDOWEVENT_FOCUS_LOST:
            // Focus moving between two of the program's own windows is no loss.
            if (!ModelWindowOf(SDL_GetKeyboardFocus())) desk::DeskFocusLost();
            break;
        case SDL_WINDOWEVENT_EXPOSED:
        case SDL_WINDOWEVENT_SIZE_CHANGED:
            if (RealWindow* w = Find(hwnd)) Render(*w);
            desk::DeskExpose(hwnd);
            break;
        }
        break;
    }
    default:
        break;
    }
}

void SdlPumpEvents() {
    if (!g_sdl.Open) return;
    FlushChanges();
    SDL_Event e;
    while (SDL_PollEvent(&e)) Translate(e);
    for (auto& [hwnd, w] : g_sdl.Windows) SettlePlacement(*w);
}

bool SdlWaitEvent(uint32_t ms) {
    if (!g_sdl.Open) return false;
    FlushChanges();
    return SDL_WaitEventTimeout(nullptr, int(std::min<uint32_t>(ms, 0x7FFFFFFF))) == 1;
}

int SdlMessageBox(HWND owner, const char* text, const char* caption, desk::UINT type) {
    FlushChanges();
    std::string plain;
    for (const char* p = text ? text : ""; *p; ++p)
        if (!(p[0] == '\r' && p[1] == '\n')) plain += *p;
    Uint32 flags = (type & desk::MB_ICONHAND) ? SDL_MESSAGEBOX_ERROR : SDL_MESSAGEBOX_INFORMATION;
    // The box belongs to its owner's real window; while the full-screen mode covers the desktop
    // it belongs to that window, so that it shows above it.
    SDL_Window* parent = nullptr;
    if (RealWindow* w = Find(owner)) {
        if (w->Shown && !w->Minimized) parent = w->Window;
    }
    for (auto& [hwnd, w] : g_sdl.Windows)
        if (w->FullScreen && w->Shown) parent = w->Window;
    if (g_sdl.Open &&
        SDL_ShowSimpleMessageBox(flags, caption ? caption : "", plain.c_str(), parent) == 0)
        return desk::IDOK;
    // No box could be shown: the text goes to the error stream.
    std::fprintf(stderr, "%s%s\n%s\n", (type & desk::MB_ICONHAND) ? "Error - " : "",
                 caption ? caption : "", plain.c_str());
    std::fflush(stderr);
    return desk::IDOK;
}

const desk::DeskBackend kSdlBackend = {
    "sdl",          &SdlOpen,          &SdlClose,         &SdlDesktopSize,   &SdlSetDisplayMode,
    &SdlCreateWindow, &SdlChangeWindow, &SdlDestroyWindow, &SdlShowPixels,   &SdlFullScreen,
    &SdlCursorChanged, &SdlPumpEvents,  &SdlWaitEvent,     &SdlMessageBox,
};

}  // namespace

void RegisterSdlVideo() { desk::DeskRegisterBackend(&kSdlBackend); }
