/*
 * Drives the player's display window on a simulated desktop and compares what comes out with fixed
 * tables. Switch strings go through ParseSwitches to a flag word, and the request word and window
 * styles are computed from that word. The fixture's tests open displays with such flags, then send
 * messages, keys and activations and read the result back through Win32 calls and the current
 * surface. Window, surface, stretch size, parent and title are process-wide state, so each test
 * starts from a fresh screen and the display is closed before that state is reset.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "display/keys.h"
#include "display/message_box.h"
#include "display/surface.h"
#include "display/window.h"
#include "platform/desktop/backend.h"
#include "platform/desktop/winapi.h"
#include "player/settings.h"
#include "tests/global_state.h"

namespace {

// Runs the real switch parser and returns only the flag word, so the tables can be written in
// terms of switches. Locals are destroyed in reverse order: saved goes before shown, so the vector
// handed to CaptureMessageBoxes still exists while saved is torn down.
uint32_t FlagsFor(const char* switches) {
    PlayerSettings s;
    // The parser gets a writable copy that includes the terminating zero; the + 1 also keeps the
    // vector from being empty for "", so data() points at a real character.
    std::vector<char> text(switches, switches + std::strlen(switches) + 1);
    std::vector<ShownMessage> shown;
    testsupport::GlobalState saved;
    CaptureMessageBoxes(&shown);
    EXPECT_TRUE(ParseSwitches(text.data(), &s)) << switches;
    return s.DisplayFlags;
}

// The number after /V is a base type plus options: 388 is 4 + 128 + 256, 260 is 4 + 256 and 132 is
// 4 + 128. Both options together mean no DirectDraw (0x80), 256 alone gives 0x100 and 128 alone
// gives 0x200. The base 4 becomes request type 5, and a base out of range leaves the type alone
// but keeps the option, as /V133 shows.
TEST(DisplayWindow, SwitchesGiveTheRequestWord) {
    struct Case {
        const char* switches;
        uint32_t request;
    } cases[] = {
        {"", 0},
        {"/V1", 1},
        {"/V2", 3},
        {"/V2 /B", 2},
        {"/V3", 4},
        {"/V4", 5},
        {"/V388", 5 | 0x80},       // type 5 without DirectDraw
        {"/V384", 0x80},           // automatic without DirectDraw
        {"/V260", 5 | 0x100},      // smoothing
        {"/V132", 5 | 0x200},      // interlaced
        {"/V0", 0},                // the request is left as it was
        {"/V5", 0},
        {"/V133", 0x200},          // 5 after removing 128: type unchanged
        {"/O", 4},                 // sound only: standard DIBs
        {"/V1 /O", 4},
    };
    for (const Case& c : cases) EXPECT_EQ(DisplayRequest(FlagsFor(c.switches)), c.request) << c.switches;
}

// The style words are sums of Win32 bits: 0x82CA0000 is WS_POPUP, WS_CLIPCHILDREN, WS_CAPTION,
// WS_SYSMENU and WS_MINIMIZEBOX. 0x828A0000 keeps only the WS_BORDER half of the caption bits, and
// 0x820A0000 has neither half. Extended style 1 is WS_EX_DLGMODALFRAME. /I5 is out of range and
// leaves the flags at 0.
TEST(DisplayWindow, WindowStylesFollowTheStyleSwitch) {
    struct Case {
        const char* switches;
        uint32_t flags, exStyle, style;
    } cases[] = {
        {"", 0, 1, 0x82CA0000},
        {"/I1", 0xC000, 0, 0x82CA0000},
        {"/I2", 0xC200, 0, 0x828A0000},
        {"/I3", 0x200, 1, 0x820A0000},
        {"/I4", 0x4200, 0, 0x820A0000},
        {"/I5", 0, 1, 0x82CA0000},
    };
    for (const Case& c : cases) {
        uint32_t flags = FlagsFor(c.switches);
        // The flag word is checked before the styles, so a failure tells whether the parser or the
        // style functions went wrong.
        EXPECT_EQ(flags, c.flags) << c.switches;
        EXPECT_EQ(MainWindowExStyle(flags), c.exStyle) << c.switches;
        EXPECT_EQ(MainWindowStyle(flags), c.style) << c.switches;
    }
}

using namespace desk;

// A fresh model screen with the window and display state forgotten.
class WindowDesk : public testing::Test {
protected:
    void SetUp() override { Screen(32); }
    // Screen does not touch the stretch size, so it is cleared here; otherwise a size set by one
    // test would change the window of the next.
    void TearDown() override {
        CloseDisplay();
        SetStretchSize(0, 0);
    }
    // The order matters: the display is closed while its state is still known, then the state is
    // forgotten, and only then is the desktop replaced. The ASSERT returns from this helper only,
    // so a test that calls it goes on after a failure here.
    void Screen(int depth, int width = 1024, int height = 768) {
        CloseDisplay();
        ResetWindowState();
        ResetDisplayState();
        ASSERT_TRUE(DeskReset(width, height, depth));
    }
    // Screen position of the client area's top left corner; it can be negative when the window
    // hangs over the screen's edge.
    static POINT ClientOrigin() {
        POINT p{0, 0};
        ClientToScreen(PlayerMainWindow(), &p);
        return p;
    }
    // GetWindowLongA returns a signed LONG; the cast lets styles with the WS_POPUP top bit compare
    // equal to unsigned constants.
    static uint32_t Style() { return uint32_t(GetWindowLongA(PlayerMainWindow(), GWL_STYLE)); }
    // Asks KeyPending before each WaitForKey, so an empty queue gives an empty vector instead of a
    // wait. It leaves the queue empty, so the next check sees only codes of its own making.
    static std::vector<uint32_t> DrainKeys() {
        std::vector<uint32_t> codes;
        while (KeyPending()) codes.push_back(WaitForKey());
        return codes;
    }
};

TEST_F(WindowDesk, EachStyleGivesItsWindowWithTheDisplaySizeAndTheFocus) {
    struct Case {
        uint32_t flags, exStyle, style;
    } cases[] = {
        {0, 1, 0x82CA0000}, {0xC000, 0, 0x82CA0000}, {0xC200, 0, 0x828A0000},
        {0x200, 1, 0x820A0000}, {0x4200, 0, 0x820A0000},
    };
    for (const Case& c : cases) {
        // A new desktop for each style; without it the next OpenDisplay would meet the window made
        // for the case before.
        Screen(32);
        ASSERT_TRUE(OpenDisplay(200, 100, 40, 30, c.flags)) << c.flags;
        HWND main = PlayerMainWindow();
        ASSERT_NE(main, nullptr);
        // WS_VISIBLE is masked out because the table holds the style the window is made with,
        // while the window has been shown by now. The next line checks that bit by itself.
        EXPECT_EQ(Style() & ~uint32_t(WS_VISIBLE), c.style) << c.flags;
        EXPECT_TRUE(Style() & WS_VISIBLE);
        // Only the dialog frame bit is compared, so other extended style bits do not matter here.
        EXPECT_EQ(uint32_t(GetWindowLongA(main, GWL_EXSTYLE)) & WS_EX_DLGMODALFRAME, c.exStyle);
        RECT client{};
        GetClientRect(main, &client);
        // The size passed to OpenDisplay is the client area's; the frame and caption come on top
        // of it.
        EXPECT_EQ(client.right - client.left, 200);
        EXPECT_EQ(client.bottom - client.top, 100);
        EXPECT_EQ(ClientOrigin().x % 8, 0) << "the client area's left edge is aligned";
        EXPECT_EQ(GetFocus(), main);
        EXPECT_EQ(HasDisplayFocus(CurrentDisplaySurface()), 1u);
        // FALSE asks for the window's own copy of the system menu; TRUE would reset it to the
        // default and lose the grayed items.
        HMENU menu = GetSystemMenu(main, FALSE);
        const bool grayed[] = {true, false, true, false, true};  // Restore Move Size Minimize Maximize
        for (UINT i = 0; i < 5; ++i)
            EXPECT_EQ((GetMenuState(menu, i, MF_BYPOSITION) & MF_GRAYED) != 0, grayed[i]) << i;
        char title[64] = {};
        GetWindowTextA(main, title, sizeof title);
        EXPECT_STREQ(title, "QuapPlay");
    }
}

// Character keys arrive as their character codes. Function keys run in blocks of ten: plain F10 is
// 0xD9, so the Shift block starts at 0xDA, Ctrl at 0xE4 and Alt at 0xEE. Alt+F4 is therefore 0xEE
// + 3 = 0xF1 and Alt+F10 is 0xEE + 9 = 0xF7.
TEST_F(WindowDesk, KeysAndCloseRequestsQueueTheirCodes) {
    ASSERT_TRUE(OpenDisplay(64, 48, 0, 0, 0));
    struct Case {
        int vk;
        unsigned mods;
        uint32_t code;
    } cases[] = {
        {VK_ESCAPE, 0, 27}, {VK_RETURN, 0, 13}, {VK_SPACE, 0, 32}, {VK_OEM_PERIOD, 0, 46},
        {VK_TAB, DESK_SHIFT, 0x89}, {VK_F1, DESK_SHIFT, 0xDA}, {VK_F1, DESK_CTRL, 0xE4},
        {VK_F1, DESK_ALT, 0xEE}, {VK_F4, DESK_ALT, 0xF1}, {VK_F10, 0, 0xD9},
        {VK_F10, DESK_ALT, 0xF7}, {VK_LEFT, 0, 0xA5}, {VK_DELETE, 0, 0xAE},
    };
    for (const Case& c : cases) {
        DeskKeyDown(c.vk, c.mods);
        DeskKeyUp(c.vk, c.mods);
        // The whole queue is compared after press and release, so a key that queued a second code,
        // on release or as both key and character, would fail.
        EXPECT_EQ(DrainKeys(), std::vector<uint32_t>{c.code}) << c.vk << " mods " << c.mods;
    }
    // Closing the window asks the player to stop; the window stays until the player closes it.
    HWND main = PlayerMainWindow();
    // A close request must give 0xF1, the code Alt+F4 gave in the table above.
    DeskCloseRequest(main);
    EXPECT_EQ(DrainKeys(), std::vector<uint32_t>{0xF1});
    EXPECT_TRUE(IsWindow(main));
    // Zero means the message was handled. Passed on to DefWindowProc, WM_CLOSE would destroy the
    // window.
    EXPECT_EQ(SendMessageA(main, WM_CLOSE, 0, 0), 0);
    EXPECT_EQ(DrainKeys(), std::vector<uint32_t>{0xF1});
    EXPECT_TRUE(IsWindow(main));
    EXPECT_EQ(PlayerMainWindow(), main);
}

// The left edge goes to the nearest multiple of 8, and a tie goes down: 13 becomes 16, but 12
// becomes 8 and 20 becomes 16. Negative positions follow the same rule, -3 to 0 and -5 to -8,
// which rounding by plain integer division would get wrong.
TEST_F(WindowDesk, MovesPutTheClientAreasLeftEdgeOnAMultipleOfEight) {
    ASSERT_TRUE(OpenDisplay(64, 48, 0, 0, 0));
    HWND main = PlayerMainWindow();
    RECT frame{};
    GetWindowRect(main, &frame);
    // MoveWindow places the outer frame while the rule is about the client area; subtracting this
    // border width turns a wanted client position into a frame position.
    int offset = ClientOrigin().x - frame.left;
    struct Case {
        int clientLeft, aligned;
    } cases[] = {{13, 16}, {12, 8}, {20, 16}, {21, 24}, {16, 16}, {-3, 0}, {-5, -8}};
    for (const Case& c : cases) {
        MoveWindow(main, c.clientLeft - offset, 50, frame.right - frame.left,
                   frame.bottom - frame.top, TRUE);
        EXPECT_EQ(ClientOrigin().x, c.aligned) << c.clientLeft;
    }
    // A change that does not move leaves the position alone.
    MoveWindow(main, 13 - offset, 50, frame.right - frame.left, frame.bottom - frame.top, TRUE);
    // With SWP_NOMOVE the 0, 0 given here must be ignored. A handler that aligned those
    // coordinates anyway would move the window away from 16.
    SetWindowPos(main, nullptr, 0, 0, 100, 100, SWP_NOMOVE | SWP_NOZORDER);
    EXPECT_EQ(ClientOrigin().x, 16);
}

// The stretch size, not the movie's 256 x 192, is what gets centred: (800 - 1024) / 2 = -112 and
// (600 - 768) / 2 = -84. -112 is already a multiple of 8, so aligning does not shift it. The
// position -1, -1 asks for centring.
TEST_F(WindowDesk, CentringAWindowWiderThanTheScreenGivesANegativePosition) {
    Screen(32, 800, 600);
    SetStretchSize(1024, 768);
    ASSERT_TRUE(OpenDisplay(256, 192, -1, -1, 0));
    EXPECT_EQ(ClientOrigin().x, -112);
    EXPECT_EQ(ClientOrigin().y, -84);
    SetStretchSize(0, 0);
}

TEST_F(WindowDesk, MessagesOfTheMainWindow) {
    ASSERT_TRUE(OpenDisplay(64, 48, 0, 0, 0));
    HWND main = PlayerMainWindow();
    // A result of 1 lets the Windows session end.
    EXPECT_EQ(SendMessageA(main, WM_QUERYENDSESSION, 0, 0), 1);
    // A nonzero result tells Windows that the background needs no further erasing before the frame
    // is painted.
    EXPECT_EQ(SendMessageA(main, WM_ERASEBKGND, 0, 0), 1);
    EXPECT_EQ(SendMessageA(main, WM_LBUTTONUP, 0, 0), 0);
    EXPECT_EQ(SendMessageA(main, WM_RBUTTONUP, 0, 0), 0);
    // The main window is named as the one that changed the palette. Realizing the palette again in
    // answer to its own change could go round in circles, so this case is sent on purpose.
    EXPECT_EQ(SendMessageA(main, WM_PALETTECHANGED, WPARAM(main), 0), 0);
    EXPECT_NE(SendMessageA(main, WM_NCHITTEST, 0, 0), LRESULT(HTCLIENT + 100));
    // Minimizing and restoring switch the Restore and Minimize items.
    HMENU menu = GetSystemMenu(main, FALSE);
    // Menu positions 0 and 3 are Restore and Minimize; exactly one of the two is available at a
    // time.
    SendMessageA(main, WM_SYSCOMMAND, SC_MINIMIZE, 0);
    EXPECT_FALSE(GetMenuState(menu, 0, MF_BYPOSITION) & MF_GRAYED);
    EXPECT_TRUE(GetMenuState(menu, 3, MF_BYPOSITION) & MF_GRAYED);
    SendMessageA(main, WM_SYSCOMMAND, SC_RESTORE, 0);
    EXPECT_TRUE(GetMenuState(menu, 0, MF_BYPOSITION) & MF_GRAYED);
    EXPECT_FALSE(GetMenuState(menu, 3, MF_BYPOSITION) & MF_GRAYED);
    // Painting presents the whole frame buffer.
    DisplaySurface* s = CurrentDisplaySurface();
    FillSurface(s, 0);
    InvalidateRect(main, nullptr, FALSE);
    // UpdateWindow sends WM_PAINT at once, so the client area can be read on the next line without
    // running a message loop.
    UpdateWindow(main);
    DeskImage shown;
    ASSERT_TRUE(DeskReadClient(main, &shown));
    uint32_t black = shown.pixels[0];
    uint8_t palette[768] = {};
    palette[3 * 5] = 200;  // colour 5: red
    SetDisplayPalette(s, palette, 0);
    // Movie colours start at FirstUsable in the frame buffer, so colour 5 of the palette is stored
    // as FirstUsable + 5.
    FillSurface(s, uint8_t(s->FirstUsable + 5));
    InvalidateRect(main, nullptr, FALSE);
    UpdateWindow(main);
    ASSERT_TRUE(DeskReadClient(main, &shown));
    EXPECT_NE(shown.pixels[0], black);
    // The first and last pixel agree only if the paint reached both ends of the client area.
    EXPECT_EQ(shown.pixels.back(), shown.pixels[0]);
}

// One surface goes through a series of openings: a smaller movie reuses it, 204 rows still fit,
// 240 rows need a new one, and a windowed display ends full-screen mode. The window procedure of
// the main window has to follow each of these changes.
TEST_F(WindowDesk, FullScreenSurfaceIsReusedClearedOrKeptAndReplacedWhenTooSmall) {
    DeskSetFacility(DESK_DISPDIB, true);
    ASSERT_TRUE(OpenDisplay(320, 200, -1, -1, 22));  // /V1
    DisplaySurface* first = CurrentDisplaySurface();
    ASSERT_EQ(first->Type, 1u);
    EXPECT_TRUE(IsIconic(PlayerMainWindow())) << "the main window waits minimized";
    EXPECT_EQ(SendMessageA(PlayerMainWindow(), WM_NCHITTEST, 0, 0), LRESULT(HTCLIENT));
    EXPECT_EQ(SendMessageA(PlayerMainWindow(), 0x5A78, 0, 0), LRESULT(HTCLIENT));

    // The fill marks the buffer, so the checks below can tell a cleared surface from one that was
    // kept.
    FillSurface(first, 7);
    ASSERT_TRUE(OpenDisplay(160, 100, -1, -1, 22));
    EXPECT_EQ(CurrentDisplaySurface(), first);
    EXPECT_EQ(first->FrameBuffer[0], 0) << "cleared for the next movie";
    FillSurface(first, 7);
    ASSERT_TRUE(OpenDisplay(320, 204, -1, -1, 22 | 0x1000));  // /C
    EXPECT_EQ(CurrentDisplaySurface(), first);
    EXPECT_EQ(first->FrameBuffer[0], 7) << "kept with /C";

    // From here on the checks use second; first is not read again once it has been replaced.
    ASSERT_TRUE(OpenDisplay(320, 240, -1, -1, 22));  // taller than 204 rows: a new surface
    DisplaySurface* second = CurrentDisplaySurface();
    EXPECT_EQ(second->Height, 240u);
    // The owner procedure serves the new surface and was not installed on top of itself.
    HWND main = PlayerMainWindow();
    EXPECT_EQ(WNDPROC(GetWindowLongPtrA(main, GWLP_WNDPROC)), &FullScreenOwnerProc);
    // If the owner procedure were installed twice, the saved previous procedure would be the owner
    // procedure itself and forwarding a message would never end.
    EXPECT_EQ(second->MainPreviousProc, &PlayerWindowProc);
    EXPECT_EQ(g_display.FullScreenServed, second);
    // Restoring the main window gives the focus back to the full-screen window.
    EXPECT_EQ(SendMessageA(main, WM_SYSCOMMAND, SC_RESTORE, 0), 0);
    EXPECT_EQ(GetFocus(), second->FullScreenWindow);
    // Keys reach the player through the owner procedure, also when they are typed while the
    // full-screen window has the focus.
    SendMessageA(main, WM_CHAR, ' ', 0);
    EXPECT_EQ(DrainKeys(), std::vector<uint32_t>{32});
    DeskKeyDown(VK_ESCAPE, 0);
    DeskKeyUp(VK_ESCAPE, 0);
    DeskKeyDown(VK_F4, DESK_ALT);
    DeskKeyUp(VK_F4, DESK_ALT);
    EXPECT_EQ(DrainKeys(), (std::vector<uint32_t>{27, 0xF1}));
    // So does a close request: the full-screen window stays.
    DeskCloseRequest(second->FullScreenWindow);
    EXPECT_EQ(DrainKeys(), std::vector<uint32_t>{0xF1});
    EXPECT_TRUE(IsWindow(second->FullScreenWindow));

    // A windowed surface puts the player's own procedure back.
    ASSERT_TRUE(OpenDisplay(400, 300, 0, 0, 0));
    EXPECT_EQ(WNDPROC(GetWindowLongPtrA(main, GWLP_WNDPROC)), &PlayerWindowProc);
    EXPECT_EQ(g_display.FullScreenServed, nullptr);
}

// Type 3 draws straight into display memory, so its contents must be saved on losing activation
// and put back on regaining it. The other type checked here answers a return with a draw command
// instead.
TEST_F(WindowDesk, FullScreenActivationDrivesFocusAndKeepsDirectMemory) {
    DeskSetFacility(DESK_DISPDIB, true);
    ASSERT_TRUE(OpenDisplay(320, 200, -1, -1, 23));  // /V2: direct display memory
    DisplaySurface* s = CurrentDisplaySurface();
    ASSERT_EQ(s->Type, 3u);
    HWND full = s->FullScreenWindow;
    SendMessageA(full, WM_ACTIVATE, WA_ACTIVE, 0);
    EXPECT_EQ(HasDisplayFocus(s), 1u);
    std::memset(s->FrameBuffer, 0x2A, kShadowBufferSize);
    SendMessageA(full, WM_ACTIVATE, WA_INACTIVE, 0);
    EXPECT_EQ(HasDisplayFocus(s), 0u);
    // The last byte of the shadow buffer is checked because a copy that stopped short would miss
    // it.
    EXPECT_EQ(s->ShadowBuffer[kShadowBufferSize - 1], 0x2A) << "display memory saved";
    // Clearing the memory means the 0x2A found afterwards can only come from the saved copy.
    std::memset(s->FrameBuffer, 0, kShadowBufferSize);
    SendMessageA(full, WM_ACTIVATE, WA_ACTIVE, 0);
    EXPECT_EQ(HasDisplayFocus(s), 1u);
    EXPECT_EQ(s->FrameBuffer[0], 0x2A) << "display memory restored";

    // Types 1 and 2 redraw the frame when they come back.
    Screen(32);
    DeskSetFacility(DESK_DISPDIB, true);
    ASSERT_TRUE(OpenDisplay(320, 200, -1, -1, 23 | 0x100));  // /V2 /B
    s = CurrentDisplaySurface();
    ASSERT_EQ(s->Type, 2u);
    SendMessageA(s->FullScreenWindow, WM_ACTIVATE, WA_INACTIVE, 0);
    EXPECT_EQ(HasDisplayFocus(s), 0u);
    // Opening the display may already have logged commands; the count taken here shows that the
    // last one belongs to the activation.
    size_t before = DeskFullScreenCommands().size();
    SendMessageA(s->FullScreenWindow, WM_ACTIVATE, WA_ACTIVE, 0);
    EXPECT_EQ(HasDisplayFocus(s), 1u);
    ASSERT_GT(DeskFullScreenCommands().size(), before);
    EXPECT_EQ(DeskFullScreenCommands().back(), kFullScreenDraw);
}

// The probe answers 1 only when a mouse is present and the desktop draws its cursor in software;
// without a mouse it answers 0 whatever the cursor kind.
TEST_F(WindowDesk, CursorProbeTellsSoftwareFromHardwareCursors) {
    struct Case {
        bool mouse, software;
        uint32_t answer;
    } cases[] = {{true, true, 1}, {true, false, 0}, {false, true, 0}};
    for (const Case& c : cases) {
        Screen(16);
        DeskSetMousePresent(c.mouse);
        DeskSetSoftwareCursor(c.software);
        SetCursorPos(500, 400);
        // Taken before the display opens, so hiding and showing the cursor during the probe must
        // balance out.
        int count = DeskCursorCount();
        ASSERT_TRUE(OpenDisplay(320, 240, 0, 0, 0));
        DisplaySurface* s = CurrentDisplaySurface();
        ASSERT_NE(s->Primary, nullptr) << "16-bit screens get DirectDraw";
        EXPECT_EQ(s->SoftwareCursor, c.answer) << c.mouse << c.software;
        EXPECT_EQ(DeskCursorCount(), count) << "the cursor's display count comes back";
        if (c.mouse) {
            // The answer is kept for the same cursor, screen memory and depth.
            DeskSetSoftwareCursor(!c.software);
            // The desktop's setting has just been flipped, so a new measurement would give the
            // opposite answer; getting the old one shows that it was remembered.
            EXPECT_EQ(ProbeCursorType(s->Primary, LoadCursorA(nullptr, IDC_ARROW)), c.answer);
        }
    }
}

// The description and colour count are asked for after the surface is gone, so they must have been
// kept when it closed. A 32-bit screen counts 1 << 24 colours, since a fourth of its bits carry no
// colour.
TEST_F(WindowDesk, CloseDisplayDestroysTheWindowAndKeepsTheDescription) {
    ASSERT_TRUE(OpenDisplay(64, 48, 0, 0, 0));
    HWND main = PlayerMainWindow();
    CloseDisplay();
    EXPECT_FALSE(IsWindow(main));
    EXPECT_EQ(PlayerMainWindow(), nullptr);
    EXPECT_EQ(CurrentDisplaySurface(), nullptr);
    EXPECT_STREQ(ClosedDisplayDescription(), "DIBSection");
    EXPECT_EQ(ClosedDisplayColours(), 1u << 24);
    // A new display after closing registers the class and makes a window again.
    ASSERT_TRUE(OpenDisplay(64, 48, 0, 0, 0));
    EXPECT_NE(PlayerMainWindow(), nullptr);
}

TEST_F(WindowDesk, MessageBoxesTakeTheWindowTitleAndBelongToTheMainWindow) {
    DeskClearMessageBoxes();
    WNDCLASSA wc{};
    wc.lpfnWndProc = DefWindowProcA;
    wc.hInstance = GetModuleHandleA(nullptr);
    wc.lpszClassName = "FrontEndTest";
    RegisterClassA(&wc);
    HWND parent = CreateWindowExA(0, "FrontEndTest", "front end", WS_POPUP, 0, 0, 10, 10, nullptr,
                                  nullptr, wc.hInstance, nullptr);
    SetParentWindow(parent);
    SetWindowTitle("Title A");
    // No window exists yet, so the parent owns the box and the missing caption is replaced by the
    // window title. One of the two leading spaces is dropped.
    ShowMessageBox(nullptr, "  one", nullptr, nullptr, kMessageBoxError);
    ASSERT_TRUE(OpenDisplay(64, 48, 0, 0, 0));
    ShowMessageBox("Caption", "two", nullptr, nullptr, 0);
    const auto& boxes = DeskMessageBoxes();
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[0].caption, "Title A");
    EXPECT_EQ(boxes[0].text, " one");
    EXPECT_EQ(boxes[0].owner, parent);
    EXPECT_EQ(boxes[0].type, UINT(MB_ICONHAND));
    EXPECT_EQ(boxes[1].caption, "Caption");
    EXPECT_EQ(boxes[1].owner, PlayerMainWindow());
    EXPECT_EQ(boxes[1].type, 0u);
    // For a popup window GetParent returns the owner, which is the parent window set above.
    EXPECT_EQ(GetParent(PlayerMainWindow()), parent);
    // Parent and title outlive the display and TearDown does not reset them; another test expects
    // the title QuapPlay.
    SetParentWindow(nullptr);
    SetWindowTitle("QuapPlay");
}

}  // namespace
