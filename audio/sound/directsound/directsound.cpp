// The DirectSound driver. The playing thread's operations hold the sound track lock; the
// timer's service only tries it, and also gives way through the busy counter while any of the
// driver's output calls is in progress.
#include "audio/sound/directsound/directsound.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>

#include "audio/driver.h"
#include "audio/track.h"
#include "movie/internal.h"
#include "platform/clock.h"
#include "platform/library.h"
#include "platform/sound.h"

namespace {

// The timer period is only a ceiling on the gap between services: other calls such as PlayedBytes
// also run the service, and kServiceLimit then holds all callers to one pass per 10 ms.
constexpr uint32_t kServicePeriod = 75;      // ms
constexpr uint32_t kServiceResolution = 25;  // ms
constexpr uint32_t kServiceLimit = 10;       // ms between services, whoever calls

PlatformLoopOutput* object = nullptr;
// True only for an object that CreateObject made. It keeps ReleaseObjectIfCreated from releasing
// an object the caller handed in.
bool objectCreated = false;
PlatformLoopCreateEntry createEntry = nullptr;
uintptr_t window = 0;
// Set when the driver creates its own object and cleared by the first buffer start, which gives
// the primary buffer that track's format. A caller's object therefore keeps its primary format.
bool primaryPending = false;
uint32_t bufferCount = 0;
// Open tracks linked through SoundTrack::Next. A paused track stays in the list with a null
// Ds.Buffer, so the service has to test for that.
SoundTrack* dsList = nullptr;
uint32_t timerId = 0;
// Counts output calls and services in progress. A service runs only if it raises the count from 0,
// which also keeps two services from overlapping.
std::atomic<int> busy{0};
uint32_t nextService = 0;

// Brackets one output call, so that the timer's service does not start inside it.
struct Busy {
    Busy() { busy.fetch_add(1); }
    ~Busy() { busy.fetch_sub(1); }
};

const PlatformSoundBackend* Out() { return PlatformSound(); }

void SetCooperativeLevel(uintptr_t w) {
    uint32_t error;
    {
        Busy b;
        error = Out()->LoopSetWindow(object, w);
    }
    if (error) {
        DebugText("Unable to set cooperative level - Error #: ");
        DebugNumber(error);
        DebugText("\r\n");
    }
    DebugLine("DirectSound using HWND: ", static_cast<int64_t>(w));
}

// Makes the looping output on demand, both at the first open and at a resume after the last buffer
// went. The object is stored before the window is set, because SetCooperativeLevel works on the
// global.
bool CreateObject() {
    PlatformLoopOutput* created = nullptr;
    uint32_t error;
    {
        Busy b;
        error = createEntry ? createEntry(&created) : kSoundNoDevice;
    }
    if (error || !created) {
        DebugText("Unable to create DirectSound object - error #: ");
        DebugNumber(error);
        DebugText("\r\n");
        return false;
    }
    const uintptr_t w = window ? window : PlatformFindSoundWindow();
    object = created;
    objectCreated = true;
    SetCooperativeLevel(w);
    primaryPending = true;
    return true;
}

void ReleaseObjectIfCreated() {
    if (!objectCreated || !object) return;
    {
        Busy b;
        Out()->LoopRelease(object);
    }
    object = nullptr;
    objectCreated = false;
}

// Creates the track's buffer in the stopped state; it starts playing once a service has put ring
// data into it. LastPlayed and Largest restart at 0 here, so a caller that needs the old played
// position must read it before resuming.
bool CreateBuffer(SoundTrack* t) {
    const PlatformPcmFormat format = TrackPcmFormat(t);
    PlatformLoopBuffer* buffer = nullptr;
    uint32_t error;
    {
        Busy b;
        error = Out()->LoopCreateBuffer(object, &format, t->DriverSize, t->Ds.Flags, t->Number,
                                        &buffer);
        // An output that refuses the global focus flag gets a second try without it; only the
        // second error counts as failure.
        if (error)
            error = Out()->LoopCreateBuffer(object, &format, t->DriverSize,
                                            t->Ds.Flags & ~kLoopGlobalFocus, t->Number, &buffer);
    }
    if (error || !buffer) {
        DebugText("Unable to create sound buffer - Error #: ");
        DebugNumber(error);
        DebugText("\r\n");
        return false;
    }
    DebugLine("Created sound buffer #:", DebugAddress(buffer));
    bufferCount += 1;
    t->Ds.Buffer = buffer;
    t->Ds.Stopped = 1;
    t->Ds.TailStart = kNoTail;
    t->Ds.LastPlayed = 0;
    t->Ds.Largest = 0;
    return true;
}

void ReleaseBuffer(SoundTrack* t) {
    if (!t->Ds.Buffer) return;
    {
        Busy b;
        Out()->BufferStop(t->Ds.Buffer);
        Out()->BufferRelease(t->Ds.Buffer);
    }
    t->Ds.Buffer = nullptr;
    bufferCount -= 1;
}

// Copies count ring bytes into the locked regions from their start, skipping skip bytes.
void CopyIntoRegions(SoundTrack* t, uint8_t* p1, uint32_t n1, uint8_t* p2, uint32_t count) {
    const uint32_t first = std::min(count, n1);
    t->ReadPos = CopyFromRing(p1, t->ReadPos, t->RingStart, t->RingEnd, first);
    if (count > first)
        t->ReadPos = CopyFromRing(p2, t->ReadPos, t->RingStart, t->RingEnd, count - first);
    // Lowered only after the copy: DeliverTrack works out its free room from this counter and may
    // write over the bytes as soon as they are released.
    QueuedOf(t).fetch_sub(count);
}

bool InTail(const DirectSoundWords& d, uint32_t cursor) {
    if (d.TailStart == kNoTail) return false;
    if (d.TailStart <= d.TailEnd) return cursor >= d.TailStart && cursor < d.TailEnd;
    return cursor >= d.TailStart;
}

// One pass for a track with a buffer: measure how far the play cursor moved, stop and rewind if
// the real audio ran out, top up from the ring, then start a stopped buffer. FreeRoom is the
// buffer size less the audio written but not yet played.
void ServiceTrack(SoundTrack* t) {
    const PlatformSoundBackend* out = Out();
    DirectSoundWords& d = t->Ds;
    const uint32_t size = t->DriverSize;
    bool starved = false;
    if (d.Stopped) {
        d.WriteOffset = 0;
        d.FreeRoom = size;
        d.TailStart = kNoTail;
    } else {
        uint32_t cursor = d.LastCursor;
        out->BufferGetPosition(d.Buffer, &cursor);
        // The cursor was preset to LastCursor, so a failed query or a position outside the buffer
        // counts as no movement.
        if (cursor >= size) cursor = d.LastCursor;
        if (InTail(d, cursor)) {
            starved = true;
        } else {
            // The advance is taken modulo the buffer size. With size 4096, LastCursor 4000 and
            // cursor 100 it is 196 bytes.
            d.FreeRoom += (cursor + size - d.LastCursor) % size;
            d.LastCursor = cursor;
            // Full free room means the cursor has passed the last real byte. This also catches a
            // tail that wraps: with size 4096, tail start 3900, LastCursor 3500 and FreeRoom 3696,
            // a cursor at 100 adds 696 and gives 4392.
            starved = d.FreeRoom >= size;
        }
    }
    if (starved) {
        // Tells DeliverTrack that playback ran dry, so it can put a cushion of silence before the
        // next audio.
        StarvedOf(t).store(1);
        out->BufferStop(d.Buffer);
        out->BufferSetPosition(d.Buffer, 0);
        d.Stopped = 1;
        d.WriteOffset = 0;
        d.FreeRoom = size;
        d.TailStart = kNoTail;
    }

    // Refills wait until over a quarter of the buffer is free. Once a silent tail is written
    // nothing more is added until the cursor reaches it and the buffer is rewound, so new audio
    // does not land behind the silence.
    if (d.FreeRoom > size / 4 && d.TailStart == kNoTail) {
        const uint32_t queued = QueuedOf(t).load();
        void *p1, *p2;
        uint32_t n1, n2;
        if (queued >= 4) {
            // A multiple of 4 bytes holds whole sample frames in all four formats; up to 3 bytes
            // stay queued for a later pass.
            const uint32_t n = std::min(d.FreeRoom, queued) & ~3u;
            if (out->BufferLock(d.Buffer, d.WriteOffset, n, &p1, &n1, &p2, &n2) != 0) return;
            CopyIntoRegions(t, static_cast<uint8_t*>(p1), n1, static_cast<uint8_t*>(p2), n);
            out->BufferUnlock(d.Buffer);
            d.WriteOffset = (d.WriteOffset + n) % size;
            d.BytesWritten += n;
            d.FreeRoom -= n;
        } else {
            if (d.Stopped) return;
            // The tail is written only when less than a fifth of the buffer is still unplayed. For
            // size 4096 the limit is 3276 free bytes, so at 3280 free, with 816 left to play, the
            // tail goes in.
            if (d.FreeRoom <= static_cast<uint64_t>(size) * 4 / 5) return;
            // The last 0 to 3 queued bytes plus a quarter buffer of silence, so the looping buffer
            // does not run straight on into old sound. It fits, since over four fifths are free.
            const uint32_t m = size / 4 + queued;
            if (out->BufferLock(d.Buffer, d.WriteOffset, m, &p1, &n1, &p2, &n2) != 0) return;
            CopyIntoRegions(t, static_cast<uint8_t*>(p1), n1, static_cast<uint8_t*>(p2), queued);
            d.BytesWritten += queued;
            d.FreeRoom -= queued;
            const uint8_t silence = SilenceByte(t);
            if (n1 > queued) std::memset(static_cast<uint8_t*>(p1) + queued, silence, n1 - queued);
            if (n2) {
                // Queued bytes that spilled into the second region must survive the fill: with 2
                // queued and n1 of 1, the silence there starts at byte 1.
                const uint32_t skip = queued > n1 ? queued - n1 : 0;
                std::memset(static_cast<uint8_t*>(p2) + skip, silence, n2 - skip);
            }
            out->BufferUnlock(d.Buffer);
            d.TailStart = (d.WriteOffset + queued) % size;
            d.TailEnd = (d.WriteOffset + m) % size;
            d.WriteOffset = d.TailEnd;
            StarvedOf(t).store(1);
        }
    }

    // A stopped buffer gets here only after the branch above has copied audio into it, so playback
    // does not start on an empty buffer.
    if (d.Stopped) {
        if (primaryPending) {
            primaryPending = false;
            const PlatformPcmFormat format = TrackPcmFormat(t);
            out->LoopSetPrimaryFormat(object, &format);
        }
        d.Stopped = 0;
        out->BufferPlay(d.Buffer);
        d.LastCursor = 0;
    }
}

void ServiceSound() {
    if (busy.fetch_add(1) != 0) {
        busy.fetch_sub(1);
        return;
    }
    // The mutex is recursive, so a thread that already holds it, as QuapSetSoundActive does, still
    // gets its service; another thread's service gives way and waits for a later call.
    std::unique_lock<std::recursive_mutex> guard(SoundTrackLock(), std::try_to_lock);
    if (guard.owns_lock()) {
        const uint32_t now = PlatformClock();
        if (nextService == 0) nextService = now;
        // The signed difference survives the clock's wrap: with nextService at 0xFFFFFFFB and now
        // at 5 it is 10, so the service is due.
        if (static_cast<int32_t>(now - nextService) >= 0) {
            nextService = now + kServiceLimit;
            for (SoundTrack* t = dsList; t; t = t->Next)
                if (t->Ds.Buffer) ServiceTrack(t);
        }
    }
    busy.fetch_sub(1);
}

void TimerService(void*) { ServiceSound(); }

bool OpenTrack(SoundTrack* t, uint32_t movieFlags) {
    std::lock_guard<std::recursive_mutex> guard(SoundTrackLock());
    // Half a second raised to whole 4096-byte blocks: at 176400 bytes per second, 88200 becomes
    // 90112.
    t->DriverSize = RoundUpBlock(t->BytesPerSecond / 2);
    DebugText("Using DirectSound\n\r\n");
    if (!object && !CreateObject()) return false;
    DebugLine("Using lpDS: ", DebugAddress(object));
    t->Ds.BytesWritten = 0;
    t->Ds.Flags = kLoopGetCurrentPosition2 | kLoopGlobalFocus;
    if (movieFlags & kOpenPanControl) t->Ds.Flags |= kLoopCtrlPan;
    if (movieFlags & kOpenVolumeControl) t->Ds.Flags |= kLoopCtrlVolume;
    if (!CreateBuffer(t)) {
        if (bufferCount == 0) ReleaseObjectIfCreated();
        return false;
    }
    // The first track in the list starts the timer. The lock is held until the track is linked, so
    // a tick in between gives way.
    if (!dsList) {
        nextService = 0;
        timerId = PlatformStartTimer(kServicePeriod, kServiceResolution, TimerService, nullptr);
    }
    t->Next = dsList;
    dsList = t;
    return true;
}

// Answers how many bytes of the track have been heard, the figure the sound clock runs on. It
// services first so that FreeRoom is recent, then fills the gaps between cursor readings from the
// clock.
uint32_t PlayedBytes(SoundTrack* t) {
    ServiceSound();
    std::lock_guard<std::recursive_mutex> guard(SoundTrackLock());
    DirectSoundWords& d = t->Ds;
    int64_t raw = d.BytesWritten;
    if (d.Buffer) raw -= static_cast<int64_t>(t->DriverSize) - d.FreeRoom;
    // After ResetTrack, BytesWritten is 0 while FreeRoom may still be the old value, which makes
    // the difference negative until the next service.
    if (raw < 0) raw = 0;
    const uint32_t now = PlatformClock();
    uint32_t result = static_cast<uint32_t>(raw);
    if (result == d.LastPlayed && d.LastPlayed != 0) {
        // No movement since the last reading: add the time passed at the track's rate, 3528 bytes
        // for 20 ms at 176400 per second, but never more than was written.
        const uint64_t more = static_cast<uint64_t>(now - d.LastChange) * t->BytesPerSecond / 1000;
        result = static_cast<uint32_t>(std::min<uint64_t>(result + more, d.BytesWritten));
    } else {
        d.LastPlayed = result;
        d.LastChange = now;
    }
    // An estimate can run ahead of the next real reading; keeping the maximum stops the sound
    // clock from stepping back.
    d.Largest = std::max(result, d.Largest);
    return d.Largest;
}

// Drops the buffer with whatever it had not played, but leaves the track listed and the timer
// running, so ResumeTrack only needs a new buffer.
void PauseTrack(SoundTrack* t) {
    std::lock_guard<std::recursive_mutex> guard(SoundTrackLock());
    ReleaseBuffer(t);
    if (bufferCount == 0) ReleaseObjectIfCreated();
}

bool ResumeTrack(SoundTrack* t) {
    std::lock_guard<std::recursive_mutex> guard(SoundTrackLock());
    if (t->Ds.Buffer) return true;
    if (!object && !CreateObject()) return false;
    if (!CreateBuffer(t)) {
        if (bufferCount == 0) ReleaseObjectIfCreated();
        return false;
    }
    return true;
}

void ResetTrack(SoundTrack* t) {
    std::lock_guard<std::recursive_mutex> guard(SoundTrackLock());
    DirectSoundWords& d = t->Ds;
    if (d.Buffer) {
        Busy b;
        Out()->BufferStop(d.Buffer);
        Out()->BufferSetPosition(d.Buffer, 0);
    }
    // WriteOffset and FreeRoom are not touched, because the next ServiceTrack sets them for a
    // stopped buffer.
    d.Stopped = 1;
    d.TailStart = kNoTail;
    d.BytesWritten = d.LastPlayed = d.Largest = 0;
}

void CloseTrack(SoundTrack* t) {
    std::lock_guard<std::recursive_mutex> guard(SoundTrackLock());
    if (!dsList) return;
    for (SoundTrack** p = &dsList; *p; p = &(*p)->Next)
        if (*p == t) {
            *p = t->Next;
            break;
        }
    // Order matters: unlink the track, kill the timer with the last one, release the buffer, and
    // only then the object it was created from.
    if (!dsList) {
        PlatformKillTimer(timerId);
        timerId = 0;
    }
    ReleaseBuffer(t);
    if (!dsList) {
        ReleaseObjectIfCreated();
        primaryPending = false;
    }
}

bool DirectSoundSelected() { return SoundDriverSlots.OpenTrack == OpenTrack; }

}  // namespace

