#include "platform/win32/sound/win32_sound.h"

#include <deque>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/library.h"
#include "platform/sound.h"
#include "platform/sound_recording.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#include <mmsystem.h>
#include <dsound.h>

namespace {

// Guards every output of the back end: the DirectSound driver's timer thread calls the looping
// buffer output while the playing thread does.
std::mutex lock;

WAVEFORMATEX WaveFormat(const PlatformPcmFormat& f) {
    WAVEFORMATEX w{};
    w.wFormatTag = f.FormatTag;
    w.nChannels = f.Channels;
    w.nSamplesPerSec = f.SamplesPerSec;
    w.nAvgBytesPerSec = f.AvgBytesPerSec;
    w.nBlockAlign = f.BlockAlign;
    w.wBitsPerSample = f.BitsPerSample;
    return w;
}

const uint8_t* Bytes(const void* p) { return static_cast<const uint8_t*>(p); }

}  // namespace

// ---- Wave output: waveOut -------------------------------------------------------------------

namespace {

// A header the driver has written and the system's header for the same bytes, kept at one
// address for as long as the device may hold it.
struct WaveBlock {
    PlatformWaveHeader* header;
    WAVEHDR system;
};

}  // namespace

struct PlatformWaveOut {
    HWAVEOUT device = nullptr;
    PlatformSoundRecording* recording = nullptr;
    std::vector<std::unique_ptr<WaveBlock>> blocks;  // one per header ever written
    std::deque<WaveBlock*> queue;                    // written and not yet done, in order
    uint32_t doneBytes = 0;  // bytes of the blocks done since the open or the last reset
};

