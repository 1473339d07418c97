#include "platform/clock.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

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

uint32_t RealClock() {
    auto now = std::chrono::steady_clock::now().time_since_epoch();
    return static_cast<uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(now).count());
}

// A periodic timer. On the real clock it owns a thread that waits out each period; on the
// virtual clock it only keeps its next due time, and PlatformSleep calls it.
struct Timer {
    uint32_t id = 0;
    uint32_t period = 1;
    TimerCallback callback = nullptr;
    void* context = nullptr;
    bool isVirtual = false;
    uint32_t nextDue = 0;  // virtual timers
    std::thread thread;    // real timers
    std::mutex lock;
    std::condition_variable wake;
    bool killed = false;
};

std::mutex timersLock;
std::vector<std::shared_ptr<Timer>> timers;
uint32_t lastTimerId = 0;

void RunRealTimer(std::shared_ptr<Timer> t) {
    std::unique_lock<std::mutex> guard(t->lock);
    auto next = std::chrono::steady_clock::now();
    for (;;) {
        next += std::chrono::milliseconds(t->period);
        if (t->wake.wait_until(guard, next, [&t] { return t->killed; })) return;
        guard.unlock();
        t->callback(t->context);
        guard.lock();
        if (t->killed) return;
        // A callback that overran its period is not called again for the missed ticks.
        auto now = std::chrono::steady_clock::now();
        if (next < now) next = now;
    }
}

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
    return RealClock();
}

void PlatformSleep(uint32_t milliseconds) {
    // A driven clock moves by being read: waiting on it takes no time.
    if (clockSource) return;
    if (IsVirtual()) {
        RunVirtualTimersUntil(virtualNow.load() + milliseconds);
        return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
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

uint32_t PlatformStartTimer(uint32_t period, uint32_t, TimerCallback callback, void* context) {
    if (!callback) return 0;
    auto t = std::make_shared<Timer>();
    t->period = std::max<uint32_t>(period, 1);
    t->callback = callback;
    t->context = context;
    t->isVirtual = IsVirtual();
    std::lock_guard<std::mutex> guard(timersLock);
    if (++lastTimerId == 0) ++lastTimerId;
    t->id = lastTimerId;
    if (t->isVirtual) {
        t->nextDue = virtualNow.load() + t->period;
    } else {
        try {
            t->thread = std::thread(RunRealTimer, t);
        } catch (...) {
            return 0;
        }
    }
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
    if (t->isVirtual) return;
    {
        std::lock_guard<std::mutex> guard(t->lock);
        t->killed = true;
    }
    t->wake.notify_all();
    if (t->thread.get_id() == std::this_thread::get_id()) {
        // Killed from its own callback: the thread, which holds the record, ends after it.
        t->thread.detach();
        return;
    }
    t->thread.join();
}

void PlatformGetClockSource(ClockSource* source, void** context) {
    *source = clockSource;
    *context = clockContext;
}

uint32_t PlatformTimerCount() {
    std::lock_guard<std::mutex> guard(timersLock);
    return static_cast<uint32_t>(timers.size());
}
