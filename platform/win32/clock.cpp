// The clock on Windows: timeGetTime at a 1 ms timer resolution, Sleep, and the multimedia
// timer (timeSetEvent) for periodic timers.
#include <windows.h>
#include <mmsystem.h>

#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>

#include "platform/system.h"

namespace systemcall {

namespace {

// Asks for the 1 ms resolution once, for the whole process, before the first reading, sleep or
// timer (Sleep too follows it).
void BeginPeriod() {
    static const bool begun = timeBeginPeriod(1) == TIMERR_NOERROR;
    (void)begun;
}

// timeKillEvent neither waits for a call already running nor promises that none starts after
// it, so the system's timer is given a number rather than the record: every call looks the
// number up, and counts itself as running while it calls back.
struct Calls {
    void (*callback)(void*) = nullptr;
    void* context = nullptr;
    int running = 0;
};

std::mutex callsLock;
std::condition_variable callsDone;
std::map<DWORD_PTR, std::shared_ptr<Calls>> liveTimers;
DWORD_PTR lastNumber = 0;
thread_local const Calls* inCallback = nullptr;

void CALLBACK Tick(UINT, UINT, DWORD_PTR number, DWORD_PTR, DWORD_PTR) {
    std::shared_ptr<Calls> calls;
    {
        std::lock_guard<std::mutex> guard(callsLock);
        auto it = liveTimers.find(number);
        if (it == liveTimers.end()) return;  // stopped
        calls = it->second;
        ++calls->running;
    }
    const Calls* outer = inCallback;
    inCallback = calls.get();
    calls->callback(calls->context);
    inCallback = outer;
    {
        std::lock_guard<std::mutex> guard(callsLock);
        --calls->running;
    }
    callsDone.notify_all();
}

}  // namespace

struct Timer {
    DWORD_PTR number = 0;
    UINT event = 0;
};

uint32_t Clock() {
    BeginPeriod();
    return static_cast<uint32_t>(timeGetTime());
}

void SleepFor(uint32_t milliseconds) {
    BeginPeriod();
    ::Sleep(milliseconds);
}

Timer* StartTimer(uint32_t period, uint32_t resolution, void (*callback)(void*), void* context) {
    BeginPeriod();
    auto calls = std::make_shared<Calls>();
    calls->callback = callback;
    calls->context = context;
    auto* t = new Timer;
    {
        std::lock_guard<std::mutex> guard(callsLock);
        t->number = ++lastNumber;
        liveTimers[t->number] = calls;
    }
    t->event = timeSetEvent(period, resolution, Tick, t->number,
                            TIME_PERIODIC | TIME_CALLBACK_FUNCTION);
    if (t->event == 0) {
        std::lock_guard<std::mutex> guard(callsLock);
        liveTimers.erase(t->number);
        delete t;
        return nullptr;
    }
    return t;
}

void StopTimer(Timer* t) {
    timeKillEvent(t->event);
    {
        std::unique_lock<std::mutex> guard(callsLock);
        auto it = liveTimers.find(t->number);
        if (it != liveTimers.end()) {
            std::shared_ptr<Calls> calls = it->second;
            liveTimers.erase(it);
            // From now on no call starts; wait for those running, but not for the caller's own.
            const int own = inCallback == calls.get() ? 1 : 0;
            callsDone.wait(guard, [&calls, own] { return calls->running == own; });
        }
    }
    delete t;
}

}  // namespace systemcall