namespace {

// The device sets WHDR_DONE on its own thread.
bool SystemDone(const WaveBlock* b) {
    return *static_cast<const volatile DWORD*>(&b->system.dwFlags) & WHDR_DONE;
}

WaveBlock* BlockFor(PlatformWaveOut* w, PlatformWaveHeader* h) {
    for (const std::unique_ptr<WaveBlock>& b : w->blocks)
        if (b->header == h) return b.get();
    w->blocks.push_back(std::make_unique<WaveBlock>(WaveBlock{h, WAVEHDR{}}));
    return w->blocks.back().get();
}

// Hands a block the device is finished with back to the driver.
void Finish(PlatformWaveOut* w, WaveBlock* b) {
    waveOutUnprepareHeader(w->device, &b->system, sizeof(WAVEHDR));
    b->header->Flags |= kWaveDone;
}

// Records and hands back the blocks played out, in the order written.
void PollWave(PlatformWaveOut* w) {
    while (!w->queue.empty() && SystemDone(w->queue.front())) {
        WaveBlock* b = w->queue.front();
        w->queue.pop_front();
        PlatformRecord(w->recording, Bytes(b->system.lpData), b->system.dwBufferLength);
        w->doneBytes += b->system.dwBufferLength;
        Finish(w, b);
    }
}

uint32_t WaveOpen(PlatformWaveOut** out, const PlatformPcmFormat* f, uint32_t stream) {
    std::lock_guard<std::mutex> guard(lock);
    *out = nullptr;
    if (!f) return kSoundInvalid;
    WAVEFORMATEX format = WaveFormat(*f);
    HWAVEOUT device = nullptr;
    const MMRESULT error = waveOutOpen(&device, WAVE_MAPPER, &format, 0, 0, CALLBACK_NULL);
    if (error != MMSYSERR_NOERROR) return error;
    auto* w = new PlatformWaveOut;
    w->device = device;
    w->recording = PlatformRecordingFor(stream, *f);
    *out = w;
    return 0;
}

uint32_t WaveWrite(PlatformWaveOut* w, PlatformWaveHeader* h) {
    std::lock_guard<std::mutex> guard(lock);
    if (!w || !h || !(h->Flags & kWavePrepared)) return kSoundInvalid;
    PollWave(w);
    WaveBlock* b = BlockFor(w, h);
    for (const WaveBlock* queued : w->queue)
        if (queued == b) return kSoundInvalid;  // still playing
    b->system = WAVEHDR{};
    b->system.lpData = reinterpret_cast<LPSTR>(h->Data);
    b->system.dwBufferLength = h->Length;
    MMRESULT error = waveOutPrepareHeader(w->device, &b->system, sizeof(WAVEHDR));
    if (error == MMSYSERR_NOERROR) {
        error = waveOutWrite(w->device, &b->system, sizeof(WAVEHDR));
        if (error != MMSYSERR_NOERROR) waveOutUnprepareHeader(w->device, &b->system, sizeof(WAVEHDR));
    }
    if (error != MMSYSERR_NOERROR) {
        h->Flags |= kWaveDone;
        return error;
    }
    h->Flags &= ~kWaveDone;
    w->queue.push_back(b);
    return 0;
}

void WavePoll(PlatformWaveOut* w) {
    std::lock_guard<std::mutex> guard(lock);
    if (w) PollWave(w);
}

void ResetWave(PlatformWaveOut* w) {
    PollWave(w);
    // Of the blocks still queued, the device has played as many bytes as its position has
    // gone past the done ones (asked only for a recording).
    MMTIME position{};
    position.wType = TIME_BYTES;
    int32_t partial = 0;
    if (w->recording && !w->queue.empty() &&
        waveOutGetPosition(w->device, &position, sizeof position) == MMSYSERR_NOERROR &&
        position.wType == TIME_BYTES)
        partial = static_cast<int32_t>(position.u.cb - w->doneBytes);
    waveOutReset(w->device);
    for (WaveBlock* b : w->queue) {
        const uint32_t n = partial <= 0 ? 0
                           : static_cast<uint32_t>(partial) < b->system.dwBufferLength
                               ? static_cast<uint32_t>(partial)
                               : b->system.dwBufferLength;
        PlatformRecord(w->recording, Bytes(b->system.lpData), n);
        partial -= static_cast<int32_t>(n);
        Finish(w, b);
    }
    w->queue.clear();
    w->doneBytes = 0;
}

void WaveReset(PlatformWaveOut* w) {
    std::lock_guard<std::mutex> guard(lock);
    if (w) ResetWave(w);
}

void WaveClose(PlatformWaveOut* w) {
    std::lock_guard<std::mutex> guard(lock);
    if (!w) return;
    // The driver resets the device before it closes it; only blocks still queued need another.
    PollWave(w);
    if (!w->queue.empty()) ResetWave(w);
    waveOutClose(w->device);
    if (w->recording) PlatformRecordingFlush(w->recording);
    delete w;
}

}  // namespace

// ---- Looping buffer output: DirectSound -------------------------------------------------------

struct PlatformLoopOutput {
    IDirectSound* sound = nullptr;
};

struct PlatformLoopBuffer {
    IDirectSoundBuffer* buffer = nullptr;
    uint32_t size = 0;
    PlatformSoundRecording* recording = nullptr;
    uint32_t recorded = 0;  // the play cursor up to which the played sound is recorded
    // The regions the driver has locked, for the unlock.
    void* part1 = nullptr;
    DWORD size1 = 0;
    void* part2 = nullptr;
    DWORD size2 = 0;
};

