// The blit routines: one rectangle of 8-bit indices to the destination, by the context's kind.
#include <cstring>

#include "blit/blit_paths.h"
#include "blit/blitter.h"
#include "blit/cpu.h"

namespace blit {
namespace {

// BlitRect takes one rectangle of 8-bit pixels and picks a row loop by the context's kind: copy,
// colour lookup, doubling or smoothing. It turns source and destination positions into pointers
// first, so the loops see only pointers, pitches and a size of at least 1 x 1. Where the processor
// and the mode settings allow, a vector routine takes over; otherwise the portable loops here do
// the work. Those handle several pixels per store where they can and finish each row singly.
template <bool Interlaced>
void Double8Rows(uint8_t* d, ptrdiff_t dPitch, const uint8_t* s, ptrdiff_t sPitch,
                 uint32_t width, uint32_t height) {
    const uint32_t quads = width & ~3u;
    for (uint32_t y = 0; y < height; ++y, s += sPitch, d += 2 * dPitch) {
        uint8_t* d1 = d + dPitch;
        for (uint32_t x = 0; x < quads; x += 4) {
            // Four source pixels become eight destination bytes on each row.
            uint32_t four;
            std::memcpy(&four, s + x, 4);
            uint64_t v = four;
            // Spreads the four bytes apart and then copies each into the gap above it. For pixels
            // 11 22 33 44 (hex) v goes from 0x44332211 to 0x0000443300002211, then
            // 0x0044003300220011, and ends as 0x4444333322221111, which little-endian storing
            // writes as 11 11 22 22 33 33 44 44.
            v = (v | v << 16) & 0x0000FFFF0000FFFFull;
            v = (v | v << 8) & 0x00FF00FF00FF00FFull;
            v |= v << 8;
            Store64(d + 2 * x, v);
            if constexpr (!Interlaced) Store64(d1 + 2 * x, v);
        }
        Double8Tail<Interlaced>(d, d1, s, quads, width);
    }
}

template <bool Interlaced>
void Double16Rows(uint8_t* d, ptrdiff_t dPitch, const uint8_t* s, ptrdiff_t sPitch,
                  uint32_t width, uint32_t height, const uint16_t* colours) {
    // Rounds down to a multiple of four, so the wide stores stay within the row; a width of 10
    // gives 8 here and leaves 2 pixels to the tail.
    const uint32_t quads = width & ~3u;
    for (uint32_t y = 0; y < height; ++y, s += sPitch, d += 2 * dPitch) {
        uint8_t* d1 = d + dPitch;
        for (uint32_t x = 0; x < quads; x += 4) {
            // The factors place a 16-bit colour in two neighbouring words: 0x10001 fills the lower
            // half, 0x1000100000000 the upper. Colours 0x1234 and 0xABCD give 0xABCDABCD12341234.
            // The products share no bits, so OR joins them.
            const uint64_t lo = colours[s[x]] * 0x10001ull | colours[s[x + 1]] * 0x1000100000000ull;
            const uint64_t hi = colours[s[x + 2]] * 0x10001ull | colours[s[x + 3]] * 0x1000100000000ull;
            Store64(d + 4 * x, lo);
            Store64(d + 4 * x + 8, hi);
            if constexpr (!Interlaced) {
                Store64(d1 + 4 * x, lo);
                Store64(d1 + 4 * x + 8, hi);
            }
        }
        Double16Tail<Interlaced>(d, d1, s, quads, width, colours);
    }
}

}  // namespace

// Most plain loops start on 64-byte boundaries, out of line, so that their placement does not move
// with the code around them: on some processors their speed depends on it by a third. (The 16-bit
// copy measured best inlined into BlitRect.)
__attribute__((aligned(64))) void Double8Plain(uint8_t* d, ptrdiff_t dPitch, const uint8_t* s,
                                               ptrdiff_t sPitch, uint32_t width, uint32_t height,
                                               bool interlaced) {
    if (interlaced)
        Double8Rows<true>(d, dPitch, s, sPitch, width, height);
    else
        Double8Rows<false>(d, dPitch, s, sPitch, width, height);
}

__attribute__((aligned(64))) void Double16Plain(uint8_t* d, ptrdiff_t dPitch, const uint8_t* s,
                                                ptrdiff_t sPitch, uint32_t width, uint32_t height,
                                                const uint16_t* colours, bool interlaced) {
    if (interlaced)
        Double16Rows<true>(d, dPitch, s, sPitch, width, height, colours);
    else
        Double16Rows<false>(d, dPitch, s, sPitch, width, height, colours);
}

}  // namespace blit

