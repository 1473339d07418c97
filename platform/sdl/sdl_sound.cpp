/*
 * Plays PCM through SDL audio devices behind the function table registered at the end. Wave blocks
 * go into SDL's queue, and polling compares the bytes still queued with a running total to mark
 * finished headers done. A looping buffer is filled by the caller through BufferLock and read by a
 * callback on SDL's audio thread, the two sharing the sample bytes and the cursor. LoopCreate must
 * come before LoopCreateBuffer, since it brings up SDL audio and supplies the output object.
 */
#include "platform/sdl/sdl_sound.h"

#include <SDL.h>
#include <dlfcn.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <deque>
#include <mutex>
#include <vector>

#include "platform/sound.h"

namespace {

std::mutex initLock;

void QuietAlsa(const char*, int, const char*, int, const char*, ...) {}

// SDL's ALSA driver lets alsa-lib print its own lines on stderr when a machine has no sound
// card; a movie then simply plays without sound, so alsa-lib's messages are dropped. SDL loads
// the same library, so the handler set here is the one it uses.
void SilenceAlsa() {
    void* alsa = dlopen("libasound.so.2", RTLD_LAZY | RTLD_LOCAL);
    if (!alsa) return;
    using Handler = void (*)(const char*, int, const char*, int, const char*, ...);
    auto setHandler = reinterpret_cast<int (*)(Handler)>(dlsym(alsa, "snd_lib_error_set_handler"));
    if (setHandler) setHandler(QuietAlsa);  // the library stays loaded for SDL
}

bool AudioReady() {
    // Outputs opened on different threads must not both start the subsystem. A failed start leaves
    // it down, so the next open tries again.
    std::lock_guard<std::mutex> guard(initLock);
    if (SDL_WasInit(SDL_INIT_AUDIO)) return true;
    // Has to precede the SDL start, which is when the driver probes for a card.
    SilenceAlsa();
    return SDL_InitSubSystem(SDL_INIT_AUDIO) == 0;
}

SDL_AudioSpec DeviceFormat(const PlatformPcmFormat& f, uint16_t samples) {
    // Zeroing leaves the callback null, which SDL takes as queue mode; LoopCreateBuffer sets one
    // afterwards.
    SDL_AudioSpec s{};
    s.freq = static_cast<int>(f.SamplesPerSec);
    s.format = f.BitsPerSample == 16 ? AUDIO_S16LSB : AUDIO_U8;
    s.channels = static_cast<Uint8>(f.Channels);
    s.samples = samples;
    return s;
}

// A device buffer of a whole number of milliseconds (20 to 100) where the rate allows one, so
// that a device which waits out its buffers in whole milliseconds plays at the true rate
// rather than ahead of the writer's clock (running dry for a moment now and then); else 1024
// sample frames.
uint16_t DeviceSamples(uint32_t rate) {
    // The 64-bit counter keeps the product from overflowing. At 22050 Hz, 20 ms gives 441 frames
    // at once; at 11025 Hz, 20 ms would be 220.5 frames, so the search runs on to 40 ms and 441.
    for (uint64_t ms = 20; ms <= 100; ++ms)
        if (rate * ms % 1000 == 0 && rate * ms / 1000 <= 8192)
            return static_cast<uint16_t>(rate * ms / 1000);
    return 1024;
}

bool ValidFormat(const PlatformPcmFormat* f) {
    return f && f->FormatTag == kPcmFormatTag && (f->Channels == 1 || f->Channels == 2) &&
           (f->BitsPerSample == 8 || f->BitsPerSample == 16) && f->SamplesPerSec != 0 &&
           f->SamplesPerSec <= 0x7FFFFFFF;
}

}  // namespace

// ---- Wave output: a device in queue mode ---------------------------------------------------

struct PlatformWaveOut {
    SDL_AudioDeviceID device = 0;
    // Oldest first, with ends that never decrease, so polling need only look at the front. The
    // headers belong to the caller and must outlive their entry here.
    std::deque<std::pair<PlatformWaveHeader*, uint64_t>> written;  // header, end of its bytes
    // Bytes accepted since opening; WaveReset leaves it alone, because an emptied queue simply
    // makes all of them count as consumed.
    uint64_t queuedTotal = 0;
};

