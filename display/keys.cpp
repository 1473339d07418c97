/*
 * Turns window messages into one-byte key codes and keeps codes in a fixed first-in, first-out
 * queue. Characters keep their own value, while function and navigation keys are moved by a
 * constant into the range above 0x80. The translation never touches the queue: its caller must
 * test for -1 before pushing the result as a byte.
 */
#include "display/keys.h"

#include <cstring>

namespace {

// Window messages and virtual keys the table reads.
constexpr uint32_t kWmKeyDown = 0x100, kWmChar = 0x102, kWmSysKeyDown = 0x104, kWmClose = 0x10;
constexpr uint32_t kVkTab = 0x09, kVkPrior = 0x21, kVkDown = 0x28, kVkInsert = 0x2D,
                   kVkDelete = 0x2E, kVkF1 = 0x70, kVkF9 = 0x78, kVkF10 = 0x79;
constexpr intptr_t kAltBit = intptr_t(1) << 29;  // lParam: the context code (Alt held)

KeyQueue g_queue{};

}  // namespace

bool PushKeyCode(KeyQueue* queue, uint8_t code) {
    if (queue->Count >= kKeyQueueSize) return false;
    queue->Codes[queue->Count++] = code;
    return true;
}

int32_t PopKeyCode(KeyQueue* queue) {
    if (queue->Count == 0) return -1;
    int32_t code = queue->Codes[0];
    --queue->Count;
    // Count is already lowered, so just the remaining codes move; the ranges overlap, which memcpy
    // would not allow.
    std::memmove(queue->Codes, queue->Codes + 1, queue->Count);
    return code;
}

int32_t KeyCodeForMessage(uint32_t message, uintptr_t wParam, intptr_t lParam, KeyModifiers mods) {
    switch (message) {
    case kWmChar: {
        uint32_t c = uint32_t(wParam) & 0xFF;
        return (c == kVkTab && mods.Shift) ? int32_t(kKeyShiftTab) : int32_t(c);
    }
    case kWmKeyDown:
        // F1 to F10 give 0xD0 to 0xD9 plain, 0xDA to 0xE3 with Shift and 0xE4 to 0xED with Ctrl;
        // Shift wins when both are held.
        if (wParam >= kVkF1 && wParam <= kVkF10) {
            if (mods.Shift) return int32_t(wParam + 0x6A);
            if (mods.Ctrl) return int32_t(wParam + 0x74);
            return int32_t(wParam + 0x60);
        }
        if ((wParam >= kVkPrior && wParam <= kVkDown) || wParam == kVkInsert || wParam == kVkDelete)
            return int32_t(wParam + 0x80);
        return -1;
    case kWmSysKeyDown:
        // F10 without Alt also arrives as a system key; 0xD9 is what the plain row above gives for
        // it.
        if (wParam == kVkF10) return (lParam & kAltBit) ? int32_t(kKeyAltF10) : 0xD9;
        // Alt+F1 to Alt+F9 give 0xEE to 0xF6, just below kKeyAltF10. Alt+F4 is 0x73 + 0x7E = 0xF1,
        // the same code as kKeyClose.
        if (wParam >= kVkF1 && wParam <= kVkF9) return int32_t(wParam + 0x7E);
        return -1;
    case kWmClose:
        return kKeyClose;
    default:
        return -1;
    }
}

KeyQueue* PlayerKeyQueue() { return &g_queue; }
