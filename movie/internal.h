// Helpers shared by the movie library's own files.
#pragma once

#include <cstdint>

#include "movie/quap.h"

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
