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
// processor decides once which build decodes.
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
    std::memcpy(gWorkingColours, table, sizeof gWorkingColours);
    for (uint32_t k = 0; k < 4; ++k)
        for (uint32_t v = 0; v < 256; ++v) gLaneColours[k][v] = uint64_t(table[v]) << (16 * k);
}

uint32_t RunLength(uint32_t runIndex) { return kRunLengths[runIndex & 63]; }

bool AllowDecoderBmi2(bool allowed) {
    gBmi2Allowed = allowed;
    return UseBmi2();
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
