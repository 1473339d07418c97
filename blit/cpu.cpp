// The one-time processor check for MMX and the mode the blitters take from it.
#include "blit/cpu.h"

#if defined(__i386__) || defined(__x86_64__)
#include <cpuid.h>
#include <x86intrin.h>
#endif

uint32_t MMXState = 0;
uint32_t BlitterMMXMode = kMMXModeUnsettled;
uint32_t BlitterPaths = kBlitPathsWidest;

namespace {

#if defined(__i386__) || defined(__x86_64__)
constexpr unsigned kAlignmentCheckFlag = 1u << 18;
constexpr unsigned kIdFlag = 1u << 21;

// Whether the processor keeps `bit` of EFLAGS flipped; EFLAGS is put back as it was.
bool FlagToggles(unsigned bit) {
    const auto before = __readeflags();
    __writeeflags(before ^ bit);
    const auto after = __readeflags();
    __writeeflags(before);
    return ((before ^ after) & bit) != 0;
}

bool ProcessorHasMMX() {
    // A processor older than the 486 cannot set the alignment-check flag; one that cannot
    // toggle the ID flag has no CPUID instruction.
    if (!(__readeflags() & kAlignmentCheckFlag) && !FlagToggles(kAlignmentCheckFlag))
        return false;
    if (!FlagToggles(kIdFlag)) return false;
    unsigned eax, ebx, ecx, edx;
    if (!__get_cpuid(1, &eax, &ebx, &ecx, &edx)) return false;
    return (edx & bit_MMX) != 0;
}
#else
bool ProcessorHasMMX() { return false; }
#endif

}  // namespace

uint32_t DetectMMX() {
    if (!(MMXState & kMMXChecked)) {
        MMXState |= kMMXChecked;
        if (ProcessorHasMMX()) MMXState |= kMMXPresent;
    }
    BlitterMMXMode = MMXState == (kMMXPresent | kMMXChecked) ? kMMXModeVector : kMMXModePlain;
    return BlitterMMXMode;
}

uint32_t UseMMX(uint32_t request) {
    if (request == 0)
        MMXState |= kMMXForbidden;
    else if (request == 1)
        MMXState &= ~kMMXForbidden;
    return DetectMMX() == kMMXModeVector ? 1 : 0;
}
