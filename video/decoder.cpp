// The block decoder.
//
// A frame is a sequence of runs: a type word from the type tree, then the data of the run's
// blocks. The layout (pixel size, doubling) is resolved once per frame into four handler slots,
// one per block type, so the per-block code has no test of the layout. Runs are handed to the
// slots a block-row segment at a time; the main loop moves to the next block row and ends the
// frame at the picture's last block, even inside a run.
//
// Values come through each tree's first-level lookup table: the next 12 (type tree: 10) bits
// index an entry that names the node reached and the bits used; longer codes continue bit by bit.
// With the movie's fast tables (video/fast_tables.h) a second level resolves nearly all longer
// codes too, and a small length table lets the reader move on before the larger tables answer.
// Leaves and internal nodes are told apart by the free value in a word's lower half, and escape
// leaves are the storage of their cache entries, so a value costs one comparison and has no case
// for escapes; only trees whose fast tables find escape codes rare keep their caches in
// registers and take escape leaves through a branch.
//
// The decoding itself (video/frame_decoder.inc) is built twice, for the baseline instruction set
// and for processors with BMI2, whose shifts by a register neither read nor write the flags; the
// processor decides once which build decodes. Processors with AVX-512 byte permutes widen the
// 8-bit lines of long 16-bit full-block segments a batch of blocks at a time; 16-bit two-colour
// blocks are made two lines per 128-bit vector where the processor has SSE2.
//
// The chunk is trusted to be well formed for speed, but never for safety: every load of the
// reader is checked against the chunk's end (bytes past the end read as zero), once per top-up or
// once for a segment of blocks whose codes cannot reach the end; the number of bits taken is
// compared with the chunk's length once per run, and the slow walk stops at 32 bits or at the end
// of its tree. A chunk that fails any of these ends the frame.

#include "video/decoder.h"

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

#include "blit/cpu.h"
#include "video/fast_tables.h"
#include "video/target.h"
#include "video/trees.h"

static_assert(std::endian::native == std::endian::little,
              "the block stores and the bit reader assume a little-endian machine");

