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
// for escapes.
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
#include <cstring>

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

// ---------------------------------------------------------------------------------------------
// Reading the chunk

struct Chunk {
    const uint8_t* data;
    size_t size;
};

// Loads near and past the chunk's end: bytes past it read as zero.
[[gnu::noinline]] uint32_t LoadTail(const Chunk& chunk, size_t pos) {
    uint32_t word = 0;
    for (size_t k = 0; k < 4; ++k)
        if (pos + k < chunk.size) word |= uint32_t(chunk.data[pos + k]) << (8 * k);
    return word;
}

inline uint32_t Load32(const Chunk& chunk, size_t pos) {
    if (pos + 4 <= chunk.size) [[likely]] {
        uint32_t word;
        std::memcpy(&word, chunk.data + pos, 4);
        return word;
    }
    return LoadTail(chunk, pos);
}

// The 32-bit reader. It starts with the chunk's first word and tops up 16 bits at a time when
// fewer bits than a lookup needs are left: the 32 bits at the byte position go above the unread
// bits and the position moves on by 2 bytes, so the upper half of each load is loaded again by
// the next top-up (the bits above the count are always the stream's next bits). Unread bits end
// at byte pos.
//
// Both readers check their loads against the chunk's end (kChecked) unless the caller has made
// sure that the chunk has room for every load of the codes it is about to take (Room).
struct NarrowReader {
    static constexpr bool kWide = false;
    uint32_t buffer;
    uint32_t count;
    size_t pos;

    void Start(const Chunk& chunk) {
        buffer = Load32(chunk, 0);
        count = 32;
        pos = 4;
    }
    template <uint32_t kWidth, bool kChecked>
    void TopUp(const Chunk& chunk) {
        if (count < kWidth) {
            buffer |= (kChecked ? Load32(chunk, pos) : LoadUnchecked(chunk, pos)) << count;
            pos += 2;
            count += 16;
        }
    }
    uint32_t Window() const { return buffer; }
    void Consume(uint32_t n) {
        buffer >>= n;
        count -= n;
    }
    // One bit of a long code; a new whole word once the buffer is empty.
    uint32_t Bit(const Chunk& chunk) {
        if (count == 0) {
            buffer = Load32(chunk, pos);
            pos += 4;
            count = 32;
        }
        uint32_t bit = buffer & 1;
        buffer >>= 1;
        --count;
        return bit;
    }
    uint64_t BitsUsed() const { return uint64_t(pos) * 8 - count; }
    size_t Room(const Chunk& chunk) const { return chunk.size > pos ? chunk.size - pos : 0; }

    static uint32_t LoadUnchecked(const Chunk& chunk, size_t pos) {
        uint32_t word;
        std::memcpy(&word, chunk.data + pos, 4);
        return word;
    }
};

// The 64-bit reader, taken when the processor check reports MMX. Before every code it tops up
// without a branch: the 8 bytes at the byte position go above the unread bits and the position
// moves on by the whole bytes that fitted, so 56 to 63 bits are unread when a code starts (a code
// is at most 32 bits, so a walk never needs a load). As in the 32-bit reader, the bits above the
// count are the stream's next bits, loaded again by the next top-up. Unread bits end at byte pos.
struct WideReader {
    static constexpr bool kWide = true;
    uint64_t buffer;
    uint32_t count;
    size_t pos;

    void Start(const Chunk& chunk) {
        buffer = 0;
        count = 0;
        pos = 0;
        TopUp<32, true>(chunk);
    }
    template <uint32_t kWidth, bool kChecked>
    void TopUp(const Chunk& chunk) {
        buffer |= Load64<kChecked>(chunk, pos) << count;
        pos += (63 - count) >> 3;
        count |= 56;
    }
    uint32_t Window() const { return uint32_t(buffer); }
    void Consume(uint32_t n) {
        buffer >>= n;
        count -= n;
    }
    uint32_t Bit(const Chunk&) {
        uint32_t bit = uint32_t(buffer) & 1;
        buffer >>= 1;
        --count;
        return bit;
    }
    uint64_t BitsUsed() const { return uint64_t(pos) * 8 - count; }
    size_t Room(const Chunk& chunk) const { return chunk.size > pos ? chunk.size - pos : 0; }

