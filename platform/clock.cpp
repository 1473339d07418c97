#include "platform/clock.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/system.h"

namespace {

constexpr uint32_t kVirtualStart = 10000;

ClockSource clockSource = nullptr;
void* clockContext = nullptr;

std::atomic<int> virtualState{-1};  // -1: not decided yet, 0: real, 1: virtual
std::atomic<uint32_t> virtualNow{kVirtualStart};

bool IsVirtual() {
    int state = virtualState.load(std::memory_order_acquire);
    if (state < 0) {
        const char* v = std::getenv("QUAPLEX_CLOCK");
        int decided = v && std::strcmp(v, "virtual") == 0 ? 1 : 0;
        int expected = -1;
        virtualState.compare_exchange_strong(expected, decided);
        state = virtualState.load(std::memory_order_acquire);
    }
    return state == 1;
}

// A periodic timer. On the real clock the system's timer calls it; on the virtual clock it only
// keeps its next due time, and PlatformSleep calls it.
struct Timer {
    uint32_t id = 0;
    uint32_t period = 1;
    TimerCallback callback = nullptr;
    void* context = nullptr;
    bool isVirtual = false;
    uint32_t nextDue = 0;                  // virtual timers
    systemcall::Timer* system = nullptr;  // real timers
};

std::mutex timersLock;
std::vector<std::shared_ptr<Timer>> timers;
uint32_t lastTimerId = 0;

// Runs the virtual timers that fall due up to target, in time order, moving the clock to each
// due time on the way.
void RunVirtualTimersUntil(uint32_t target) {
    for (;;) {
        std::shared_ptr<Timer> due;
        {
            std::lock_guard<std::mutex> guard(timersLock);
            const uint32_t now = virtualNow.load();
            uint32_t best = 0;
            for (const auto& t : timers) {
                if (!t->isVirtual) continue;
                const uint32_t wait = t->nextDue - now;
                if (wait <= target - now && (!due || wait < best)) {
                    due = t;
                    best = wait;
                }
            }
            if (!due) break;
            virtualNow.store(due->nextDue);
            due->nextDue += due->period;
        }
        due->callback(due->context);
    }
    virtualNow.store(target);
}

}  // namespace

uint32_t PlatformClock() {
    if (clockSource) return clockSource(clockContext);
    if (IsVirtual()) return virtualNow.load();
    return systemcall::Clock();
}

void PlatformSleep(uint32_t milliseconds) {
    // A driven clock moves by being read: waiting on it takes no time.
    if (clockSource) return;
    if (IsVirtual()) {
        RunVirtualTimersUntil(virtualNow.load() + milliseconds);
        return;
    }
    systemcall::SleepFor(milliseconds);
}

bool PlatformClockIsVirtual() { return IsVirtual(); }

void PlatformSetVirtualClock(bool on) {
    if (on && IsVirtual()) return;
    if (on) virtualNow.store(kVirtualStart);
    virtualState.store(on ? 1 : 0, std::memory_order_release);
}

void PlatformSetClockSource(ClockSource source, void* context) {
    clockSource = source;
    clockContext = context;
}

uint32_t PlatformStartTimer(uint32_t period, uint32_t resolution, TimerCallback callback,
                            void* context) {
    if (!callback) return 0;
    auto t = std::make_shared<Timer>();
    t->period = std::max<uint32_t>(period, 1);
    t->callback = callback;
    t->context = context;
    t->isVirtual = IsVirtual();
    // Held while the system's timer starts, so that a callback that kills its own timer finds
    // it registered.
    std::lock_guard<std::mutex> guard(timersLock);
    if (t->isVirtual) {
        t->nextDue = virtualNow.load() + t->period;
    } else {
        t->system = systemcall::StartTimer(t->period, resolution, callback, context);
        if (!t->system) return 0;
    }
    if (++lastTimerId == 0) ++lastTimerId;
    t->id = lastTimerId;
    timers.push_back(t);
    return t->id;
}

void PlatformKillTimer(uint32_t id) {
    std::shared_ptr<Timer> t;
    {
        std::lock_guard<std::mutex> guard(timersLock);
        auto it = std::find_if(timers.begin(), timers.end(),
                               [id](const auto& x) { return x->id == id; });
        if (it == timers.end()) return;
        t = *it;
        timers.erase(it);
    }
    if (t->system) systemcall::StopTimer(t->system);
}

void PlatformGetClockSource(ClockSource* source, void** context) {
    *source = clockSource;
    *context = clockContext;
}

uint32_t PlatformTimerCount() {
    std::lock_guard<std::mutex> guard(timersLock);
    return static_cast<uint32_t>(timers.size());
}