namespace {

// The working colour table of the 16-bit layouts: one process-wide copy, refreshed before every
// frame that decodes into a 16-bit target.
alignas(64) uint16_t gWorkingColours[256];
// The same entries in 64-bit words, shifted to 16-bit lane k of a line for [k].
alignas(64) uint64_t gLaneColours[4][256];
// Their low bytes in [0] and high bytes in [1], for the vector widening.
alignas(64) uint8_t gColourBytes[2][256];
// Two pixels a value: entry (h << 8 | v) holds colour v in its low half and colour h in its high
// half, so that a full-block value (two indices) widens with one load. Made once a table has
// been set for a second frame in a row (gPairsReady), so that a palette that changes every
// frame does not pay for its 256 KB each time.
alignas(64) uint32_t gPairColours[65536];
bool gColoursSet = false;
bool gPairsReady = false;

#if defined(__x86_64__) || defined(__i386__)
#define QUAP_VECTOR_WIDENING 1
// Where the processor has AVX-512 byte permutes, 16-bit full blocks decoded through the fast
// tables in a segment of at least kVectorBlocks blocks are decoded as 8-bit lines in batches of
// up to kWidenBlocks blocks (line r of block j at line[r][4 j]) and then widened through the
// working colour table together, out of the chain from one code to the next.
constexpr uint32_t kWidenBlocks = 16;
// A whole batch: shorter segments cost no more through the per-line path's pair table.
constexpr uint32_t kVectorBlocks = kWidenBlocks;
struct IndexLines {
    alignas(64) uint8_t line[4][4 * kWidenBlocks];
};

// Writes the first `blocks` blocks of a batch to the 16-bit picture from block's first pixel. A
// line of the batch (64 indices) looks up its low and high colour bytes in 128-entry halves of
// the byte tables, index bit 7 picks the half, and the bytes are interleaved into 128 bytes of
// pixels, stored under a mask of the batch's blocks. The indices are first reordered so that the
// interleave, which works within 16-byte lanes, leaves the pixels in order.
alignas(64) constexpr std::array<uint8_t, 64> kInterleaveOrder = [] {
    std::array<uint8_t, 64> t{};
    for (uint32_t i = 0; i < 64; ++i) t[i] = uint8_t((i & 8 ? 32 : 0) + 8 * (i / 16) + (i & 7));
    return t;
}();

template <bool kDoubled>
__attribute__((target("avx512f,avx512bw,avx512vbmi"))) void WidenLines(
    const IndexLines& lines, uint32_t blocks, uint8_t* block, ptrdiff_t step) {
    const __m512i low0 = _mm512_load_si512(gColourBytes[0]);
    const __m512i low1 = _mm512_load_si512(gColourBytes[0] + 64);
    const __m512i low2 = _mm512_load_si512(gColourBytes[0] + 128);
    const __m512i low3 = _mm512_load_si512(gColourBytes[0] + 192);
    const __m512i high0 = _mm512_load_si512(gColourBytes[1]);
    const __m512i high1 = _mm512_load_si512(gColourBytes[1] + 64);
    const __m512i high2 = _mm512_load_si512(gColourBytes[1] + 128);
    const __m512i high3 = _mm512_load_si512(gColourBytes[1] + 192);
    const __m512i order = _mm512_load_si512(kInterleaveOrder.data());
    // The bytes of the line that belong to the batch's blocks, in the two halves of the output.
    const uint32_t bytes = 8 * blocks;
    const __mmask64 first = bytes >= 64 ? ~__mmask64(0) : (__mmask64(1) << bytes) - 1;
    const __mmask64 second = bytes >= 128 ? ~__mmask64(0)
                             : bytes <= 64 ? __mmask64(0)
                                           : (__mmask64(1) << (bytes - 64)) - 1;
    for (ptrdiff_t r = 0; r < 4; ++r) {
        // (The masked form: the plain one reads an undefined register in some compilers' headers.)
        const __m512i index =
            _mm512_maskz_permutexvar_epi8(~__mmask64(0), order, _mm512_load_si512(lines.line[r]));
        const __mmask64 upper = _mm512_movepi8_mask(index);
        const __m512i low = _mm512_mask_blend_epi8(upper, _mm512_permutex2var_epi8(low0, index, low1),
                                                   _mm512_permutex2var_epi8(low2, index, low3));
        const __m512i high = _mm512_mask_blend_epi8(upper, _mm512_permutex2var_epi8(high0, index, high1),
                                                    _mm512_permutex2var_epi8(high2, index, high3));
        const __m512i left = _mm512_unpacklo_epi8(low, high);
        const __m512i right = _mm512_unpackhi_epi8(low, high);
        uint8_t* at = block + (kDoubled ? 2 : 1) * r * step;
        _mm512_mask_storeu_epi8(at, first, left);
        _mm512_mask_storeu_epi8(at + 64, second, right);
        if constexpr (kDoubled) {
            _mm512_mask_storeu_epi8(at + step, first, left);
            _mm512_mask_storeu_epi8(at + step + 64, second, right);
        }
    }
}
#endif

bool gVectorsAllowed = true;

bool UseVectorWidening() {
#if QUAP_VECTOR_WIDENING
    static const bool has = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
                            __builtin_cpu_supports("avx512vbmi");
    return has && gVectorsAllowed;
#else
    return false;
#endif
}

constexpr std::array<uint32_t, 64> MakeRunLengths() {
    std::array<uint32_t, 64> t{};
    for (uint32_t i = 0; i < 59; ++i) t[i] = i + 1;
    for (uint32_t i = 59; i < 64; ++i) t[i] = 128u << (i - 59);
    return t;
}
constexpr std::array<uint32_t, 64> kRunLengths = MakeRunLengths();

// Two-colour pattern table, 8-bit pixels: entry i has byte j set to 0xFF where bit j of i is set.
// Bytes 0 to 3 are the first line of a half block, 4 to 7 the second. A half block is then
// low ^ ((low ^ high) & entry) with both colours repeated over eight bytes.
constexpr std::array<uint64_t, 256> MakePattern8() {
    std::array<uint64_t, 256> t{};
    for (uint32_t i = 0; i < 256; ++i)
        for (uint32_t j = 0; j < 8; ++j)
            if (i >> j & 1) t[i] |= uint64_t(0xFF) << (8 * j);
    return t;
}
constexpr std::array<uint64_t, 256> kPattern8 = MakePattern8();

// The same for 16-bit pixels: one 64-bit mask per line, a 16-bit lane per pixel.
constexpr std::array<std::array<uint64_t, 2>, 256> MakePattern16() {
    std::array<std::array<uint64_t, 2>, 256> t{};
    for (uint32_t i = 0; i < 256; ++i)
        for (uint32_t j = 0; j < 8; ++j)
            if (i >> j & 1) t[i][j >> 2] |= uint64_t(0xFFFF) << (16 * (j & 3));
    return t;
}
constexpr std::array<std::array<uint64_t, 2>, 256> kPattern16 = MakePattern16();

// A 16-bit colour in all four lanes of a 64-bit line: colour * kLanes4.
constexpr uint64_t kLanes4 = 0x0001000100010001ull;

// A two-colour block into a 16-bit target: each colour in all four lanes of a 64-bit line, the
// mask's pattern bytes (kPattern8) doubled to 16-bit lanes pick between them, two lines per
// 128-bit vector where the processor has SSE2.
template <bool kDoubled>
inline void PutTwoColour16(uint8_t* block, ptrdiff_t step, uint32_t pair, uint32_t mask) {
    const uint64_t low = gWorkingColours[pair & 0xFF] * kLanes4;
    const uint64_t high = gWorkingColours[pair >> 8 & 0xFF] * kLanes4;
#if defined(__SSE2__)
    const __m128i first = _mm_set1_epi64x(int64_t(low));
    const __m128i diff = _mm_xor_si128(first, _mm_set1_epi64x(int64_t(high)));
    const __m128i picks =
        _mm_set_epi64x(int64_t(kPattern8[mask >> 8 & 0xFF]), int64_t(kPattern8[mask & 0xFF]));
    const __m128i top = _mm_xor_si128(first, _mm_and_si128(diff, _mm_unpacklo_epi8(picks, picks)));
    const __m128i bottom = _mm_xor_si128(first, _mm_and_si128(diff, _mm_unpackhi_epi8(picks, picks)));
    constexpr ptrdiff_t kLine = kDoubled ? 2 : 1;
    _mm_storel_epi64(reinterpret_cast<__m128i*>(block), top);
    _mm_storeh_pd(reinterpret_cast<double*>(block + kLine * step), _mm_castsi128_pd(top));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(block + 2 * kLine * step), bottom);
    _mm_storeh_pd(reinterpret_cast<double*>(block + 3 * kLine * step), _mm_castsi128_pd(bottom));
    if constexpr (kDoubled) {
        _mm_storel_epi64(reinterpret_cast<__m128i*>(block + step), top);
        _mm_storeh_pd(reinterpret_cast<double*>(block + 3 * step), _mm_castsi128_pd(top));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(block + 5 * step), bottom);
        _mm_storeh_pd(reinterpret_cast<double*>(block + 7 * step), _mm_castsi128_pd(bottom));
    }