    template <bool kChecked>
    static uint64_t Load64(const Chunk& chunk, size_t pos) {
        if (!kChecked || pos + 8 <= chunk.size) [[likely]] {
            uint64_t word;
            std::memcpy(&word, chunk.data + pos, 8);
            return word;
        }
        return LoadTail(chunk, pos) | uint64_t(LoadTail(chunk, pos + 4)) << 32;
    }
};

// The chunk room that the loads of n codes can need, in bytes. A code takes at most 33 bits
// (the walk gives up after 32), and a reader's byte position stays within 8 bytes of the bits it
// has used; each load reads at most 8 bytes from there.
constexpr size_t RoomFor(size_t codes) { return (codes * 33 + 7) / 8 + 16; }

// ---------------------------------------------------------------------------------------------
// Decoding values

// One tree made current: the TreeSet (its lookup tables and node words lie at fixed offsets from
// its start; node entries hold offsets from it), the fast tables' block or null, the end of the
// tree's node storage (for the bit walk) and its three cache words.
struct Tree {
    const uint8_t* base;
    const uint32_t* fast;
    const uint8_t* end;
    uint32_t* first;
    uint32_t* second;
    uint32_t* third;
};

inline constexpr size_t kLookupOffset[4] = {offsetof(TreeSet, MonoMapLookup),
                                            offsetof(TreeSet, MonoColourLookup),
                                            offsetof(TreeSet, FullColourLookup),
                                            offsetof(TreeSet, TypeLookup)};

// Low bit masks by width: and-ing with a loaded mask costs one instruction where building it
// from a shift costs three.
constexpr std::array<uint32_t, 33> MakeLowMasks() {
    std::array<uint32_t, 33> t{};
    for (uint32_t n = 0; n < 32; ++n) t[n] = (1u << n) - 1;
    t[32] = ~0u;
    return t;
}
alignas(64) constexpr std::array<uint32_t, 33> kLowMasks = MakeLowMasks();

