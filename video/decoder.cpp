// The block decoder.
//
// A frame is a sequence of runs: a type word from the type tree, then the data of the run's
// blocks. The layout (pixel size, doubling) is resolved once per frame into four handler slots,
// one per block type, so the per-block code has no test of the layout. Runs are handed to the
// slots a block-row segment at a time; the main loop moves to the next block row and ends the
// frame at the picture's last block, even inside a run.
//
// Values come through each tree's first-level lookup table: the next 12 (type tree: 10) bits
// index an entry that names the node reached and the bits used. Only codes longer than the
// table continue bit by bit, in a separate slow path. Leaves and internal nodes are told apart
// by the free value in a word's lower half, and escape leaves are the storage of their cache
// entries, so the fast path has one comparison per value and no case for escapes.
//
// The chunk is trusted to be well formed for speed, but never for safety: every load of the
// reader is checked against the chunk's end once per top-up (bytes past the end read as zero),
// the number of bits taken is compared with the chunk's length once per run, and the slow walk
// stops at 32 bits or at the end of its tree. A chunk that fails any of these ends the frame.

#include "video/decoder.h"

#include <array>
#include <bit>
#include <cstddef>
#include <cstring>

#include "blit/cpu.h"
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
struct NarrowReader {
    uint32_t buffer;
    uint32_t count;
    size_t pos;

