// Vector paths of the 2x blits (kinds 1, 2, 7 and 8): 16 source pixels per step for 8-bit
// destinations, 8 for 16-bit ones, the rest of each row pixel by pixel. Output is identical to
// the plain paths. Built with SSE2 where the processor has it, else the plain paths serve.
#include "blit/blit_paths.h"

#if defined(__x86_64__) || defined(__SSE2__)
#include <emmintrin.h>

namespace blit {
namespace {

// Doubles pixels in both directions with SSE2 by interleaving a register with itself, so each
// value lands twice side by side. The two public functions turn the interlaced flag into a
// template argument and hand over to the row loops, which write whole blocks and leave the end of
// each row to the shared tail loops. Without SSE2 the same two functions forward to the plain
// versions, so callers need no conditional code.
template <bool Interlaced>
void Double8Rows(uint8_t* d, ptrdiff_t dPitch, const uint8_t* s, ptrdiff_t sPitch,
                 uint32_t width, uint32_t height) {
    // Whole blocks only, so no load or store passes the end of the row; a width of 37 gives 32
    // here and 5 pixels for the tail.
    const uint32_t blocks = width & ~15u;
    for (uint32_t y = 0; y < height; ++y, s += sPitch, d += 2 * dPitch) {
        uint8_t* d1 = d + dPitch;
        for (uint32_t x = 0; x < blocks; x += 16) {
            // Unaligned loads and stores are needed because a rectangle can start at any x.
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + x));
            // Pixels 0 to 7 come out doubled in lo and 8 to 15 in hi, so hi belongs 16 bytes
            // further on.
            const __m128i lo = _mm_unpacklo_epi8(v, v);
            const __m128i hi = _mm_unpackhi_epi8(v, v);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 2 * x), lo);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 2 * x + 16), hi);
            if constexpr (!Interlaced) {
                _mm_storeu_si128(reinterpret_cast<__m128i*>(d1 + 2 * x), lo);
                _mm_storeu_si128(reinterpret_cast<__m128i*>(d1 + 2 * x + 16), hi);
            }
        }
        Double8Tail<Interlaced>(d, d1, s, blocks, width);
    }
}

template <bool Interlaced>
void Double16Rows(uint8_t* d, ptrdiff_t dPitch, const uint8_t* s, ptrdiff_t sPitch,
                  uint32_t width, uint32_t height, const uint16_t* colours) {
    const uint32_t blocks = width & ~7u;
    for (uint32_t y = 0; y < height; ++y, s += sPitch, d += 2 * dPitch) {
        uint8_t* d1 = d + dPitch;
        for (uint32_t x = 0; x < blocks; x += 8) {
            // SSE2 has no table lookup by index, so the eight colours are fetched one at a time
            // and gathered in two 64-bit halves.
            const uint64_t lo = uint64_t{colours[s[x]]} | uint64_t{colours[s[x + 1]]} << 16 |
                                uint64_t{colours[s[x + 2]]} << 32 |
                                uint64_t{colours[s[x + 3]]} << 48;
            const uint64_t hi = uint64_t{colours[s[x + 4]]} | uint64_t{colours[s[x + 5]]} << 16 |
                                uint64_t{colours[s[x + 6]]} << 32 |
                                uint64_t{colours[s[x + 7]]} << 48;
            // The intrinsic takes the upper half first, so lo, with the four leftmost pixels, is
            // the second argument.
            const __m128i v = _mm_set_epi64x(static_cast<long long>(hi), static_cast<long long>(lo));
            // Interleaving 16-bit words turns colours A B C D into A A B B C C D D, and b does the
            // same for the right four. Together they fill 32 bytes per row from 8 source pixels.
            const __m128i a = _mm_unpacklo_epi16(v, v);
            const __m128i b = _mm_unpackhi_epi16(v, v);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 4 * x), a);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 4 * x + 16), b);
            if constexpr (!Interlaced) {
                _mm_storeu_si128(reinterpret_cast<__m128i*>(d1 + 4 * x), a);
                _mm_storeu_si128(reinterpret_cast<__m128i*>(d1 + 4 * x + 16), b);
            }
        }
        Double16Tail<Interlaced>(d, d1, s, blocks, width, colours);
    }
}

}  // namespace

void Double8Vector(uint8_t* d, ptrdiff_t dPitch, const uint8_t* s, ptrdiff_t sPitch,
                   uint32_t width, uint32_t height, bool interlaced) {
    if (interlaced)
        Double8Rows<true>(d, dPitch, s, sPitch, width, height);
    else
        Double8Rows<false>(d, dPitch, s, sPitch, width, height);
}

void Double16Vector(uint8_t* d, ptrdiff_t dPitch, const uint8_t* s, ptrdiff_t sPitch,
                    uint32_t width, uint32_t height, const uint16_t* colours, bool interlaced) {
    if (interlaced)
        Double16Rows<true>(d, dPitch, s, sPitch, width, height, colours);
    else
        Double16Rows<false>(d, dPitch, s, sPitch, width, height, colours);
}

}  // namespace blit

#else

namespace blit {

void Double8Vector(uint8_t* d, ptrdiff_t dPitch, const uint8_t* s, ptrdiff_t sPitch,
                   uint32_t width, uint32_t height, bool interlaced) {
    // The output is the same as with SSE2, so vector mode may be chosen in this build too.
    Double8Plain(d, dPitch, s, sPitch, width, height, interlaced);
}

void Double16Vector(uint8_t* d, ptrdiff_t dPitch, const uint8_t* s, ptrdiff_t sPitch,
                    uint32_t width, uint32_t height, const uint16_t* colours, bool interlaced) {
    Double16Plain(d, dPitch, s, sPitch, width, height, colours, interlaced);
}

}  // namespace blit

#endif