// Decodes the next value of tree kTree and moves it into the tree's recent-value cache (whole
// words are compared, that is the movie's own values). bad is set when the code cannot be right.
//
// Without kFast, the TreeSet's first-level table resolves codes of up to 12 bits (10 for the type
// tree) in one step. With kFast, the fast tables' first-level entry leads to a second-level entry
// indexed by the bits after the first level's (none for short codes), which names the node
// reached; the code's length comes from the small length table beside the first level, so that
// the bits are consumed while the two larger tables load. Only subtables whose codes have several
// lengths wait for their entry's length. The type tree, one code per run and mostly short codes,
// goes through the TreeSet's table and takes a subtable only for a longer code: its value picks
// the run's handler, and one load less brings it sooner.
//
// The 64-bit reader holds at least 24 unread bits when a code starts, so the first level is
// indexed before the top-up, whose load overlaps the lookups; after it at least 56 bits are
// unread, enough for both levels (27 bits) and for the walk of a 32-bit code. The 32-bit reader
// consumes the first level's bits and tops up again before a subtable. Codes longer than the
// tables walk on bit by bit from the node they name.
template <uint32_t kTree, bool kFast, bool kChecked, class R>
[[gnu::always_inline]] inline uint32_t DecodeValue(R& reader, const Tree& tree,
                                                   uint32_t freeValue, const Chunk& chunk,
                                                   bool& bad) {
    constexpr uint32_t kWidth = kLookupBits[kTree];
    constexpr uint32_t kMask = (1u << kWidth) - 1;
    constexpr bool kTwoLevels = kFast && kTree != kTypeTree;
    const uint32_t* pointers = kFast ? tree.fast + kFastFirstLevel + 4096 * kTree : nullptr;
    uint32_t index;
    uint32_t entry;
    uint32_t used;       // the code's length, as far as the tables take it
    uint32_t taken = 0;  // bits of this code consumed already
    if constexpr (kTwoLevels) {
        const uint8_t* lengths =
            reinterpret_cast<const uint8_t*>(tree.fast + kFastLengths) + 4096 * kTree;
        uint32_t pointer;
        if constexpr (R::kWide) {
            index = reader.Window() & kMask;
            used = lengths[index];
            pointer = pointers[index];
            reader.template TopUp<32, kChecked>(chunk);
            const uint32_t next = reader.Window() >> kWidth;
            entry = tree.fast[(pointer >> kSubtableStartShift) +
                              (next & kLowMasks[pointer & kSubtableWidthMask])];
        } else {
            reader.template TopUp<kWidth, kChecked>(chunk);
            index = reader.Window() & kMask;
            used = lengths[index];
            pointer = pointers[index];
            uint32_t at = pointer >> kSubtableStartShift;
            if (pointer & kSubtableWidthMask) {
                reader.Consume(kWidth);
                reader.template TopUp<kMaxSubtableBits + 1, kChecked>(chunk);
                at += reader.Window() & kLowMasks[pointer & kSubtableWidthMask];
                taken = kWidth;
            }
            entry = tree.fast[at];
        }
        if (used == 0) [[unlikely]] {
            // Codes of several lengths (or none): the entry's own. Kept as a branch (the asm
            // stops the compiler from making it a select), so that the common case does not
            // wait for the entry's load.
            used = entry & 0xFF;
            asm volatile("" : "+r"(used));
        }
    } else {
        const uint32_t* lookup =
            reinterpret_cast<const uint32_t*>(tree.base + kLookupOffset[kTree]);
        if constexpr (R::kWide) {
            index = reader.Window() & kMask;
            entry = lookup[index];
            reader.template TopUp<32, kChecked>(chunk);
        } else {
            reader.template TopUp<kWidth, kChecked>(chunk);
            index = reader.Window() & kMask;
            entry = lookup[index];
        }
        used = entry & 0xFF;
    }
    reader.Consume(used - taken);
    const uint8_t* at = tree.base + (entry >> 8);
    uint32_t word;
    std::memcpy(&word, at, 4);
    if ((word & 0xFFFF) == freeValue) [[unlikely]] {
        if constexpr (kFast && !kTwoLevels) {
            // A code longer than the TreeSet's table: its subtable, if it has one.
            const uint32_t pointer = pointers[index];
            if (pointer & kSubtableWidthMask) {
                if constexpr (!R::kWide)
                    reader.template TopUp<kMaxSubtableBits + 1, kChecked>(chunk);
                const uint32_t next = reader.Window() & kLowMasks[pointer & kSubtableWidthMask];
                const uint32_t deeper = tree.fast[(pointer >> kSubtableStartShift) + next];
                reader.Consume((deeper & 0xFF) - used);
                used = deeper & 0xFF;
                at = tree.base + (deeper >> 8);
                std::memcpy(&word, at, 4);
            }
        }
        // A code longer than the tables: one bit per level, the child chosen without a branch.
        // A walk that passes 32 bits, meets a node without a second child or would leave its
        // tree ends the frame.
        if (kTwoLevels || !kFast || (word & 0xFFFF) == freeValue) {
            do {
                const size_t step = reader.Bit(chunk) ? size_t(word >> 16) * 8 : 4;
                const size_t left = size_t(tree.end - at);
                if ((++used > 32) | (step - 1 >= left - 4)) [[unlikely]] {
                    bad = true;
                    word = 0;
                    break;
                }
                at += step;
                std::memcpy(&word, at, 4);
            } while ((word & 0xFFFF) == freeValue);
        }
    }
    // The cache moves on only for a new value. Done with conditional moves rather than a branch:
    // whether a value repeats the last one is not predictable (and compilers turn the selects
    // into branches).
    const uint32_t first = *tree.first;
    uint32_t second = *tree.second, third = *tree.third;
#if defined(__x86_64__) || defined(__i386__)
    asm("cmp %[word], %[first]\n\t"
        "cmovne %[second], %[third]\n\t"
        "cmovne %[first], %[second]"
        : [third] "+r"(third), [second] "+r"(second)
        : [word] "r"(word), [first] "r"(first)
        : "cc");
#else
    const uint32_t moves = 0u - uint32_t(word != first);  // all ones when the cache moves
    third ^= (second ^ third) & moves;
    second ^= (first ^ second) & moves;
#endif
    *tree.third = third;
    *tree.second = second;
    *tree.first = word;
    return word >> 16;
}

