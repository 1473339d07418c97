// AVX2 paths of the blits that look up colours: the 16-bit copy and doubling (kinds 6, 7, 8) and
// both smoothing kinds (3, 9), and AVX-512 paths of the 16-bit copy and doubling. The AVX2 gather
// paths' table lookups go through gathers of eight 32-bit loads; each load reads the entry and the
// bytes after it, which the lanes then mask off. The loads past a table's last entry stay inside
// the context's single allocation: the colour table is followed by the palette copy, the 8-bit
// smoothing table by the rest of the reserved smoothing region, and the 16-bit smoothing table by
// the colour table. The AVX2 smoothing paths without gathers and the AVX-512 paths read table
// entries into registers or by scalar loads, inside the tables. Output is identical to the plain
// paths; the rest of each row goes pixel by pixel.
#include "blit/blit_paths.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#include <x86intrin.h>

#include <algorithm>
#include <bit>
#include <utility>

#define QUAP_AVX2 __attribute__((target("avx2")))

namespace blit {
namespace {

QUAP_AVX2 inline __m256i Indices8(const uint8_t* s) {
    return _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(s)));
}

// Eight 16-bit colours of the pixels at s, one per 32-bit lane (upper halves clear).
QUAP_AVX2 inline __m256i Colours8(const uint8_t* s, const uint16_t* colours) {
    const __m256i words = _mm256_i32gather_epi32(reinterpret_cast<const int*>(colours),
                                                 Indices8(s), 2);
    return _mm256_and_si256(words, _mm256_set1_epi32(0xFFFF));
}

QUAP_AVX2 inline void Store256(uint8_t* d, __m256i v) {
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(d), v);
}

// Sixteen 16-bit values from two vectors of eight 32-bit lanes (each below 0x10000), in order.
QUAP_AVX2 inline __m256i Pack16(__m256i low, __m256i high) {
    return _mm256_permute4x64_epi64(_mm256_packus_epi32(low, high), 0xD8);
}

}  // namespace

QUAP_AVX2 void Convert16Avx2(uint8_t* d, ptrdiff_t dPitch, const uint8_t* s, ptrdiff_t sPitch,
                             uint32_t width, uint32_t height, const uint16_t* colours) {
    const uint32_t blocks = width & ~15u;
    for (uint32_t y = 0; y < height; ++y, s += sPitch, d += dPitch) {
        for (uint32_t x = 0; x < blocks; x += 16)
            Store256(d + 2 * x, Pack16(Colours8(s + x, colours), Colours8(s + x + 8, colours)));
        for (uint32_t x = blocks; x < width; ++x) Store16(d + 2 * x, colours[s[x]]);
    }
}

#define QUAP_AVX512 __attribute__((target("avx2,avx512f,avx512bw")))

namespace {

// With AVX-512 (BW) the whole colour table fits in eight registers: four two-register permutes
// look up 32 pixels by the low six bits of their index, and bits 6 and 7 pick among them.
struct Colours32 {
    __m512i table[8];

    QUAP_AVX512 explicit Colours32(const uint16_t* colours) {
        for (uint32_t k = 0; k < 8; ++k) table[k] = _mm512_loadu_si512(colours + 32 * k);
    }
    // The colours of 32 indices, one per 16-bit lane.
    QUAP_AVX512 __m512i operator()(__m512i index) const {
        const __m512i q0 = _mm512_permutex2var_epi16(table[0], index, table[1]);
        const __m512i q1 = _mm512_permutex2var_epi16(table[2], index, table[3]);
        const __m512i q2 = _mm512_permutex2var_epi16(table[4], index, table[5]);
        const __m512i q3 = _mm512_permutex2var_epi16(table[6], index, table[7]);
        const __mmask32 high6 = _mm512_test_epi16_mask(index, _mm512_set1_epi16(0x40));
        const __mmask32 high7 = _mm512_test_epi16_mask(index, _mm512_set1_epi16(0x80));
        const __m512i lower = _mm512_mask_mov_epi16(q0, high6, q1);
        const __m512i upper = _mm512_mask_mov_epi16(q2, high6, q3);
        return _mm512_mask_mov_epi16(lower, high7, upper);
    }
};

}  // namespace

QUAP_AVX512 void Convert16Avx512(uint8_t* d, ptrdiff_t dPitch, const uint8_t* s,
                                 ptrdiff_t sPitch, uint32_t width, uint32_t height,
                                 const uint16_t* colours) {
    const Colours32 lookup(colours);
    const uint32_t blocks = width & ~31u;
    for (uint32_t y = 0; y < height; ++y, s += sPitch, d += dPitch) {
        for (uint32_t x = 0; x < blocks; x += 32) {
            const __m512i index = _mm512_cvtepu8_epi16(
                _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + x)));
            _mm512_storeu_si512(d + 2 * x, lookup(index));
        }
        for (uint32_t x = blocks; x < width; ++x) Store16(d + 2 * x, colours[s[x]]);
    }
}

// 32 source pixels per step: their 4-pixel groups are put in the order 0 4 1 5 2 6 3 7 before
// the lookup, so that doubling the words of each 128-bit lane (low halves, then high halves)
// gives the 64 destination pixels in order.
template <bool Interlaced>
QUAP_AVX512 void Double16Rows512(uint8_t* d, ptrdiff_t dPitch, const uint8_t* s,
                                 ptrdiff_t sPitch, uint32_t width, uint32_t height,
                                 const uint16_t* colours) {
    const Colours32 lookup(colours);
    const __m256i order = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
    const uint32_t blocks = width & ~31u;
    for (uint32_t y = 0; y < height; ++y, s += sPitch, d += 2 * dPitch) {
        uint8_t* d1 = d + dPitch;
        for (uint32_t x = 0; x < blocks; x += 32) {
            const __m256i bytes = _mm256_permutevar8x32_epi32(
                _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + x)), order);
            const __m512i c = lookup(_mm512_cvtepu8_epi16(bytes));
            const __m512i first = _mm512_unpacklo_epi16(c, c), second = _mm512_unpackhi_epi16(c, c);
            _mm512_storeu_si512(d + 4 * x, first);
            _mm512_storeu_si512(d + 4 * x + 64, second);
            if constexpr (!Interlaced) {
                _mm512_storeu_si512(d1 + 4 * x, first);
                _mm512_storeu_si512(d1 + 4 * x + 64, second);
            }
        }
        Double16Tail<Interlaced>(d, d1, s, blocks, width, colours);
    }
}

