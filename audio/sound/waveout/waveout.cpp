// The waveOut driver. Each track has two output blocks of a quarter second; the service writes
// at most one of them per call, and the sound clock counts written bytes as played at the
// track's byte rate from the start of each span of continuous output.
#include "audio/sound/waveout/waveout.h"

#include <algorithm>
#include <cstring>

#include "audio/driver.h"
#include "audio/track.h"
#include "movie/internal.h"
#include "platform/clock.h"
#include "platform/sound.h"

namespace {

constexpr uint32_t kProbeBytes = 4;
constexpr uint32_t kProbeLimit = 1000;  // ms
constexpr uint32_t kHeaderSize = sizeof(PlatformWaveHeader);

SoundTrack* waveList = nullptr;

PlatformWaveOut* Device(const SoundTrack* t) { return static_cast<PlatformWaveOut*>(t->Device); }
bool Done(const PlatformWaveHeader* h) { return h->Flags & kWaveDone; }

// Waits, polling the device, until both headers are done or the limit has passed.
bool WaitForHeaders(SoundTrack* t, bool both, uint32_t limit) {
    const PlatformSoundBackend* sound = PlatformSound();
    const uint32_t start = PlatformClock();
    for (;;) {
        sound->WavePoll(Device(t));
        if (Done(t->Wave.Header[0]) && (!both || Done(t->Wave.Header[1]))) return true;
        if (PlatformClock() - start >= limit) return false;
        PlatformSleep(1);
    }
}

void CloseDevice(SoundTrack* t) {
    if (!t->Device) return;
    const PlatformSoundBackend* sound = PlatformSound();
    // The reset makes the device hand back its blocks. Waiting for both, for at most a second,
    // comes before the close because ResumeTrack and CloseTrack reuse or free the same memory.
    sound->WaveReset(Device(t));
    WaitForHeaders(t, true, kProbeLimit);
    for (PlatformWaveHeader* h : t->Wave.Header) h->Flags &= ~kWavePrepared;
    sound->WaveClose(Device(t));
    t->Device = nullptr;
}

bool OpenDevice(SoundTrack* t) {
    const PlatformSoundBackend* sound = PlatformSound();
    const PlatformPcmFormat format = TrackPcmFormat(t);
    DebugText("Using standard waveOut\r\n");
    PlatformWaveOut* device = nullptr;
    if (uint32_t error = sound->WaveOpen(&device, &format, t->Number)) {
        DebugText("WaveOut open failed - error #: ");
        DebugNumber(error);
        DebugText("\r\n");
        return false;
    }
    t->Device = device;
    // One allocation holds header, data, header, data. With DriverSize 12288 the second block's
    // data starts two headers and 12288 bytes in.
    auto* block = reinterpret_cast<uint8_t*>(t->Wave.Header[0]);
    for (uint32_t i = 0; i < 2; ++i) {
        PlatformWaveHeader* h = t->Wave.Header[i];
        std::memset(h, 0, kHeaderSize);
        h->Data = block + kHeaderSize + i * (kHeaderSize + t->DriverSize);
        h->Length = t->DriverSize;
        h->Flags = kWavePrepared;
    }
    // The second block was never written; marked done, it counts as free, and CloseDevice does not
    // wait for it.
    t->Wave.Header[1]->Flags |= kWaveDone;

    // The probe: a device that cannot play four bytes of silence within a second is not used.
    PlatformWaveHeader* probe = t->Wave.Header[0];
    probe->Length = kProbeBytes;
    std::memset(probe->Data, SilenceByte(t), kProbeBytes);
    if (sound->WaveWrite(device, probe) == 0 && WaitForHeaders(t, false, kProbeLimit)) return true;
    // A probe that failed may never be marked by the device; setting the flag here lets
    // CloseDevice's wait end at once.
    probe->Flags |= kWaveDone;
    CloseDevice(t);
    return false;
}

bool OpenTrack(SoundTrack* t, uint32_t) {
    t->DriverSize = RoundUpBlock(t->BytesPerSecond / 4);
    auto* block = static_cast<uint8_t*>(AlignedAlloc(2 * t->DriverSize + 2 * kHeaderSize));
    if (!block) return false;
    t->Wave.Header[0] = reinterpret_cast<PlatformWaveHeader*>(block);
    t->Wave.Header[1] = reinterpret_cast<PlatformWaveHeader*>(block + kHeaderSize + t->DriverSize);
    if (!OpenDevice(t)) {
        AlignedFree(block);
        t->Wave.Header[0] = t->Wave.Header[1] = nullptr;
        return false;
    }
    t->Next = waveList;
    waveList = t;
    return true;
}

// Hands each track at most one free block per call and then extends the sound clock by the bytes
// written. Tracks with fewer than 4 bytes queued wait for more.
void ServiceSound() {
    const PlatformSoundBackend* sound = PlatformSound();
    for (SoundTrack* t = waveList; t; t = t->Next) {
        if (!t->Device) continue;  // paused: the device is closed
        sound->WavePoll(Device(t));
        PlatformWaveHeader* h0 = t->Wave.Header[0];
        PlatformWaveHeader* h1 = t->Wave.Header[1];
        // With both blocks done nothing is playing; the flag tells the next delivery to build up a
        // cushion.
        if (Done(h0) && Done(h1)) StarvedOf(t).store(1);
        const uint32_t queued = QueuedOf(t).load();
        if (queued <= 3) continue;
        PlatformWaveHeader* h = Done(h0) ? h0 : Done(h1) ? h1 : nullptr;
        if (!h) continue;
        const uint32_t n = std::min(queued, t->DriverSize);
        t->ReadPos = CopyFromRing(h->Data, t->ReadPos, t->RingStart, t->RingEnd, n);
        QueuedOf(t).fetch_sub(n);
        h->Length = n;
        // Cleared before the write, so the block is not taken again until it is reported done.
        h->Flags &= ~kWaveDone;
        sound->WaveWrite(Device(t), h);

        const uint32_t now = PlatformClock();
        WaveOutWords& w = t->Wave;
        if (w.SpanStart == 0) {
            w.SpanStart = now;
            w.SpanBytes = n;
        } else if (now - w.SpanStart > w.SpanLength) {
            // The span's playing time had passed before this block came, so its bytes all count as
            // played and a new span starts; the gap between them is left out of the clock.
            w.PlayedBefore += w.SpanBytes;
            w.SpanStart = now;
            w.SpanBytes = n;
        } else {
            w.SpanBytes += n;
        }
        // Playing time of the span in ms: 12288 bytes at 44100 per second give 278. The product is
        // 64-bit because 32 bits overflow above 4294967 bytes.
        w.SpanLength = static_cast<uint32_t>(static_cast<uint64_t>(w.SpanBytes) * 1000 /
                                             t->BytesPerSecond);
    }
}

uint32_t PlayedBytes(SoundTrack* t) {
    ServiceSound();
    const WaveOutWords& w = t->Wave;
    if (w.SpanStart == 0) return 0;
    const uint32_t elapsed = PlatformClock() - w.SpanStart;
    // Halfway through such a span, at 139 of 278 ms, 12288 * 139 / 278 = 6144 bytes count as
    // played. A span of length 0 takes the first branch, so nothing is divided by 0.
    const uint32_t part =
        elapsed >= w.SpanLength
            ? w.SpanBytes
            : static_cast<uint32_t>(static_cast<uint64_t>(w.SpanBytes) * elapsed / w.SpanLength);
    return w.PlayedBefore + part;
}

// The memory block and the list entry survive a pause; only the device goes, and the service skips
// a track without one.
void PauseTrack(SoundTrack* t) { CloseDevice(t); }

bool ResumeTrack(SoundTrack* t) { return OpenDevice(t); }

void ResetTrack(SoundTrack* t) {
    if (t->Device) {
        PlatformSound()->WaveReset(Device(t));
    }
    t->Wave.SpanStart = t->Wave.SpanLength = t->Wave.SpanBytes = t->Wave.PlayedBefore = 0;
}

void CloseTrack(SoundTrack* t) {
    if (!waveList) return;
    CloseDevice(t);
    // Freed only after the device is closed, since headers and data both lie in this block.
    AlignedFree(t->Wave.Header[0]);
    t->Wave.Header[0] = t->Wave.Header[1] = nullptr;
    for (SoundTrack** p = &waveList; *p; p = &(*p)->Next)
        if (*p == t) {
            *p = t->Next;
            break;
        }
}

}  // namespace

bool QuapSelectWaveOut() {
    if (SoundDriverSelected()) return false;
    SoundDriverSlots = {OpenTrack, PauseTrack, ResumeTrack, PlayedBytes, ResetTrack, CloseTrack,
                        ServiceSound};
    return true;
}
