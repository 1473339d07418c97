/*
 * Simulates sound devices without hardware: nothing runs in the background, and playback is worked
 * out from the clock whenever a call comes in. Wave outputs take queued blocks in order, while
 * loop buffers go round a fixed block of memory; both turn elapsed time into bytes with BytesIn
 * and pass the bytes played to a recording. PollWave and Advance do this catching up, and calls
 * that change what is playing run them first, so that the time already gone is played from the old
 * state. One lock, one set of knobs and one set of counters are shared by all outputs. The
 * functions reach callers through the table handed over by RegisterHeadlessSound.
 */
#include "platform/headless/headless_sound.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <vector>

#include "platform/clock.h"
#include "platform/sound.h"
#include "platform/sound_recording.h"

namespace {

// Recursive because WaveClose calls WaveReset while already holding it.
std::recursive_mutex lock;  // guards everything of the back end
HeadlessSoundControl control;
HeadlessSoundCounters counters;

// The derived fields must agree with the basic ones. 16-bit stereo at 22050 Hz needs BlockAlign 4
// and AvgBytesPerSec 88200. BytesIn divides by BlockAlign, so a zero there must not get through.
bool ValidFormat(const PlatformPcmFormat* f) {
    return f && f->FormatTag == kPcmFormatTag && (f->Channels == 1 || f->Channels == 2) &&
           (f->BitsPerSample == 8 || f->BitsPerSample == 16) && f->SamplesPerSec != 0 &&
           f->BlockAlign == f->Channels * f->BitsPerSample / 8 &&
           f->AvgBytesPerSec == f->SamplesPerSec * f->BlockAlign;
}

// Whole sample frames played in elapsed milliseconds.
uint64_t BytesIn(uint32_t elapsed, const PlatformPcmFormat& f) {
    // Multiplied in 64 bits, since milliseconds times byte rate soon passes 32 bits. At 88200
    // bytes a second, 7 ms gives 617 bytes, cut to 616 for 4-byte frames.
    const uint64_t bytes = uint64_t(elapsed) * f.AvgBytesPerSec / 1000;
    return bytes - bytes % f.BlockAlign;
}

}  // namespace

// ---- Wave output --------------------------------------------------------------------------

struct PlatformWaveOut {
    PlatformPcmFormat format{};
    PlatformSoundRecording* recording = nullptr;
    std::deque<PlatformWaveHeader*> queue;
    uint32_t headPlayed = 0;    // bytes of the first queued block already played
    bool busy = false;          // playing since busyStart
    uint32_t busyStart = 0;
    uint64_t busyPlayed = 0;    // bytes played since busyStart
};

namespace {

// Plays the queue up to the present and marks the finished blocks done.
void PollWave(PlatformWaveOut* w) {
    if (!w->busy || control.Stalled) return;
    // Counted from busyStart each time instead of from the last poll, so the rounding in BytesIn
    // does not add up over many polls. The unsigned subtraction also holds when the clock wraps.
    const uint64_t total = BytesIn(PlatformClock() - w->busyStart, w->format);
    uint64_t advance = total - w->busyPlayed;
    while (advance != 0 && !w->queue.empty()) {
        PlatformWaveHeader* h = w->queue.front();
        // With blocks of 1000 and 500 bytes queued and 1200 bytes due, the first block is done and
        // the second is left with headPlayed at 200.
        const uint32_t left = h->Length - w->headPlayed;
        const uint32_t n = advance < left ? uint32_t(advance) : left;
        PlatformRecord(w->recording, h->Data + w->headPlayed, n);
        w->headPlayed += n;
        w->busyPlayed += n;
        advance -= n;
        if (w->headPlayed == h->Length) {
            h->Flags |= kWaveDone;
            w->queue.pop_front();
            w->headPlayed = 0;
        }
    }
    // Done blocks of length 0 need no time.
    while (!w->queue.empty() && w->queue.front()->Length == 0) {
        w->queue.front()->Flags |= kWaveDone;
        w->queue.pop_front();
    }
    // Time left over after the last block is dropped. The next write starts a new count, so a gap
    // between blocks is not charged to the later one.
    if (w->queue.empty()) w->busy = false;
}

uint32_t WaveOpen(PlatformWaveOut** out, const PlatformPcmFormat* format, uint32_t stream) {
    std::lock_guard<std::recursive_mutex> guard(lock);
    *out = nullptr;
    // The forced error comes before the format check, so a test gets its own number even with a
    // bad format.
    if (control.WaveOpenError) return control.WaveOpenError;
    if (!ValidFormat(format)) return kSoundBadFormat;
    auto* w = new PlatformWaveOut;
    w->format = *format;
    w->recording = PlatformRecordingFor(stream, *format);
    counters.WaveOutputs += 1;
    *out = w;
    return 0;
}

uint32_t WaveWrite(PlatformWaveOut* w, PlatformWaveHeader* h) {
    std::lock_guard<std::recursive_mutex> guard(lock);
    if (!w || !h || !(h->Flags & kWavePrepared)) return kSoundInvalid;
    // Settles the old queue before the new block joins it. If the queue ran dry 50 ms ago, busy
    // falls to false here and the new block starts now; otherwise those 50 ms would be played from
    // it at once.
    PollWave(w);
    // A block may be written again after it was done, so the old mark must go.
    h->Flags &= ~kWaveDone;
    w->queue.push_back(h);
    if (!w->busy) {
        w->busy = true;
        w->busyStart = PlatformClock();
        w->busyPlayed = 0;
    }
    // Lets a block of length 0 be done at once when nothing is queued before it.
    PollWave(w);
    return 0;
}

void WavePoll(PlatformWaveOut* w) {
    std::lock_guard<std::recursive_mutex> guard(lock);
    if (w) PollWave(w);
}

void WaveReset(PlatformWaveOut* w) {
    std::lock_guard<std::recursive_mutex> guard(lock);
    if (!w) return;
    PollWave(w);
    // Blocks not yet played are given back as done, but their remaining bytes are not recorded.
    // This happens even while the devices are stalled.
    for (PlatformWaveHeader* h : w->queue) h->Flags |= kWaveDone;
    w->queue.clear();
    w->headPlayed = 0;
    w->busy = false;
}

void WaveClose(PlatformWaveOut* w) {
    std::lock_guard<std::recursive_mutex> guard(lock);
    if (!w) return;
    // Marks every queued block done before the output goes away, so no caller is left waiting for
    // one.
    WaveReset(w);
    if (w->recording) PlatformRecordingFlush(w->recording);
    counters.WaveOutputs -= 1;
    delete w;
}

}  // namespace

