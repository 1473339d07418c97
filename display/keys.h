// The key codes the player reads: one byte per key, queued in arrival order.
#pragma once

#include <cstdint>

enum : uint32_t {
    kKeyQueueSize = 64,    // codes beyond this many queued are dropped
    kKeyEnter = 13,        // advance one frame while paused
    kKeyEscape = 27,       // stop playback
    kKeySpace = 32,        // pause or resume
    kKeySkip = 46,         // '.': next movie
    kKeyShiftTab = 0x89,   // Tab with Shift held
    kKeyClose = 0xF1,      // window close request, Alt+F4
    kKeyAltF10 = 0xF7,
};

// Up to kKeyQueueSize codes with a count; the oldest leaves first.
struct KeyQueue {
    uint8_t Codes[kKeyQueueSize];
    uint32_t Count;
};

// Appends a code; when the queue is full the code is dropped and the answer is false.
bool PushKeyCode(KeyQueue* queue, uint8_t code);
// Takes the oldest code out (the rest move up one place); answers -1 when the queue is empty.
int32_t PopKeyCode(KeyQueue* queue);

// The modifiers a key message is read with.
struct KeyModifiers {
    bool Shift;  // VK_SHIFT held
    bool Ctrl;   // VK_CONTROL held
};

// The code of a window key message (WM_CHAR, WM_KEYDOWN, WM_SYSKEYDOWN, WM_CLOSE with its
// wParam and lParam), or -1 when the message gives none and gets default processing.
int32_t KeyCodeForMessage(uint32_t message, uintptr_t wParam, intptr_t lParam, KeyModifiers mods);

// The player's key queue: what the main window's procedure fills and WaitForKey empties.
KeyQueue* PlayerKeyQueue();
