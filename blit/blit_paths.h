// Row loops shared by the plain and the vector blit paths (internal to the blitters).
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

static_assert(std::endian::native == std::endian::little,
              "the blitters store 16-bit colours and packed pixels in little-endian order");

namespace blit {

inline void Store16(uint8_t* p, uint16_t v) { std::memcpy(p, &v, 2); }
inline void Store32(uint8_t* p, uint32_t v) { std::memcpy(p, &v, 4); }
inline void Store64(uint8_t* p, uint64_t v) { std::memcpy(p, &v, 8); }

// Doubles source pixels [x, width) of one row into row d0 and, unless interlaced, row d1.
template <bool Interlaced>
inline void Double8Tail(uint8_t* d0, uint8_t* d1, const uint8_t* s, uint32_t x, uint32_t width) {
    for (; x < width; ++x) {
        const uint16_t pair = static_cast<uint16_t>(s[x] * 0x0101u);
        Store16(d0 + 2 * x, pair);
        if constexpr (!Interlaced) Store16(d1 + 2 * x, pair);
    }
}

template <bool Interlaced>
inline void Double16Tail(uint8_t* d0, uint8_t* d1, const uint8_t* s, uint32_t x, uint32_t width,
                         const uint16_t* colours) {
    for (; x < width; ++x) {
        const uint32_t pair = colours[s[x]] * 0x10001u;
        Store32(d0 + 4 * x, pair);
        if constexpr (!Interlaced) Store32(d1 + 4 * x, pair);
    }
}

// 2x blits of 8-bit pixels (kinds 1 and 2) and of 16-bit colours (kinds 7 and 8). The
// destination pitch is one destination row; interlaced blits leave every second row alone.
void Double8Plain(uint8_t* d, ptrdiff_t dPitch, const uint8_t* s, ptrdiff_t sPitch,
                  uint32_t width, uint32_t height, bool interlaced);
void Double8Vector(uint8_t* d, ptrdiff_t dPitch, const uint8_t* s, ptrdiff_t sPitch,
                   uint32_t width, uint32_t height, bool interlaced);
void Double16Plain(uint8_t* d, ptrdiff_t dPitch, const uint8_t* s, ptrdiff_t sPitch,
                   uint32_t width, uint32_t height, const uint16_t* colours, bool interlaced);
void Double16Vector(uint8_t* d, ptrdiff_t dPitch, const uint8_t* s, ptrdiff_t sPitch,
                    uint32_t width, uint32_t height, const uint16_t* colours, bool interlaced);

// AVX2 paths, identical output: the 16-bit copy (kind 6), 16-bit doubling (kinds 7, 8) and
// smoothing (kinds 3, 9); AVX-512 (BW) paths for doubling (kinds 1, 2, 7, 8), the 16-bit copy
// and smoothing. Only called when HasAvx2() (or HasAvx512()) answers true.
bool HasAvx2();
bool HasAvx512();
// Whether AVX2 gathers beat scalar table lookups on this processor (timed once); false without
// AVX2.
bool GathersPay();
void Convert16Avx512(uint8_t* d, ptrdiff_t dPitch, const uint8_t* s, ptrdiff_t sPitch,
                     uint32_t width, uint32_t height, const uint16_t* colours);
void Convert16Avx2(uint8_t* d, ptrdiff_t dPitch, const uint8_t* s, ptrdiff_t sPitch,
                   uint32_t width, uint32_t height, const uint16_t* colours);
void Double8Avx512(uint8_t* d, ptrdiff_t dPitch, const uint8_t* s, ptrdiff_t sPitch,
                   uint32_t width, uint32_t height, bool interlaced);
void Double16Avx512(uint8_t* d, ptrdiff_t dPitch, const uint8_t* s, ptrdiff_t sPitch,
                    uint32_t width, uint32_t height, const uint16_t* colours, bool interlaced);
void Double16Avx2(uint8_t* d, ptrdiff_t dPitch, const uint8_t* s, ptrdiff_t sPitch,
                  uint32_t width, uint32_t height, const uint16_t* colours, bool interlaced);
void Smooth8Avx2Gathers(uint8_t* d, ptrdiff_t dPitch, const uint8_t* s, ptrdiff_t sPitch,
                        uint32_t width, uint32_t height, const uint8_t* table);
void Smooth8Avx512(uint8_t* d, ptrdiff_t dPitch, const uint8_t* s, ptrdiff_t sPitch,
                   uint32_t width, uint32_t height, const uint8_t* table);
void Smooth16Avx512(uint8_t* d, ptrdiff_t dPitch, const uint8_t* s, ptrdiff_t sPitch,
                    uint32_t width, uint32_t height, const uint16_t* table);
void Smooth16Avx2Gathers(uint8_t* d, ptrdiff_t dPitch, const uint8_t* s, ptrdiff_t sPitch,
                         uint32_t width, uint32_t height, const uint16_t* table);
// Smoothing with AVX2 without gathers: register lookups where neighbouring indices lie close
// together, scalar lookups elsewhere.
void Smooth8Avx2(uint8_t* d, ptrdiff_t dPitch, const uint8_t* s, ptrdiff_t sPitch,
                 uint32_t width, uint32_t height, const uint8_t* table);
void Smooth16Avx2(uint8_t* d, ptrdiff_t dPitch, const uint8_t* s, ptrdiff_t sPitch,
                  uint32_t width, uint32_t height, const uint16_t* table);

}  // namespace blit
