// The movie library's inner operations, shared by its own files and its tests.
#pragma once

#include <cstdint>

#include "movie/quap.h"

// Memory: 32-byte aligned blocks, counted against a movie.
void* AlignedAlloc(uint32_t size);
void AlignedFree(void* block);
void* CountedAlloc(Quap* movie, uint32_t size);
// Frees a counted block and takes its size off the movie's memory count.
void CountedFree(Quap* movie, void* block, uint32_t size);

// Answers the stream's next count bytes, through the ring when there is one.
uint32_t QuapReadBlock(Quap* movie, void* destination, uint32_t count);
// Reads frame FrameNum into the I/O buffer (nothing for a preloaded movie).
void QuapReadFrame(Quap* movie);
// One background read into the ring when there is room: answers the bytes read (0 or up to 4096).
uint32_t QuapReadIdle(Quap* movie);
// Positions the stream on frame FrameNum (0 or 1) when a movie loops, and reads that frame.
void QuapSeekFrame(Quap* movie);
// Locates the current frame's chunks and applies its palette; past the last frame, reads the
// ring frame or goes back to frame 1 or 0.
void QuapPrepareFrame(Quap* movie);
// Closes the frame's open timing spans into the statistics.
void QuapCloseTimings(Quap* movie);

// Process-wide values.
extern uint32_t DefaultReadSpeed;
extern int32_t RateOverride;
extern uint32_t OpenTrackCount;

// Debug output, one piece at a time, only while the low byte of DebugSwitch is 1.
void DebugText(const char* text);
void DebugNumber(int64_t value);
inline void DebugLine(const char* label, int64_t value) {
    DebugText(label);
    DebugNumber(value);
    DebugText("\r\n");
}
inline int64_t DebugAddress(const void* p) {
    return static_cast<int64_t>(reinterpret_cast<intptr_t>(p));
}

// Records that the movie met data that cannot be right.
inline void MarkMalformed(Quap* movie) { movie->Malformed = 1; }

// Waits, reading the clock, until milliseconds computed from bytes at the movie's simulated
// read speed have passed since t0.
void WaitForReadSpeed(const Quap* movie, uint32_t t0, uint32_t bytes);

// Decodes the current frame's picture into the movie's decode target.
void QuapDecodePicture(Quap* movie);