// 8-bit doubling: 32 source pixels widened to words, each word its byte twice.
template <bool Interlaced>
QUAP_AVX512 void Double8Rows512(uint8_t* d, ptrdiff_t dPitch, const uint8_t* s, ptrdiff_t sPitch,
                                uint32_t width, uint32_t height) {
    const uint32_t blocks = width & ~31u;
    for (uint32_t y = 0; y < height; ++y, s += sPitch, d += 2 * dPitch) {
        uint8_t* d1 = d + dPitch;
        for (uint32_t x = 0; x < blocks; x += 32) {
            const __m512i words = _mm512_cvtepu8_epi16(
                _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + x)));
            // (The masked shift with every lane set keeps the compiler from warning about the
            // undefined input of the plain one.)
            const __m512i pairs =
                _mm512_or_si512(words, _mm512_maskz_slli_epi16(0xFFFFFFFF, words, 8));
            _mm512_storeu_si512(d + 2 * x, pairs);
            if constexpr (!Interlaced) _mm512_storeu_si512(d1 + 2 * x, pairs);
        }
        Double8Tail<Interlaced>(d, d1, s, blocks, width);
    }
}

void Double8Avx512(uint8_t* d, ptrdiff_t dPitch, const uint8_t* s, ptrdiff_t sPitch,
                   uint32_t width, uint32_t height, bool interlaced) {
    if (interlaced)
        Double8Rows512<true>(d, dPitch, s, sPitch, width, height);
    else
        Double8Rows512<false>(d, dPitch, s, sPitch, width, height);
}

void Double16Avx512(uint8_t* d, ptrdiff_t dPitch, const uint8_t* s, ptrdiff_t sPitch,
                    uint32_t width, uint32_t height, const uint16_t* colours, bool interlaced) {
    if (interlaced)
        Double16Rows512<true>(d, dPitch, s, sPitch, width, height, colours);
    else
        Double16Rows512<false>(d, dPitch, s, sPitch, width, height, colours);
}

bool HasAvx512() {
    static const bool has = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw");
    return has;
}

namespace {

bool HasAvx512Vbmi() {
    static const bool has = HasAvx512() && __builtin_cpu_supports("avx512vbmi");
    return has;
}

}  // namespace

QUAP_AVX2 void Double16Avx2(uint8_t* d, ptrdiff_t dPitch, const uint8_t* s, ptrdiff_t sPitch,
                            uint32_t width, uint32_t height, const uint16_t* colours,
                            bool interlaced) {
    const uint32_t blocks = width & ~7u;
    for (uint32_t y = 0; y < height; ++y, s += sPitch, d += 2 * dPitch) {
        uint8_t* d1 = d + dPitch;
        for (uint32_t x = 0; x < blocks; x += 8) {
            const __m256i c = Colours8(s + x, colours);
            const __m256i pairs = _mm256_or_si256(c, _mm256_slli_epi32(c, 16));
            Store256(d + 4 * x, pairs);
            if (!interlaced) Store256(d1 + 4 * x, pairs);
        }
        if (interlaced)
            Double16Tail<true>(d, d1, s, blocks, width, colours);
        else
            Double16Tail<false>(d, d1, s, blocks, width, colours);
    }
}

namespace {

// Smoothing: per source pixel C with left neighbour L and upper neighbour U (C itself at the
// rectangle's edges) the block T[L][U] T[C][U] over T[C][L] and C (kind 3) or T[C][C] (kind 9).
// The rows go through Kind's Vector (kStep pixels at once, from the second pixel on: the first is
// its own left neighbour) and Pixel for the rest.
template <class Kind>
QUAP_AVX2 void SmoothRows(uint8_t* d, ptrdiff_t dPitch, const uint8_t* s, ptrdiff_t sPitch,
                          uint32_t width, uint32_t height, const Kind& kind) {
    const uint8_t* up = s;
    for (uint32_t y = 0; y < height; ++y, up = s, s += sPitch, d += 2 * dPitch) {
        uint8_t* d1 = d + dPitch;
        uint32_t x = 1;
        kind.Pixel(d, d1, s, up, 0, s[0]);
        for (; x + Kind::kStep <= width; x += Kind::kStep) kind.Vector(d, d1, s, up, x);
        for (; x < width; ++x) kind.Pixel(d, d1, s, up, x, s[x - 1]);
    }
}

struct Smooth8Kind {
    static constexpr uint32_t kStep = 16;
    const uint8_t* t;

    void Pixel(uint8_t* d, uint8_t* d1, const uint8_t* s, const uint8_t* up, uint32_t x,
               uint32_t left) const {
        const uint32_t c = s[x], u = up[x];
        Store16(d + 2 * x, static_cast<uint16_t>(t[left << 8 | u] | t[c << 8 | u] << 8));
        Store16(d1 + 2 * x, static_cast<uint16_t>(t[c << 8 | left] | c << 8));
    }
    QUAP_AVX2 void Vector(uint8_t* d, uint8_t* d1, const uint8_t* s, const uint8_t* up,
                          uint32_t x) const {
        const int* table = reinterpret_cast<const int*>(t);
        const __m256i low8 = _mm256_set1_epi32(0xFF);
        __m256i top[2], bottom[2];
        for (uint32_t h = 0; h < 2; ++h) {
            const uint32_t at = x + 8 * h;
            const __m256i c = Indices8(s + at), u = Indices8(up + at), l = Indices8(s + at - 1);
            const __m256i c8 = _mm256_slli_epi32(c, 8);
            const __m256i lu =
                _mm256_i32gather_epi32(table, _mm256_or_si256(_mm256_slli_epi32(l, 8), u), 1);
            const __m256i cu = _mm256_i32gather_epi32(table, _mm256_or_si256(c8, u), 1);
            const __m256i cl = _mm256_i32gather_epi32(table, _mm256_or_si256(c8, l), 1);
            top[h] = _mm256_or_si256(_mm256_and_si256(lu, low8),
                                     _mm256_slli_epi32(_mm256_and_si256(cu, low8), 8));
            bottom[h] = _mm256_or_si256(_mm256_and_si256(cl, low8), c8);
        }
        Store256(d + 2 * x, Pack16(top[0], top[1]));
        Store256(d1 + 2 * x, Pack16(bottom[0], bottom[1]));
    }
};

struct Smooth16Kind {
    static constexpr uint32_t kStep = 8;
    const uint16_t* t;