// ---------------------------------------------------------------------------------------------
// Drawing

inline void Store32(uint8_t* at, uint32_t value) { std::memcpy(at, &value, 4); }
inline void Store64(uint8_t* at, uint64_t value) { std::memcpy(at, &value, 8); }

// Four packed indices as four 16-bit pixels.
inline uint64_t Widen(uint32_t four) {
    return uint64_t(gWorkingColours[four & 0xFF]) |
           uint64_t(gWorkingColours[four >> 8 & 0xFF]) << 16 |
           uint64_t(gWorkingColours[four >> 16 & 0xFF]) << 32 |
           uint64_t(gWorkingColours[four >> 24]) << 48;
}

// Writes block line r (0 to 3): to one destination line, or to two consecutive ones when doubled.
template <bool kWide, bool kDoubled>
inline void PutLine(uint8_t* block, ptrdiff_t step, ptrdiff_t r, uint64_t pixels) {
    if constexpr (kDoubled) {
        uint8_t* at = block + 2 * r * step;
        if constexpr (kWide) {
            Store64(at, pixels);
            Store64(at + step, pixels);
        } else {
            Store32(at, uint32_t(pixels));
            Store32(at + step, uint32_t(pixels));
        }
    } else {
        if constexpr (kWide) Store64(block + r * step, pixels);
        else Store32(block + r * step, uint32_t(pixels));
    }
}

constexpr uint64_t kBytes8 = 0x0101010101010101ull;
constexpr uint64_t kLanes4 = 0x0001000100010001ull;

template <class R>
struct Frame {
    R reader;
    Chunk chunk;
    uint8_t* block;    // first pixel of the current block
    ptrdiff_t step;    // line step
    uint32_t freeValue;
    uint32_t solid;    // solid colour of the current run
    bool bad;
    Tree trees[4];
};

template <class R>
using Handler = void (*)(Frame<R>&, uint32_t);

template <bool kWide>
constexpr ptrdiff_t kBlockBytes = kWide ? 8 : 4;

// Two-colour blocks: the colour pair (low byte for 0 bits, high byte for 1 bits), then the mask;
// each half block comes from one pattern entry.
template <class R, bool kFast, bool kWide, bool kDoubled, bool kChecked>
void TwoColourBlocks(Frame<R>& frame, uint32_t n) {
    R reader = frame.reader;
    const Chunk chunk = frame.chunk;
    const Tree colours = frame.trees[kMonoColourTree];
    const Tree masks = frame.trees[kMonoMapTree];
    const uint32_t freeValue = frame.freeValue;
    const ptrdiff_t step = frame.step;
    uint8_t* block = frame.block;
    bool bad = false;
    for (; n != 0; --n) {
        const uint32_t pair =
            DecodeValue<kMonoColourTree, kFast, kChecked>(reader, colours, freeValue, chunk, bad);
        const uint32_t mask =
            DecodeValue<kMonoMapTree, kFast, kChecked>(reader, masks, freeValue, chunk, bad);
        if (bad) [[unlikely]]
            break;
        if constexpr (kWide) {
            uint64_t low = gWorkingColours[pair & 0xFF] * kLanes4;
            uint64_t diff = low ^ gWorkingColours[pair >> 8 & 0xFF] * kLanes4;
            const auto& top = kPattern16[mask & 0xFF];
            const auto& bottom = kPattern16[mask >> 8 & 0xFF];
            PutLine<kWide, kDoubled>(block, step, 0, low ^ (diff & top[0]));
            PutLine<kWide, kDoubled>(block, step, 1, low ^ (diff & top[1]));
            PutLine<kWide, kDoubled>(block, step, 2, low ^ (diff & bottom[0]));
            PutLine<kWide, kDoubled>(block, step, 3, low ^ (diff & bottom[1]));
        } else {
            uint64_t low = (pair & 0xFF) * kBytes8;
            uint64_t diff = low ^ (pair >> 8 & 0xFF) * kBytes8;
            uint64_t top = low ^ (diff & kPattern8[mask & 0xFF]);
            uint64_t bottom = low ^ (diff & kPattern8[mask >> 8 & 0xFF]);
            PutLine<kWide, kDoubled>(block, step, 0, top);
            PutLine<kWide, kDoubled>(block, step, 1, top >> 32);
            PutLine<kWide, kDoubled>(block, step, 2, bottom);
            PutLine<kWide, kDoubled>(block, step, 3, bottom >> 32);
        }
        block += kBlockBytes<kWide>;
    }
    frame.reader = reader;
    frame.block = block;
    frame.bad = bad;
}