#else
    const uint64_t diff = low ^ high;
    const uint32_t picks[2] = {mask & 0xFF, mask >> 8 & 0xFF};
    for (uint32_t r = 0; r < 4; ++r) {
        const uint64_t line = low ^ (diff & kPattern16[picks[r / 2]][r % 2]);
        for (uint32_t copy = 0; copy < (kDoubled ? 2 : 1); ++copy, block += step)
            std::memcpy(block, &line, 8);
    }
#endif
}

// Absent trees keep their caches here: their slots never decode.
uint32_t gDummyCache[3];

namespace baseline {
#define QUAP_FRAME_DECODER_BMI2 0
#include "video/frame_decoder.inc"
}  // namespace baseline
#undef QUAP_FRAME_DECODER_BMI2

#if defined(__x86_64__) || defined(__i386__)
#define QUAP_DECODER_BMI2 1
#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("bmi2"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("bmi2")
#endif
namespace bmi2 {
#define QUAP_FRAME_DECODER_BMI2 1
#include "video/frame_decoder.inc"
}  // namespace bmi2
#undef QUAP_FRAME_DECODER_BMI2
#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif
#endif

bool gBmi2Allowed = true;

bool UseBmi2() {
#if QUAP_DECODER_BMI2
    static const bool has = __builtin_cpu_supports("bmi2");
    return has && gBmi2Allowed;
#else
    return false;
#endif
}