    void Pixel(uint8_t* d, uint8_t* d1, const uint8_t* s, const uint8_t* up, uint32_t x,
               uint32_t left) const {
        const uint32_t c = s[x], u = up[x];
        Store32(d + 4 * x, t[left << 8 | u] | uint32_t{t[c << 8 | u]} << 16);
        Store32(d1 + 4 * x, t[c << 8 | left] | uint32_t{t[c << 8 | c]} << 16);
    }
    QUAP_AVX2 void Vector(uint8_t* d, uint8_t* d1, const uint8_t* s, const uint8_t* up,
                          uint32_t x) const {
        const int* table = reinterpret_cast<const int*>(t);
        const __m256i low16 = _mm256_set1_epi32(0xFFFF);
        const __m256i c = Indices8(s + x), u = Indices8(up + x), l = Indices8(s + x - 1);
        const __m256i c8 = _mm256_slli_epi32(c, 8);
        const __m256i lu =
            _mm256_i32gather_epi32(table, _mm256_or_si256(_mm256_slli_epi32(l, 8), u), 2);
        const __m256i cu = _mm256_i32gather_epi32(table, _mm256_or_si256(c8, u), 2);
        const __m256i cl = _mm256_i32gather_epi32(table, _mm256_or_si256(c8, l), 2);
        const __m256i cc = _mm256_i32gather_epi32(table, _mm256_or_si256(c8, c), 2);
        Store256(d + 4 * x,
                 _mm256_or_si256(_mm256_and_si256(lu, low16), _mm256_slli_epi32(cu, 16)));
        Store256(d1 + 4 * x,
                 _mm256_or_si256(_mm256_and_si256(cl, low16), _mm256_slli_epi32(cc, 16)));
    }
};

}  // namespace

QUAP_AVX2 void Smooth8Avx2Gathers(uint8_t* d, ptrdiff_t dPitch, const uint8_t* s,
                                  ptrdiff_t sPitch, uint32_t width, uint32_t height,
                                  const uint8_t* t) {
    SmoothRows(d, dPitch, s, sPitch, width, height, Smooth8Kind{t});
}

QUAP_AVX2 void Smooth16Avx2Gathers(uint8_t* d, ptrdiff_t dPitch, const uint8_t* s,
                                   ptrdiff_t sPitch, uint32_t width, uint32_t height,
                                   const uint16_t* t) {
    SmoothRows(d, dPitch, s, sPitch, width, height, Smooth16Kind{t});
}

namespace {

// Smoothing with AVX2, no gathers, in steps of 16 pixels. A step whose two halves of 8 pixels
// each have their values C, left neighbours L and upper neighbours U in one window of 8
// consecutive indices [m, m + 8) (m per half, at most 248) needs only the 64 table entries
// T[m + i][m + j] of each half: they are loaded into the two 128-bit lanes of four registers,
// two rows of 8 entries each, and every lookup is a byte shuffle by the index i * 8 + j in each
// register (its low four bits pick the entry of a row pair), with bits 4 and 5 choosing among
// the four results. Steps that spread wider take the row-address scalar step.
constexpr uint32_t kLastWindow8 = 256 - 8;
constexpr uint32_t kMaxUntested = 7;

// The source pixels C of 16 blocks with their left and upper neighbours L and U, one per byte.
struct Neighbours16 {
    __m128i c, l, u;
};

QUAP_AVX2 inline Neighbours16 LoadNeighbours16(const uint8_t* s, const uint8_t* up, uint32_t x) {
    const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + x));
    // At the row's first pixel the left neighbour is the pixel itself.
    const __m128i l =
        x ? _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + x - 1))
          : _mm_shuffle_epi8(c, _mm_setr_epi8(0, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14));
    return {c, l, _mm_loadu_si128(reinterpret_cast<const __m128i*>(up + x))};
}

// The windows of the 8-pixel groups (quadwords) of C, L, U: the bases m, in every byte of their
// group, and a mask with the 8 bits of each group whose values all lie in [m, m + 8) set (the
// others spread over more than 8 indices or wrap around from 255 to 0).
QUAP_AVX2 inline uint32_t WindowCodes8(__m256i c, __m256i l, __m256i u, __m256i& m) {
    __m256i low = _mm256_min_epu8(_mm256_min_epu8(c, l), u);
    low = _mm256_min_epu8(low, _mm256_srli_epi64(low, 32));
    low = _mm256_min_epu8(low, _mm256_srli_epi64(low, 16));
    low = _mm256_min_epu8(low, _mm256_srli_epi64(low, 8));
    m = _mm256_shuffle_epi8(_mm256_min_epu8(low, _mm256_set1_epi8(static_cast<char>(kLastWindow8))),
                            _mm256_setr_epi64x(0, 0x0808080808080808, 0, 0x0808080808080808));
    // Every value at most m + 7 above m, which is at most the smallest.
    const __m256i spread = _mm256_sub_epi8(_mm256_max_epu8(_mm256_max_epu8(c, l), u), m);
    return uint32_t(_mm256_movemask_epi8(
        _mm256_cmpeq_epi8(_mm256_min_epu8(spread, _mm256_set1_epi8(7)), spread)));
}

// 32 bytes looked up by their indices i * 8 + j (or 0 where bit 7 is set) in the row pairs q,
// each lane in its own window.
QUAP_AVX2 inline __m256i Window8Bytes(const __m256i q[4], __m256i index) {
    // Bits 4 and 5 of each index moved to bit 7, which the blends test.
    const __m256i bit4 = _mm256_slli_epi16(index, 3), bit5 = _mm256_slli_epi16(index, 2);
    const __m256i lower = _mm256_blendv_epi8(_mm256_shuffle_epi8(q[0], index),
                                             _mm256_shuffle_epi8(q[1], index), bit4);
    const __m256i upper = _mm256_blendv_epi8(_mm256_shuffle_epi8(q[2], index),
                                             _mm256_shuffle_epi8(q[3], index), bit4);
    return _mm256_blendv_epi8(lower, upper, bit5);
}

// 16 bytes at p (lane 0) and at p + offset (lane 1).
template <class Entry>
QUAP_AVX2 inline __m256i TwoLanes(const Entry* p, ptrdiff_t offset) {
    return _mm256_inserti128_si256(
        _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p))),
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + offset)), 1);
}

