// The millisecond clock: a wrapping 32-bit count; differences are taken modulo 2^32.
//
// Two clocks stand behind it. The real clock follows the machine's monotonic time and
// PlatformSleep really sleeps. The virtual clock (QUAPLEX_CLOCK=virtual, read once per process,
// or PlatformSetVirtualClock for tests; only with headless back ends) stands still: only
// PlatformSleep moves it, by exactly the milliseconds asked for, running every periodic timer
// that falls due on the way. Every wait on the clock goes through PlatformSleep, so nothing
// waits forever on a clock that stands still.
#pragma once

#include <cstdint>

uint32_t PlatformClock();
void PlatformSleep(uint32_t milliseconds);

bool PlatformClockIsVirtual();
// Switches the virtual clock on or off (tests). Switching it on from off sets it to 10000, so
// that runs repeat exactly.
void PlatformSetVirtualClock(bool on);

// Replaces the clock, for tests that drive time themselves (PlatformSleep then returns at once:
// the driven clock moves as it is read); null restores the system clock.
typedef uint32_t (*ClockSource)(void* context);
void PlatformSetClockSource(ClockSource source, void* context);

// The periodic timer: calls callback(context) every period milliseconds (resolution is the
// accuracy asked for) until killed. With the real clock the callback runs on a thread of its
// own; with the virtual clock it runs inside PlatformSleep, on the sleeping thread, at each
// virtual time it falls due. Answers an identifier (never 0), or 0 when no timer can be made.
typedef void (*TimerCallback)(void* context);
uint32_t PlatformStartTimer(uint32_t period, uint32_t resolution, TimerCallback callback,
                            void* context);
// Stops the timer; when it returns, no call of the callback is running or will start (unless
// called from the callback itself, which only stops later calls).
void PlatformKillTimer(uint32_t id);
// The source and context in use (null for the system clock).
void PlatformGetClockSource(ClockSource* source, void** context);
// Timers running now.
uint32_t PlatformTimerCount();
