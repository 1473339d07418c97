#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "display/message_box.h"
#include "display/window.h"
#include "player/settings.h"
#include "tests/global_state.h"

namespace {

uint32_t FlagsFor(const char* switches) {
    PlayerSettings s;
    std::vector<char> text(switches, switches + std::strlen(switches) + 1);
    std::vector<ShownMessage> shown;
    testsupport::GlobalState saved;
    CaptureMessageBoxes(&shown);
    EXPECT_TRUE(ParseSwitches(text.data(), &s)) << switches;
    return s.DisplayFlags;
}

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
        EXPECT_EQ(flags, c.flags) << c.switches;
        EXPECT_EQ(MainWindowExStyle(flags), c.exStyle) << c.switches;
        EXPECT_EQ(MainWindowStyle(flags), c.style) << c.switches;
    }
}

}  // namespace
