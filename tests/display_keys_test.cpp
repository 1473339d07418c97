/*
 * Checks the two halves of keyboard input without a window: turning window messages into one-byte
 * key codes, and the fixed-size queue that holds such codes. The translation is driven by a table
 * of messages, the queue by one fill, overflow and drain sequence.
 */
#include <gtest/gtest.h>

#include <cstdint>

#include "display/keys.h"

namespace {

constexpr uint32_t kKeyDown = 0x100, kChar = 0x102, kSysKeyDown = 0x104, kClose = 0x10,
                   kKeyUp = 0x101;
// Bit 29 of a key message's lParam is set while Alt is held. F10 alone also arrives as a system
// key-down, so only this bit separates 0xD9 from 0xF7.
constexpr intptr_t kAlt = intptr_t(1) << 29;

struct KeyCase {
    const char* name;
    uint32_t message;
    // A character for kChar, a virtual key otherwise: 0x2E is a full stop in the first case and
    // Delete (0xAE) in the second.
    uintptr_t key;
    intptr_t lParam;
    bool shift, ctrl;
    int32_t code;  // -1: no code, default processing
};

TEST(DisplayKeys, EveryMessageOfTheTableGivesItsCode) {
    // Function keys get an offset by modifier: 0x60 plain, 0x6A Shift, 0x74 Ctrl, 0x7E Alt, so F1
    // (0x70) with Alt gives 0xEE. Navigation keys add 0x80, with Shift ignored for Down. Closing
    // the window gives the same code as Alt+F4.
    const KeyCase cases[] = {
        {"Enter", kChar, 13, 0, false, false, 13},
        {"Escape", kChar, 27, 0, false, false, 27},
        {"Space", kChar, ' ', 0, false, false, 32},
        {"full stop", kChar, '.', 0, false, false, 46},
        {"letter with Shift", kChar, 'A', 0, true, false, 'A'},
        {"Tab", kChar, 9, 0, false, false, 9},
        {"Shift+Tab", kChar, 9, 0, true, false, 0x89},
        {"Ctrl+Tab", kChar, 9, 0, false, true, 9},
        {"F1", kKeyDown, 0x70, 0, false, false, 0xD0},
        {"F10 key-down", kKeyDown, 0x79, 0, false, false, 0xD9},
        {"Shift+F1", kKeyDown, 0x70, 0, true, false, 0xDA},
        {"Shift+F10", kKeyDown, 0x79, 0, true, false, 0xE3},
        {"Ctrl+F1", kKeyDown, 0x70, 0, false, true, 0xE4},
        {"Ctrl+F10", kKeyDown, 0x79, 0, false, true, 0xED},
        {"Shift wins over Ctrl", kKeyDown, 0x75, 0, true, true, 0x75 + 0x6A},
        {"F11 gives nothing", kKeyDown, 0x7A, 0, false, false, -1},
        {"Page Up", kKeyDown, 0x21, 0, false, false, 0xA1},
        {"Home", kKeyDown, 0x24, 0, false, false, 0xA4},
        {"Left", kKeyDown, 0x25, 0, false, false, 0xA5},
        {"Down", kKeyDown, 0x28, 0, true, false, 0xA8},
        {"Insert", kKeyDown, 0x2D, 0, false, false, 0xAD},
        {"Delete", kKeyDown, 0x2E, 0, false, false, 0xAE},
        {"Select (0x29) gives nothing", kKeyDown, 0x29, 0, false, false, -1},
        {"letter key-down gives nothing", kKeyDown, 'A', 0, false, false, -1},
        {"Alt+F1", kSysKeyDown, 0x70, kAlt, false, false, 0xEE},
        {"Alt+F4", kSysKeyDown, 0x73, kAlt, false, false, 0xF1},
        {"Alt+F9", kSysKeyDown, 0x78, kAlt, false, false, 0xF6},
        {"F10 alone", kSysKeyDown, 0x79, 0, false, false, 0xD9},
        {"Alt+F10", kSysKeyDown, 0x79, kAlt, false, false, 0xF7},
        {"Alt+letter gives nothing", kSysKeyDown, 'X', kAlt, false, false, -1},
        {"close", kClose, 0, 0, false, false, 0xF1},
        {"key-up gives nothing", kKeyUp, 0x70, 0, false, false, -1},
    };
    for (const KeyCase& c : cases)
        EXPECT_EQ(KeyCodeForMessage(c.message, c.key, c.lParam, {c.shift, c.ctrl}), c.code)
            << c.name;
}

TEST(DisplayKeys, QueueDropsThe65thCodeAndAnswersOldestFirst) {
    KeyQueue q{};
    for (uint32_t i = 0; i < kKeyQueueSize; ++i) EXPECT_TRUE(PushKeyCode(&q, uint8_t(i + 1)));
    // A full queue refuses the new code and keeps the old ones, so 200 must not turn up below.
    EXPECT_FALSE(PushKeyCode(&q, 200));
    EXPECT_EQ(q.Count, kKeyQueueSize);
    EXPECT_EQ(PopKeyCode(&q), 1);
    EXPECT_TRUE(PushKeyCode(&q, 201));  // room again for one
    // Starts at 1 because code 1 is already popped; 201 must wait behind all the older codes.
    for (uint32_t i = 1; i < kKeyQueueSize; ++i) EXPECT_EQ(PopKeyCode(&q), int32_t(i + 1));
    EXPECT_EQ(PopKeyCode(&q), 201);
    // Empty is -1, which no uint8_t code can equal.
    EXPECT_EQ(PopKeyCode(&q), -1);
}

}  // namespace
