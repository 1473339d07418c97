// The clock on POSIX: the monotonic clock, and a thread of its own for each periodic timer.
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "platform/system.h"

namespace systemcall {

uint32_t Clock() {
    auto now = std::chrono::steady_clock::now().time_since_epoch();
    return static_cast<uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(now).count());
}

void SleepFor(uint32_t milliseconds) {
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

struct Timer {
    uint32_t period = 1;
    void (*callback)(void*) = nullptr;
    void* context = nullptr;
    std::thread thread;
    std::mutex lock;
    std::condition_variable wake;
    bool killed = false;
    bool orphan = false;  // stopped from its own callback: the thread frees the record
};

namespace {

// Waits out each period and calls back, until killed.
void RunTimer(Timer* t) {
    std::unique_lock<std::mutex> guard(t->lock);
    auto next = std::chrono::steady_clock::now();
    for (;;) {
        next += std::chrono::milliseconds(t->period);
        if (t->wake.wait_until(guard, next, [t] { return t->killed; })) break;
        guard.unlock();
        t->callback(t->context);
        guard.lock();
        if (t->killed) break;
        // A callback that overran its period is not called again for the missed ticks.
        auto now = std::chrono::steady_clock::now();
        if (next < now) next = now;
    }
    const bool orphan = t->orphan;
    guard.unlock();
    if (orphan) delete t;
}

}  // namespace

Timer* StartTimer(uint32_t period, uint32_t, void (*callback)(void*), void* context) {
    auto* t = new Timer;
    t->period = period;
    t->callback = callback;
    t->context = context;
    try {
        t->thread = std::thread(RunTimer, t);
    } catch (...) {
        delete t;
        return nullptr;
    }
    return t;
}

void StopTimer(Timer* t) {
    const bool fromCallback = t->thread.get_id() == std::this_thread::get_id();
    {
        std::lock_guard<std::mutex> guard(t->lock);
        t->killed = true;
        t->orphan = fromCallback;
    }
    t->wake.notify_all();
    if (fromCallback) {
        // The thread ends after this callback and frees the record.
        t->thread.detach();
        return;
    }
    t->thread.join();
    delete t;
}

}  // namespace systemcall