// ---- Looping buffer output ------------------------------------------------------------------

struct PlatformLoopOutput {
    uintptr_t window = 0;
};

struct PlatformLoopBuffer {
    PlatformPcmFormat format{};
    PlatformSoundRecording* recording = nullptr;
    std::vector<uint8_t> data;
    bool playing = false;
    // Advance moves this on as it plays, so during play it is the cursor as of the last Advance.
    uint32_t position = 0;     // the play cursor when stopped, else where the play began
    uint32_t playStart = 0;
    uint64_t played = 0;       // bytes played since playStart
};

namespace {

// Moves the play cursor to the present time, recording what it passes over.
void Advance(PlatformLoopBuffer* b) {
    if (!b->playing || control.Stalled) return;
    const uint32_t size = uint32_t(b->data.size());
    const uint64_t total = BytesIn(PlatformClock() - b->playStart, b->format);
    uint64_t advance = total - b->played;
    // The whole advance is always used up below, because a loop never runs out of data as a wave
    // queue does.
    b->played = total;
    while (advance != 0) {
        // Each part ends at the buffer's end at the latest. With size 1000, position 900 and 250
        // bytes due, it records 100 bytes, wraps to 0, records 150 and stops at 150. A long gap
        // between calls records several rounds of the same data.
        const uint32_t part = uint32_t(advance < size - b->position ? advance : size - b->position);
        PlatformRecord(b->recording, b->data.data() + b->position, part);
        b->position = (b->position + part) % size;
        advance -= part;
    }
}

uint32_t LoopCreate(PlatformLoopOutput** out) {
    std::lock_guard<std::recursive_mutex> guard(lock);
    *out = nullptr;
    if (control.LoopCreateError) return control.LoopCreateError;
    *out = new PlatformLoopOutput;
    counters.LoopOutputs += 1;
    return 0;
}

uint32_t LoopSetWindow(PlatformLoopOutput* o, uintptr_t window) {
    std::lock_guard<std::recursive_mutex> guard(lock);
    if (!o) return kSoundInvalid;
    o->window = window;
    counters.Window = window;
    return 0;
}

uint32_t LoopSetPrimaryFormat(PlatformLoopOutput* o, const PlatformPcmFormat* f) {
    std::lock_guard<std::recursive_mutex> guard(lock);
    if (!o || !ValidFormat(f)) return kSoundBadFormat;
    counters.PrimaryFormats += 1;
    return 0;
}

uint32_t LoopCreateBuffer(PlatformLoopOutput* o, const PlatformPcmFormat* f, uint32_t bytes,
                          uint32_t flags, uint32_t stream, PlatformLoopBuffer** out) {
    std::lock_guard<std::recursive_mutex> guard(lock);
    *out = nullptr;
    // Counted before any check, so attempts that fail are included.
    counters.BufferCreations += 1;
    counters.LastBufferFlags = flags;
    if (control.BufferFailures) {
        control.BufferFailures -= 1;
        return control.BufferError;
    }
    // A size above zero is needed for the remainder in Advance, and whole frames keep a sample
    // from being split at the wrap.
    if (!o || !ValidFormat(f) || bytes == 0 || bytes % f->BlockAlign) return kSoundInvalid;
    auto* b = new PlatformLoopBuffer;
    b->format = *f;
    b->recording = PlatformRecordingFor(stream, *f);
    // Starts as silence: 8-bit PCM is unsigned with its middle at 0x80, 16-bit PCM is signed
    // around 0.
    b->data.assign(bytes, f->BitsPerSample == 8 ? 0x80 : 0);
    counters.LoopBuffers += 1;
    *out = b;
    return 0;
}

void LoopRelease(PlatformLoopOutput* o) {
    std::lock_guard<std::recursive_mutex> guard(lock);
    if (!o) return;
    counters.LoopOutputs -= 1;
    delete o;
}

uint32_t BufferPlay(PlatformLoopBuffer* b) {
    std::lock_guard<std::recursive_mutex> guard(lock);
    if (!b) return kSoundInvalid;
    // Playing again while it plays changes nothing. After a stop, play goes on from the position
    // where it stopped.
    if (!b->playing) {
        b->playing = true;
        b->playStart = PlatformClock();
        b->played = 0;
    }
    return 0;
}

uint32_t BufferStop(PlatformLoopBuffer* b) {
    std::lock_guard<std::recursive_mutex> guard(lock);
    if (!b) return kSoundInvalid;
    // Must come before playing is cleared, because Advance ignores a stopped buffer and the last
    // stretch would be lost.
    Advance(b);
    b->playing = false;
    return 0;
}

uint32_t BufferSetPosition(PlatformLoopBuffer* b, uint32_t offset) {
    std::lock_guard<std::recursive_mutex> guard(lock);
    if (!b || offset >= b->data.size()) return kSoundInvalid;
    // Records what was played before the jump. The count then restarts, so that only time after
    // the jump moves the new position.
    Advance(b);
    b->position = offset;
    if (b->playing) {
        b->playStart = PlatformClock();
        b->played = 0;
    }
    return 0;
}

uint32_t BufferGetPosition(PlatformLoopBuffer* b, uint32_t* cursor) {
    std::lock_guard<std::recursive_mutex> guard(lock);
    if (!b || !cursor) return kSoundInvalid;
    Advance(b);
    *cursor = b->position;
    return 0;
}

uint32_t BufferLock(PlatformLoopBuffer* b, uint32_t offset, uint32_t bytes, void** p1,
                    uint32_t* n1, void** p2, uint32_t* n2) {
    std::lock_guard<std::recursive_mutex> guard(lock);
    if (!b || offset >= b->data.size() || bytes > b->data.size()) return kSoundInvalid;
    if (control.LockFailures) {
        control.LockFailures -= 1;
        return 0x88780096u;  // buffer lost
    }
    // The recording must take the bytes already played before the caller writes over them.
    Advance(b);
    const uint32_t size = uint32_t(b->data.size());
    // A range that passes the end comes back in two pieces. With size 1000, offset 800 and 300
    // bytes asked for, the first piece is 200 bytes at 800 and the second 100 bytes at 0. Without
    // a wrap the second is null with length 0.
    const uint32_t first = bytes < size - offset ? bytes : size - offset;
    *p1 = b->data.data() + offset;
    *n1 = first;
    *p2 = bytes > first ? b->data.data() : nullptr;
    *n2 = bytes - first;
    return 0;
}

// The caller wrote straight into the buffer's data, so there is nothing to copy back.
uint32_t BufferUnlock(PlatformLoopBuffer* b) { return b ? 0u : uint32_t(kSoundInvalid); }

void BufferRelease(PlatformLoopBuffer* b) {
    std::lock_guard<std::recursive_mutex> guard(lock);
    if (!b) return;
    Advance(b);
    if (b->recording) PlatformRecordingFlush(b->recording);
    counters.LoopBuffers -= 1;
    delete b;
}

// Filled by position, so the order here must match the fields of PlatformSoundBackend.
const PlatformSoundBackend headless = {
    "headless",     WaveOpen,          WaveWrite,     WavePoll,          WaveReset,
    WaveClose,      LoopCreate,        LoopSetWindow, LoopSetPrimaryFormat, LoopCreateBuffer,
    LoopRelease,    BufferPlay,        BufferStop,    BufferSetPosition, BufferGetPosition,
    BufferLock,     BufferUnlock,      BufferRelease,     nullptr,
};

}  // namespace

void RegisterHeadlessSound() { PlatformRegisterSound(&headless); }

HeadlessSoundControl& HeadlessSound() { return control; }
const HeadlessSoundCounters& HeadlessSoundCount() { return counters; }

void HeadlessSoundReset() {
    std::lock_guard<std::recursive_mutex> guard(lock);
    control = HeadlessSoundControl{};
    // The counts of open outputs and buffers survive the reset. Closing one later subtracts 1,
    // which would wrap below zero if the count had been cleared.
    const HeadlessSoundCounters alive = counters;
    counters = HeadlessSoundCounters{};
    counters.WaveOutputs = alive.WaveOutputs;
    counters.LoopOutputs = alive.LoopOutputs;
    counters.LoopBuffers = alive.LoopBuffers;
}

void HeadlessSoundRecordTo(const std::string& dir) { PlatformRecordTo(dir); }

void HeadlessSoundFlush() { PlatformRecordingFlush(nullptr); }