    void Start(const Chunk& chunk) {
        buffer = Load32(chunk, 0);
        count = 32;
        pos = 4;
    }
    template <uint32_t kWidth>
    void TopUp(const Chunk& chunk) {
        if (count < kWidth) {
            buffer |= Load32(chunk, pos) << count;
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
};

// The 64-bit reader, taken when the processor check reports MMX. Before every code it tops up
// without a branch: the 8 bytes at the byte position go above the unread bits and the position
// moves on by the whole bytes that fitted, so 56 to 63 bits are unread when a code starts (a code
// is at most 32 bits, so a walk never needs a load). As in the 32-bit reader, the bits above the
// count are the stream's next bits, loaded again by the next top-up. Unread bits end at byte pos.
struct WideReader {
    uint64_t buffer;
    uint32_t count;
    size_t pos;

    void Start(const Chunk& chunk) {
        buffer = 0;
        count = 0;
        pos = 0;
        TopUp<32>(chunk);
    }
    template <uint32_t kWidth>
    void TopUp(const Chunk& chunk) {
        buffer |= Load64(chunk, pos) << count;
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

    static uint64_t Load64(const Chunk& chunk, size_t pos) {
        if (pos + 8 <= chunk.size) [[likely]] {
            uint64_t word;
            std::memcpy(&word, chunk.data + pos, 8);
            return word;
        }
        return LoadTail(chunk, pos) | uint64_t(LoadTail(chunk, pos + 4)) << 32;
    }
};

// ---------------------------------------------------------------------------------------------
// Decoding values

// One tree made current: its lookup table, the end of its node storage (for the slow walk) and
// its three cache words. Lookup entries hold node offsets from the TreeSet's start.
struct Tree {
    const uint32_t* lookup;
    const uint8_t* base;
    const uint8_t* end;
    uint32_t* first;
    uint32_t* second;
    uint32_t* third;
};

// Decodes the next value of a tree and moves it into the tree's recent-value cache (whole words
// are compared, that is the movie's own values). bad is set when the code cannot be right.
// The lookup table resolves codes of up to kWidth bits in one step; the bit-by-bit part of a
// longer code takes its bits from the buffer (the 64-bit reader holds at least 32 bits when a
// code starts, the 32-bit one loads a whole word when it runs empty).
template <uint32_t kWidth, class R>
[[gnu::always_inline]] inline uint32_t DecodeValue(R& reader, const Tree& tree,
                                                   uint32_t freeValue, const Chunk& chunk,
                                                   bool& bad) {
    reader.template TopUp<kWidth>(chunk);
    const uint32_t entry = tree.lookup[reader.Window() & ((1u << kWidth) - 1)];
    uint32_t used = entry & 0xFF;
    reader.Consume(used);
    const uint8_t* at = tree.base + (entry >> 8);
    uint32_t word;
    std::memcpy(&word, at, 4);
    if ((word & 0xFFFF) == freeValue) [[unlikely]] {
        // A code longer than the table: one bit per level, the child chosen without a branch.
        // A walk that passes 32 bits, meets a node without a second child or would leave its
        // tree ends the frame.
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
    // The cache moves on only for a new value; done with selects, since whether a value repeats
    // the last one is not predictable.
    const uint32_t first = *tree.first, second = *tree.second, third = *tree.third;
    const bool moves = word != first;
    *tree.third = moves ? second : third;
    *tree.second = moves ? first : second;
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
template <class R, bool kWide, bool kDoubled>
void DrawTwoColour(Frame<R>& frame, uint32_t n) {
    R reader = frame.reader;
    const Chunk chunk = frame.chunk;
    const Tree colours = frame.trees[kMonoColourTree];
    const Tree masks = frame.trees[kMonoMapTree];
    const uint32_t freeValue = frame.freeValue;
    const ptrdiff_t step = frame.step;
    uint8_t* block = frame.block;
    bool bad = false;
    for (; n != 0; --n) {
        uint32_t pair = DecodeValue<12>(reader, colours, freeValue, chunk, bad);
        uint32_t mask = DecodeValue<12>(reader, masks, freeValue, chunk, bad);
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
template <class R, bool kWide, bool kDoubled>
void DrawFull(Frame<R>& frame, uint32_t n) {
    R reader = frame.reader;
    const Chunk chunk = frame.chunk;
    const Tree pixels = frame.trees[kFullColourTree];
    const uint32_t freeValue = frame.freeValue;
    const ptrdiff_t step = frame.step;
    uint8_t* block = frame.block;
    bool bad = false;
    for (; n != 0; --n) {
        for (ptrdiff_t r = 0; r < 4; ++r) {
            uint32_t a = DecodeValue<12>(reader, pixels, freeValue, chunk, bad);
            uint32_t b = DecodeValue<12>(reader, pixels, freeValue, chunk, bad);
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

// Solid segments are filled line by line across all their blocks.
template <class R, bool kWide, bool kDoubled>
void DrawSolid(Frame<R>& frame, uint32_t n) {
    constexpr ptrdiff_t kLines = kDoubled ? 8 : 4;
    uint8_t* line = frame.block;
    const ptrdiff_t step = frame.step;
    if constexpr (kWide) {
        const uint64_t fill = gWorkingColours[frame.solid] * kLanes4;
        for (ptrdiff_t r = 0; r < kLines; ++r, line += step)
            for (uint32_t k = 0; k < n; ++k) Store64(line + 8 * ptrdiff_t(k), fill);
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
template <class R>
constexpr Handler<R> kHandlers[2][2][4] = {
    {{DrawTwoColour<R, false, false>, DrawFull<R, false, false>, DrawSkip<R, false>,
      DrawSolid<R, false, false>},
     {DrawTwoColour<R, false, true>, DrawFull<R, false, true>, DrawSkip<R, false>,
      DrawSolid<R, false, true>}},
    {{DrawTwoColour<R, true, false>, DrawFull<R, true, false>, DrawSkip<R, true>,
      DrawSolid<R, true, false>},
     {DrawTwoColour<R, true, true>, DrawFull<R, true, true>, DrawSkip<R, true>,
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

template <class R>
bool DecodeFrame(const uint8_t* chunk, const uint8_t* chunkEnd, TreeSet* trees,
                 DecodeTarget* target) {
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
        tree.lookup = trees->Lookup(k);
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
    for (uint32_t type = 0; type < 4; ++type) slots[type] = kHandlers<R>[wide][doubled][type];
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
    frame.reader.Start(frame.chunk);
    for (;;) {
        R reader = frame.reader;
        uint32_t word = DecodeValue<10>(reader, types, frame.freeValue, frame.chunk, frame.bad);
        frame.reader = reader;
        // Once the bits taken pass the chunk's end, the chunk is short: stop before the run.
        if (frame.bad || reader.BitsUsed() > chunkBits) break;

        const uint32_t type = word & 3;
        uint64_t length = kRunLengths[word >> 2 & 63];
        if (length > blocks - changes.blocks) length = blocks - changes.blocks;
        if (type == 2) changes.Skipped(length);
        else changes.Drawn(length);
        frame.solid = word >> 8 & 0xFF;

        const Handler<R> handler = slots[type];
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
                    return frame.reader.BitsUsed() <= chunkBits;
                }
                frame.block += rowStep;
                rowLeft = perRow;
            }
        }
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
                         TreeSet* trees, DecodeTarget* target) {
    if (!trees || !target || target->LayoutKind != kLinearLayout) return false;
    if (reader == VideoReader::Wide) return DecodeFrame<WideReader>(chunk, chunkEnd, trees, target);
    return DecodeFrame<NarrowReader>(chunk, chunkEnd, trees, target);
}

bool QuapDecodeVideo(const uint8_t* chunk, const uint8_t* chunkEnd, TreeSet* trees,
                     DecodeTarget* target) {
    return QuapDecodeVideoWith(ReportsMMX() ? VideoReader::Wide : VideoReader::Narrow, chunk,
                               chunkEnd, trees, target);
}