namespace {

using blit::Store16;
using blit::Store32;
using blit::Store64;

void Copy8(uint8_t* d, ptrdiff_t dPitch, const uint8_t* s, ptrdiff_t sPitch, uint32_t width,
           uint32_t height) {
    // Rows that follow each other without a gap on both sides are one copy.
    if (sPitch == ptrdiff_t(width) && dPitch == ptrdiff_t(width)) {
        // The size is widened before multiplying, so a large rectangle cannot wrap in 32 bits.
        std::memcpy(d, s, size_t(width) * height);
        return;
    }
    // Copies only width bytes per row, so destination bytes between the rectangle's end and the
    // next row keep their values.
    for (uint32_t y = 0; y < height; ++y, s += sPitch, d += dPitch) std::memcpy(d, s, width);
}

void Convert16(uint8_t* d, ptrdiff_t dPitch, const uint8_t* s, ptrdiff_t sPitch,
               uint32_t width, uint32_t height, const uint16_t* colours) {
    const uint32_t quads = width & ~3u;
    for (uint32_t y = 0; y < height; ++y, s += sPitch, d += dPitch) {
        uint32_t x = 0;
        for (; x < quads; x += 4) {
            // The first pixel goes into the lowest 16 bits because little-endian storing puts
            // those at the lowest address. Each colour is widened first, as shifts of 32 and 48
            // need a 64-bit operand.
            const uint64_t v = uint64_t{colours[s[x]]} | uint64_t{colours[s[x + 1]]} << 16 |
                               uint64_t{colours[s[x + 2]]} << 32 |
                               uint64_t{colours[s[x + 3]]} << 48;
            Store64(d + 2 * x, v);
        }
        for (; x < width; ++x) Store16(d + 2 * x, colours[s[x]]);
    }
}

// Smoothing: every source pixel C becomes a 2 x 2 block
//     T[L][U]  T[C][U]
//     T[C][L]  C (or T[C][C] for 16-bit)
// with L and U its left and upper neighbours inside the rectangle (C itself at the edges).
__attribute__((noinline, aligned(64))) void Smooth8(uint8_t* d, ptrdiff_t dPitch,
                                                    const uint8_t* s, ptrdiff_t sPitch,
                                                    uint32_t width, uint32_t height,
                                                    const uint8_t* t) {
    const uint8_t* up = s;  // the first row is its own upper neighbour
    for (uint32_t y = 0; y < height; ++y, up = s, s += sPitch, d += 2 * dPitch) {
        uint8_t* d1 = d + dPitch;
        uint32_t left = s[0];
        for (uint32_t x = 0; x < width; ++x) {
            const uint32_t c = s[x], u = up[x];
            Store16(d + 2 * x, static_cast<uint16_t>(t[left << 8 | u] | t[c << 8 | u] << 8));
            Store16(d1 + 2 * x, static_cast<uint16_t>(t[c << 8 | left] | c << 8));
            left = c;
        }
    }
}

__attribute__((noinline, aligned(64))) void Smooth16(uint8_t* d, ptrdiff_t dPitch,
                                                     const uint8_t* s, ptrdiff_t sPitch,
                                                     uint32_t width, uint32_t height,
                                                     const uint16_t* t) {
    const uint8_t* up = s;
    for (uint32_t y = 0; y < height; ++y, up = s, s += sPitch, d += 2 * dPitch) {
        uint8_t* d1 = d + dPitch;
        uint32_t left = s[0];
        for (uint32_t x = 0; x < width; ++x) {
            const uint32_t c = s[x], u = up[x];
            Store32(d + 4 * x, t[left << 8 | u] | uint32_t{t[c << 8 | u]} << 16);
            Store32(d1 + 4 * x, t[c << 8 | left] | uint32_t{t[c << 8 | c]} << 16);
            left = c;
        }
    }
}

bool VectorMode() {
    // Detection is put off until a kind that depends on the mode is first drawn; later calls find
    // the mode settled and skip it.
    if (BlitterMMXMode == kMMXModeUnsettled) DetectMMX();
    return BlitterMMXMode == kMMXModeVector;
}

// The kinds without an MMX path take their AVX2 or AVX-512 path where the processor has it,
// unless the caller forbade vector instructions; their MMX mode stays as it is. The MMX-capable
// kinds take them only in the vector mode.
bool Avx2Allowed() {
    return !(MMXState & kMMXForbidden) && BlitterPaths != kBlitPathsSse2 && blit::HasAvx2();
}
bool Avx512Allowed() {
    return Avx2Allowed() &&
           (BlitterPaths == kBlitPathsWidest || BlitterPaths == kBlitPathsWidestNoGathers) &&
           blit::HasAvx512();
}
// Whether the gather paths are to be preferred to scalar lookups.
bool PreferGathers() {
    return BlitterPaths == kBlitPathsAvx2Gathers ||
           (BlitterPaths != kBlitPathsWidestNoGathers && BlitterPaths != kBlitPathsAvx2NoGathers &&
            blit::GathersPay());
}
bool GathersAllowed() { return Avx2Allowed() && PreferGathers(); }

}  // namespace

