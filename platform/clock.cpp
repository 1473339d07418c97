#include "platform/clock.h"

#include <chrono>
#include <thread>

namespace {
ClockSource clockSource = nullptr;
void* clockContext = nullptr;
}  // namespace

uint32_t PlatformClock() {
    if (clockSource) return clockSource(clockContext);
    auto now = std::chrono::steady_clock::now().time_since_epoch();
    return static_cast<uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(now).count());
}

void PlatformSleep(uint32_t milliseconds) {
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

void PlatformSetClockSource(ClockSource source, void* context) {
    clockSource = source;
    clockContext = context;
}