// Full blocks: per line two values A then B; the line is B low, B high, A low, A high.
template <class R, bool kFast, bool kWide, bool kDoubled, bool kChecked>
void FullBlocks(Frame<R>& frame, uint32_t n) {
    R reader = frame.reader;
    const Chunk chunk = frame.chunk;
    const Tree pixels = frame.trees[kFullColourTree];
    const uint32_t freeValue = frame.freeValue;
    const ptrdiff_t step = frame.step;
    uint8_t* block = frame.block;
    bool bad = false;
    for (; n != 0; --n) {
        for (ptrdiff_t r = 0; r < 4; ++r) {
            const uint32_t a =
                DecodeValue<kFullColourTree, kFast, kChecked>(reader, pixels, freeValue, chunk, bad);
            const uint32_t b =
                DecodeValue<kFullColourTree, kFast, kChecked>(reader, pixels, freeValue, chunk, bad);
            uint32_t line = b | a << 16;
            if constexpr (kWide) PutLine<kWide, kDoubled>(block, step, r, Widen(line));
            else PutLine<kWide, kDoubled>(block, step, r, line);
        }
        if (bad) [[unlikely]]
            break;
        block += kBlockBytes<kWide>;
    }
    frame.reader = reader;
    frame.block = block;
    frame.bad = bad;
}

// A segment whose codes cannot reach the chunk's end, whatever they are, loads without checks.
template <class R, bool kFast, bool kWide, bool kDoubled>
void DrawTwoColour(Frame<R>& frame, uint32_t n) {
    if (frame.reader.Room(frame.chunk) >= RoomFor(2 * size_t(n)))
        TwoColourBlocks<R, kFast, kWide, kDoubled, false>(frame, n);
    else
        TwoColourBlocks<R, kFast, kWide, kDoubled, true>(frame, n);
}

template <class R, bool kFast, bool kWide, bool kDoubled>
void DrawFull(Frame<R>& frame, uint32_t n) {
    if (frame.reader.Room(frame.chunk) >= RoomFor(8 * size_t(n)))
        FullBlocks<R, kFast, kWide, kDoubled, false>(frame, n);
    else
        FullBlocks<R, kFast, kWide, kDoubled, true>(frame, n);
}

// Solid segments are filled line by line across all their blocks.
template <class R, bool kWide, bool kDoubled>
void DrawSolid(Frame<R>& frame, uint32_t n) {
    constexpr ptrdiff_t kLines = kDoubled ? 8 : 4;
    uint8_t* line = frame.block;
    const ptrdiff_t step = frame.step;
    if constexpr (kWide) {
        const uint64_t fill = gWorkingColours[frame.solid] * kLanes4;
        if (n == 1) {
            // A single block (the common case) without the loop's set-up.
            for (ptrdiff_t r = 0; r < kLines; ++r, line += step) Store64(line, fill);
        } else {
            for (ptrdiff_t r = 0; r < kLines; ++r, line += step)
                for (uint32_t k = 0; k < n; ++k) Store64(line + 8 * ptrdiff_t(k), fill);
        }
    } else {
        const int colour = int(frame.solid);
        if (n <= 4) {
            // Short segments (the common case) without a call per line.
            const uint32_t fill = frame.solid * 0x01010101u;
            for (ptrdiff_t r = 0; r < kLines; ++r, line += step)
                for (uint32_t k = 0; k < n; ++k) Store32(line + 4 * ptrdiff_t(k), fill);
        } else {
            for (ptrdiff_t r = 0; r < kLines; ++r, line += step) std::memset(line, colour, 4 * size_t(n));
        }
    }
    frame.block += kBlockBytes<kWide> * ptrdiff_t(n);
}