// Writes the 16 blocks at x through the windows at bases[0] (pixels 0-7) and bases[8] (8-15).
template <class Entry>
QUAP_AVX2 inline void SmoothWindow8(uint8_t* d, uint8_t* d1, const Neighbours16& n,
                                    const uint8_t* bases, uint32_t x, const Entry* t) {
    const uint32_t m0 = bases[0], m1 = bases[8];
    // The bases as words, m0 in lane 0 and m1 in lane 1, times 9.
    const __m256i base =
        _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(bases)));
    const __m256i base9 = _mm256_add_epi16(base, _mm256_slli_epi16(base, 3));
    const __m256i cw = _mm256_cvtepu8_epi16(n.c), lw = _mm256_cvtepu8_epi16(n.l);
    const __m256i uw = _mm256_cvtepu8_epi16(n.u);
    const __m256i c8 = _mm256_slli_epi16(cw, 3);
    // Per pixel one word of two indices (a - m) * 8 + (b - m): T[L][U] T[C][U] for the top
    // row, T[C][L] and T[C][C] (kind 9) or none (bit 7: kind 3) for the bottom one.
    const __m256i lu = _mm256_sub_epi16(_mm256_add_epi16(_mm256_slli_epi16(lw, 3), uw), base9);
    const __m256i cu = _mm256_sub_epi16(_mm256_add_epi16(c8, uw), base9);
    const __m256i cl = _mm256_sub_epi16(_mm256_add_epi16(c8, lw), base9);
    const __m256i top = _mm256_or_si256(lu, _mm256_slli_epi16(cu, 8));
    // From row m0, column m0 to row m1, column m1.
    const ptrdiff_t lane1 = (ptrdiff_t(m1) - ptrdiff_t(m0)) * 257;
    if constexpr (sizeof(Entry) == 1) {
        // Rows m + 2k, columns from m, and rows m + 2k + 1, columns from m - 8; the blend keeps
        // the 8 entries of each from m. All 16 bytes of each lie inside the table: the first
        // ones start in row m + 2k <= 254, the second ones in row m + 2k + 1 >= 1.
        const uint8_t* row = t + m0 * 257;
        __m256i q[4];
        for (int k = 0; k < 4; ++k)
            q[k] = _mm256_blend_epi32(TwoLanes(row + 2 * k * 256, lane1),
                                      TwoLanes(row + (2 * k + 1) * 256 - 8, lane1), 0xCC);
        Store256(d + 2 * x, Window8Bytes(q, top));
        const __m256i bottom = _mm256_or_si256(cl, _mm256_set1_epi16(static_cast<short>(0x8000)));
        // The bottom-right pixel of each block is C itself.
        Store256(d1 + 2 * x,
                 _mm256_or_si256(Window8Bytes(q, bottom), _mm256_slli_epi16(cw, 8)));
    } else {
        // The low and the high bytes of the entries apart, each looked up like the 8-bit ones.
        const uint16_t* row = t + m0 * 257;
        const __m256i split = _mm256_setr_epi8(0, 2, 4, 6, 8, 10, 12, 14, 1, 3, 5, 7, 9, 11, 13,
                                               15, 0, 2, 4, 6, 8, 10, 12, 14, 1, 3, 5, 7, 9, 11,
                                               13, 15);
        __m256i lowBytes[4], highBytes[4];
        for (int k = 0; k < 4; ++k) {
            const __m256i first = _mm256_shuffle_epi8(TwoLanes(row + 2 * k * 256, lane1), split);
            const __m256i second =
                _mm256_shuffle_epi8(TwoLanes(row + (2 * k + 1) * 256, lane1), split);
            lowBytes[k] = _mm256_unpacklo_epi64(first, second);
            highBytes[k] = _mm256_unpackhi_epi64(first, second);
        }
        const __m256i cc = _mm256_sub_epi16(_mm256_add_epi16(c8, cw), base9);
        const __m256i bottom = _mm256_or_si256(cl, _mm256_slli_epi16(cc, 8));
        // Interleaving the low and high bytes gives per lane the entries of 4 pixels, then of
        // the next 4; the lanes are then put in order.
        auto store = [&](uint8_t* p, __m256i index) QUAP_AVX2 {
            const __m256i low = Window8Bytes(lowBytes, index);
            const __m256i high = Window8Bytes(highBytes, index);
            const __m256i first = _mm256_unpacklo_epi8(low, high);
            const __m256i second = _mm256_unpackhi_epi8(low, high);
            Store256(p, _mm256_permute2x128_si256(first, second, 0x20));
            Store256(p + 32, _mm256_permute2x128_si256(first, second, 0x31));
        };
        store(d + 4 * x, top);
        store(d1 + 4 * x, bottom);
    }
}

// The row-address scalar step of the AVX-512 path (below) over the 16 pixels at x, which reads
// the upper neighbour of the pixel after them. T[C][C] of kind 9 is a fourth load from row C.
// Eight pixels of a scalar smoothing step, each through the table row of its value (rows[k]):
// T[L][U] T[C][U] to the upper destination row, T[C][L] to the lower one, where upperLeft holds
// the first pixel's T[L][U] and u its upper neighbour, both carried on to the next pixel. The
// 16-bit kind writes T[C][C] beside T[C][L] with kDiagonal, else leaves it to a vector store;
// the 8-bit kind's C beside it is stored by the caller. first: the row's first pixel, whose left
// neighbour is the pixel itself.
template <class Entry, bool kDiagonal>
[[gnu::always_inline]] inline void SmoothGroup8(const Entry* const* rows, const uint8_t* ps,
                                                const uint8_t* pu, uint8_t* pd, uint8_t* pd1,
                                                bool first, uint32_t& upperLeft, uint32_t& u) {
    constexpr bool kWide = sizeof(Entry) == 2;
    // The left and the next upper neighbours of 8 pixels (and for T[C][C] the pixels
    // themselves), read before any store.
    uint64_t lefts, uppers, pixels = 0;
    std::memcpy(&uppers, pu + 1, 8);
    if constexpr (kWide && kDiagonal) std::memcpy(&pixels, ps, 8);
    if (!first) {
        std::memcpy(&lefts, ps - 1, 8);
    } else {
        std::memcpy(&lefts, ps, 8);
        lefts = lefts << 8 | ps[0];
    }
    auto pixel = [&](uint32_t k) {
        const Entry* row = rows[k];
        const uint32_t left = static_cast<uint8_t>(lefts >> 8 * k);
        const uint32_t nextU = static_cast<uint8_t>(uppers >> 8 * k);
        const uint32_t cl = row[left], cu = row[u];
        if constexpr (kWide) {
            if constexpr (kDiagonal) {
                const uint32_t c = static_cast<uint8_t>(pixels >> 8 * k);
                Store32(pd1 + 4 * k, cl | uint32_t{row[c]} << 16);
            } else {
                Store16(pd1 + 4 * k, static_cast<uint16_t>(cl));
            }
            Store32(pd + 4 * k, upperLeft | cu << 16);
        } else {
            pd1[2 * k] = static_cast<uint8_t>(cl);
            Store16(pd + 2 * k, static_cast<uint16_t>(upperLeft | cu << 8));
        }
        upperLeft = row[nextU];
        u = nextU;
    };
    [&]<size_t... K>(std::index_sequence<K...>) {
        (pixel(K), ...);
    }(std::make_index_sequence<8>{});
}

