// The millisecond clock: a wrapping 32-bit count; differences are taken modulo 2^32.
#pragma once

#include <cstdint>

uint32_t PlatformClock();
void PlatformSleep(uint32_t milliseconds);

// Replaces the clock, for tests that drive time themselves; null restores the system clock.
typedef uint32_t (*ClockSource)(void* context);
void PlatformSetClockSource(ClockSource source, void* context);
