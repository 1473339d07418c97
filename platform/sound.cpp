/*
 * Keeps the registered sound back ends and picks one of them for the whole process. PlatformSound
 * makes the choice on its first call and hands out the same table until PlatformChooseSound
 * chooses again. The list and the choice share one lock; Find and Choose expect their caller to
 * hold it. Lookups of the looping output go through LoopLibrary, which asks PlatformSound in turn.
 * Registering a back end does not revisit a choice already made, so it has to come first.
 */
#include "platform/sound.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

#include "platform/clock.h"
#include "platform/library.h"

namespace {

// The uint32_t return type gives the lambdas below the signature the table needs; returning the
// enumerator itself would deduce the enum's type, and they would not convert.
uint32_t NoDevice() { return kSoundNoDevice; }

// Entries match the fields by position, so they must keep the order of PlatformSoundBackend. The
// null LoopAvailable at the end lets the DSOUND.DLL lookup succeed; creating the output then fails
// with 2.
const PlatformSoundBackend noneBackend = {
    "none",
    [](PlatformWaveOut** out, const PlatformPcmFormat*, uint32_t) {
        *out = nullptr;
        return NoDevice();
    },
    [](PlatformWaveOut*, PlatformWaveHeader*) { return NoDevice(); },
    [](PlatformWaveOut*) {},
    [](PlatformWaveOut*) {},
    [](PlatformWaveOut*) {},
    [](PlatformLoopOutput** out) {
        *out = nullptr;
        return NoDevice();
    },
    [](PlatformLoopOutput*, uintptr_t) { return NoDevice(); },
    [](PlatformLoopOutput*, const PlatformPcmFormat*) { return NoDevice(); },
    [](PlatformLoopOutput*, const PlatformPcmFormat*, uint32_t, uint32_t, uint32_t,
       PlatformLoopBuffer** b) {
        *b = nullptr;
        return NoDevice();
    },
    [](PlatformLoopOutput*) {},
    [](PlatformLoopBuffer*) { return NoDevice(); },
    [](PlatformLoopBuffer*) { return NoDevice(); },
    [](PlatformLoopBuffer*, uint32_t) { return NoDevice(); },
    [](PlatformLoopBuffer*, uint32_t*) { return NoDevice(); },
    [](PlatformLoopBuffer*, uint32_t, uint32_t, void**, uint32_t*, void**, uint32_t*) {
        return NoDevice();
    },
    [](PlatformLoopBuffer*) { return NoDevice(); },
    [](PlatformLoopBuffer*) {},
    nullptr,
};

std::mutex lock;
std::vector<const PlatformSoundBackend*> backends;
const PlatformSoundBackend* chosen = nullptr;
uintptr_t (*windowFinder)() = nullptr;

const PlatformSoundBackend* Find(const char* name) {
    if (std::strcmp(name, "none") == 0) return &noneBackend;
    for (const PlatformSoundBackend* b : backends)
        if (std::strcmp(b->Name, name) == 0) return b;
    return nullptr;
}

// The back ends that play on a real device, in the order of preference.
constexpr const char* kRealTime[] = {"win32", "sdl"};

bool RealTime(const char* name) {
    for (const char* r : kRealTime)
        if (std::strcmp(r, name) == 0) return true;
    return false;
}

const PlatformSoundBackend* Choose(const char* name) {
    if (!name) name = std::getenv("QUAPLEX_AUDIO");
    // A real sound device plays in real time, which a virtual clock cannot follow.
    if (PlatformClockIsVirtual() && (!name || RealTime(name))) name = "headless";
    // An unset or empty name falls through to the preference order; an unknown one gives silence,
    // not another device.
    if (name && *name) {
        if (const PlatformSoundBackend* b = Find(name)) return b;
        std::fprintf(stderr, "QUAPLEX_AUDIO=%s is not a sound back end of this program; playing without sound\n",
                     name);
        return &noneBackend;
    }
    for (const char* preferred : kRealTime)
        if (const PlatformSoundBackend* b = Find(preferred)) return b;
    if (const PlatformSoundBackend* b = Find("headless")) return b;
    return &noneBackend;
}

// Asks for the back end at each call, so an entry looked up earlier follows a later
// PlatformChooseSound.
uint32_t CreateLoopOutput(PlatformLoopOutput** out) { return PlatformSound()->LoopCreate(out); }

void* LoopLibrary(const char* symbol) {
    const PlatformSoundBackend* sound = PlatformSound();
    if (std::strcmp(symbol, "DirectSoundCreate") != 0 || !sound->LoopCreate) return nullptr;
    if (sound->LoopAvailable && !sound->LoopAvailable()) return nullptr;
    return reinterpret_cast<void*>(&CreateLoopOutput);
}

}  // namespace

void PlatformRegisterSound(const PlatformSoundBackend* backend) {
    if (!backend) return;
    {
        std::lock_guard<std::mutex> guard(lock);
        bool replaced = false;
        // b refers to the slot itself, so a same-named entry is overwritten in place and names
        // stay unique.
        for (const PlatformSoundBackend*& b : backends)
            if (std::strcmp(b->Name, backend->Name) == 0) b = backend, replaced = true;
        if (!replaced) backends.push_back(backend);
    }
    // Done after the guard is gone, because LoopLibrary takes the same non-recursive lock through
    // PlatformSound.
    PlatformRegisterModule("DSOUND.DLL", LoopLibrary);
}

const PlatformSoundBackend* PlatformSound() {
    std::lock_guard<std::mutex> guard(lock);
    if (!chosen) chosen = Choose(nullptr);
    return chosen;
}

void PlatformChooseSound(const char* name) {
    std::lock_guard<std::mutex> guard(lock);
    chosen = Choose(name);
}

void PlatformSetSoundWindowFinder(uintptr_t (*finder)()) { windowFinder = finder; }

uintptr_t PlatformFindSoundWindow() { return windowFinder ? windowFinder() : 0; }