bool ReportsMMX() { return DetectMMX() == kMMXModeVector; }

}  // namespace

void SetWorkingColourTable(const uint16_t* table) {
    // The same table again (the usual case from frame to frame) keeps the tables made from it.
    if (gColoursSet && std::memcmp(gWorkingColours, table, sizeof gWorkingColours) == 0) {
        if (!gPairsReady) {
            for (uint32_t h = 0; h < 256; ++h) {
                const uint32_t high = uint32_t(table[h]) << 16;
                uint32_t* row = gPairColours + (h << 8);
                for (uint32_t v = 0; v < 256; ++v) row[v] = table[v] | high;
            }
            gPairsReady = true;
        }
        return;
    }
    gColoursSet = true;
    gPairsReady = false;
    std::memcpy(gWorkingColours, table, sizeof gWorkingColours);
    for (uint32_t k = 0; k < 4; ++k)
        for (uint32_t v = 0; v < 256; ++v) gLaneColours[k][v] = uint64_t(table[v]) << (16 * k);
    for (uint32_t v = 0; v < 256; ++v) {
        gColourBytes[0][v] = uint8_t(table[v]);
        gColourBytes[1][v] = uint8_t(table[v] >> 8);
    }
}

uint32_t RunLength(uint32_t runIndex) { return kRunLengths[runIndex & 63]; }

bool AllowDecoderBmi2(bool allowed) {
    gBmi2Allowed = allowed;
    return UseBmi2();
}

bool AllowDecoderVectors(bool allowed) {
    gVectorsAllowed = allowed;
    return UseVectorWidening();
}

bool QuapDecodeVideoWith(VideoReader reader, const uint8_t* chunk, const uint8_t* chunkEnd,
                         TreeSet* trees, DecodeTarget* target, const uint32_t* fastTables,
                         uint32_t fastTablesSize) {
    if (!trees || !target || target->LayoutKind != kLinearLayout) return false;
    // Tables that were not built for these trees are not used.
    const uint32_t* fast = FastTablesMatch(trees, fastTables, fastTablesSize) ? fastTables : nullptr;
#if QUAP_DECODER_BMI2
    if (UseBmi2()) return bmi2::Decode(reader, chunk, chunkEnd, trees, fast, target);
#endif
    return baseline::Decode(reader, chunk, chunkEnd, trees, fast, target);
}

bool QuapDecodeVideoWith(VideoReader reader, const uint8_t* chunk, const uint8_t* chunkEnd,
                         TreeSet* trees, DecodeTarget* target) {
    return QuapDecodeVideoWith(reader, chunk, chunkEnd, trees, target, nullptr, 0);
}

bool QuapDecodeVideo(const uint8_t* chunk, const uint8_t* chunkEnd, TreeSet* trees,
                     DecodeTarget* target, const uint32_t* fastTables, uint32_t fastTablesSize) {
    return QuapDecodeVideoWith(ReportsMMX() ? VideoReader::Wide : VideoReader::Narrow, chunk,
                               chunkEnd, trees, target, fastTables, fastTablesSize);
}

bool QuapDecodeVideo(const uint8_t* chunk, const uint8_t* chunkEnd, TreeSet* trees,
                     DecodeTarget* target) {
    return QuapDecodeVideo(chunk, chunkEnd, trees, target, nullptr, 0);
}
