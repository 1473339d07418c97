// The headless sound back end: virtual devices that play each output at its byte rate by the
// platform clock (a test that drives the clock gets exact, repeatable playback). With
// QUAPLEX_RECORD=DIR, DIR/sound_K.wav receives, for sound track K, exactly the bytes the
// devices played for it, in order.
#pragma once

#include <cstdint>
#include <string>

// Registers the back end as "headless".
void RegisterHeadlessSound();

// Knobs and counters for tests. The knobs make outputs fail or stall; the counters tell what
// the back end was asked to do.
struct HeadlessSoundControl {
    uint32_t WaveOpenError = 0;      // answered by every wave open (0: open succeeds)
    bool Stalled = false;            // devices play nothing (their blocks are never done)
    uint32_t LoopCreateError = 0;    // answered by the looping output's creation
    uint32_t BufferFailures = 0;     // the next this many buffer creations fail ...
    uint32_t BufferError = 0x88780078u;  // ... with this number
    uint32_t LockFailures = 0;       // the next this many locks fail
};
struct HeadlessSoundCounters {
    uint32_t WaveOutputs = 0;       // open now
    uint32_t LoopOutputs = 0;       // created and not released
    uint32_t LoopBuffers = 0;       // created and not released
    uint32_t BufferCreations = 0;   // attempts, failed ones included
    uint32_t LastBufferFlags = 0;   // flags of the last attempt
    uint32_t PrimaryFormats = 0;    // primary format requests
    uintptr_t Window = 0;           // last window set
};
HeadlessSoundControl& HeadlessSound();
const HeadlessSoundCounters& HeadlessSoundCount();
// Clears the knobs and the counters.
void HeadlessSoundReset();

// Records into dir from now on (empty: stop recording); finishes the recordings made so far.
void HeadlessSoundRecordTo(const std::string& dir);
// Brings the recordings' headers up to date.
void HeadlessSoundFlush();