template <class R, bool kWide>
void DrawSkip(Frame<R>& frame, uint32_t n) {
    frame.block += kBlockBytes<kWide> * ptrdiff_t(n);
}

// The slot of a block type whose trees are absent: the frame cannot be decoded.
template <class R>
void StopFrame(Frame<R>& frame, uint32_t) {
    frame.bad = true;
}

// The fourteen handlers by [16-bit][doubled][block type].
template <class R, bool kFast>
constexpr Handler<R> kHandlers[2][2][4] = {
    {{DrawTwoColour<R, kFast, false, false>, DrawFull<R, kFast, false, false>, DrawSkip<R, false>,
      DrawSolid<R, false, false>},
     {DrawTwoColour<R, kFast, false, true>, DrawFull<R, kFast, false, true>, DrawSkip<R, false>,
      DrawSolid<R, false, true>}},
    {{DrawTwoColour<R, kFast, true, false>, DrawFull<R, kFast, true, false>, DrawSkip<R, true>,
      DrawSolid<R, true, false>},
     {DrawTwoColour<R, kFast, true, true>, DrawFull<R, kFast, true, true>, DrawSkip<R, true>,
      DrawSolid<R, true, true>}},
};

// ---------------------------------------------------------------------------------------------
// Change map

// Marks the groups of 16 blocks that received a drawn block, a few stores per run. blocks counts
// the blocks covered so far, mark the first block whose group byte is not written yet.
struct ChangeRecorder {
    uint8_t* map;
    uint64_t blocks = 0;
    uint64_t mark = 0;

    void Drawn(uint64_t length) {
        blocks += length;
        if (mark <= blocks) {
            uint64_t end = (blocks + 15) / 16;
            std::memset(map + mark / 16, 1, size_t(end - mark / 16));
            mark = end * 16;
        }
    }
    void Skipped(uint64_t length) {
        blocks += length;
        if (mark <= blocks) {
            uint64_t end = blocks / 16;
            std::memset(map + mark / 16, 0, size_t(end - mark / 16));
            mark = end * 16;
        }
    }
    // Clears the last partial group when the frame ended with skip blocks.
    void Close() { map[mark / 16] = 0; }
};

uint32_t gDummyCache[3];