namespace {

typedef HRESULT(WINAPI* DirectSoundCreateEntry)(LPCGUID, LPDIRECTSOUND*, LPUNKNOWN);

// DSOUND.DLL's entry, loaded once for the process (without a system dialog for a missing
// library); null when the library or the entry is missing.
DirectSoundCreateEntry CreateEntry() {
    static const DirectSoundCreateEntry entry = [] {
        PlatformModule* library = PlatformLoadSystemModule("DSOUND.DLL");
        void* found = PlatformModuleSymbol(library, "DirectSoundCreate");
        if (!found && library) PlatformFreeModule(library);
        return reinterpret_cast<DirectSoundCreateEntry>(found);
    }();
    return entry;
}

bool LoopAvailable() { return CreateEntry() != nullptr; }

uint32_t Result(HRESULT r) { return static_cast<uint32_t>(r); }

uint32_t LoopCreate(PlatformLoopOutput** out) {
    std::lock_guard<std::mutex> guard(lock);
    *out = nullptr;
    const DirectSoundCreateEntry create = CreateEntry();
    if (!create) return kSoundNoDevice;
    IDirectSound* sound = nullptr;
    const HRESULT r = create(nullptr, &sound, nullptr);
    if (FAILED(r) || !sound) return FAILED(r) ? Result(r) : uint32_t(kSoundNoDevice);
    *out = new PlatformLoopOutput{sound};
    return 0;
}

uint32_t LoopSetWindow(PlatformLoopOutput* o, uintptr_t window) {
    std::lock_guard<std::mutex> guard(lock);
    if (!o) return kSoundInvalid;
    // Without a window of its own the output serves the desktop's.
    HWND w = window ? reinterpret_cast<HWND>(window) : GetDesktopWindow();
    return Result(o->sound->SetCooperativeLevel(w, DSSCL_PRIORITY));
}

uint32_t LoopSetPrimaryFormat(PlatformLoopOutput* o, const PlatformPcmFormat* f) {
    std::lock_guard<std::mutex> guard(lock);
    if (!o || !f) return kSoundInvalid;
    DSBUFFERDESC description{};
    description.dwSize = sizeof description;
    description.dwFlags = DSBCAPS_PRIMARYBUFFER;
    IDirectSoundBuffer* primary = nullptr;
    HRESULT r = o->sound->CreateSoundBuffer(&description, &primary, nullptr);
    if (FAILED(r)) return Result(r);
    WAVEFORMATEX format = WaveFormat(*f);
    r = primary->SetFormat(&format);
    if (SUCCEEDED(r)) r = primary->Play(0, 0, DSBPLAY_LOOPING);
    primary->Release();
    return FAILED(r) ? Result(r) : 0;
}

uint32_t LoopCreateBuffer(PlatformLoopOutput* o, const PlatformPcmFormat* f, uint32_t bytes,
                          uint32_t flags, uint32_t stream, PlatformLoopBuffer** out) {
    std::lock_guard<std::mutex> guard(lock);
    *out = nullptr;
    if (!o || !f || bytes == 0) return kSoundInvalid;
    WAVEFORMATEX format = WaveFormat(*f);
    DSBUFFERDESC description{};
    description.dwSize = sizeof description;
    description.dwFlags = flags;
    description.dwBufferBytes = bytes;
    description.lpwfxFormat = &format;
    IDirectSoundBuffer* buffer = nullptr;
    const HRESULT r = o->sound->CreateSoundBuffer(&description, &buffer, nullptr);
    if (FAILED(r) || !buffer) return FAILED(r) ? Result(r) : uint32_t(kSoundNoDevice);
    auto* b = new PlatformLoopBuffer;
    b->buffer = buffer;
    b->size = bytes;
    b->recording = PlatformRecordingFor(stream, *f);
    *out = b;
    return 0;
}

void LoopRelease(PlatformLoopOutput* o) {
    std::lock_guard<std::mutex> guard(lock);
    if (!o) return;
    o->sound->Release();
    delete o;
}

// Records the sound the play cursor has passed over since the last look: those bytes are not
// written again before the driver has seen the cursor pass them.
void RecordUpTo(PlatformLoopBuffer* b, uint32_t cursor) {
    if (cursor >= b->size) return;
    const uint32_t n = (cursor + b->size - b->recorded) % b->size;
    if (b->recording && n != 0) {
        void *p1, *p2;
        DWORD n1, n2;
        if (SUCCEEDED(b->buffer->Lock(b->recorded, n, &p1, &n1, &p2, &n2, 0))) {
            PlatformRecord(b->recording, Bytes(p1), n1);
            if (p2) PlatformRecord(b->recording, Bytes(p2), n2);
            b->buffer->Unlock(p1, n1, p2, n2);
        }
    }
    b->recorded = cursor;
}

// Reads the play cursor and records up to it. Without a recording the cursor is read only for
// a caller that asks for it, so that the buffer sees no calls beyond the driver's own.
HRESULT Advance(PlatformLoopBuffer* b, uint32_t* cursor) {
    if (!b->recording && !cursor) return DS_OK;
    DWORD play = 0, write = 0;
    const HRESULT r = b->buffer->GetCurrentPosition(&play, &write);
    if (SUCCEEDED(r)) RecordUpTo(b, play);
    if (cursor) *cursor = play;
    return r;
}

uint32_t BufferPlay(PlatformLoopBuffer* b) {
    std::lock_guard<std::mutex> guard(lock);
    if (!b) return kSoundInvalid;
    Advance(b, nullptr);
    return Result(b->buffer->Play(0, 0, DSBPLAY_LOOPING));
}

uint32_t BufferStop(PlatformLoopBuffer* b) {
    std::lock_guard<std::mutex> guard(lock);
    if (!b) return kSoundInvalid;
    Advance(b, nullptr);
    const HRESULT r = b->buffer->Stop();
    Advance(b, nullptr);
    return Result(r);
}

uint32_t BufferSetPosition(PlatformLoopBuffer* b, uint32_t offset) {
    std::lock_guard<std::mutex> guard(lock);
    if (!b || offset >= b->size) return kSoundInvalid;
    Advance(b, nullptr);
    const HRESULT r = b->buffer->SetCurrentPosition(offset);
    if (SUCCEEDED(r)) b->recorded = offset;
    return Result(r);
}

uint32_t BufferGetPosition(PlatformLoopBuffer* b, uint32_t* cursor) {
    std::lock_guard<std::mutex> guard(lock);
    if (!b || !cursor) return kSoundInvalid;
    return Result(Advance(b, cursor));
}

uint32_t BufferLock(PlatformLoopBuffer* b, uint32_t offset, uint32_t bytes, void** p1,
                    uint32_t* n1, void** p2, uint32_t* n2) {
    std::lock_guard<std::mutex> guard(lock);
    if (!b || offset >= b->size || bytes > b->size) return kSoundInvalid;
    HRESULT r = b->buffer->Lock(offset, bytes, &b->part1, &b->size1, &b->part2, &b->size2, 0);
    // A lost buffer gets its memory back for the next fill; this one is skipped.
    if (r == DSERR_BUFFERLOST) b->buffer->Restore();
    if (FAILED(r)) {
        b->part1 = b->part2 = nullptr;
        b->size1 = b->size2 = 0;
        return Result(r);
    }
    *p1 = b->part1;
    *n1 = b->size1;
    *p2 = b->part2;
    *n2 = b->part2 ? b->size2 : 0;
    return 0;
}

uint32_t BufferUnlock(PlatformLoopBuffer* b) {
    std::lock_guard<std::mutex> guard(lock);
    if (!b || !b->part1) return kSoundInvalid;
    const HRESULT r = b->buffer->Unlock(b->part1, b->size1, b->part2, b->size2);
    b->part1 = b->part2 = nullptr;
    b->size1 = b->size2 = 0;
    return Result(r);
}

void BufferRelease(PlatformLoopBuffer* b) {
    std::lock_guard<std::mutex> guard(lock);
    if (!b) return;
    Advance(b, nullptr);
    b->buffer->Release();
    if (b->recording) PlatformRecordingFlush(b->recording);
    delete b;
}

const PlatformSoundBackend win32 = {
    "win32",        WaveOpen,          WaveWrite,     WavePoll,          WaveReset,
    WaveClose,      LoopCreate,        LoopSetWindow, LoopSetPrimaryFormat, LoopCreateBuffer,
    LoopRelease,    BufferPlay,        BufferStop,    BufferSetPosition, BufferGetPosition,
    BufferLock,     BufferUnlock,      BufferRelease, LoopAvailable,
};

}  // namespace

void RegisterWin32Sound() { PlatformRegisterSound(&win32); }