template <class Entry>
QUAP_AVX2 inline void SmoothScalar16(uint8_t* d, uint8_t* d1, const uint8_t* s, const uint8_t* up,
                                     uint32_t x, const Entry* t) {
    constexpr bool kWide = sizeof(Entry) == 2;
    constexpr uint32_t kBytes = 2 * sizeof(Entry);  // per source pixel on each destination row
    alignas(32) const Entry* rows[16];
    if constexpr (!kWide)
        Store256(d1 + 2 * x, _mm256_slli_epi16(_mm256_cvtepu8_epi16(_mm_loadu_si128(
                                                   reinterpret_cast<const __m128i*>(s + x))),
                                               8));
    constexpr unsigned kShift = kWide ? 9 : 8;
    if constexpr (sizeof(void*) == 8) {
        const __m256i table = _mm256_set1_epi64x(static_cast<long long>(uintptr_t(t)));
        for (uint32_t k = 0; k < 16; k += 4) {
            uint32_t four;
            std::memcpy(&four, s + x + k, 4);
            const __m256i index = _mm256_cvtepu8_epi64(_mm_cvtsi32_si128(int(four)));
            _mm256_store_si256(reinterpret_cast<__m256i*>(rows + k),
                               _mm256_add_epi64(table, _mm256_slli_epi64(index, kShift)));
        }
    } else {
        const __m256i table = _mm256_set1_epi32(static_cast<int>(uintptr_t(t)));
        for (uint32_t k = 0; k < 16; k += 8) {
            const __m256i index = _mm256_cvtepu8_epi32(
                _mm_loadl_epi64(reinterpret_cast<const __m128i*>(s + x + k)));
            _mm256_store_si256(reinterpret_cast<__m256i*>(rows + k),
                               _mm256_add_epi32(table, _mm256_slli_epi32(index, kShift)));
        }
    }
    // The row addresses are read back from memory, one scalar load each.
    asm volatile("" : : "r"(rows) : "memory");
    const uint8_t* ps = s + x;
    const uint8_t* pu = up + x;
    uint8_t* pd = d + kBytes * x;
    uint8_t* pd1 = d1 + kBytes * x;
    uint32_t u = pu[0];
    uint32_t upperLeft = t[(x ? ps[-1] : ps[0]) << 8 | u];  // T[L][U] of the next pixel
    for (uint32_t g = 0; g < 16; g += 8)
        SmoothGroup8<Entry, true>(rows + g, ps + g, pu + g, pd + kBytes * g, pd1 + kBytes * g,
                                  x + g == 0, upperLeft, u);
}

// The steps of 16 pixels of one row: window steps where the values allow, else scalar steps
// while the pixel after them is in the row. The windows of up to 16 steps are worked out ahead
// of them, which keeps the choice off the critical path, and the scalar steps up to the next
// window step go in a loop of their own. Returns where the pixel-by-pixel rest begins.
template <class Entry>
QUAP_AVX2 inline uint32_t SmoothSteps256(uint8_t* d, uint8_t* d1, const uint8_t* s,
                                         const uint8_t* up, uint32_t width, const Entry* t,
                                         uint32_t& untested, uint32_t& misses) {
    alignas(32) uint8_t bases[16 * 16];  // per step 8 bytes m of each half
    uint32_t x = 0;
    while (x + 16 <= width) {
        const uint32_t ahead = std::min<uint32_t>((width - x) / 16, 16);
        uint32_t fits = 0;  // bit k: step k takes its windows
        const bool test = untested == 0;
        if (!test) --untested;
        for (uint32_t k = 0; test && k < ahead; k += 2) {
            const uint32_t at = x + 16 * k;
            __m256i c, l, u;
            if (at && k + 1 < ahead) {
                c = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + at));
                l = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + at - 1));
                u = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(up + at));
            } else {
                // The row's first step, or a last one without a second after it.
                const Neighbours16 a = LoadNeighbours16(s, up, at);
                const Neighbours16 b = k + 1 < ahead ? LoadNeighbours16(s, up, at + 16) : a;
                c = _mm256_setr_m128i(a.c, b.c);
                l = _mm256_setr_m128i(a.l, b.l);
                u = _mm256_setr_m128i(a.u, b.u);
            }
            __m256i m;
            const uint32_t windows = WindowCodes8(c, l, u, m);
            _mm256_store_si256(reinterpret_cast<__m256i*>(bases + 16 * k), m);
            fits |= uint32_t((windows & 0xFFFF) == 0xFFFF) << k |
                    uint32_t(windows >> 16 == 0xFFFF) << (k + 1);
        }
        fits &= (1u << ahead) - 1;
        // After blocks of steps without any window the next 1, 3, 7 blocks are not tested.
        if (test) {
            misses = fits ? 0 : std::min<uint32_t>(2 * misses + 1, kMaxUntested);
            untested = misses;
        }
        for (uint32_t k = 0; k < ahead;) {
            if (fits >> k & 1) {
                SmoothWindow8(d, d1, LoadNeighbours16(s, up, x), bases + 16 * k, x, t);
                x += 16;
                ++k;
                continue;
            }
            const uint32_t run = uint32_t(std::countr_zero(fits >> k | 1u << (ahead - k)));
            for (const uint32_t stop = x + 16 * run; x < stop; x += 16) {
                if (x + 16 == width) return x;
                SmoothScalar16(d, d1, s, up, x, t);
            }
            k += run;
        }
    }
    return x;
}

template <class Entry>
QUAP_AVX2 void SmoothRows256(uint8_t* d, ptrdiff_t dPitch, const uint8_t* s, ptrdiff_t sPitch,
                             uint32_t width, uint32_t height, const Entry* t) {
    uint32_t untested = 0, misses = 0;
    const uint8_t* up = s;
    for (uint32_t y = 0; y < height; ++y, up = s, s += sPitch, d += 2 * dPitch) {
        uint8_t* d1 = d + dPitch;
        uint32_t x = SmoothSteps256(d, d1, s, up, width, t, untested, misses);
        for (uint32_t left = x ? s[x - 1] : s[0]; x < width; ++x) {
            const uint32_t c = s[x], u = up[x];
            const Entry* row = t + (c << 8);
            if constexpr (sizeof(Entry) == 2) {
                Store32(d + 4 * x, t[left << 8 | u] | uint32_t{row[u]} << 16);
                Store32(d1 + 4 * x, row[left] | uint32_t{row[c]} << 16);
            } else {
                Store16(d + 2 * x, static_cast<uint16_t>(t[left << 8 | u] | row[u] << 8));
                Store16(d1 + 2 * x, static_cast<uint16_t>(row[left] | c << 8));
            }
            left = c;
        }
    }
}

}  // namespace

void Smooth8Avx2(uint8_t* d, ptrdiff_t dPitch, const uint8_t* s, ptrdiff_t sPitch,
                 uint32_t width, uint32_t height, const uint8_t* t) {
    SmoothRows256(d, dPitch, s, sPitch, width, height, t);
}

void Smooth16Avx2(uint8_t* d, ptrdiff_t dPitch, const uint8_t* s, ptrdiff_t sPitch,
                  uint32_t width, uint32_t height, const uint16_t* t) {
    SmoothRows256(d, dPitch, s, sPitch, width, height, t);
}

#define QUAP_AVX512_VBMI __attribute__((target("avx2,avx512f,avx512bw,avx512vbmi")))

namespace {

QUAP_AVX512 inline __m512i Words32(const uint8_t* s) {
    return _mm512_cvtepu8_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(s)));
}