namespace {

uint32_t WaveOpen(PlatformWaveOut** out, const PlatformPcmFormat* f, uint32_t) {
    *out = nullptr;
    if (!ValidFormat(f)) return kSoundBadFormat;
    if (!AudioReady()) return kSoundNoDevice;
    SDL_AudioSpec want = DeviceFormat(*f, DeviceSamples(f->SamplesPerSec)), have;
    // No format changes are allowed, so SDL converts where the hardware differs and byte counts
    // stay in the caller's format.
    SDL_AudioDeviceID device = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    if (device == 0) return kSoundNoDevice;
    auto* w = new PlatformWaveOut;
    w->device = device;
    // SDL opens devices paused.
    SDL_PauseAudioDevice(device, 0);
    *out = w;
    return 0;
}

void WavePoll(PlatformWaveOut* w) {
    if (!w) return;
    // With blocks of 1000 and 500 bytes the ends are 1000 and 1500; if 400 bytes are still queued,
    // 1100 are consumed and only the first block is done.
    const uint64_t consumed = w->queuedTotal - SDL_GetQueuedAudioSize(w->device);
    while (!w->written.empty() && w->written.front().second <= consumed) {
        w->written.front().first->Flags |= kWaveDone;
        w->written.pop_front();
    }
}

uint32_t WaveWrite(PlatformWaveOut* w, PlatformWaveHeader* h) {
    if (!w || !h || !(h->Flags & kWavePrepared)) return kSoundInvalid;
    h->Flags &= ~kWaveDone;
    if (h->Length != 0 && SDL_QueueAudio(w->device, h->Data, h->Length) != 0) {
        // A refused block never enters the list, so it is handed back as done here.
        h->Flags |= kWaveDone;
        return kSoundNoMemory;
    }
    w->queuedTotal += h->Length;
    // An empty block gets the current total as its end and so finishes together with the block
    // before it.
    w->written.push_back({h, w->queuedTotal});
    WavePoll(w);
    return 0;
}

void WaveReset(PlatformWaveOut* w) {
    if (!w) return;
    SDL_ClearQueuedAudio(w->device);
    for (auto& [h, end] : w->written) h->Flags |= kWaveDone;
    w->written.clear();
}

void WaveClose(PlatformWaveOut* w) {
    if (!w) return;
    // Hands back the pending headers before the list that refers to them is deleted.
    WaveReset(w);
    SDL_CloseAudioDevice(w->device);
    delete w;
}

}  // namespace

// ---- Looping buffer output: a device whose callback plays the buffer -------------------------

struct PlatformLoopOutput {
    uintptr_t window = 0;
};

struct PlatformLoopBuffer {
    SDL_AudioDeviceID device = 0;
    std::vector<uint8_t> data;
    // Always below the data size; atomic because the audio thread moves it while callers read it.
    std::atomic<uint32_t> cursor{0};
    uint8_t silence = 0;
};