void BlitRect(const BlitterContext* context, void* destination, int32_t destinationPitch,
              int32_t destinationX, int32_t destinationY, const void* source,
              int32_t sourcePitch, int32_t sourceX, int32_t sourceY, int32_t width,
              int32_t height) {
    if (!context || width <= 0 || height <= 0) return;
    const ptrdiff_t dPitch = destinationPitch, sPitch = sourcePitch;
    const ptrdiff_t dx = destinationX, dy = destinationY;
    const uint8_t* s = static_cast<const uint8_t*>(source) + sourceY * sPitch + sourceX;
    uint8_t* base = static_cast<uint8_t*>(destination);
    const uint32_t w = static_cast<uint32_t>(width), h = static_cast<uint32_t>(height);

    switch (context->Kind) {
    case kBlit8:
        Copy8(base + dy * dPitch + dx, dPitch, s, sPitch, w, h);
        break;
    case kBlit8Double:
    case kBlit8Interlaced: {
        uint8_t* d = base + 2 * (dy * dPitch + dx);
        const bool interlaced = context->Kind == kBlit8Interlaced;
        if (VectorMode() && Avx512Allowed())
            blit::Double8Avx512(d, dPitch, s, sPitch, w, h, interlaced);
        else if (VectorMode())
            blit::Double8Vector(d, dPitch, s, sPitch, w, h, interlaced);
        else
            blit::Double8Plain(d, dPitch, s, sPitch, w, h, interlaced);
        break;
    }
    case kBlit8Smooth:
        // Where gathers do not pay, register and scalar lookups (with AVX-512 or AVX2).
        if (Avx512Allowed() && !PreferGathers()) {
            blit::Smooth8Avx512(base + 2 * (dy * dPitch + dx), dPitch, s, sPitch, w, h,
                                static_cast<const uint8_t*>(context->SmoothingTable));
            break;
        }
        if (Avx2Allowed()) {
            (PreferGathers() ? blit::Smooth8Avx2Gathers : blit::Smooth8Avx2)(
                base + 2 * (dy * dPitch + dx), dPitch, s, sPitch, w, h,
                static_cast<const uint8_t*>(context->SmoothingTable));
            break;
        }
        Smooth8(base + 2 * (dy * dPitch + dx), dPitch, s, sPitch, w, h,
                static_cast<const uint8_t*>(context->SmoothingTable));
        break;
    case kBlit16:
        if (Avx512Allowed()) {
            blit::Convert16Avx512(base + dy * dPitch + 2 * dx, dPitch, s, sPitch, w, h,
                                  context->ColourTable);
            break;
        }
        if (GathersAllowed()) {
            blit::Convert16Avx2(base + dy * dPitch + 2 * dx, dPitch, s, sPitch, w, h,
                                context->ColourTable);
            break;
        }
        Convert16(base + dy * dPitch + 2 * dx, dPitch, s, sPitch, w, h, context->ColourTable);
        break;
    case kBlit16Double:
    case kBlit16Interlaced: {
        uint8_t* d = base + 2 * (dy * dPitch + 2 * dx);
        const bool interlaced = context->Kind == kBlit16Interlaced;
        // With AVX-512 the colour table is looked up in registers. Interlaced rows are bound by
        // the colour lookups, which AVX2 gathers where that pays; doubled ones by their stores,
        // where the SSE2 path is as fast.
        if (VectorMode() && Avx512Allowed())
            blit::Double16Avx512(d, dPitch, s, sPitch, w, h, context->ColourTable, interlaced);
        else if (VectorMode() && interlaced && GathersAllowed())
            blit::Double16Avx2(d, dPitch, s, sPitch, w, h, context->ColourTable, interlaced);
        else if (BlitterMMXMode == kMMXModeVector)
            blit::Double16Vector(d, dPitch, s, sPitch, w, h, context->ColourTable, interlaced);
        else
            blit::Double16Plain(d, dPitch, s, sPitch, w, h, context->ColourTable, interlaced);
        break;
    }
    case kBlit16Smooth:
        if (Avx512Allowed() && !PreferGathers()) {
            blit::Smooth16Avx512(base + 2 * (dy * dPitch + 2 * dx), dPitch, s, sPitch, w, h,
                                 static_cast<const uint16_t*>(context->SmoothingTable));
            break;
        }
        if (Avx2Allowed()) {
            (PreferGathers() ? blit::Smooth16Avx2Gathers : blit::Smooth16Avx2)(
                base + 2 * (dy * dPitch + 2 * dx), dPitch, s, sPitch, w, h,
                static_cast<const uint16_t*>(context->SmoothingTable));
            break;
        }
        Smooth16(base + 2 * (dy * dPitch + 2 * dx), dPitch, s, sPitch, w, h,
                 static_cast<const uint16_t*>(context->SmoothingTable));
        break;
    default:
        break;
    }
}
