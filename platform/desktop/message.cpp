// The message queue of the desktop model: posted messages, the quit message, paint messages and
// input from the back end, taken by PeekMessageA and delivered by DispatchMessageA; sent messages
// run the procedure at once. Window procedures run only inside these dispatching calls (and the
// window calls that send messages), never when input arrives.
#include <cstring>

#include "platform/clock.h"
#include "platform/desktop/internal.h"

namespace desk {

namespace {

constexpr size_t kQueueLimit = 10000;  // further posts fail, as on a full queue

// Zero for both low and high means no range filter. The handle value -1 asks for messages posted
// with no window, and a real handle also accepts messages for its child windows.
bool Matches(const MSG& msg, HWND hwnd, UINT low, UINT high) {
    if (low || high) {
        if (msg.message < low || msg.message > high) return false;
    }
    if (!hwnd) return true;
    if (hwnd == reinterpret_cast<HWND>(static_cast<intptr_t>(-1))) return msg.hwnd == nullptr;
    return msg.hwnd == hwnd || IsChild(hwnd, msg.hwnd);
}

bool InRange(UINT message, UINT low, UINT high) {
    return (!low && !high) || (message >= low && message <= high);
}

// The key and character messages are numbered consecutively, so one range test covers key-down,
// key-up, character and their system variants.
bool IsKeyMessage(UINT m) { return m >= WM_KEYDOWN && m <= WM_SYSCHAR; }

// Changes just the held bit, 0x80, and leaves the toggle bit, 1, as it was. The left-hand codes
// follow the general ones; the right-hand codes are not touched.
void SetModifiers(uint8_t* keys, unsigned modifiers) {
    auto set = [&](int vk, bool down) { keys[vk] = down ? static_cast<uint8_t>(keys[vk] | 0x80) : static_cast<uint8_t>(keys[vk] & ~0x80); };
    set(VK_SHIFT, modifiers & DESK_SHIFT);
    set(VK_LSHIFT, modifiers & DESK_SHIFT);
    set(VK_CONTROL, modifiers & DESK_CTRL);
    set(VK_LCONTROL, modifiers & DESK_CTRL);
    set(VK_MENU, modifiers & DESK_ALT);
    set(VK_LMENU, modifiers & DESK_ALT);
}

void RunEvents() {
    Model& m = M();
    while (!m.events.empty()) {
        PendingEvent e = m.events.front();
        // The event is copied and popped before it is handled, so a window procedure that peeks
        // for messages during activation cannot run the same event again. Events added meanwhile
        // are picked up by the loop's test.
        m.events.pop_front();
        switch (e.kind) {
        case EV_FOCUS_LOST: DeactivateApp(); break;
        case EV_FOCUS_GAINED: {
            // The window may have been destroyed since the event was queued. The choice falls back
            // from the named window to the one saved as active, then to the frontmost top-level
            // window with the visible style.
            HWND target = W(e.hwnd) ? e.hwnd : (W(m.savedActive) ? m.savedActive : nullptr);
            if (!target)
                for (HWND h : m.top)
                    if (HWND__* w = W(h); w && (w->style & WS_VISIBLE)) {
                        target = h;
                        break;
                    }
            // With no window to activate, the flag alone is set, so that Key and DeskChar stop
            // discarding input.
            if (target) ActivateWindow(target, true);
            else m.appActive = true;
            break;
        }
        case EV_EXPOSE:
            if (HWND__* w = W(e.hwnd)) {
                w->dirty = true;
                if (m.backend && m.backend->ShowPixels) m.backend->ShowPixels(e.hwnd);
            }
            break;
        }
    }
}

// The window whose client area would be painted first: front to back, parents before children.
HWND FindPaint(const std::vector<HWND>& list, HWND filter) {
    for (HWND h : list) {
        HWND__* w = W(h);
        // A window that is not shown is skipped with its whole subtree; its hasUpdate flag stays
        // set, so it can still be painted once it is shown.
        if (!w || !Shown(w)) continue;
        // A window outside the filter is passed over, but its children are still searched, because
        // the filter may name a window deeper in the tree.
        if (w->hasUpdate && (!filter || h == filter || IsChild(filter, h))) return h;
        if (HWND c = FindPaint(w->children, filter)) return c;
    }
    return nullptr;
}

// The character a key makes on a US keyboard, or 0.
unsigned CharacterOf(WPARAM vk, bool shift, bool ctrl) {
    if (vk >= 'A' && vk <= 'Z') {
        // Ctrl wins over Shift for letters and gives the control codes 1 to 26: Ctrl+C is 'C' -
        // 'A' + 1 = 3.
        if (ctrl) return static_cast<unsigned>(vk - 'A' + 1);
        return static_cast<unsigned>(shift ? vk : vk - 'A' + 'a');
    }
    if (ctrl) return vk == VK_RETURN ? 10 : vk == VK_BACK ? 127 : vk == VK_ESCAPE ? 27 : 0;
    // The string is indexed by the digit, starting at 0, so Shift+2 picks '@'.
    if (vk >= '0' && vk <= '9') return shift ? static_cast<unsigned char>(")!@#$%^&*("[vk - '0']) : static_cast<unsigned>(vk);
    if (vk >= VK_NUMPAD0 && vk <= VK_NUMPAD9) return static_cast<unsigned>('0' + vk - VK_NUMPAD0);
    switch (vk) {
    case VK_BACK: return 8;
    case VK_TAB: return 9;
    case VK_RETURN: return 13;
    case VK_ESCAPE: return 27;
    case VK_SPACE: return 32;
    case VK_MULTIPLY: return '*';
    case VK_ADD: return '+';
    case VK_SUBTRACT: return '-';
    case VK_DECIMAL: return '.';
    case VK_DIVIDE: return '/';
    case VK_OEM_1: return shift ? ':' : ';';
    case VK_OEM_PLUS: return shift ? '+' : '=';
    case VK_OEM_COMMA: return shift ? '<' : ',';
    case VK_OEM_MINUS: return shift ? '_' : '-';
    case VK_OEM_PERIOD: return shift ? '>' : '.';
    case VK_OEM_2: return shift ? '?' : '/';
    case VK_OEM_3: return shift ? '~' : '`';
    case VK_OEM_4: return shift ? '{' : '[';
    case VK_OEM_5: return shift ? '|' : '\\';
    case VK_OEM_6: return shift ? '}' : ']';
    case VK_OEM_7: return shift ? '"' : '\'';
    }
    return 0;
}

// Updates the immediate key state, then posts a key message to the focus window, or to the active
// window if none has the focus. The state that GetKeyState reads changes later, when PeekMessageA
// removes that message.
void Key(int vk, unsigned modifiers, bool down) {
    Model& m = M();
    if (vk <= 0 || vk > 255) return;
    // Must be read before SetModifiers, which sets the held bit of Shift, Ctrl or Alt itself and
    // would make a first press look like a repeat.
    bool wasDown = (m.asyncKeys[vk] & 0x80) != 0;
    SetModifiers(m.asyncKeys, modifiers);
    // Comes after SetModifiers so that the key's own transition wins over the modifier flags. It
    // also comes before the activity test, so GetAsyncKeyState follows keys while the application
    // is inactive.
    m.asyncKeys[vk] = down ? static_cast<uint8_t>(m.asyncKeys[vk] | 0x80) : static_cast<uint8_t>(m.asyncKeys[vk] & ~0x80);
    if (!m.appActive) return;
    HWND target = W(m.focus) ? m.focus : (W(m.active) ? m.active : nullptr);
    if (!target) return;
    bool alt = (modifiers & DESK_ALT) != 0;
    // As on Windows, keys pressed with Alt, F10, Alt itself, and keys arriving while no window has
    // the focus become system key messages.
    bool sys = alt || vk == VK_F10 || vk == VK_MENU || !W(m.focus);
    UINT message = down ? (sys ? WM_SYSKEYDOWN : WM_KEYDOWN) : (sys ? WM_SYSKEYUP : WM_KEYUP);
    // The low bits hold a repeat count of 1, bit 29 Alt, bit 30 the previous state and bit 31 the
    // release. A first press without Alt gives 1, a held repeat 0x40000001 and a release
    // 0xC0000001.
    LPARAM lp = 1;
    if (alt) lp |= 1L << 29;
    if (down ? wasDown : true) lp |= 1L << 30;
    if (!down) lp |= static_cast<LPARAM>(1UL << 31);
    Post(target, message, static_cast<WPARAM>(vk), lp, modifiers);
}

}  // namespace

// The time and cursor position are stamped here, at posting, so a message taken late still tells
// when and where it arose. Returns false when the queue is full.
bool Post(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, unsigned modifiers, bool front) {
    Model& m = M();
    if (m.queue.size() >= kQueueLimit) return false;
    QueuedMessage q{MSG{hwnd, message, wParam, lParam, PlatformClock(), m.cursorPos}, modifiers};
    if (front) m.queue.push_front(q);
    else m.queue.push_back(q);
    return true;
}

void PostToTopLevel(UINT message, WPARAM wParam, LPARAM lParam) {
    for (HWND h : std::vector<HWND>(M().top))
        if (W(h)) Post(h, message, wParam, lParam);
}

// Matches the exact handle; messages for child windows need a call of their own.
void RemoveMessagesFor(HWND hwnd) {
    auto& q = M().queue;
    q.erase(std::remove_if(q.begin(), q.end(), [hwnd](const QueuedMessage& e) { return e.msg.hwnd == hwnd; }), q.end());
}

// Looks in a fixed order: posted messages, then the quit flag, then paint. Paint thus waits until
// no queued message matches the filter.
BOOL PeekMessageA(MSG* msg, HWND hwnd, UINT low, UINT high, UINT remove) {
    Model& m = M();
    if (!msg) return FALSE;
    FlushPixels();
    if (m.backend && m.backend->PumpEvents) m.backend->PumpEvents();
    // Runs before the queue is scanned, since activation can run procedures that post or remove
    // messages and would invalidate the iterator. Messages posted by it can be found by this same
    // call.
    RunEvents();
    for (auto it = m.queue.begin(); it != m.queue.end(); ++it) {
        if (!Matches(it->msg, hwnd, low, high)) continue;
        *msg = it->msg;
        if (remove & PM_REMOVE) {
            if (IsKeyMessage(msg->message)) {
                // The synchronous key state advances only as key messages are removed, so
                // GetKeyState agrees with the message being handled, not with later input. A peek
                // without PM_REMOVE leaves it alone.
                SetModifiers(m.syncKeys, it->modifiers);
                if (msg->wParam < 256 && (msg->message == WM_KEYDOWN || msg->message == WM_SYSKEYDOWN)) {
                    // The toggle bit flips only when the held bit was clear, so auto-repeat does
                    // not flip it. From 0 a press gives 0x81, a repeat keeps 0x81, the release
                    // leaves 1, and the next press gives 0x80.
                    if (!(m.syncKeys[msg->wParam] & 0x80)) m.syncKeys[msg->wParam] ^= 1;
                    m.syncKeys[msg->wParam] |= 0x80;
                } else if (msg->wParam < 256 && (msg->message == WM_KEYUP || msg->message == WM_SYSKEYUP)) {
                    m.syncKeys[msg->wParam] &= static_cast<uint8_t>(~0x80);
                }
            }
            m.queue.erase(it);
        }
        // Quit and paint messages are made up below rather than queued, and they leave the time
        // reported by GetMessageTime unchanged.
        m.messageTime = msg->time;
        return TRUE;
    }
    // The quit message has no queue entry, so messages posted after PostQuitMessage are still
    // delivered first. The window filter does not apply to it, but the message range does.
    if (m.quitPosted && InRange(WM_QUIT, low, high)) {
        *msg = MSG{nullptr, WM_QUIT, static_cast<WPARAM>(m.quitCode), 0, PlatformClock(), m.cursorPos};
        if (remove & PM_REMOVE) m.quitPosted = false;
        return TRUE;
    }
    if (InRange(WM_PAINT, low, high)) {
        HWND filter = hwnd == reinterpret_cast<HWND>(static_cast<intptr_t>(-1)) ? nullptr : hwnd;
        // A request for messages without a window can't match a paint message. PM_REMOVE doesn't
        // clear hasUpdate either: the same window is reported again until it is painted or the
        // message is dispatched.
        if (hwnd != reinterpret_cast<HWND>(static_cast<intptr_t>(-1)))
            if (HWND p = FindPaint(m.top, filter)) {
                *msg = MSG{p, WM_PAINT, 0, 0, PlatformClock(), m.cursorPos};
                return TRUE;
            }
    }
    return FALSE;
}

// With nothing able to arrive (no back end that waits), an empty queue answers WM_NULL at once
// instead of waiting for ever.
BOOL GetMessageA(MSG* msg, HWND hwnd, UINT low, UINT high) {
    Model& m = M();
    if (!msg) return -1;
    while (!PeekMessageA(msg, hwnd, low, high, PM_REMOVE)) {
        if (!m.backend || !m.backend->WaitEvent) {
            *msg = MSG{nullptr, WM_NULL, 0, 0, PlatformClock(), m.cursorPos};
            return TRUE;
        }
        // Waits in slices of 100 milliseconds, then peeks again, which pumps the back end and
        // rechecks every source.
        m.backend->WaitEvent(100);
    }
    // Taking the quit message gives 0, which ends the usual message loop; a null msg gave -1
    // above.
    return msg->message != WM_QUIT;
}

BOOL TranslateMessage(const MSG* msg) {
    Model& m = M();
    if (!msg || (msg->message != WM_KEYDOWN && msg->message != WM_SYSKEYDOWN)) return FALSE;
    // Reads the synchronous state, set when this key-down was removed, so a Shift released since
    // then in real time still counts.
    bool shift = (m.syncKeys[VK_SHIFT] & 0x80) != 0;
    bool ctrl = (m.syncKeys[VK_CONTROL] & 0x80) != 0;
    unsigned c = CharacterOf(msg->wParam, shift, ctrl);
    if (!c) return FALSE;
    // The character comes next, before any later input, with the key state of its key-down.
    unsigned modifiers = (shift ? unsigned{DESK_SHIFT} : 0u) | (ctrl ? unsigned{DESK_CTRL} : 0u) |
                         ((msg->lParam >> 29) & 1 ? unsigned{DESK_ALT} : 0u);
    // The front of the queue puts the character ahead of a key-up already waiting there. Its
    // modifiers are applied when it is removed; without them Shift would read as released during
    // the character message.
    return Post(msg->hwnd, msg->message == WM_KEYDOWN ? WM_CHAR : WM_SYSCHAR, c, msg->lParam, modifiers, true);
}

// Messages without a live window, such as WM_NULL from GetMessageA, are dropped with 0. The handle
// is looked up again after Send because the procedure may have destroyed the window.
LRESULT DispatchMessageA(const MSG* msg) {
    if (!msg) return 0;
    HWND__* w = W(msg->hwnd);
    if (!w) return 0;
    LRESULT r = Send(w, msg->message, msg->wParam, msg->lParam);
    // A paint message is delivered once per invalidation, whether or not the procedure painted.
    if (msg->message == WM_PAINT && W(msg->hwnd)) w->hasUpdate = false;
    return r;
}

BOOL PostMessageA(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (hwnd == HWND_BROADCAST) {
        PostToTopLevel(message, wParam, lParam);
        return TRUE;
    }
    // A null handle is accepted and queues a message belonging to no window; a handle that is no
    // longer live is refused.
    if (hwnd && !W(hwnd)) return FALSE;
    return Post(hwnd, message, wParam, lParam);
}

LRESULT SendMessageA(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (hwnd == HWND_BROADCAST) {
        // Iterates over a copy and checks each handle again, because the procedures being run may
        // create, destroy or reorder top-level windows.
        for (HWND h : std::vector<HWND>(M().top))
            if (HWND__* w = W(h)) Send(w, message, wParam, lParam);
        return 0;
    }
    return Send(W(hwnd), message, wParam, lParam);
}

// Sets a flag rather than queueing, so it works even with a full queue; a second call before the
// flag is taken replaces the exit code.
void PostQuitMessage(int exitCode) {
    Model& m = M();
    m.quitPosted = true;
    m.quitCode = exitCode;
}

namespace {
bool Pending() {
    Model& m = M();
    return !m.queue.empty() || !m.events.empty() || m.quitPosted || FindPaint(m.top, nullptr);
}
}  // namespace

// May return with nothing to read: it makes at most one wait of 1000, and none if the back end
// cannot wait. Callers must peek again.
BOOL WaitMessage() {
    Model& m = M();
    if (m.backend && m.backend->PumpEvents) m.backend->PumpEvents();
    if (Pending()) return TRUE;
    if (m.backend && m.backend->WaitEvent) m.backend->WaitEvent(1000);
    return TRUE;
}

DWORD MsgWaitForMultipleObjects(DWORD count, const HANDLE*, BOOL, DWORD milliseconds, DWORD) {
    Model& m = M();
    if (count) return WAIT_FAILED;  // no waitable objects in the model
    if (m.backend && m.backend->PumpEvents) m.backend->PumpEvents();
    if (Pending()) return WAIT_OBJECT_0;
    if (m.backend && m.backend->WaitEvent) {
        m.backend->WaitEvent(milliseconds);
        // Pumped once more so that input which ended the wait is queued before Pending decides
        // between success and timeout.
        if (m.backend->PumpEvents) m.backend->PumpEvents();
        return Pending() ? WAIT_OBJECT_0 : WAIT_TIMEOUT;
    }
    // With no back end to wait on, the time is slept through. An INFINITE wait returns a timeout
    // at once, as sleeping would never end.
    if (milliseconds != INFINITE) PlatformSleep(milliseconds);
    return WAIT_TIMEOUT;
}

DWORD GetMessageTime() { return M().messageTime; }

SHORT GetAsyncKeyState(int key) {
    if (key < 0 || key > 255) return 0;
    return (M().asyncKeys[key] & 0x80) ? static_cast<SHORT>(0x8000) : 0;
}

// Gives the state as of the last key message removed: the sign bit means held and bit 0 is the
// toggle. GetAsyncKeyState reports the latest input instead, without a toggle.
SHORT GetKeyState(int key) {
    if (key < 0 || key > 255) return 0;
    uint8_t s = M().syncKeys[key];
    return static_cast<SHORT>(((s & 0x80) ? 0x8000 : 0) | (s & 1));
}

LRESULT DESK_CALLBACK DefWindowProcA(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    HWND__* w = W(hwnd);
    if (!w) return 0;
    switch (message) {
    case WM_NCCREATE: return TRUE;
    case WM_CLOSE: DestroyWindow(hwnd); return 0;
    case WM_SYSCOMMAND:
        // The low four bits of a system command are reserved by Windows, so 0xF061 still counts as
        // SC_CLOSE, 0xF060.
        switch (wParam & 0xFFF0) {
        // Closing goes through the window's own procedure, which can refuse; the window is
        // destroyed only if WM_CLOSE comes back to this default handler.
        case SC_CLOSE: Send(w, WM_CLOSE, 0, 0); break;
        case SC_MINIMIZE: ShowWindow(hwnd, SW_MINIMIZE); break;
        case SC_RESTORE: ShowWindow(hwnd, SW_RESTORE); break;
        case SC_MAXIMIZE: ShowWindow(hwnd, SW_SHOWMAXIMIZED); break;
        }
        return 0;
    case WM_SYSKEYDOWN:
        // Bit 29 is the Alt flag set by Key, which tells Alt+F4 from a plain F4 sent as a system
        // key because no window had the focus.
        if (wParam == static_cast<WPARAM>(VK_F4) && (lParam & (1L << 29)))
            PostMessageA(hwnd, WM_SYSCOMMAND, SC_CLOSE, 0);
        return 0;
    case WM_PAINT: {
        PAINTSTRUCT ps;
        if (BeginPaint(hwnd, &ps)) EndPaint(hwnd, &ps);
        return 0;
    }
    case WM_ACTIVATE:
        // The high word is nonzero for a minimized window, which gets no focus.
        if (LOWORD(wParam) != WA_INACTIVE && !HIWORD(wParam) && M().appActive) SetFocus(hwnd);
        return 0;
    case WM_NCACTIVATE: return TRUE;
    case WM_MOUSEACTIVATE: return MA_ACTIVATE;
    case WM_QUERYENDSESSION: return TRUE;
    case WM_NCHITTEST: {
        // The cast to SHORT restores the sign of screen coordinates left of or above the origin:
        // 0xFFF6 becomes -10.
        POINT p{static_cast<SHORT>(LOWORD(static_cast<DWORD_PTR>(lParam))),
                static_cast<SHORT>(HIWORD(static_cast<DWORD_PTR>(lParam)))};
        RECT c = ClientScreenRect(w), r = ScreenRect(w);
        auto in = [&](const RECT& k) { return p.x >= k.left && p.x < k.right && p.y >= k.top && p.y < k.bottom; };
        if (in(c)) return HTCLIENT;
        if (!in(r)) return HTNOWHERE;
        // WS_CAPTION consists of two style bits, so both are compared; a window with just a border
        // gives HTBORDER above its client area too.
        return p.y < c.top && (w->style & WS_CAPTION) == WS_CAPTION ? HTCAPTION : HTBORDER;
    }
    case WM_SETTEXT:
        w->title = lParam ? reinterpret_cast<LPCSTR>(lParam) : "";
        TellBackend(w);
        return TRUE;
    case WM_GETTEXT: {
        if (!wParam || !lParam) return 0;
        // The buffer size in wParam includes the terminator: with 5 and the title "Hello", "Hell"
        // is copied and 4 returned. The zero test above keeps wParam - 1 from wrapping round.
        size_t n = std::min<size_t>(wParam - 1, w->title.size());
        memcpy(reinterpret_cast<char*>(lParam), w->title.data(), n);
        reinterpret_cast<char*>(lParam)[n] = 0;
        return static_cast<LRESULT>(n);
    }
    case WM_GETTEXTLENGTH: return static_cast<LRESULT>(w->title.size());
    case WM_WINDOWPOSCHANGED: {
        auto* wp = reinterpret_cast<const WINDOWPOS*>(lParam);
        if (!wp) return 0;
        RECT c = ClientScreenRect(w);
        POINT origin{c.left, c.top};
        // A child's position is told relative to its parent's client area: a client origin of
        // (110, 95) in a parent at (100, 80) gives (10, 15).
        if (HWND__* p = W(w->parent)) {
            RECT pc = ClientScreenRect(p);
            origin.x -= pc.left;
            origin.y -= pc.top;
        }
        if (!(wp->flags & SWP_NOMOVE))
            Send(w, WM_MOVE, 0, MAKELPARAM(static_cast<WORD>(origin.x), static_cast<WORD>(origin.y)));
        // The WM_MOVE handler may have destroyed the window, so the handle is checked before w is
        // used again.
        if (!(wp->flags & SWP_NOSIZE) && W(hwnd))
            Send(w, WM_SIZE, (w->style & WS_MINIMIZE) ? SIZE_MINIMIZED : SIZE_RESTORED,
                 MAKELPARAM(static_cast<WORD>(c.right - c.left), static_cast<WORD>(c.bottom - c.top)));
        return 0;
    }
    case WM_SETCURSOR:
        if (LOWORD(static_cast<DWORD_PTR>(lParam)) == HTCLIENT && w->cls && w->cls->wc.hCursor) {
            SetCursor(w->cls->wc.hCursor);
            return TRUE;
        }
        return FALSE;
    }
    return 0;
}

// ---- Input from the back end or a test ----
void DeskKeyDown(int vk, unsigned modifiers) { Key(vk, modifiers, true); }
void DeskKeyUp(int vk, unsigned modifiers) { Key(vk, modifiers, false); }

// Posts a character directly, with no key-down and no change to the immediate key state.
void DeskChar(unsigned character) {
    Model& m = M();
    if (!m.appActive) return;
    HWND target = W(m.focus) ? m.focus : (W(m.active) ? m.active : nullptr);
    if (target) Post(target, WM_CHAR, character, 1);
}

void DeskMouseMove(int x, int y) { SetCursorPos(x, y); }

// Gives the button to the frontmost shown top-level window under the point. The search stops there
// even if the point is on its border, in which case no button message is posted.
void DeskMouseButton(int x, int y, int button, bool down) {
    Model& m = M();
    if (button < 0 || button > 2) return;
    SetCursorPos(x, y);
    for (HWND h : m.top) {
        HWND__* w = W(h);
        if (!w || !Shown(w)) continue;
        RECT r = ScreenRect(w);
        if (x < r.left || x >= r.right || y < r.top || y >= r.bottom) continue;
        // Activation is queued, not done here. PeekMessageA runs events before it scans the queue,
        // so the window is activated before it receives the button message.
        if (down && m.active != h) m.events.push_back(PendingEvent{EV_FOCUS_GAINED, h});
        RECT c = ClientScreenRect(w);
        if (x >= c.left && x < c.right && y >= c.top && y < c.bottom) {
            static const UINT messages[3][2] = {{WM_LBUTTONUP, WM_LBUTTONDOWN},
                                                {WM_RBUTTONUP, WM_RBUTTONDOWN},
                                                {WM_MBUTTONUP, WM_MBUTTONDOWN}};
            // Positions are relative to the client area: x = 130 with the client's left edge at
            // 100 is sent as 30.
            Post(h, messages[button][down ? 1 : 0], 0,
                 MAKELPARAM(static_cast<WORD>(x - c.left), static_cast<WORD>(y - c.top)));
        }
        return;
    }
}

// Takes the same path as Alt+F4, so the window's procedure can still decline to close.
void DeskCloseRequest(HWND hwnd) {
    if (W(hwnd)) Post(hwnd, WM_SYSCOMMAND, SC_CLOSE, 0);
}

void DeskFocusLost() { M().events.push_back(PendingEvent{EV_FOCUS_LOST, nullptr}); }
// The handle is checked when the event runs, not here; null or a dead handle selects the fallback
// window in RunEvents.
void DeskFocusGained(HWND hwnd) { M().events.push_back(PendingEvent{EV_FOCUS_GAINED, hwnd}); }
void DeskExpose(HWND hwnd) { M().events.push_back(PendingEvent{EV_EXPOSE, hwnd}); }

}  // namespace desk