bool QuapSelectDirectSound(void* directSound) {
    // The first selection stands. A repeated call answers true if it was DirectSound but ignores
    // its argument.
    if (SoundDriverSelected()) return DirectSoundSelected();
    object = static_cast<PlatformLoopOutput*>(directSound);
    objectCreated = false;
    // The sound back ends' looping output, registered under this name (a back end on Windows
    // reaches the system's DirectSound itself).
    PlatformModule* library = PlatformLoadRegisteredModule("DSOUND.DLL");
    createEntry = reinterpret_cast<PlatformLoopCreateEntry>(
        PlatformModuleSymbol(library, "DirectSoundCreate"));
    // On failure the slots stay empty, so another driver can still be selected.
    if (!createEntry) {
        if (library) PlatformFreeModule(library);
        object = nullptr;
        return false;
    }
    SoundDriverSlots = {OpenTrack, PauseTrack, ResumeTrack, PlayedBytes, ResetTrack, CloseTrack,
                        ServiceSound};
    return true;
}

void* QuapSoundWindow() {
    std::lock_guard<std::recursive_mutex> guard(SoundTrackLock());
    return reinterpret_cast<void*>(window);
}

void QuapSetSoundWindow(void* w) {
    std::lock_guard<std::recursive_mutex> guard(SoundTrackLock());
    window = reinterpret_cast<uintptr_t>(w);
    if (object) SetCooperativeLevel(window);
}
