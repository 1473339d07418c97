// Window classes and windows of the desktop model: geometry from the styles, visibility,
// minimize and restore, Z order, activation and focus with their messages, menus and painting.
#include <cstring>
#include <strings.h>

#include "platform/desktop/internal.h"

namespace desk {

namespace {

// Frame insets: left, top (with the caption), right, bottom.
RECT Insets(DWORD style, DWORD ex) {
    // Each style adds to the same border width. A plain WS_CAPTION window gets 2 + 1 = 3 on the
    // sides and 3 + 19 = 22 on top; adding WS_THICKFRAME makes that 4 and 23.
    int a = 0;
    if ((ex & WS_EX_DLGMODALFRAME) || (style & (WS_THICKFRAME | WS_DLGFRAME))) a = 2;
    if (style & WS_THICKFRAME) a += 1;
    if ((style & (WS_BORDER | WS_DLGFRAME)) || (ex & WS_EX_DLGMODALFRAME)) a++;
    if (ex & WS_EX_CLIENTEDGE) a += 2;
    // WS_CAPTION is WS_BORDER and WS_DLGFRAME together, so both bits must be set; either one alone
    // gives a border without a caption.
    int top = a + ((style & WS_CAPTION) == WS_CAPTION ? 19 : 0);
    return RECT{a, top, a, a};
}

// Where w->rect is put while a window is minimized; its real place waits in w->normal.
constexpr LONG kMinimizedX = -32000, kMinimizedY = -32000;
// CreateWindowExA refuses values beyond this limit, while Place clamps them to it.
constexpr LONG kCoordinateLimit = 32767;

bool Minimized(HWND__* w) { return (w->style & WS_MINIMIZE) != 0; }

// Front of the list is front of the Z order. The result is a reference to the live list, so
// Reorder can edit it in place. A parent, if set, must still be live here.
std::vector<HWND>& Siblings(HWND__* w) { return w->parent ? W(w->parent)->children : M().top; }

// By name, or by the atom RegisterClassA answered.
WindowClass* FindClass(LPCSTR name) {
    if (!name) return nullptr;
    Model& m = M();
    // Null was ruled out above, so a real atom is never 0, and 0 can stand for a lookup by name.
    ATOM atom = IS_INTRESOURCE(name) ? static_cast<ATOM>(reinterpret_cast<ULONG_PTR>(name)) : 0;
    for (WindowClass& c : m.classes)
        if (atom ? c.atom == atom : !strcasecmp(c.name.c_str(), name)) {
            // This built-in class stays hidden until m.dispdib is set. RegisterClassA therefore
            // checks the names itself instead of relying on this function alone.
            if (c.system && c.name == "DisplayDibWindow" && !m.dispdib) return nullptr;
            return &c;
        }
    return nullptr;
}

// Takes w out of its sibling list and puts it back at the place that after asks for. It sends no
// messages and repaints nothing; that is left to callers such as Place and ActivateWindow.
void Reorder(HWND__* w, HWND after) {
    std::vector<HWND>& list = Siblings(w);
    list.erase(std::remove(list.begin(), list.end(), w), list.end());
    // Finds the first place behind the leading topmost windows. With two topmost windows and one
    // plain one the index is 2, so a raised plain window lands below the topmost pair and above
    // the other plain one.
    auto firstPlain = [&]() {
        size_t i = 0;
        while (i < list.size() && (W(list[i])->exStyle & WS_EX_TOPMOST)) i++;
        return list.begin() + static_cast<ptrdiff_t>(i);
    };
    // Child lists have no topmost band: apart from HWND_BOTTOM and a known sibling, every value of
    // after puts the child in front.
    if (w->parent) {
        if (after == HWND_BOTTOM) list.push_back(w);
        else if (HWND__* a = W(after); a && std::find(list.begin(), list.end(), a) != list.end())
            list.insert(std::find(list.begin(), list.end(), a) + 1, w);
        else list.insert(list.begin(), w);
        return;
    }
    if (after == HWND_TOPMOST) {
        w->exStyle |= WS_EX_TOPMOST;
        list.insert(list.begin(), w);
    } else if (after == HWND_NOTOPMOST) {
        w->exStyle &= ~WS_EX_TOPMOST;
        list.insert(firstPlain(), w);
    } else if (after == HWND_BOTTOM) {
        w->exStyle &= ~WS_EX_TOPMOST;
        list.push_back(w);
    } else if (HWND__* a = W(after); a && std::find(list.begin(), list.end(), a) != list.end()) {
        list.insert(std::find(list.begin(), list.end(), a) + 1, w);
    } else if (w->exStyle & WS_EX_TOPMOST) {
        // HWND_TOP ends up in these last two branches, and so does a window that is not in the
        // list. That includes w itself, which was erased above. The topmost style then decides how
        // far up w may go.
        list.insert(list.begin(), w);
    } else {
        list.insert(firstPlain(), w);
    }
}

// The new focus is stored before any message goes out, so a handler that calls GetFocus already
// sees it. The loser is told first, then the winner.
void ChangeFocus(HWND to) {
    Model& m = M();
    HWND old = m.focus;
    if (old == to) return;
    m.focus = to;
    if (HWND__* o = W(old)) Send(o, WM_KILLFOCUS, reinterpret_cast<WPARAM>(to), 0);
    // The WM_KILLFOCUS handler may have moved the focus again or destroyed the target, so
    // WM_SETFOCUS goes out only if the target is still the current focus.
    if (HWND__* t = W(to); t && m.focus == to) Send(t, WM_SETFOCUS, reinterpret_cast<WPARAM>(old), 0);
}

// Marks the whole client area of w and of its descendants as needing paint. Nothing is drawn here;
// UpdateWindow or BeginPaint picks up the pending area later.
void InvalidateClient(HWND__* w, bool erase) {
    RECT c = ClientScreenRect(w);
    RECT r{0, 0, c.right - c.left, c.bottom - c.top};
    // A minimized window has an empty client area, so the walk stops here and its children are not
    // marked either.
    if (Empty(r)) return;
    // The pending area is one rectangle in client coordinates, so a second invalidation enlarges
    // it instead of adding to a list.
    w->update = w->hasUpdate ? Union(w->update, r) : r;
    w->hasUpdate = true;
    // A request to erase sticks until BeginPaint or ValidateRect clears it, even if later calls
    // pass false.
    w->erase = w->erase || erase;
    for (HWND ch : w->children)
        if (HWND__* c2 = W(ch)) InvalidateClient(c2, erase);
}

// The next window to activate when this one stops being the active one.
HWND NextActive(HWND__* leaving) {
    // Walks from front to back, so the frontmost visible, enabled window that is not minimized
    // wins. The leaving window is skipped by name because it can still be in the list and visible.
    for (HWND h : M().top) {
        HWND__* w = W(h);
        if (w && w != leaving && (w->style & WS_VISIBLE) && !Minimized(w) && w->enabled) return h;
    }
    return nullptr;
}

bool SamePlace(const RECT& a, const RECT& b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

// Moves, sizes, shows, hides and reorders a window, with the messages that go with it.
BOOL Place(HWND__* w, HWND after, int x, int y, int cx, int cy, UINT flags) {
    Model& m = M();
    HWND h = w;
    bool minimizedNow = Minimized(w);
    // For a minimized window w->rect is only the off-screen spot, so moves and sizes start from
    // the restored rectangle.
    RECT base = minimizedNow ? w->normal : w->rect;
    WINDOWPOS wp{h, after, x, y, cx, cy, flags};
    // With SWP_NOMOVE or SWP_NOSIZE the caller's numbers mean nothing, so the real ones are filled
    // in for the handler to read.
    if (flags & SWP_NOMOVE) {
        wp.x = base.left;
        wp.y = base.top;
    }
    if (flags & SWP_NOSIZE) {
        wp.cx = base.right - base.left;
        wp.cy = base.bottom - base.top;
    }
    // The handler may change wp, so flags, position, size and insertion point are all taken from
    // it afterwards. It may also destroy the window, hence the check by handle after this and
    // other sends.
    Send(w, WM_WINDOWPOSCHANGING, 0, reinterpret_cast<LPARAM>(&wp));
    if (!W(h)) return FALSE;
    flags = wp.flags;
    // Taken before anything changes, so that the area the window leaves can be repainted below.
    RECT before = ScreenRect(w);
    bool wasShown = Shown(w);
    RECT target = base;
    if (!(flags & SWP_NOMOVE)) {
        LONG nx = std::clamp<LONG>(wp.x, -kCoordinateLimit, kCoordinateLimit);
        LONG ny = std::clamp<LONG>(wp.y, -kCoordinateLimit, kCoordinateLimit);
        // Offset shifts the whole rectangle and so keeps the size. The new size is then measured
        // from the shifted corner, which is why the move must come before the resize.
        target = Offset(target, nx - target.left, ny - target.top);
    }
    if (!(flags & SWP_NOSIZE)) {
        // A negative size becomes 0 and an oversized one 32767, so right is never left of left.
        target.right = target.left + std::clamp(wp.cx, 0, static_cast<int>(kCoordinateLimit));
        target.bottom = target.top + std::clamp(wp.cy, 0, static_cast<int>(kCoordinateLimit));
    }
    // A minimized window keeps its place on the desktop; the move applies to its restored place.
    if (minimizedNow) w->normal = target;
    else w->rect = target;
    if (flags & SWP_SHOWWINDOW) w->style |= WS_VISIBLE;
    if (flags & SWP_HIDEWINDOW) w->style &= ~WS_VISIBLE;
    bool reordered = false;
    if (!(flags & SWP_NOZORDER)) {
        Reorder(w, wp.hwndInsertAfter);
        reordered = true;
    }
    RECT now = ScreenRect(w);
    bool nowShown = Shown(w);
    bool moved = !SamePlace(before, now);
    // The old area is repainted by the other windows; w is left out and handled by the next step,
    // which SWP_NOREDRAW can suppress.
    if (wasShown && (moved || !nowShown || reordered)) InvalidateScreenArea(before, w);
    if (nowShown && (moved || !wasShown || reordered) && !(flags & SWP_NOREDRAW))
        InvalidateClient(w, true);
    WINDOWPOS done{h, wp.hwndInsertAfter, static_cast<int>(now.left), static_cast<int>(now.top),
                   static_cast<int>(now.right - now.left), static_cast<int>(now.bottom - now.top), flags};
    Send(w, WM_WINDOWPOSCHANGED, 0, reinterpret_cast<LPARAM>(&done));
    // The move has already happened, so a window destroyed by its own WM_WINDOWPOSCHANGED handler
    // still counts as success.
    if (!W(h)) return TRUE;
    TellBackend(w);
    // Only a visible window without a parent is activated, unless SWP_NOACTIVATE or SWP_HIDEWINDOW
    // is given.
    if (!(flags & SWP_NOACTIVATE) && !(flags & SWP_HIDEWINDOW) && !w->parent && (w->style & WS_VISIBLE))
        ActivateWindow(h, false);
    (void)m;
    return TRUE;
}

void Minimize(HWND__* w) {
    if (Minimized(w)) return;
    // The place must be saved before w->rect is overwritten, since Restore reads it back from
    // w->normal. The early return above keeps a second call from saving the off-screen spot
    // instead.
    w->normal = w->rect;
    // Set before the first message, so handlers already find the window iconic.
    w->style |= WS_MINIMIZE;
    RECT before = w->rect;
    bool wasShown = (w->style & WS_VISIBLE) != 0;
    WINDOWPOS wp{w, nullptr, static_cast<int>(kMinimizedX), static_cast<int>(kMinimizedY),
                 GetSystemMetrics(SM_CXMINIMIZED), GetSystemMetrics(SM_CYMINIMIZED),
                 SWP_NOZORDER | SWP_NOACTIVATE};
    Send(w, WM_WINDOWPOSCHANGING, 0, reinterpret_cast<LPARAM>(&wp));
    if (!W(w)) return;
    w->rect = RECT{wp.x, wp.y, wp.x + wp.cx, wp.y + wp.cy};
    // The old rectangle is in screen coordinates only for a window without a parent; a child's is
    // relative to its parent's client area.
    if (wasShown && !w->parent) InvalidateScreenArea(before, w);
    WINDOWPOS done = wp;
    Send(w, WM_WINDOWPOSCHANGED, 0, reinterpret_cast<LPARAM>(&done));
    if (W(w)) TellBackend(w);
}

void Restore(HWND__* w) {
    if (!Minimized(w)) return;
    w->style &= ~WS_MINIMIZE;
    // The rectangle is back in place before WM_WINDOWPOSCHANGING goes out, so a handler that asks
    // for the client area gets the restored one. Changes it makes to wp are applied afterwards.
    w->rect = w->normal;
    WINDOWPOS wp{w, nullptr, static_cast<int>(w->normal.left), static_cast<int>(w->normal.top),
                 static_cast<int>(w->normal.right - w->normal.left),
                 static_cast<int>(w->normal.bottom - w->normal.top), SWP_NOZORDER | SWP_NOACTIVATE};
    Send(w, WM_WINDOWPOSCHANGING, 0, reinterpret_cast<LPARAM>(&wp));
    if (!W(w)) return;
    w->rect = RECT{wp.x, wp.y, wp.x + std::max(0, wp.cx), wp.y + std::max(0, wp.cy)};
    if (Shown(w)) InvalidateClient(w, true);
    WINDOWPOS done = wp;
    Send(w, WM_WINDOWPOSCHANGED, 0, reinterpret_cast<LPARAM>(&done));
    if (W(w)) TellBackend(w);
}

// The window keeps the result in sysMenu; it is retired by GetSystemMenu with revert set or by
// ForgetWindow.
HMENU__* MakeSystemMenu() {
    auto* menu = Track(new HMENU__);
    menu->items = {{SC_RESTORE, MF_STRING, "&Restore"},     {SC_MOVE, MF_STRING, "&Move"},
                   {SC_SIZE, MF_STRING, "&Size"},           {SC_MINIMIZE, MF_STRING, "Mi&nimize"},
                   {SC_MAXIMIZE, MF_STRING, "Ma&ximize"},   {0, MF_SEPARATOR, ""},
                   {SC_CLOSE, MF_STRING, "&Close\tAlt+F4"}};
    return menu;
}

// Answers an index or -1. A null menu also gives -1, so callers can pass a dead handle's result
// straight in and test only the index.
int FindItem(HMENU__* menu, UINT item, UINT flags) {
    if (!menu) return -1;
    if (flags & MF_BYPOSITION) return item < menu->items.size() ? static_cast<int>(item) : -1;
    // The first item with a matching id wins. Separators are passed over because they carry id 0
    // and would otherwise answer a search for 0.
    for (size_t i = 0; i < menu->items.size(); i++)
        if (menu->items[i].id == item && !(menu->items[i].flags & MF_SEPARATOR)) return static_cast<int>(i);
    return -1;
}

// A parent hears WM_DESTROY before its children do and WM_NCDESTROY after they are gone. Its
// children can therefore still be reached from its WM_DESTROY handler.
void DestroyTree(HWND__* w, bool top) {
    HWND h = w;
    Send(w, WM_DESTROY, 0, 0);
    // Works on a copy, because ForgetWindow removes each child from w->children during the loop.
    for (HWND c : std::vector<HWND>(w->children))
        if (HWND__* cw = W(c)) {
            // Makes DestroyWindow answer FALSE if a handler calls it for this child during the
            // teardown.
            cw->destroying = true;
            DestroyTree(cw, false);
        }
    if (HWND__* again = W(h)) {
        Send(again, WM_NCDESTROY, 0, 0);
        ForgetWindow(again);
    }
    (void)top;
}

}  // namespace

HWND TopLevelOf(HWND__* w) {
    while (w && w->parent) w = W(w->parent);
    // Null if some parent up the chain is no longer live.
    return w;
}

// A child's rectangle is relative to its parent's client area, so this and ClientScreenRect call
// each other up the chain. A WS_CAPTION parent at 100,100 has its client area at 103,122, and a
// child at 10,10 in it is at 113,132 on screen.
RECT ScreenRect(HWND__* w) {
    if (!w->parent) return w->rect;
    HWND__* p = W(w->parent);
    if (!p) return w->rect;
    RECT pc = ClientScreenRect(p);
    return Offset(w->rect, pc.left, pc.top);
}

RECT ClientScreenRect(HWND__* w) {
    RECT r = ScreenRect(w);
    if (Minimized(w) || w == M().desktop) {
        if (w == M().desktop) return r;
        // A minimized window has an empty client area at its corner, which stops painting in it.
        // The desktop has no frame, so its client area is the whole rectangle.
        return RECT{r.left, r.top, r.left, r.top};
    }
    RECT in = Insets(w->style, w->exStyle);
    RECT c{r.left + in.left, r.top + in.top, r.right - in.right, r.bottom - in.bottom};
    // A window narrower than its frame gets a client width of 0: at width 4 with insets of 3,
    // right would come out 2 left of left.
    if (c.right < c.left) c.right = c.left;
    if (c.bottom < c.top) c.bottom = c.top;
    return c;
}

// Stricter than IsWindowVisible: the window and all its ancestors must be visible and also not
// minimized. A dead parent gives false.
bool Shown(HWND__* w) {
    while (w) {
        if (!(w->style & WS_VISIBLE) || Minimized(w)) return false;
        if (!w->parent) return true;
        w = W(w->parent);
    }
    return false;
}

// The parts of the client area that can be seen, in screen coordinates. It starts with one
// rectangle clipped to the screen and cuts away whatever lies in front.
std::vector<RECT> VisibleRegion(HWND__* w) {
    Model& m = M();
    std::vector<RECT> region;
    if (!Shown(w)) return region;
    RECT c = Intersect(ClientScreenRect(w), RECT{0, 0, m.screen.width, m.screen.height});
    if (Empty(c)) return region;
    region.push_back(c);
    // Without this style the children do not cut the region, and the parent can draw over them.
    if (w->style & WS_CLIPCHILDREN)
        for (HWND ch : w->children)
            if (HWND__* cw = W(ch); cw && Shown(cw)) Subtract(region, ScreenRect(cw));
    HWND__* level = w;
    // Climbs from w to its top-level window. At each level the siblings in front are cut out and
    // the rest is clipped to the parent's client area, so a window covering any ancestor also
    // covers w.
    while (level) {
        std::vector<HWND>& list = Siblings(level);
        for (HWND s : list) {
            // Siblings from here on lie behind and hide nothing.
            if (s == level) break;
            if (HWND__* sw = W(s); sw && Shown(sw)) Subtract(region, ScreenRect(sw));
        }
        if (!level->parent) break;
        HWND__* p = W(level->parent);
        // The parent is live here, because Shown has already followed the same chain to its end.
        RECT pc = ClientScreenRect(p);
        for (RECT& r : region) r = Intersect(r, pc);
        level = p;
    }
    region.erase(std::remove_if(region.begin(), region.end(), [](const RECT& r) { return Empty(r); }),
                 region.end());
    return region;
}

// Runs the window's procedure at once, on the caller's stack. The procedure may destroy w, so
// callers must check the handle again before they go on using the window.
LRESULT Send(HWND__* w, UINT message, WPARAM wParam, LPARAM lParam) {
    Model& m = M();
    if (!w || m.depth > 200) return 0;  // a procedure recursing without end gets no further
    WNDPROC proc = w->proc ? w->proc : DefWindowProcA;
    m.depth++;
    LRESULT r = proc(w, message, wParam, lParam);
    m.depth--;
    // Cleared only when the outermost procedure has returned, since callers further up the stack
    // may still hold pointers to windows destroyed in the meantime.
    if (m.depth == 0 && m.graveyard.size() > 64) m.graveyard.clear();
    return r;
}

void StateOf(HWND__* w, DeskWindowState* s) {
    s->hwnd = w;
    s->style = w->style;
    s->exStyle = w->exStyle;
    s->window = ScreenRect(w);
    s->client = ClientScreenRect(w);
    s->visible = Shown(w);
    s->minimized = Minimized(w);
    s->topmost = (w->exStyle & WS_EX_TOPMOST) != 0;
    s->fullScreen = w->cls && w->cls->system && w->cls->name == "DisplayDibWindow";
    s->title = w->title.c_str();
    s->className = w->cls ? w->cls->name.c_str() : "";
}

// The first call for a window announces it and later ones report changes. Children and the desktop
// are not reported. With no backend set, announced stays false, so a backend set later still gets
// the creation first.
void TellBackend(HWND__* w) {
    const DeskBackend* b = M().backend;
    if (!b || w->parent || w == M().desktop) return;
    DeskWindowState s;
    StateOf(w, &s);
    if (!w->announced) {
        w->announced = true;
        if (b->CreateWindow) b->CreateWindow(&s);
    } else if (b->ChangeWindow) {
        b->ChangeWindow(&s);
    }
}

// Removes all traces of a window without sending it a message. It does not touch the children, so
// DestroyTree has to finish with them first.
void ForgetWindow(HWND__* w) {
    Model& m = M();
    HWND h = w;
    if (w->parent) {
        if (HWND__* p = W(w->parent)) {
            auto& l = p->children;
            l.erase(std::remove(l.begin(), l.end(), h), l.end());
        }
    } else {
        m.top.erase(std::remove(m.top.begin(), m.top.end(), h), m.top.end());
    }
    // The handle must leave the queue and the shared fields before the object is retired, or later
    // code would still act on a dead window.
    RemoveMessagesFor(h);
    if (m.focus == h) m.focus = nullptr;
    if (m.active == h) m.active = nullptr;
    if (m.savedActive == h) m.savedActive = nullptr;
    if (m.full.window == h) {
        // The backend leaves full screen only if it was really showing this window; the fields are
        // reset either way.
        if (m.full.shown && m.backend && m.backend->FullScreen) m.backend->FullScreen(h, false, 0, 0);
        m.full.window = nullptr;
        m.full.mode = 0;
        m.full.shown = false;
    }
    if (w->announced && m.backend && m.backend->DestroyWindow) m.backend->DestroyWindow(h);
    if (HMENU__* menu = Live<HMENU__>(w->sysMenu, OBJ_MENU)) Retire(menu);
    // Comes last, because the steps above still read w.
    Retire(w);
}

// Repaints a screen area after a window has left it or changed order. Each shown top-level window
// touching it is invalidated whole, not just where they overlap.
void InvalidateScreenArea(const RECT& area, HWND__* except) {
    Model& m = M();
    // Starts as the area on screen and loses the rectangle of each shown window. What remains is
    // bare desktop, which no window will paint, so it is filled directly below.
    std::vector<RECT> bare{Intersect(area, RECT{0, 0, m.screen.width, m.screen.height})};
    if (Empty(bare[0])) return;
    for (HWND h : m.top) {
        HWND__* w = W(h);
        // The excepted window does not cover anything either, so what only it covered counts as
        // bare.
        if (!w || w == except || !Shown(w)) continue;
        RECT r = ScreenRect(w);
        Subtract(bare, r);
        if (!Empty(Intersect(r, area))) InvalidateClient(w, true);
    }
    for (const RECT& r : bare) FillScreen(r, 0);
}

void ActivateWindow(HWND target, bool) {
    Model& m = M();
    HWND__* t = W(target);
    // Only top-level windows become active, so a child stands for the window it sits in. The
    // desktop counts as no window.
    if (t) t = W(TopLevelOf(t));
    if (t == m.desktop) t = nullptr;
    HWND top = t;
    if (!m.appActive) {
        m.appActive = true;
        // A copy is walked because the handlers can create, destroy or reorder top-level windows.
        for (HWND h : std::vector<HWND>(m.top))
            if (HWND__* w = W(h)) Send(w, WM_ACTIVATEAPP, TRUE, 0);
    }
    HWND old = m.active;
    // An already active window gets no second round of messages. The liveness check lets a null
    // target pass on to the focus cleanup at the end.
    if (old == top && W(old)) return;
    if (HWND__* o = W(old)) {
        Send(o, WM_NCACTIVATE, FALSE, 0);
        if (W(old)) Send(o, WM_ACTIVATE, MAKEWPARAM(WA_INACTIVE, Minimized(o) ? 1 : 0), reinterpret_cast<LPARAM>(top));
    }
    // The old window's handlers may have destroyed the target, in which case no window is active.
    m.active = W(top) ? top : nullptr;
    if (HWND__* a = W(m.active)) {
        // Activation also raises the window, though a plain one still stays below the topmost
        // windows in front.
        Reorder(a, HWND_TOP);
        TellBackend(a);
        Send(a, WM_NCACTIVATE, TRUE, 0);
        if (W(top)) Send(a, WM_ACTIVATE, MAKEWPARAM(WA_ACTIVE, Minimized(a) ? 1 : 0), reinterpret_cast<LPARAM>(old));
    }
    HWND__* f = W(m.focus);
    // Takes the focus away if it is outside the newly active window. No window is given the focus
    // here; SetFocus does that.
    if (m.focus && (!f || TopLevelOf(f) != m.active)) ChangeFocus(nullptr);
}

// The counterpart of the first step in ActivateWindow. The active window is told first, then all
// top-level windows, and appActive is still true while these handlers run.
void DeactivateApp() {
    Model& m = M();
    if (!m.appActive) return;
    HWND old = m.active;
    if (HWND__* o = W(old)) {
        Send(o, WM_NCACTIVATE, FALSE, 0);
        if (W(old)) Send(o, WM_ACTIVATE, MAKEWPARAM(WA_INACTIVE, Minimized(o) ? 1 : 0), 0);
    }
    for (HWND h : std::vector<HWND>(m.top))
        if (HWND__* w = W(h)) Send(w, WM_ACTIVATEAPP, FALSE, 0);
    m.appActive = false;
    // Remembers which window was active. SetActiveWindow and SetFocus overwrite this when they are
    // called while the application is inactive.
    m.savedActive = old;
    m.active = nullptr;
    if (HWND f = m.focus) {
        // Cleared before the message, so the handler already finds no focus.
        m.focus = nullptr;
        if (HWND__* fw = W(f)) Send(fw, WM_KILLFOCUS, 0, 0);
    }
}

// ---- Classes ----
ATOM RegisterClassA(const WNDCLASSA* wc) {
    if (!wc || !wc->lpszClassName || IS_INTRESOURCE(wc->lpszClassName) || !wc->lpfnWndProc) return 0;
    Model& m = M();
    if (FindClass(wc->lpszClassName)) return 0;
    // FindClass does not report the hidden system class, so its name has to be caught here.
    for (WindowClass& c : m.classes)
        if (!strcasecmp(c.name.c_str(), wc->lpszClassName)) return 0;
    static ATOM next = 0xC000;
    if (next == 0xFFFF) next = 0xC000;
    // The counter is raised before use, so the first atom is 0xC001.
    m.classes.push_back(WindowClass{wc->lpszClassName, *wc, false, ++next});
    WindowClass& c = m.classes.back();
    // Points at the name stored in the list, so the caller's string may go away. This must follow
    // push_back, since the string's characters may move along with the object.
    c.wc.lpszClassName = c.name.c_str();
    c.wc.lpszMenuName = nullptr;
    return c.atom;
}

BOOL UnregisterClassA(LPCSTR name, HINSTANCE) {
    Model& m = M();
    WindowClass* c = FindClass(name);
    if (!c || c->system) return FALSE;
    // Windows hold a bare pointer to their class, so a class with a live window must stay.
    for (const void* h : m.live) {
        auto* o = static_cast<const Obj*>(h);
        if (o->kind == OBJ_WINDOW && static_cast<const HWND__*>(o)->cls == c) return FALSE;
    }
    m.classes.remove_if([c](const WindowClass& k) { return &k == c; });
    return TRUE;
}

BOOL GetClassInfoA(HINSTANCE, LPCSTR name, WNDCLASSA* wc) {
    WindowClass* c = FindClass(name);
    if (!c || !wc) return FALSE;
    *wc = c->wc;
    return TRUE;
}

ULONG_PTR GetClassLongPtrA(HWND hwnd, int index) {
    HWND__* w = W(hwnd);
    if (!w || !w->cls) return 0;
    switch (index) {
    case GCLP_HCURSOR: return reinterpret_cast<ULONG_PTR>(w->cls->wc.hCursor);
    case GCLP_HICON: return reinterpret_cast<ULONG_PTR>(w->cls->wc.hIcon);
    case GCLP_WNDPROC: return reinterpret_cast<ULONG_PTR>(w->cls->wc.lpfnWndProc);
    case GCL_STYLE: return w->cls->wc.style;
    }
    return 0;
}

int GetClassNameA(HWND hwnd, LPSTR buffer, int size) {
    HWND__* w = W(hwnd);
    if (!w || !w->cls || !buffer || size <= 0) return 0;
    // The size includes the terminator: "BUTTON" into 4 bytes gives "BUT" and returns 3.
    int n = std::min<int>(size - 1, static_cast<int>(w->cls->name.size()));
    memcpy(buffer, w->cls->name.data(), static_cast<size_t>(n));
    buffer[n] = 0;
    return n;
}

// ---- Windows ----
// Positions and sizes beyond 32767 in magnitude are refused; negative sizes count as 0.
HWND CreateWindowExA(DWORD exStyle, LPCSTR className, LPCSTR title, DWORD style, int x, int y,
                     int width, int height, HWND parent, HMENU menu, HINSTANCE instance, LPVOID param) {
    Model& m = M();
    WindowClass* cls = FindClass(className);
    if (!cls) return nullptr;
    // Must come before the range check, as CW_USEDEFAULT is a huge negative int. A default x also
    // discards y, and a default width also discards height.
    if (x == CW_USEDEFAULT) x = y = 0;
    if (width == CW_USEDEFAULT) width = height = 320;
    if (x < -kCoordinateLimit || x > kCoordinateLimit || y < -kCoordinateLimit || y > kCoordinateLimit ||
        width > kCoordinateLimit || height > kCoordinateLimit)
        return nullptr;
    width = std::max(width, 0);
    height = std::max(height, 0);
    HWND__* p = nullptr;
    // HWND_MESSAGE is treated as no parent, so together with WS_CHILD it makes the creation fail
    // below.
    if (parent && parent != HWND_MESSAGE) {
        p = W(parent);
        if (!p) return nullptr;
    }
    if ((style & WS_CHILD) && !p) return nullptr;
    auto* w = Track(new HWND__);
    w->cls = cls;
    w->proc = cls->wc.lpfnWndProc;
    // Both bits are held back and applied at the end through Minimize and ShowWindow, so the
    // window is not shown before WM_CREATE and the usual messages go out.
    w->style = style & ~(WS_VISIBLE | WS_MINIMIZE);
    w->exStyle = exStyle;
    w->instance = instance;
    // The menu argument is kept as the window's id, which GWLP_ID returns.
    w->id = reinterpret_cast<LONG_PTR>(menu);
    w->title = title ? title : "";
    w->rect = w->normal = RECT{x, y, x + width, y + height};
    if (style & WS_CHILD) {
        w->parent = p;
        p->children.insert(p->children.begin(), w);
    } else {
        // Without WS_CHILD the parent argument only names an owner, always a top-level window.
        // DestroyWindow takes owned windows down with their owner.
        w->owner = p && p != m.desktop ? TopLevelOf(p) : nullptr;
        Reorder(w, HWND_TOP);
    }
    HWND h = w;
    // The structure lists height before width and y before x. It carries the style as requested,
    // including the bits held back above.
    CREATESTRUCTA cs{param, instance, menu, parent, height, width, y, x, static_cast<LONG>(style),
                     title, className, exStyle};
    // A refusal here drops the window with no destroy messages, while a -1 from WM_CREATE goes
    // through the full DestroyWindow.
    if (!Send(w, WM_NCCREATE, 0, reinterpret_cast<LPARAM>(&cs))) {
        if (W(h)) ForgetWindow(w);
        return nullptr;
    }
    if (!W(h)) return nullptr;
    if (Send(w, WM_CREATE, 0, reinterpret_cast<LPARAM>(&cs)) == -1) {
        DestroyWindow(h);
        return nullptr;
    }
    if (!W(h)) return nullptr;
    RECT c = ClientScreenRect(w);
    Send(w, WM_SIZE, SIZE_RESTORED, MAKELPARAM(static_cast<WORD>(c.right - c.left), static_cast<WORD>(c.bottom - c.top)));
    if (!W(h)) return nullptr;
    TellBackend(w);
    // Minimizing comes before showing, so the window first appears minimized; SW_SHOW does not
    // restore it.
    if (style & WS_MINIMIZE) Minimize(w);
    if (W(h) && (style & WS_VISIBLE)) ShowWindow(h, SW_SHOW);
    return W(h) ? h : nullptr;
}

BOOL DestroyWindow(HWND hwnd) {
    Model& m = M();
    HWND__* w = W(hwnd);
    if (!w || w->destroying || w == m.desktop) return FALSE;
    // Set before any handler runs, so a nested DestroyWindow for the same window returns FALSE.
    w->destroying = true;
    // Owned windows go first. The copy is needed because each destruction changes the list, and
    // one may take others with it.
    for (HWND o : std::vector<HWND>(m.top))
        if (HWND__* ow = W(o); ow && ow->owner == hwnd) DestroyWindow(o);
    if (!W(hwnd)) return TRUE;
    if (w->style & WS_VISIBLE) {
        // Both values must be read before WS_VISIBLE is cleared, since Shown would answer false
        // afterwards.
        bool shown = Shown(w);
        RECT r = ScreenRect(w);
        w->style &= ~WS_VISIBLE;
        if (shown) InvalidateScreenArea(r, w);
    }
    // Focus and activation move on while the window is still live, so it can receive its
    // WM_KILLFOCUS and deactivation messages before WM_DESTROY.
    if (HWND__* f = W(m.focus); f && (f == w || IsChild(hwnd, m.focus))) ChangeFocus(nullptr);
    if (m.active == hwnd && W(hwnd)) ActivateWindow(NextActive(w), false);
    if (!W(hwnd)) return TRUE;
    DestroyTree(w, true);
    return TRUE;
}

BOOL ShowWindow(HWND hwnd, int command) {
    Model& m = M();
    HWND__* w = W(hwnd);
    if (!w || w == m.desktop) return FALSE;
    bool wasVisible = (w->style & WS_VISIBLE) != 0;
    // Makes a hidden window visible without moving, raising or activating it, and does nothing for
    // a visible one. The answer tells whether the window survived its handlers.
    auto show = [&]() {
        if (!(w->style & WS_VISIBLE)) {
            Send(w, WM_SHOWWINDOW, TRUE, 0);
            if (W(hwnd)) Place(w, nullptr, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_SHOWWINDOW);
        }
        return W(hwnd) != nullptr;
    };
    switch (command) {
    case SW_HIDE:
        if (!wasVisible) return FALSE;
        Send(w, WM_SHOWWINDOW, FALSE, 0);
        if (!W(hwnd)) return TRUE;
        Place(w, nullptr, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_HIDEWINDOW);
        if (!W(hwnd)) return TRUE;
        if (HWND__* f = W(m.focus); f && (f == w || IsChild(hwnd, m.focus))) ChangeFocus(nullptr);
        // The window is already hidden here, and NextActive also leaves it out. If no other window
        // qualifies, none is active.
        if (m.active == hwnd) ActivateWindow(NextActive(w), false);
        return TRUE;
    case SW_MINIMIZE:
    case SW_SHOWMINIMIZED:
    case SW_SHOWMINNOACTIVE:
        if (!show()) return wasVisible;
        Minimize(w);
        if (!W(hwnd)) return wasVisible;
        // SW_SHOWMINIMIZED activates the minimized window. SW_MINIMIZE passes activation on, or
        // leaves it where it is if no other window qualifies. SW_SHOWMINNOACTIVE changes neither
        // focus nor activation.
        if (command == SW_SHOWMINIMIZED) {
            ActivateWindow(hwnd, false);
        } else if (command == SW_MINIMIZE) {
            if (HWND__* f = W(m.focus); f && TopLevelOf(f) == hwnd) ChangeFocus(nullptr);
            if (m.active == hwnd)
                if (HWND next = NextActive(w)) ActivateWindow(next, false);
        }
        return wasVisible;
    case SW_SHOWNA:
        show();
        return wasVisible;
    case SW_SHOWNOACTIVATE:
        if (show() && Minimized(w)) Restore(w);
        return wasVisible;
    default:  // SW_SHOW, SW_SHOWNORMAL, SW_RESTORE, SW_SHOWMAXIMIZED
        if (!show()) return wasVisible;
        // SW_SHOW leaves a minimized window minimized; the other commands that come here restore
        // it.
        if (command != SW_SHOW && Minimized(w)) Restore(w);
        if (W(hwnd) && !w->parent) ActivateWindow(hwnd, false);
        return wasVisible;
    }
}

BOOL SetWindowPos(HWND hwnd, HWND insertAfter, int x, int y, int cx, int cy, UINT flags) {
    HWND__* w = W(hwnd);
    if (!w || w == M().desktop) return FALSE;
    return Place(w, insertAfter, x, y, cx, cy, flags);
}

BOOL MoveWindow(HWND hwnd, int x, int y, int width, int height, BOOL repaint) {
    // Without repaint only the window's own invalidation is skipped; Place still invalidates the
    // area it left.
    return SetWindowPos(hwnd, nullptr, x, y, width, height,
                        SWP_NOZORDER | SWP_NOACTIVATE | (repaint ? 0 : SWP_NOREDRAW));
}

BOOL BringWindowToTop(HWND hwnd) {
    HWND__* w = W(hwnd);
    if (!w) return FALSE;
    if (w->parent) {
        Reorder(w, HWND_TOP);
        return TRUE;
    }
    ActivateWindow(hwnd, false);
    return TRUE;
}

BOOL GetWindowRect(HWND hwnd, RECT* rect) {
    HWND__* w = W(hwnd);
    if (!w || !rect) return FALSE;
    *rect = ScreenRect(w);
    return TRUE;
}

BOOL GetClientRect(HWND hwnd, RECT* rect) {
    HWND__* w = W(hwnd);
    if (!w || !rect) return FALSE;
    RECT c = ClientScreenRect(w);
    *rect = RECT{0, 0, c.right - c.left, c.bottom - c.top};
    return TRUE;
}

BOOL ClientToScreen(HWND hwnd, POINT* point) {
    HWND__* w = W(hwnd);
    if (!w || !point) return FALSE;
    RECT c = ClientScreenRect(w);
    point->x += c.left;
    point->y += c.top;
    return TRUE;
}

BOOL ScreenToClient(HWND hwnd, POINT* point) {
    HWND__* w = W(hwnd);
    if (!w || !point) return FALSE;
    RECT c = ClientScreenRect(w);
    point->x -= c.left;
    point->y -= c.top;
    return TRUE;
}

BOOL AdjustWindowRectEx(RECT* rect, DWORD style, BOOL menu, DWORD exStyle) {
    if (!rect) return FALSE;
    // Uses the same insets as ClientScreenRect, so the two agree. A client area of 0,0,640,480
    // with WS_CAPTION and no menu becomes -3,-22,643,483.
    RECT in = Insets(style, exStyle);
    rect->left -= in.left;
    rect->top -= in.top + (menu ? GetSystemMetrics(SM_CYMENU) : 0);
    rect->right += in.right;
    rect->bottom += in.bottom;
    return TRUE;
}

// A child answers its parent and a popup its live owner; other windows answer null even when they
// have an owner.
HWND GetParent(HWND hwnd) {
    HWND__* w = W(hwnd);
    if (!w) return nullptr;
    if (w->style & WS_CHILD) return w->parent;
    if (w->style & WS_POPUP) return W(w->owner) ? w->owner : nullptr;
    return nullptr;
}

HWND GetWindow(HWND hwnd, UINT command) {
    Model& m = M();
    HWND__* w = W(hwnd);
    if (!w) return nullptr;
    if (command == GW_OWNER) return W(w->owner) ? w->owner : nullptr;
    if (command == GW_CHILD) {
        // Top-level windows have no parent set and live in m.top, so that list serves as the
        // desktop's children.
        const std::vector<HWND>& list = w == m.desktop ? m.top : w->children;
        return list.empty() ? nullptr : list.front();
    }
    if (w == m.desktop) return nullptr;
    std::vector<HWND>& list = Siblings(w);
    auto it = std::find(list.begin(), list.end(), hwnd);
    if (it == list.end()) return nullptr;
    switch (command) {
    case GW_HWNDFIRST: return list.front();
    case GW_HWNDLAST: return list.back();
    case GW_HWNDNEXT: return it + 1 == list.end() ? nullptr : *(it + 1);
    case GW_HWNDPREV: return it == list.begin() ? nullptr : *(it - 1);
    }
    return nullptr;
}

HWND GetTopWindow(HWND hwnd) { return GetWindow(hwnd ? hwnd : M().desktop, GW_CHILD); }
HWND GetDesktopWindow() { return M().desktop; }

BOOL EnumWindows(WNDENUMPROC callback, LPARAM lParam) {
    if (!callback) return FALSE;
    // The callback may destroy windows, so a copy is walked and each handle is checked before use.
    // FALSE means the callback stopped the walk.
    for (HWND h : std::vector<HWND>(M().top))
        if (W(h) && !callback(h, lParam)) return FALSE;
    return TRUE;
}

DWORD GetWindowThreadProcessId(HWND hwnd, DWORD* processId) {
    if (!W(hwnd)) return 0;
    if (processId) *processId = GetCurrentProcessId();
    return GetCurrentThreadId();
}

BOOL IsWindow(HWND hwnd) { return W(hwnd) != nullptr; }

BOOL IsWindowVisible(HWND hwnd) {
    HWND__* w = W(hwnd);
    while (w) {
        if (!(w->style & WS_VISIBLE)) return FALSE;
        if (!w->parent) return TRUE;
        w = W(w->parent);
    }
    return FALSE;
}

BOOL IsIconic(HWND hwnd) {
    HWND__* w = W(hwnd);
    return w && Minimized(w);
}

BOOL IsZoomed(HWND) { return FALSE; }

BOOL IsChild(HWND parent, HWND hwnd) {
    HWND__* w = W(hwnd);
    if (!W(parent) || !w) return FALSE;
    // The climb ends at the first window without WS_CHILD, so ownership does not count. A window
    // is not its own child.
    while (w && (w->style & WS_CHILD)) {
        if (w->parent == parent) return TRUE;
        w = W(w->parent);
    }
    return FALSE;
}

BOOL EnableWindow(HWND hwnd, BOOL enable) {
    HWND__* w = W(hwnd);
    if (!w) return FALSE;
    // The answer is the earlier state: nonzero if the window was disabled before. No message is
    // sent.
    BOOL wasDisabled = !w->enabled;
    w->enabled = enable != 0;
    return wasDisabled;
}

BOOL IsWindowEnabled(HWND hwnd) {
    HWND__* w = W(hwnd);
    return w && w->enabled;
}

HWND GetForegroundWindow() {
    Model& m = M();
    return m.appActive && W(m.active) ? m.active : nullptr;
}

BOOL SetForegroundWindow(HWND hwnd) {
    HWND__* w = W(hwnd);
    if (!w || w == M().desktop) return FALSE;
    ActivateWindow(TopLevelOf(w), false);
    return TRUE;
}

HWND GetActiveWindow() { return GetForegroundWindow(); }

HWND SetActiveWindow(HWND hwnd) {
    Model& m = M();
    HWND__* w = W(hwnd);
    if (!w || w == m.desktop) return nullptr;
    if (!m.appActive) {
        // An inactive application is not brought forward; the wish is only noted in savedActive.
        m.savedActive = TopLevelOf(w);
        return nullptr;
    }
    HWND previous = m.active;
    ActivateWindow(TopLevelOf(w), false);
    return previous;
}

HWND GetFocus() {
    Model& m = M();
    return m.appActive && W(m.focus) ? m.focus : nullptr;
}

HWND SetFocus(HWND hwnd) {
    Model& m = M();
    HWND previous = GetFocus();
    if (!hwnd) {
        ChangeFocus(nullptr);
        return previous;
    }
    HWND__* w = W(hwnd);
    if (!w || w == m.desktop) return nullptr;
    if (!m.appActive) {
        m.savedActive = TopLevelOf(w);
        return nullptr;
    }
    // Activation comes first, so the window hears WM_ACTIVATE before WM_SETFOCUS. Its handlers may
    // destroy the target, hence the check that follows.
    if (TopLevelOf(w) != m.active) ActivateWindow(TopLevelOf(w), false);
    if (W(hwnd)) ChangeFocus(hwnd);
    return previous;
}

HWND FindWindowA(LPCSTR className, LPCSTR title) {
    for (HWND h : M().top) {
        HWND__* w = W(h);
        if (!w) continue;
        if (className && !IS_INTRESOURCE(className) && (!w->cls || strcasecmp(w->cls->name.c_str(), className))) continue;
        // The title must match exactly, while class names ignore case. The frontmost match wins.
        if (title && w->title != title) continue;
        return h;
    }
    return nullptr;
}

int GetWindowTextA(HWND hwnd, LPSTR buffer, int size) {
    HWND__* w = W(hwnd);
    if (!buffer || size <= 0) return 0;
    // The buffer is terminated before the window is checked, so a dead handle leaves an empty
    // string.
    buffer[0] = 0;
    if (!w) return 0;
    int n = std::min<int>(size - 1, static_cast<int>(w->title.size()));
    memcpy(buffer, w->title.data(), static_cast<size_t>(n));
    buffer[n] = 0;
    return n;
}

int GetWindowTextLengthA(HWND hwnd) {
    HWND__* w = W(hwnd);
    return w ? static_cast<int>(w->title.size()) : 0;
}

BOOL SetWindowTextA(HWND hwnd, LPCSTR text) {
    HWND__* w = W(hwnd);
    if (!w) return FALSE;
    // Goes through the window procedure, which can intercept the text; the result is the
    // procedure's own answer.
    return Send(w, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text)) != 0;
}

LONG GetWindowLongA(HWND hwnd, int index) {
    // These values are pointers or handles and may not fit a LONG, so the 32-bit calls answer 0
    // for them instead of half a pointer.
    if (index == GWLP_WNDPROC || index == GWLP_HINSTANCE || index == GWLP_HWNDPARENT) return 0;
    return static_cast<LONG>(GetWindowLongPtrA(hwnd, index));
}

LONG SetWindowLongA(HWND hwnd, int index, LONG value) {
    if (index == GWLP_WNDPROC || index == GWLP_HINSTANCE || index == GWLP_HWNDPARENT) return 0;
    return static_cast<LONG>(SetWindowLongPtrA(hwnd, index, value));
}

LONG_PTR GetWindowLongPtrA(HWND hwnd, int index) {
    HWND__* w = W(hwnd);
    if (!w) return 0;
    switch (index) {
    case GWL_STYLE: return static_cast<LONG>(w->style);
    case GWL_EXSTYLE: return static_cast<LONG>(w->exStyle);
    case GWLP_WNDPROC: return reinterpret_cast<LONG_PTR>(w->proc);
    case GWLP_HINSTANCE: return reinterpret_cast<LONG_PTR>(w->instance);
    case GWLP_HWNDPARENT: return reinterpret_cast<LONG_PTR>(w->parent ? w->parent : w->owner);
    case GWLP_USERDATA: return w->user;
    case GWLP_ID: return w->id;
    }
    return 0;
}

LONG_PTR SetWindowLongPtrA(HWND hwnd, int index, LONG_PTR value) {
    HWND__* w = W(hwnd);
    if (!w || w == M().desktop) return 0;
    // Read before the change, since it is the return value on success.
    LONG_PTR previous = GetWindowLongPtrA(hwnd, index);
    switch (index) {
    case GWL_STYLE:
        // The visible and minimized bits keep their present state. They belong to ShowWindow and
        // its helpers, which send the messages and repaint along with the change.
        w->style = (static_cast<DWORD>(value) & ~(WS_VISIBLE | WS_MINIMIZE)) | (w->style & (WS_VISIBLE | WS_MINIMIZE));
        TellBackend(w);
        break;
    case GWL_EXSTYLE:
        w->exStyle = static_cast<DWORD>(value);
        TellBackend(w);
        break;
    case GWLP_WNDPROC:
        // A null procedure is refused and the current one stays.
        if (!value) return 0;
        w->proc = reinterpret_cast<WNDPROC>(value);
        break;
    case GWLP_HINSTANCE: w->instance = reinterpret_cast<HINSTANCE>(value); break;
    case GWLP_HWNDPARENT:
        if (!w->parent) w->owner = W(reinterpret_cast<HWND>(value)) ? reinterpret_cast<HWND>(value) : nullptr;
        break;
    case GWLP_USERDATA: w->user = value; break;
    case GWLP_ID: w->id = value; break;
    default: return 0;
    }
    return previous;
}

LRESULT CallWindowProcA(WNDPROC proc, HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (!proc) return 0;
    Model& m = M();
    // Shares the depth counter with Send, so subclass procedures that call each other without end
    // are stopped too.
    if (m.depth > 200) return 0;
    m.depth++;
    LRESULT r = proc(hwnd, message, wParam, lParam);
    m.depth--;
    return r;
}

// ---- Menus ----
HMENU GetSystemMenu(HWND hwnd, BOOL revert) {
    HWND__* w = W(hwnd);
    if (!w) return nullptr;
    // Drops the customized menu and answers null; the next call without revert builds a new one
    // with the default items.
    if (revert) {
        if (HMENU__* menu = Live<HMENU__>(w->sysMenu, OBJ_MENU)) Retire(menu);
        w->sysMenu = nullptr;
        return nullptr;
    }
    if (!Live<HMENU__>(w->sysMenu, OBJ_MENU)) w->sysMenu = MakeSystemMenu();
    return w->sysMenu;
}

BOOL EnableMenuItem(HMENU menu, UINT item, UINT flags) {
    auto* m = Live<HMENU__>(menu, OBJ_MENU);
    int i = FindItem(m, item, flags);
    if (i < 0) return -1;
    UINT& f = m->items[static_cast<size_t>(i)].flags;
    // The answer holds only the grayed and disabled bits from before, so enabling an item with
    // just MF_GRAYED set returns 1. An item that is not found gives -1.
    BOOL previous = static_cast<BOOL>(f & (MF_GRAYED | MF_DISABLED));
    f = (f & ~(MF_GRAYED | MF_DISABLED)) | (flags & (MF_GRAYED | MF_DISABLED));
    return previous;
}

UINT GetMenuState(HMENU menu, UINT item, UINT flags) {
    auto* m = Live<HMENU__>(menu, OBJ_MENU);
    int i = FindItem(m, item, flags);
    return i < 0 ? 0xFFFFFFFF : m->items[static_cast<size_t>(i)].flags;
}

int GetMenuItemCount(HMENU menu) {
    auto* m = Live<HMENU__>(menu, OBJ_MENU);
    return m ? static_cast<int>(m->items.size()) : -1;
}

UINT GetMenuItemID(HMENU menu, int position) {
    auto* m = Live<HMENU__>(menu, OBJ_MENU);
    if (!m || position < 0 || static_cast<size_t>(position) >= m->items.size()) return 0xFFFFFFFF;
    return m->items[static_cast<size_t>(position)].id;
}

BOOL AppendMenuA(HMENU menu, UINT flags, UINT_PTR id, LPCSTR text) {
    auto* m = Live<HMENU__>(menu, OBJ_MENU);
    if (!m || m->items.size() >= 1024) return FALSE;
    // MF_BYPOSITION says how an item is looked up and is no property of the item, so it is not
    // stored.
    m->items.push_back(MenuItem{static_cast<UINT>(id), flags & ~MF_BYPOSITION, text ? text : ""});
    return TRUE;
}

BOOL ModifyMenuA(HMENU menu, UINT item, UINT flags, UINT_PTR id, LPCSTR text) {
    auto* m = Live<HMENU__>(menu, OBJ_MENU);
    int i = FindItem(m, item, flags);
    if (i < 0) return FALSE;
    // The whole item is replaced, so an earlier grayed or checked state is lost unless flags
    // repeats it.
    m->items[static_cast<size_t>(i)] = MenuItem{static_cast<UINT>(id), flags & ~MF_BYPOSITION, text ? text : ""};
    return TRUE;
}

BOOL DeleteMenu(HMENU menu, UINT item, UINT flags) {
    auto* m = Live<HMENU__>(menu, OBJ_MENU);
    int i = FindItem(m, item, flags);
    if (i < 0) return FALSE;
    // Later items move up by one, so positions held by the caller shift.
    m->items.erase(m->items.begin() + i);
    return TRUE;
}

// ---- Painting ----
BOOL InvalidateRect(HWND hwnd, const RECT* rect, BOOL erase) {
    Model& m = M();
    if (!hwnd) {
        for (HWND h : m.top)
            if (HWND__* w = W(h)) InvalidateClient(w, erase != 0);
        return TRUE;
    }
    HWND__* w = W(hwnd);
    if (!w) return FALSE;
    // No rectangle means the whole client area with all children; a given rectangle marks this
    // window alone.
    if (!rect) {
        InvalidateClient(w, erase != 0);
        return TRUE;
    }
    RECT c = ClientScreenRect(w);
    // The rectangle is clipped to the client area, and one that lies outside it counts as success
    // with nothing to do.
    RECT r = Intersect(*rect, RECT{0, 0, c.right - c.left, c.bottom - c.top});
    if (Empty(r)) return TRUE;
    w->update = w->hasUpdate ? Union(w->update, r) : r;
    w->hasUpdate = true;
    w->erase = w->erase || erase;
    return TRUE;
}

BOOL ValidateRect(HWND hwnd, const RECT* rect) {
    HWND__* w = W(hwnd);
    if (!w) return FALSE;
    // Pending paint is cleared only if the rectangle covers all of it. With 0,0,100,100 pending,
    // validating 0,0,100,50 changes nothing.
    if (!rect || (rect->left <= w->update.left && rect->top <= w->update.top &&
                  rect->right >= w->update.right && rect->bottom >= w->update.bottom)) {
        w->hasUpdate = false;
        w->erase = false;
    }
    return TRUE;
}

BOOL GetUpdateRect(HWND hwnd, RECT* rect, BOOL) {
    HWND__* w = W(hwnd);
    if (!w) return FALSE;
    if (rect) *rect = w->hasUpdate ? w->update : RECT{0, 0, 0, 0};
    return w->hasUpdate;
}

BOOL UpdateWindow(HWND hwnd) {
    HWND__* w = W(hwnd);
    if (!w) return FALSE;
    // A window that is not shown keeps its pending area for later.
    if (w->hasUpdate && Shown(w)) {
        Send(w, WM_PAINT, 0, 0);
        // Cleared here as well, for a procedure that handled WM_PAINT without calling BeginPaint.
        if (W(hwnd)) w->hasUpdate = false;
    }
    return TRUE;
}

HDC BeginPaint(HWND hwnd, PAINTSTRUCT* paint) {
    HWND__* w = W(hwnd);
    if (!w || !paint) return nullptr;
    RECT c = ClientScreenRect(w);
    // The area and the erase flag are copied out and cleared before WM_ERASEBKGND goes out, so
    // anything invalidated by that handler stays pending for the next paint.
    RECT area = w->hasUpdate ? w->update : RECT{0, 0, 0, 0};
    bool erase = w->erase;
    w->hasUpdate = false;
    w->erase = false;
    HDC dc = GetDC(hwnd);
    HDC__* d = D(dc);
    if (!d) return nullptr;
    d->dcKind = DC_PAINT;
    d->hasPaintClip = true;
    // Clipped again because the window may have shrunk since the area was recorded.
    d->paintClip = Intersect(area, RECT{0, 0, c.right - c.left, c.bottom - c.top});
    *paint = PAINTSTRUCT{};
    paint->hdc = dc;
    paint->rcPaint = d->paintClip;
    paint->fErase = TRUE;
    if (erase) paint->fErase = Send(w, WM_ERASEBKGND, reinterpret_cast<WPARAM>(dc), 0) ? FALSE : TRUE;
    return dc;
}

BOOL EndPaint(HWND hwnd, const PAINTSTRUCT* paint) {
    if (!paint) return FALSE;
    HDC__* d = D(paint->hdc);
    // Only a paint context that belongs to this window is retired; the pixels are flushed either
    // way.
    if (d && d->dcKind == DC_PAINT && d->hwnd == hwnd) Retire(d);
    FlushPixels();
    return TRUE;
}

}  // namespace desk