template <unsigned Shift>
QUAP_AVX512 inline __m512i ShiftWords(__m512i v) {
    // (The masked form with every lane set keeps the compiler from warning about the undefined
    // input of the plain one.)
    return _mm512_maskz_slli_epi16(0xFFFFFFFF, v, Shift);
}

// 64 bytes looked up by their 8-bit indices in the 256 bytes of q.
QUAP_AVX512_VBMI inline __m512i WindowBytes(const __m512i q[4], __m512i index) {
    const __m512i lower = _mm512_permutex2var_epi8(q[0], index, q[1]);
    const __m512i upper = _mm512_permutex2var_epi8(q[2], index, q[3]);
    return _mm512_mask_mov_epi8(lower, _mm512_movepi8_mask(index), upper);
}

// The source pixels C of 32 destination blocks with their left and upper neighbours L and U,
// one per 16-bit lane.
struct Neighbours {
    __m512i c, l, u;
};

QUAP_AVX512 inline Neighbours LoadNeighbours(const uint8_t* s, const uint8_t* up, uint32_t x) {
    alignas(64) static constexpr uint16_t kFirstLeft[32] = {0,  0,  1,  2,  3,  4,  5,  6,
                                                            7,  8,  9,  10, 11, 12, 13, 14,
                                                            15, 16, 17, 18, 19, 20, 21, 22,
                                                            23, 24, 25, 26, 27, 28, 29, 30};
    const __m512i c = Words32(s + x);
    // At the row's first pixel the left neighbour is the pixel itself.
    const __m512i l = x ? Words32(s + x - 1)
                        : _mm512_permutexvar_epi16(_mm512_load_si512(kFirstLeft), c);
    return {c, l, Words32(up + x)};
}

// The smoothing of 32 pixels at x can take one window of 16 consecutive indices [m, m + 16)
// when their values and neighbours all lie in it: the 256 table entries T[m + i][m + j] are
// loaded into registers, where each lookup is a permute by the 8-bit index i * 16 + j.
constexpr uint32_t kNoWindow = 0xFF;

// The window's first index m for these pixels, or kNoWindow when they spread wider (or wrap
// around from 255 to 0).
QUAP_AVX512 inline uint32_t WindowBase(const Neighbours& n) {
    const __m512i low = _mm512_min_epu16(_mm512_min_epu16(n.c, n.l), n.u);
    // The largest value is found as the smallest of the complements.
    const __m512i high = _mm512_ternarylogic_epi32(
        _mm512_max_epu16(_mm512_max_epu16(n.c, n.l), n.u), n.c, n.c, 0x0F);
    auto smallest = [](__m512i v) QUAP_AVX512 {
        const __m256i half = _mm256_min_epu16(_mm512_maskz_extracti64x4_epi64(0xFF, v, 0),
                                              _mm512_maskz_extracti64x4_epi64(0xFF, v, 1));
        const __m128i quarter =
            _mm_min_epu16(_mm256_castsi256_si128(half), _mm256_extracti128_si256(half, 1));
        return static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_minpos_epu16(quarter))) & 0xFFFF;
    };
    const uint32_t lowest = smallest(low), highest = 0xFFFF - smallest(high);
    const uint32_t m = std::min<uint32_t>(lowest, 256 - 16);
    // Without a branch: 15 - (highest - m) wraps around exactly when the spread is too wide,
    // and its top byte then is kNoWindow, which m | kNoWindow stays.
    return m | (15u - (highest - m)) >> 24;
}

// Writes the 32 blocks through the window at m.
template <class Entry>
QUAP_AVX512_VBMI inline void SmoothWindow(uint8_t* d, uint8_t* d1, const Neighbours& n,
                                          uint32_t m, uint32_t x, const Entry* t) {
    const __m512i base = _mm512_set1_epi16(static_cast<short>(m));
    const __m512i c = n.c;
    const __m512i cw = _mm512_sub_epi16(c, base), lw = _mm512_sub_epi16(n.l, base);
    const __m512i uw = _mm512_sub_epi16(n.u, base);
    // Per pixel one word of two indices: T[L][U] T[C][U] for the top row, T[C][L] T[C][C] for
    // the bottom one, in the order of the destination's entries.
    const __m512i cHigh = ShiftWords<12>(cw), uBoth = _mm512_or_si512(uw, ShiftWords<8>(uw));
    const __m512i top = _mm512_ternarylogic_epi32(ShiftWords<4>(lw), cHigh, uBoth, 0xFE);
    const __m512i bottom = _mm512_ternarylogic_epi32(
        _mm512_or_si512(ShiftWords<4>(cw), ShiftWords<8>(cw)), cHigh, lw, 0xFE);
    if constexpr (sizeof(Entry) == 1) {
        const uint8_t* row = t + (m << 8) + m;
        __m512i q[4];
        for (uint32_t k = 0; k < 4; ++k) {
            const uint8_t* at = row + 4 * k * 256;
            q[k] = _mm512_zextsi128_si512(_mm_loadu_si128(reinterpret_cast<const __m128i*>(at)));
            q[k] = _mm512_maskz_inserti32x4(
                0xFFFF, q[k], _mm_loadu_si128(reinterpret_cast<const __m128i*>(at + 256)), 1);
            q[k] = _mm512_maskz_inserti32x4(
                0xFFFF, q[k], _mm_loadu_si128(reinterpret_cast<const __m128i*>(at + 512)), 2);
            q[k] = _mm512_maskz_inserti32x4(
                0xFFFF, q[k], _mm_loadu_si128(reinterpret_cast<const __m128i*>(at + 768)), 3);
        }
        _mm512_storeu_si512(d + 2 * x, WindowBytes(q, top));
        // The bottom-right pixel of each block is C itself.
        _mm512_storeu_si512(d1 + 2 * x, _mm512_mask_mov_epi8(WindowBytes(q, bottom),
                                                             0xAAAAAAAAAAAAAAAAull,
                                                             ShiftWords<8>(c)));
    } else {
        const uint16_t* row = t + (m << 8) + m;
        // The low and the high bytes of the entries apart, each looked up like the 8-bit ones.
        alignas(64) static constexpr uint8_t kEven[64] = {
            0,  2,  4,  6,  8,  10, 12, 14, 16, 18, 20, 22, 24, 26, 28, 30,
            32, 34, 36, 38, 40, 42, 44, 46, 48, 50, 52, 54, 56, 58, 60, 62,
            64, 66, 68, 70, 72, 74, 76, 78, 80, 82, 84, 86, 88, 90, 92, 94,
            96, 98, 100, 102, 104, 106, 108, 110, 112, 114, 116, 118, 120, 122, 124, 126};
        const __m512i even = _mm512_load_si512(kEven);
        const __m512i odd = _mm512_add_epi8(even, _mm512_set1_epi8(1));
        __m512i lowBytes[4], highBytes[4];
        for (uint32_t k = 0; k < 4; ++k) {
            const uint16_t* at = row + 4 * k * 256;
            const __m512i first = _mm512_maskz_inserti64x4(
                0xFF, _mm512_maskz_loadu_epi64(0x0F, at),
                _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at + 256)), 1);
            const __m512i second = _mm512_maskz_inserti64x4(
                0xFF, _mm512_maskz_loadu_epi64(0x0F, at + 512),
                _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at + 768)), 1);
            lowBytes[k] = _mm512_permutex2var_epi8(first, even, second);
            highBytes[k] = _mm512_permutex2var_epi8(first, odd, second);
        }
        // The index quadwords in the order 0 4 1 5 2 6 3 7, so that interleaving the low and
        // high bytes of each 128-bit lane gives 32 entries in order, then the next 32.
        const __m512i order = _mm512_setr_epi64(0, 4, 1, 5, 2, 6, 3, 7);
        const __m512i topIndex = _mm512_maskz_permutexvar_epi64(0xFF, order, top);
        const __m512i bottomIndex = _mm512_maskz_permutexvar_epi64(0xFF, order, bottom);
        const __m512i topLow = WindowBytes(lowBytes, topIndex);
        const __m512i topHigh = WindowBytes(highBytes, topIndex);
        const __m512i bottomLow = WindowBytes(lowBytes, bottomIndex);
        const __m512i bottomHigh = WindowBytes(highBytes, bottomIndex);
        _mm512_storeu_si512(d + 4 * x, _mm512_unpacklo_epi8(topLow, topHigh));
        _mm512_storeu_si512(d + 4 * x + 64, _mm512_unpackhi_epi8(topLow, topHigh));
        _mm512_storeu_si512(d1 + 4 * x, _mm512_unpacklo_epi8(bottomLow, bottomHigh));
        _mm512_storeu_si512(d1 + 4 * x + 64, _mm512_unpackhi_epi8(bottomLow, bottomHigh));
    }
}

}  // namespace

