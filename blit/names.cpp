// Blitter names for the display description.
#include <cstring>

#include "blit/blitter.h"
#include "blit/cpu.h"

char* BlitterName(const BlitterContext* context, char* text) {
    const char* name = "";
    bool vector = false;
    // A null context gives ~0u, which matches no case, so text becomes an empty string.
    switch (context ? context->Kind : ~0u) {
    case kBlit8: name = "8-bit 1x"; break;
    case kBlit8Double: name = "8-bit 2x"; vector = true; break;
    case kBlit8Interlaced: name = "8-bit 2x Interlaced"; vector = true; break;
    case kBlit8Smooth: name = "8-bit 2x Smoothing"; break;
    case kBlit16: name = "16-bit 1x"; break;
    case kBlit16Double: name = "16-bit 2x"; vector = true; break;
    case kBlit16Interlaced: name = "16-bit 2x Interlaced"; vector = true; break;
    case kBlit16Smooth: name = "16-bit 2x Smoothing"; break;
    default: break;
    }
    // Neither copy is bounded: text needs kBlitterNameSize bytes. The longest result is "16-bit 2x
    // Interlaced" (20) plus " using MMX" (10) plus the terminator, 31.
    std::strcpy(text, name);
    // Request 2 leaves the forbidden bit alone, though the first call makes the processor check.
    if (vector && UseMMX(2)) std::strcat(text, " using MMX");
    return text;
}
