/*
 * Prints debug text while the switch's low byte is 1, and delays reads to match a movie's
 * simulated speed.
 */
#include <cstdio>

#include "movie/internal.h"
#include "platform/clock.h"
#include "platform/debug.h"

uint32_t DebugSwitch = 0;

void DebugText(const char* text) {
    if ((DebugSwitch & 0xFF) == 1) PlatformDebugString(text);
}

void DebugNumber(int64_t value) {
    if ((DebugSwitch & 0xFF) != 1) return;
    char text[24];
    std::snprintf(text, sizeof text, "%lld", static_cast<long long>(value));
    PlatformDebugString(text);
}

void WaitForReadSpeed(const Quap* movie, uint32_t t0, uint32_t bytes) {
    if (movie->ReadSpeed == 0) return;
    uint32_t wait = static_cast<uint32_t>(static_cast<uint64_t>(bytes) * 1000 / movie->ReadSpeed);
    // Unsigned subtraction keeps elapsed right when the clock wraps, and looping covers a sleep
    // that ends early.
    for (uint32_t elapsed; (elapsed = PlatformClock() - t0) < wait;) PlatformSleep(wait - elapsed);
}