// Smoothing with AVX-512, no gathers. With VBMI, steps of 32 pixels whose values fit one window
// of 16 indices are looked up in registers (above). In the others the lookups of a source pixel
// C other than T[C][C] all lie in row C of the table: T[C][U] and T[C][L] of its own block, and T[C][U'] with U' the upper
// neighbour of the next pixel, which is the next block's upper-left entry T[L'][U'] (L' = C). They
// are scalar loads from one row, whose address comes for 32 pixels at a time from vector
// arithmetic. The bottom row goes out whole with the last pixel of each block in the odd places
// (C itself for kind 3; for kind 9 T[C][C], looked up in the table's diagonal held in registers),
// and the T[C][L] entries are stored over the even ones.
template <class Entry, bool kWindow>
QUAP_AVX512 inline void SmoothRows512(uint8_t* d, ptrdiff_t dPitch, const uint8_t* s,
                                      ptrdiff_t sPitch, uint32_t width, uint32_t height,
                                      const Entry* t) {
    constexpr bool kWide = sizeof(Entry) == 2;
    constexpr uint32_t kBytes = 2 * sizeof(Entry);  // per source pixel on each destination row
    alignas(64) uint16_t diagonal[256] = {};  // kind 9 only
    if constexpr (kWide)
        for (uint32_t i = 0; i < 256; ++i) diagonal[i] = t[257 * i];
    const Colours32 lookup(diagonal);
    alignas(64) const Entry* rows[32];
    const uint8_t* up = s;
    for (uint32_t y = 0; y < height; ++y, up = s, s += sPitch, d += 2 * dPitch) {
        uint8_t* d1 = d + dPitch;
        uint32_t upperLeft = t[s[0] << 8 | up[0]];  // T[L][U] of the pixel at x
        uint32_t x = 0;
        // Steps of 32: through the window where the values allow, else by row addresses while
        // the pixel after them, whose upper neighbour is read, is in the row. The windows of up
        // to 16 steps are worked out ahead of them, which keeps the choice between the two off
        // the critical path.
        uint8_t bases[16];
        for (uint32_t k = 0, ahead = 0; x + 32 <= width; x += 32) {
            if constexpr (kWindow) {
                if (k == ahead) {
                    ahead = std::min<uint32_t>((width - x) / 32, 16);
                    for (k = 0; k < ahead; ++k)
                        bases[k] =
                            static_cast<uint8_t>(WindowBase(LoadNeighbours(s, up, x + 32 * k)));
                    k = 0;
                }
                if (const uint32_t m = bases[k++]; m != kNoWindow) {
                    SmoothWindow(d, d1, LoadNeighbours(s, up, x), m, x, t);
                    if (x + 32 < width) upperLeft = t[s[x + 31] << 8 | up[x + 32]];
                    continue;
                }
            }
            if (x + 32 == width) break;
            const __m256i c = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + x));
            const __m512i words = _mm512_cvtepu8_epi16(c);
            // (The masked forms with every lane set keep the compiler from warning about the
            // undefined inputs of the plain ones.)
            if constexpr (kWide) {
                const __m512i cc = lookup(words);
                const __m512i zero = _mm512_setzero_si512();
                // Per 128-bit lane, low holds pixels 0-3 of each group of 8, high pixels 4-7.
                const __m512i low = _mm512_unpacklo_epi16(zero, cc);
                const __m512i high = _mm512_unpackhi_epi16(zero, cc);
                const __m512i first = _mm512_setr_epi64(0, 1, 8, 9, 2, 3, 10, 11);
                const __m512i second = _mm512_setr_epi64(4, 5, 12, 13, 6, 7, 14, 15);
                _mm512_storeu_si512(d1 + 4 * x, _mm512_permutex2var_epi64(low, first, high));
                _mm512_storeu_si512(d1 + 4 * x + 64, _mm512_permutex2var_epi64(low, second, high));
            } else {
                _mm512_storeu_si512(d1 + 2 * x, _mm512_maskz_slli_epi16(0xFFFFFFFF, words, 8));
            }
            constexpr unsigned kShift = kWide ? 9 : 8;
            if constexpr (sizeof(void*) == 8) {
                const __m512i table = _mm512_set1_epi64(static_cast<long long>(uintptr_t(t)));
                for (uint32_t k = 0; k < 32; k += 8) {
                    const __m512i index = _mm512_maskz_cvtepu8_epi64(
                        0xFF, _mm_loadl_epi64(reinterpret_cast<const __m128i*>(s + x + k)));
                    _mm512_store_si512(
                        rows + k,
                        _mm512_add_epi64(table, _mm512_maskz_slli_epi64(0xFF, index, kShift)));
                }
            } else {
                const __m512i table = _mm512_set1_epi32(static_cast<int>(uintptr_t(t)));
                for (uint32_t k = 0; k < 32; k += 16) {
                    const __m512i index = _mm512_maskz_cvtepu8_epi32(
                        0xFFFF, _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + x + k)));
                    _mm512_store_si512(rows + k,
                                       _mm512_add_epi32(
                                           table, _mm512_maskz_slli_epi32(0xFFFF, index, kShift)));
                }
            }
            // The row addresses are read back from memory, one scalar load each, rather than
            // taken out of the vector register by register.
            asm volatile("" : : "r"(rows) : "memory");
            const uint8_t* ps = s + x;
            const uint8_t* pu = up + x;
            uint8_t* pd = d + kBytes * x;
            uint8_t* pd1 = d1 + kBytes * x;
            uint32_t u = pu[0];
            for (uint32_t g = 0; g < 32; g += 8)
                SmoothGroup8<Entry, false>(rows + g, ps + g, pu + g, pd + kBytes * g,
                                           pd1 + kBytes * g, x + g == 0, upperLeft, u);
        }
        uint32_t left = x ? s[x - 1] : s[0];
        for (; x < width; ++x) {
            const uint32_t c = s[x];
            const Entry* row = t + (c << 8);
            if constexpr (kWide) {
                Store32(d + 4 * x, upperLeft | uint32_t{row[up[x]]} << 16);
                Store32(d1 + 4 * x, row[left] | uint32_t{row[c]} << 16);
            } else {
                Store16(d + 2 * x, static_cast<uint16_t>(upperLeft | row[up[x]] << 8));
                Store16(d1 + 2 * x, static_cast<uint16_t>(row[left] | c << 8));
            }
            if (x + 1 == width) break;
            upperLeft = row[up[x + 1]];
            left = c;
        }
    }
}