template <class R, bool kFast>
bool DecodeFrame(const uint8_t* chunk, const uint8_t* chunkEnd, TreeSet* trees,
                 const uint32_t* fast, DecodeTarget* target) {
    Frame<R> frame;
    frame.chunk = {chunk, chunk && chunkEnd > chunk ? size_t(chunkEnd - chunk) : 0};
    frame.freeValue = trees->FreeValue;
    frame.bad = false;
    frame.solid = 0;

    // Make the trees current and reset their caches. An absent tree keeps its cache away from
    // the TreeSet: its slot never decodes.
    bool present[4];
    uint32_t offset = kTreeSetBase;
    for (uint32_t k = 0; k < 4; ++k) {
        present[k] = trees->Present(k);
        Tree& tree = frame.trees[k];
        tree.fast = fast;
        tree.base = trees->Bytes();
        tree.end = trees->Bytes() + offset + trees->Sizes[k];
        offset += trees->Sizes[k];
        if (present[k]) {
            const CacheDescriptor& cache = trees->Caches[k];
            tree.first = trees->WordAt(cache.Entry[0]);
            tree.second = trees->WordAt(cache.Entry[1]);
            tree.third = trees->WordAt(cache.Entry[2]);
            *tree.first = *tree.second = *tree.third = cache.ResetWord;
        } else {
            tree.first = &gDummyCache[0];
            tree.second = &gDummyCache[1];
            tree.third = &gDummyCache[2];
        }
    }

    const bool wide = target->ColourMode != 0;
    const bool doubled = (target->Doubled & 1) != 0;
    Handler<R> slots[4];
    for (uint32_t type = 0; type < 4; ++type) slots[type] = kHandlers<R, kFast>[wide][doubled][type];
    if (!present[kMonoColourTree] || !present[kMonoMapTree]) slots[0] = StopFrame<R>;
    if (!present[kFullColourTree]) slots[1] = StopFrame<R>;

    frame.block = target->Destination;
    frame.step = target->LineStep;
    const ptrdiff_t rowStep = target->RowStep;
    const uint32_t perRow = target->BlocksPerRow;
    uint32_t rowLeft = perRow;
    uint32_t rowsLeft = target->BlockRows;
    const uint64_t blocks = uint64_t(perRow) * rowsLeft;

    ChangeRecorder changes{target->ChangeMap()};
    target->SpanFinished = target->SplitPending = target->SpanStarted = 0;
    target->SpanX = target->SpanY = 0;
    target->SpanCursor = target->ChangeMap();

    if (blocks == 0) {
        changes.Close();
        return true;
    }
    if (!present[kTypeTree]) {
        changes.Skipped(blocks);
        changes.Close();
        return false;
    }

    const uint64_t chunkBits = uint64_t(frame.chunk.size) * 8;
    const Tree types = frame.trees[kTypeTree];
    // The reader lives in registers here and goes through the frame record only for the handlers
    // that read codes (two-colour and full); skip and solid runs leave it where it is.
    R reader;
    reader.Start(frame.chunk);
    for (;;) {
        bool bad = false;
        const uint32_t word =
            DecodeValue<kTypeTree, kFast, true>(reader, types, frame.freeValue, frame.chunk, bad);
        // Once the bits taken pass the chunk's end, the chunk is short: stop before the run.
        if (bad || reader.BitsUsed() > chunkBits) break;

        const uint32_t type = word & 3;
        uint64_t length = kRunLengths[word >> 2 & 63];
        if (length > blocks - changes.blocks) length = blocks - changes.blocks;
        if (type == 2) changes.Skipped(length);
        else changes.Drawn(length);
        frame.solid = word >> 8 & 0xFF;

        const Handler<R> handler = slots[type];
        const bool reads = type < 2;
        if (reads) frame.reader = reader;
        while (length != 0) {
            uint32_t segment = length < rowLeft ? uint32_t(length) : rowLeft;
            handler(frame, segment);
            if (frame.bad) [[unlikely]]
                goto malformed;
            length -= segment;
            rowLeft -= segment;
            if (rowLeft == 0) {
                if (--rowsLeft == 0) {
                    changes.Close();
                    if (reads) reader = frame.reader;
                    return reader.BitsUsed() <= chunkBits;
                }
                frame.block += rowStep;
                rowLeft = perRow;
            }
        }
        if (reads) reader = frame.reader;
    }
malformed:
    // The rest of the picture keeps its pixels.
    changes.Skipped(blocks - changes.blocks);
    changes.Close();
    return false;
}

bool ReportsMMX() { return DetectMMX() == kMMXModeVector; }

}  // namespace

void SetWorkingColourTable(const uint16_t* table) {
    std::memcpy(gWorkingColours, table, sizeof gWorkingColours);
}

uint32_t RunLength(uint32_t runIndex) { return kRunLengths[runIndex & 63]; }

bool QuapDecodeVideoWith(VideoReader reader, const uint8_t* chunk, const uint8_t* chunkEnd,
                         TreeSet* trees, DecodeTarget* target, const uint32_t* fastTables,
                         uint32_t fastTablesSize) {
    if (!trees || !target || target->LayoutKind != kLinearLayout) return false;
    // Tables that were not built for these trees are not used.
    const uint32_t* fast = FastTablesMatch(trees, fastTables, fastTablesSize) ? fastTables : nullptr;
    if (reader == VideoReader::Wide)
        return fast ? DecodeFrame<WideReader, true>(chunk, chunkEnd, trees, fast, target)
                    : DecodeFrame<WideReader, false>(chunk, chunkEnd, trees, nullptr, target);
    return fast ? DecodeFrame<NarrowReader, true>(chunk, chunkEnd, trees, fast, target)
                : DecodeFrame<NarrowReader, false>(chunk, chunkEnd, trees, nullptr, target);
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
