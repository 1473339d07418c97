// The SDL screen back end on a real X display (scripts/xvfb-tests runs it on Xvfb with openbox):
// real windows of the display's size and decoration, the presented frame in the screenshot,
// keys from the X keyboard, focus taken by another program, message boxes, the full-screen mode.
// Without a display every test is skipped (QUAP_REQUIRE_SDL makes that a failure).
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "display/keys.h"
#include "display/message_box.h"
#include "display/surface.h"
#include "display/window.h"
#include "platform/desktop/backend.h"
#include "platform/desktop/winapi.h"
#include "platform/sdl/sdl_video.h"

namespace {

// Runs a shell command with a time limit; answers its standard output.
std::string Shell(const std::string& command, int seconds = 10) {
    std::string full = "timeout -k 2 " + std::to_string(seconds) + " sh -c '" + command + "'";
    std::string out;
    if (FILE* p = popen(full.c_str(), "r")) {
        char buffer[4096];
        size_t n;
        while ((n = fread(buffer, 1, sizeof buffer, p)) > 0) out.append(buffer, n);
        pclose(p);
    }
    return out;
}

// Lets the model and the real windows settle: pumps messages for about ms milliseconds.
void Settle(int ms = 400) {
    for (int t = 0; t < ms; t += 10) {
        PumpMessages();
        usleep(10000);
    }
}

struct Geometry {
    int x = 0, y = 0, width = 0, height = 0;
};

// The X window of this title (the newest one), 0 when there is none.
unsigned long XWindow(const std::string& title) {
    std::string out = Shell("xwininfo -root -tree | grep -F \"\\\"" + title + "\\\":\" | tail -1");
    return std::strtoul(out.c_str(), nullptr, 16);
}

// Starts another program's window at +x+y and waits for it to appear; answers its X window (0
// when it did not) and the process id in `pid`.
unsigned long StartOtherWindow(int x, int y, std::string* pid) {
    *pid = Shell("xmessage -geometry +" + std::to_string(x) + "+" + std::to_string(y) +
                 " -name QuapOther OtherWindow >/dev/null 2>&1 & echo $!");
    unsigned long other = 0;
    for (int i = 0; i < 50 && !other; ++i) {
        usleep(100000);
        other = XWindow("QuapOther");
    }
    return other;
}

Geometry Where(unsigned long id) {
    Geometry g;
    std::string out = Shell("xwininfo -id " + std::to_string(id));
    auto field = [&](const char* label) {
        size_t at = out.find(label);
        return at == std::string::npos ? -1 : std::atoi(out.c_str() + at + std::strlen(label));
    };
    g.x = field("Absolute upper-left X:");
    g.y = field("Absolute upper-left Y:");
    g.width = field("Width:");
    g.height = field("Height:");
    return g;
}

// The frame extents the window manager gives the window (left, right, top, bottom), empty when
// it draws none.
std::string FrameExtents(unsigned long id) {
    std::string out = Shell("xprop -id " + std::to_string(id) + " _NET_FRAME_EXTENTS");
    size_t at = out.find('=');
    return at == std::string::npos ? "" : out.substr(at + 2, out.find('\n') - at - 2);
}

// A region of the screen as 0x00RRGGBB pixels, through a screenshot of the root window.
std::vector<uint32_t> Screenshot(int x, int y, int width, int height) {
    char path[] = "/tmp/quap_sdl_shotXXXXXX";
    int fd = mkstemp(path);
    if (fd >= 0) close(fd);
    Shell("import -window root -crop " + std::to_string(width) + "x" + std::to_string(height) +
              "+" + std::to_string(x) + "+" + std::to_string(y) + " +repage -depth 8 rgb:" + path,
          20);
    std::ifstream in(path, std::ios::binary);
    std::vector<uint8_t> rgb((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    unlink(path);
    std::vector<uint32_t> pixels;
    for (size_t i = 0; i + 2 < rgb.size(); i += 3)
        pixels.push_back(uint32_t(rgb[i]) << 16 | uint32_t(rgb[i + 1]) << 8 | rgb[i + 2]);
    return pixels;
}

// Keeps a screenshot of the whole screen as DIR/name.png when QUAP_SDL_SHOTS names a folder, so
// that a person can look at what the tests saw.
void KeepScreen(const char* name) {
    if (const char* dir = std::getenv("QUAP_SDL_SHOTS"))
        Shell("import -window root " + std::string(dir) + "/" + name + ".png", 20);
}

// A frame with every colour index in stripes and blocks, and a palette far from grey.
void PaintTestFrame(DisplaySurface* s) {
    uint8_t palette[768];
    for (int i = 0; i < 256; ++i) {
        palette[3 * i] = uint8_t(i * 7);
        palette[3 * i + 1] = uint8_t(255 - i);
        palette[3 * i + 2] = uint8_t(i * 13 + 40);
    }
    SetDisplayPalette(s, palette, 0);
    for (uint32_t y = 0; y < s->Height; ++y)
        for (uint32_t x = 0; x < s->Width; ++x)
            s->FrameBuffer[size_t(y) * s->Pitch + x] = uint8_t((x / 4) * 16 + (y / 4) + (x ^ y));
    PresentRect(s, nullptr, 0, 0, 0, 0, s->Width, s->Height);
}

class SdlVideo : public testing::Test {
protected:
    static void SetUpTestSuite() {
        if (!std::getenv("DISPLAY")) return;
        setenv("QUAPLEX_VIDEO", "sdl", 1);
        RegisterSdlVideo();
        desk::DeskStartup();
    }
    void SetUp() override {
        const desk::DeskBackend* b = desk::DeskCurrentBackend();
        if (!b || std::strcmp(b->name, "sdl") != 0) {
            // Where the screen tests are meant to run, a missing back end is a failure.
            if (std::getenv("QUAP_REQUIRE_SDL")) FAIL() << "the SDL back end did not open the display";
            GTEST_SKIP() << "no X display";
        }
        SetWindowTitle("QuapSdlTest");
    }
    void TearDown() override {
        CloseDisplay();
        Settle(100);
    }
    // Opens a 160 x 120 windowed display at 96, 64 with these flags; answers its X window.
    unsigned long Open(uint32_t flags, uint32_t width = 160, uint32_t height = 120) {
        EXPECT_TRUE(OpenDisplay(width, height, 96, 64, flags));
        DisplaySurface* s = CurrentDisplaySurface();
        if (!s) return 0;
        PaintTestFrame(s);
        Settle();
        return XWindow("QuapSdlTest");
    }
};

TEST_F(SdlVideo, WindowHasTheDisplaySizeAndShowsThePresentedFrameExactly) {
    unsigned long id = Open(0);
    ASSERT_NE(id, 0u);
    Geometry g = Where(id);
    EXPECT_EQ(g.width, 160);
    EXPECT_EQ(g.height, 120);
    desk::POINT origin{0, 0};
    desk::ClientToScreen(PlayerMainWindow(), &origin);
    EXPECT_EQ(g.x, origin.x);
    EXPECT_EQ(g.y, origin.y);

    desk::DeskImage expected;
    ASSERT_TRUE(desk::DeskReadClient(PlayerMainWindow(), &expected));
    ASSERT_EQ(expected.width, 160);
    KeepScreen("window");
    std::vector<uint32_t> shown = Screenshot(g.x, g.y, 160, 120);
    ASSERT_EQ(shown.size(), expected.pixels.size());
    size_t wrong = 0;
    for (size_t i = 0; i < shown.size(); ++i) wrong += shown[i] != (expected.pixels[i] & 0xFFFFFF);
    EXPECT_EQ(wrong, 0u) << "pixels that differ from the model's window";

    // An emulated screen shows only what it can: 5-6-5 colours on 16 bits, the system palette's
    // colours on 8 bits.
    std::vector<uint32_t> allowed;
    if (desk::DeskScreenDepth() == 8) {
        desk::PALETTEENTRY system[256];
        desk::HDC screen = desk::GetDC(nullptr);
        desk::GetSystemPaletteEntries(screen, 0, 256, system);
        desk::ReleaseDC(nullptr, screen);
        for (const auto& e : system)
            allowed.push_back(uint32_t(e.peRed) << 16 | uint32_t(e.peGreen) << 8 | e.peBlue);
    }
    size_t outside = 0;
    for (uint32_t p : shown) {
        uint32_t r = p >> 16, g = (p >> 8) & 0xFF, b = p & 0xFF;
        if (desk::DeskScreenDepth() == 16)
            outside += r != desk::DeskExpand(r >> 3, 5) || g != desk::DeskExpand(g >> 2, 6) ||
                       b != desk::DeskExpand(b >> 3, 5);
        if (desk::DeskScreenDepth() == 8)
            outside += std::find(allowed.begin(), allowed.end(), p) == allowed.end();
    }
    EXPECT_EQ(outside, 0u) << "colours a " << desk::DeskScreenDepth() << "-bit screen cannot show";
}

TEST_F(SdlVideo, StyleSwitchDecidesTheDecoration) {
    struct Case {
        uint32_t flags;
        bool decorated, thinFrame;
    } cases[] = {
        {0, true, false},        // no /I
        {0xC000, true, false},   // /I1
        {0xC200, false, true},   // /I2: thin border, no caption
        {0x200, false, false},   // /I3
        {0x4200, false, false},  // /I4
    };
    for (const Case& c : cases) {
        unsigned long id = Open(c.flags);
        ASSERT_NE(id, 0u) << c.flags;
        KeepScreen(("style_" + std::to_string(c.flags)).c_str());
        std::string extents = FrameExtents(id);
        EXPECT_EQ(extents != "" && extents != "0, 0, 0, 0", c.decorated)
            << "flags " << c.flags << " extents " << extents;
        Geometry g = Where(id);
        EXPECT_EQ(g.width, 160 + (c.thinFrame ? 2 : 0)) << c.flags;
        if (c.thinFrame) {
            // The one-pixel frame around the client area, the picture inside it.
            std::vector<uint32_t> edge = Screenshot(g.x, g.y, 162, 1);
            ASSERT_EQ(edge.size(), 162u);
            EXPECT_EQ(edge[0], edge[80]);
            EXPECT_NE(edge[0], 0u);
        }
        CloseDisplay();
        Settle(200);
    }
}

TEST_F(SdlVideo, KeysArriveAsTheirCodes) {
    unsigned long id = Open(0);
    ASSERT_NE(id, 0u);
    Shell("xdotool windowactivate --sync " + std::to_string(id));
    Settle(200);
    while (KeyPending()) WaitForKey();
    // As a person types: a modifier goes down, the key is struck, the modifier comes up, with the
    // player pumping messages all the while.
    const char* strokes[] = {"Escape", "F1", "shift+F1", "ctrl+F1", "alt+F1", "Left", "Insert",
                             "period", "space", "Return", "shift+Tab", "F10"};
    for (const char* stroke : strokes) {
        std::string s = stroke;
        size_t plus = s.find('+');
        std::string modifier = plus == std::string::npos ? "" : s.substr(0, plus);
        if (!modifier.empty()) Shell("xdotool keydown " + modifier), Settle(60);
        Shell("xdotool key " + s.substr(plus == std::string::npos ? 0 : plus + 1));
        Settle(60);
        if (!modifier.empty()) Shell("xdotool keyup " + modifier), Settle(60);
    }
    Settle(200);
    std::vector<uint32_t> codes;
    while (KeyPending()) codes.push_back(WaitForKey());
    std::vector<uint32_t> expected = {27, 0xD0, 0xDA, 0xE4, 0xEE, 0xA5, 0xAD, 46, 32, 13, 0x89, 0xD9};
    EXPECT_EQ(codes, expected);
}

TEST_F(SdlVideo, FocusTakenByAnotherWindowIsReportedAndTheUncoveredPictureComesBack) {
    unsigned long id = Open(0);
    ASSERT_NE(id, 0u);
    Shell("xdotool windowactivate --sync " + std::to_string(id));
    Settle(300);
    EXPECT_EQ(HasDisplayFocus(CurrentDisplaySurface()), 1u);

    std::string pid;
    unsigned long other = StartOtherWindow(110, 100, &pid);
    ASSERT_NE(other, 0u);
    Shell("xdotool windowactivate --sync " + std::to_string(other));
    Settle(400);
    EXPECT_EQ(HasDisplayFocus(CurrentDisplaySurface()), 0u);

    Shell("kill " + pid);
    Shell("xdotool windowactivate --sync " + std::to_string(id));
    Settle(400);
    EXPECT_EQ(HasDisplayFocus(CurrentDisplaySurface()), 1u);

    // The other window lay over the picture; once it is gone the picture is whole again.
    Geometry g = Where(id);
    desk::DeskImage expected;
    ASSERT_TRUE(desk::DeskReadClient(PlayerMainWindow(), &expected));
    std::vector<uint32_t> shown = Screenshot(g.x, g.y, g.width, g.height);
    ASSERT_EQ(shown.size(), expected.pixels.size());
    size_t wrong = 0;
    for (size_t i = 0; i < shown.size(); ++i) wrong += shown[i] != expected.pixels[i];
    EXPECT_EQ(wrong, 0u);
}

TEST_F(SdlVideo, MessageBoxIsShownAndClosedByTheUser) {
    unsigned long id = Open(0);
    ASSERT_NE(id, 0u);
    char mark[] = "/tmp/quap_sdl_boxXXXXXX";
    int fd = mkstemp(mark);
    ASSERT_GE(fd, 0);
    close(fd);
    // A second program plays the user: it waits for the box, notes its size and presses Enter.
    std::string user =
        "for i in $(seq 100); do b=$(xwininfo -root -tree | grep -F \"\\\"QuapBox\\\":\" | awk \"{print \\$1}\" | tail -1); "
        "[ -n \"$b\" ] && break; sleep 0.1; done; "
        "if [ -n \"$b\" ]; then xwininfo -id $b > " + std::string(mark) + "; " +
        (std::getenv("QUAP_SDL_SHOTS") ? "import -window root " + std::string(std::getenv("QUAP_SDL_SHOTS")) + "/message_box.png; " : std::string()) +
        "xdotool windowactivate --sync $b; sleep 0.2; xdotool key --window $b Return; sleep 1; "
        "xdotool key --window $b Return; else xdotool key Return; fi";
    std::string command = "(timeout -k 2 20 sh -c '" + user + "') >/dev/null 2>&1 &";
    ASSERT_EQ(std::system(command.c_str()), 0);
    ShowMessageBox("QuapBox", "  Error opening graphics buffer.", nullptr, nullptr, kMessageBoxError);
    std::ifstream in(mark);
    std::string seen((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    unlink(mark);
    EXPECT_NE(seen.find("Width:"), std::string::npos) << "no message box window was seen";
    ASSERT_FALSE(desk::DeskMessageBoxes().empty());
    EXPECT_EQ(desk::DeskMessageBoxes().back().caption, "QuapBox");
    EXPECT_EQ(desk::DeskMessageBoxes().back().type, desk::UINT(desk::MB_ICONHAND));
    EXPECT_EQ(desk::DeskMessageBoxes().back().owner, PlayerMainWindow());
}

TEST_F(SdlVideo, FullScreenModeCoversTheDesktopScaledByWholePixels) {
    if (!desk::DeskFacilityPresent(desk::DESK_DISPDIB)) GTEST_SKIP() << "no full-screen window";
    ASSERT_TRUE(OpenDisplay(320, 240, -1, -1, 22));  // /V1
    DisplaySurface* s = CurrentDisplaySurface();
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(s->Type, 1u);
    PaintTestFrame(s);
    Settle(800);
    desk::DeskImage picture;
    ASSERT_TRUE(desk::DeskReadFullScreen(&picture));
    ASSERT_EQ(picture.width, 320);
    int sw = 0, sh = 0;
    {
        std::string out = Shell("xdpyinfo | grep dimensions");
        std::sscanf(out.c_str() + out.find(':') + 1, " %dx%d", &sw, &sh);
    }
    ASSERT_GT(sw, 0);
    int k = std::min(sw / 320, sh / picture.height);
    ASSERT_GE(k, 1);
    int left = (sw - 320 * k) / 2, top = (sh - picture.height * k) / 2;
    KeepScreen("full_screen");
    std::vector<uint32_t> shown = Screenshot(0, 0, sw, sh);
    ASSERT_EQ(shown.size(), size_t(sw) * sh);
    size_t wrong = 0;
    for (int y = 0; y < sh; y += 3) {
        for (int x = 0; x < sw; x += 3) {
            uint32_t want = 0;
            if (x >= left && x < left + 320 * k && y >= top && y < top + picture.height * k)
                want = picture.pixels[size_t((y - top) / k) * 320 + (x - left) / k] & 0xFFFFFF;
            wrong += shown[size_t(y) * sw + x] != want;
        }
    }
    EXPECT_EQ(wrong, 0u) << "screen pixels that differ from the mode's picture";

    // Another program taking the focus ends the mode's activation (the player pauses); activating
    // the mode's window again brings the mode and its picture back.
    EXPECT_EQ(HasDisplayFocus(s), 1u);
    unsigned long modeWindow = std::strtoul(Shell("xdotool getactivewindow").c_str(), nullptr, 10);
    ASSERT_NE(modeWindow, 0u);
    std::string pid;
    unsigned long other = StartOtherWindow(10, 10, &pid);
    ASSERT_NE(other, 0u);
    Shell("xdotool windowactivate --sync " + std::to_string(other));
    Settle(500);
    EXPECT_EQ(HasDisplayFocus(s), 0u);
    Shell("kill " + pid);
    Shell("xdotool windowactivate --sync " + std::to_string(modeWindow));
    Settle(500);
    EXPECT_EQ(HasDisplayFocus(s), 1u);
    std::vector<uint32_t> back = Screenshot(left, top, 1, 1);
    ASSERT_EQ(back.size(), 1u);
    EXPECT_EQ(back[0], picture.pixels[0] & 0xFFFFFF) << "the mode's picture is back";

    // Keys typed in the mode reach the player.
    while (KeyPending()) WaitForKey();
    Shell("xdotool key Escape period");
    Settle(300);
    std::vector<uint32_t> typed;
    while (KeyPending()) typed.push_back(WaitForKey());
    EXPECT_EQ(typed, (std::vector<uint32_t>{27, 46}));

    // Closing the mode's window (the window manager's Alt+F4) asks the player to stop; both
    // windows stay until the player closes the display.
    Shell("xdotool key alt+F4");
    Settle(400);
    std::vector<uint32_t> codes;
    while (KeyPending()) codes.push_back(WaitForKey());
    EXPECT_NE(std::find(codes.begin(), codes.end(), 0xF1u), codes.end());
    EXPECT_TRUE(desk::IsWindow(s->FullScreenWindow));
    EXPECT_TRUE(desk::IsWindow(PlayerMainWindow()));
}

}  // namespace
