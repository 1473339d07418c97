// The processor check that decides whether the blitters and the block decoder use their vector
// paths, and the caller's switch that forbids them.
#pragma once

#include <cstdint>

// Bits of MMXState.
enum : uint32_t {
    kMMXPresent = 1,    // the processor has MMX
    kMMXChecked = 2,    // the processor check has been made
    kMMXForbidden = 4,  // the caller forbade MMX
};

// Blitter MMX modes.
enum : uint32_t {
    kMMXModeUnsettled = 0,
    kMMXModePlain = 1,
    kMMXModeVector = 2,
};

// Library-wide MMX state (the bits above), initially 0.
extern uint32_t MMXState;
// The blitters' MMX mode, initially 0; recomputed from MMXState by every DetectMMX call.
extern uint32_t BlitterMMXMode;

// Which vector paths the blitters may take, for comparing them (the MMX mode and the caller's
// switch still apply). The default is the widest the processor has, with the gather paths only
// where a one-time timing found gathers faster than scalar lookups; the others are the widest with
// the AVX-512 paths that need no gathers taken in any case, at most AVX2 (gathers where they pay),
// at most AVX2 with its gather paths in any case, no AVX at all, and at most AVX2 without gathers.
enum : uint32_t {
    kBlitPathsWidest = 0,
    kBlitPathsWidestNoGathers = 1,
    kBlitPathsAvx2 = 2,
    kBlitPathsAvx2Gathers = 3,
    kBlitPathsSse2 = 4,
    kBlitPathsAvx2NoGathers = 5,
};
extern uint32_t BlitterPaths;

// Checks the processor once per process, then settles and returns the mode (1 or 2).
uint32_t DetectMMX();

// Request 0 forbids MMX, 1 allows it again, anything else only asks. Returns 1 when the
// vector paths will be used.
uint32_t UseMMX(uint32_t request);