// The rows with the window steps, all inlined into one function compiled for VBMI.
template <class Entry>
QUAP_AVX512_VBMI __attribute__((flatten)) void SmoothWindowRows512(
    uint8_t* d, ptrdiff_t dPitch, const uint8_t* s, ptrdiff_t sPitch, uint32_t width,
    uint32_t height, const Entry* t) {
    SmoothRows512<Entry, true>(d, dPitch, s, sPitch, width, height, t);
}

template <class Entry>
QUAP_AVX512 void SmoothAvx512(uint8_t* d, ptrdiff_t dPitch, const uint8_t* s, ptrdiff_t sPitch,
                              uint32_t width, uint32_t height, const Entry* t) {
    if (HasAvx512Vbmi())
        SmoothWindowRows512(d, dPitch, s, sPitch, width, height, t);
    else
        SmoothRows512<Entry, false>(d, dPitch, s, sPitch, width, height, t);
}

void Smooth8Avx512(uint8_t* d, ptrdiff_t dPitch, const uint8_t* s, ptrdiff_t sPitch,
                   uint32_t width, uint32_t height, const uint8_t* t) {
    SmoothAvx512(d, dPitch, s, sPitch, width, height, t);
}

void Smooth16Avx512(uint8_t* d, ptrdiff_t dPitch, const uint8_t* s, ptrdiff_t sPitch,
                    uint32_t width, uint32_t height, const uint16_t* t) {
    SmoothAvx512(d, dPitch, s, sPitch, width, height, t);
}

bool HasAvx2() {
    static const bool has = __builtin_cpu_supports("avx2");
    return has;
}

// Processors differ widely in gather speed, so the interlaced 16-bit doubling of a small block
// is timed both ways, with gathers and with scalar lookups, best of several rounds by the
// time-stamp counter.
bool GathersPay() {
    static const bool pays = [] {
        if (!HasAvx2()) return false;
        constexpr uint32_t kWidth = 64, kHeight = 16;
        // Gathers read two bytes past the last entry.
        alignas(32) uint16_t colours[258] = {};
        alignas(32) uint8_t source[kHeight][kWidth];
        alignas(32) uint8_t destination[2 * kHeight][4 * kWidth];
        for (uint32_t i = 0; i < kWidth * kHeight; ++i) {
            source[i / kWidth][i % kWidth] = static_cast<uint8_t>(i * 37 + (i >> 5));
            if (i < 256) colours[i] = static_cast<uint16_t>(i * 129);
        }
        uint64_t best[2] = {~uint64_t{0}, ~uint64_t{0}};
        for (uint32_t round = 0; round < 8; ++round)
            for (uint32_t path = 0; path < 2; ++path) {
                const uint64_t start = __rdtsc();
                if (path == 0)
                    Double16Avx2(&destination[0][0], 4 * kWidth, &source[0][0], kWidth, kWidth,
                                 kHeight, colours, true);
                else
                    Double16Vector(&destination[0][0], 4 * kWidth, &source[0][0], kWidth, kWidth,
                                   kHeight, colours, true);
                best[path] = std::min<uint64_t>(best[path], __rdtsc() - start);
            }
        return best[0] < best[1];
    }();
    return pays;
}

}  // namespace blit

#else

namespace blit {
bool HasAvx2() { return false; }
bool HasAvx512() { return false; }
bool GathersPay() { return false; }
void Convert16Avx512(uint8_t*, ptrdiff_t, const uint8_t*, ptrdiff_t, uint32_t, uint32_t,
                     const uint16_t*) {}
// Never called without AVX2.
void Convert16Avx2(uint8_t*, ptrdiff_t, const uint8_t*, ptrdiff_t, uint32_t, uint32_t,
                   const uint16_t*) {}
void Double16Avx512(uint8_t*, ptrdiff_t, const uint8_t*, ptrdiff_t, uint32_t, uint32_t,
                    const uint16_t*, bool) {}
void Double8Avx512(uint8_t*, ptrdiff_t, const uint8_t*, ptrdiff_t, uint32_t, uint32_t, bool) {}
void Double16Avx2(uint8_t*, ptrdiff_t, const uint8_t*, ptrdiff_t, uint32_t, uint32_t,
                  const uint16_t*, bool) {}
void Smooth8Avx2Gathers(uint8_t*, ptrdiff_t, const uint8_t*, ptrdiff_t, uint32_t, uint32_t,
                 const uint8_t*) {}
void Smooth16Avx2Gathers(uint8_t*, ptrdiff_t, const uint8_t*, ptrdiff_t, uint32_t, uint32_t,
                  const uint16_t*) {}
void Smooth8Avx2(uint8_t*, ptrdiff_t, const uint8_t*, ptrdiff_t, uint32_t, uint32_t,
                 const uint8_t*) {}
void Smooth16Avx2(uint8_t*, ptrdiff_t, const uint8_t*, ptrdiff_t, uint32_t, uint32_t,
                  const uint16_t*) {}
void Smooth16Avx512(uint8_t*, ptrdiff_t, const uint8_t*, ptrdiff_t, uint32_t, uint32_t,
                    const uint16_t*) {}
void Smooth8Avx512(uint8_t*, ptrdiff_t, const uint8_t*, ptrdiff_t, uint32_t, uint32_t,
                   const uint8_t*) {}
}  // namespace blit

#endif