namespace {

void PlayLoop(void* user, Uint8* stream, int len) {
    auto* b = static_cast<PlatformLoopBuffer*>(user);
    const uint32_t size = static_cast<uint32_t>(b->data.size());
    uint32_t cursor = b->cursor.load();
    for (uint32_t left = static_cast<uint32_t>(len); left != 0;) {
        // Copies up to the buffer's end, then wraps. For size 1000, cursor 900 and 300 bytes
        // wanted, it copies 100, then 200 from the start, leaving the cursor at 200.
        const uint32_t part = std::min(left, size - cursor);
        std::memcpy(stream, b->data.data() + cursor, part);
        stream += part;
        left -= part;
        cursor = (cursor + part) % size;
    }
    b->cursor.store(cursor);
}

uint32_t LoopCreate(PlatformLoopOutput** out) {
    *out = nullptr;
    if (!AudioReady()) return kSoundNoDevice;
    *out = new PlatformLoopOutput;
    return 0;
}

uint32_t LoopSetWindow(PlatformLoopOutput* o, uintptr_t window) {
    if (!o) return kSoundInvalid;
    o->window = window;
    return 0;
}

uint32_t LoopSetPrimaryFormat(PlatformLoopOutput* o, const PlatformPcmFormat* f) {
    return o && ValidFormat(f) ? 0u : uint32_t(kSoundBadFormat);
}

uint32_t LoopCreateBuffer(PlatformLoopOutput* o, const PlatformPcmFormat* f, uint32_t bytes,
                          uint32_t, uint32_t, PlatformLoopBuffer** out) {
    *out = nullptr;
    if (!o || !ValidFormat(f) || bytes == 0) return kSoundInvalid;
    auto* b = new PlatformLoopBuffer;
    // Unsigned 8-bit samples rest at the midpoint, 16-bit ones at zero.
    b->silence = f->BitsPerSample == 8 ? 0x80 : 0;
    b->data.assign(bytes, b->silence);
    SDL_AudioSpec want = DeviceFormat(*f, DeviceSamples(f->SamplesPerSec)), have;
    want.callback = PlayLoop;
    want.userdata = b;
    // Opened only after the data is filled, because the callback reads it; the device stays paused
    // until BufferPlay.
    b->device = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    if (b->device == 0) {
        delete b;
        return kSoundNoDevice;
    }
    *out = b;
    return 0;
}

void LoopRelease(PlatformLoopOutput* o) { delete o; }

uint32_t BufferPlay(PlatformLoopBuffer* b) {
    if (!b) return kSoundInvalid;
    SDL_PauseAudioDevice(b->device, 0);
    return 0;
}

uint32_t BufferStop(PlatformLoopBuffer* b) {
    if (!b) return kSoundInvalid;
    SDL_PauseAudioDevice(b->device, 1);
    return 0;
}

uint32_t BufferSetPosition(PlatformLoopBuffer* b, uint32_t offset) {
    if (!b || offset >= b->data.size()) return kSoundInvalid;
    // Keeps the callback out, which would otherwise store its own cursor at the end of a run and
    // undo the move.
    SDL_LockAudioDevice(b->device);
    b->cursor.store(offset);
    SDL_UnlockAudioDevice(b->device);
    return 0;
}

uint32_t BufferGetPosition(PlatformLoopBuffer* b, uint32_t* cursor) {
    if (!b || !cursor) return kSoundInvalid;
    *cursor = b->cursor.load();
    return 0;
}

uint32_t BufferLock(PlatformLoopBuffer* b, uint32_t offset, uint32_t bytes, void** p1,
                    uint32_t* n1, void** p2, uint32_t* n2) {
    if (!b || offset >= b->data.size() || bytes > b->data.size()) return kSoundInvalid;
    const uint32_t size = static_cast<uint32_t>(b->data.size());
    // A range past the end comes back in two parts: size 1000, offset 900 and 300 bytes give 100
    // at the offset and 200 at the start.
    const uint32_t first = std::min(bytes, size - offset);
    *p1 = b->data.data() + offset;
    *n1 = first;
    *p2 = bytes > first ? b->data.data() : nullptr;
    *n2 = bytes - first;
    return 0;
}

uint32_t BufferUnlock(PlatformLoopBuffer* b) { return b ? 0u : uint32_t(kSoundInvalid); }

void BufferRelease(PlatformLoopBuffer* b) {
    if (!b) return;
    // Closing first ensures the callback no longer runs when the buffer it reads is deleted.
    SDL_CloseAudioDevice(b->device);
    delete b;
}

// Entries are matched by position, so their order must follow the fields of PlatformSoundBackend.
const PlatformSoundBackend sdl = {
    "sdl",          WaveOpen,          WaveWrite,     WavePoll,          WaveReset,
    WaveClose,      LoopCreate,        LoopSetWindow, LoopSetPrimaryFormat, LoopCreateBuffer,
    LoopRelease,    BufferPlay,        BufferStop,    BufferSetPosition, BufferGetPosition,
    BufferLock,     BufferUnlock,      BufferRelease,     nullptr,
};

}  // namespace

void RegisterSdlSound() { PlatformRegisterSound(&sdl); }
