#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "audio/decompress.h"
#include "movie/internal.h"
#include "tests/audio_chunk_writer.h"
#include "tests/global_state.h"

namespace {

using Bytes = std::vector<uint8_t>;

constexpr uint8_t kUntouched = 0xEE;

// A ring buffer with guard bytes on both sides, all preset to kUntouched.
class TestRing {
public:
    explicit TestRing(size_t size) : size_(size), storage_(size + 2 * kGuard, kUntouched) {}
    uint8_t* Start() { return storage_.data() + kGuard; }
    uint8_t* End() { return Start() + size_; }
    size_t Size() const { return size_; }
    uint8_t At(size_t offset) const { return storage_[kGuard + offset % size_]; }
    bool GuardsIntact() const {
        for (size_t i = 0; i < kGuard; ++i)
            if (storage_[i] != kUntouched || storage_[kGuard + size_ + i] != kUntouched)
                return false;
        return true;
    }
    // Checks that the ring holds expected from offset on (taken round the ring) and nothing
    // was written anywhere else.
    void ExpectHolds(size_t offset, const Bytes& expected) const {
        ASSERT_LE(expected.size(), size_);
        std::vector<bool> covered(size_, false);
        for (size_t i = 0; i < expected.size(); ++i) {
            covered[(offset + i) % size_] = true;
            ASSERT_EQ(At(offset + i), expected[i]) << "output byte " << i;
        }
        for (size_t i = 0; i < size_; ++i) {
            if (!covered[i]) {
                ASSERT_EQ(At(i), kUntouched) << "ring byte " << i << " written";
            }
        }
        ASSERT_TRUE(GuardsIntact());
    }

private:
    static constexpr size_t kGuard = 64;
    size_t size_;
    Bytes storage_;
};

uint32_t Word(const Bytes& b, size_t at) {
    return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 |
           uint32_t(b[at + 3]) << 24;
}

// Decodes a compressed chunk's stream, copied into a block of exactly its size so that any read
// past it is an out-of-bounds read; the workspace is exactly 8192 bytes for the same reason.
bool Decode(const Bytes& chunk, uint32_t count, TestRing& ring, size_t offset,
            size_t streamBytes = SIZE_MAX) {
    Bytes stream(chunk.begin() + 8, chunk.begin() + 8 + std::min(streamBytes, chunk.size() - 8));
    std::vector<uint32_t> workspace(kAudioTreeWorkspaceSize / 4);
    return DecompressAudio(stream.data(), count, workspace.data(), ring.Start(), ring.End(),
                           ring.Start() + offset, stream.data() + stream.size());
}

// A hand-written chunk: flags, the given trees, starting bytes in stream order, then per
// sample frame after the first one difference per tree.
Bytes HandChunk(bool stereo, bool sixteen, const std::vector<TestByteTree>& trees,
                const Bytes& start, const std::vector<Bytes>& diffs, uint32_t unpacked) {
    TestBitWriter w;
    w.Bit(1);
    w.Bit(stereo);
    w.Bit(sixteen);
    for (const TestByteTree& t : trees) {
        w.Bit(1);
        t.Serialise(w);
    }
    for (uint8_t b : start) w.Put(b, 8);
    for (const Bytes& frame : diffs)
        for (size_t k = 0; k < frame.size(); ++k) trees[k].PutCode(w, frame[k]);
    return TestAudioChunk(unpacked, w.Words());
}

struct Format {
    const char* name;
    bool stereo, sixteen;
    uint32_t frameSize;
};
constexpr Format kFormats[] = {
    {"8-bit mono", false, false, 1},
    {"8-bit stereo", true, false, 2},
    {"16-bit mono", false, true, 2},
    {"16-bit stereo", true, true, 4},
};

// Random bytes: every difference value occurs, so the trees are large and every sum wraps.
Bytes Noise(size_t n, uint32_t seed) {
    std::mt19937 rng(seed);
    Bytes b(n);
    for (auto& v : b) v = static_cast<uint8_t>(rng());
    return b;
}

}  // namespace

TEST(AudioDecompress, WorkedChunks) {
    struct Case {
        const char* name;
        Bytes chunk;
        bool stereo, sixteen;
        Bytes pcm;
    };
    const Case cases[] = {
        {"8-bit mono",
         {0x0C, 0, 0, 0, 0x04, 0, 0, 0, 0x29, 0x00, 0x20, 0x00},
         false, false,
         {0x80, 0x81, 0x82, 0x83}},
        {"16-bit mono",
         {0x10, 0, 0, 0, 0x06, 0, 0, 0, 0x2D, 0x40, 0x00, 0x24, 0x68, 0x00, 0x00, 0x00},
         false, true,
         {0x34, 0x12, 0x35, 0x12, 0x36, 0x12}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(Word(c.chunk, 0), c.chunk.size());
        const uint32_t unpacked = Word(c.chunk, 4);
        TestRing ring(64);
        EXPECT_TRUE(Decode(c.chunk, unpacked, ring, 0));
        ring.ExpectHolds(0, c.pcm);
        // The test writer produces exactly these bytes, which anchors the generated fixtures.
        EXPECT_EQ(EncodeAudioChunk(c.pcm, c.stereo, c.sixteen), c.chunk);
    }
}

TEST(AudioDecompress, EachFormatDecodesGeneratedChunks) {
    for (const Format& f : kFormats) {
        SCOPED_TRACE(f.name);
        // Noise exercises full 256-leaf trees and wrapping sums; a slow ramp gives small trees.
        Bytes ramp(1200 * f.frameSize);
        for (size_t i = 0; i < ramp.size(); ++i) ramp[i] = static_cast<uint8_t>(i / 7 + (i & 1));
        for (const Bytes& pcm : {Noise(4000 * f.frameSize, 7), ramp}) {
            Bytes chunk = EncodeAudioChunk(pcm, f.stereo, f.sixteen);
            TestRing ring(pcm.size() + 32);
            // The stream block is exactly the chunk's: a true answer also says that nothing
            // beyond it was needed.
            EXPECT_TRUE(Decode(chunk, Word(chunk, 4), ring, 16));
            ring.ExpectHolds(16, pcm);
        }
    }
}

TEST(AudioDecompress, CodesAndWrappingDifferences) {
    using T = TestByteTree;
    struct Case {
        const char* name;
        bool stereo, sixteen;
        std::vector<T> trees;
        Bytes start;               // in stream order
        std::vector<Bytes> diffs;  // per sample frame after the first, one per tree
        Bytes pcm;
    };
    // Second child of the root holds an internal node: codes 0, 10, 11.
    const T three = T::Comb({0x01, 0x02, 0x03});
    std::vector<uint8_t> all(256);
    for (int i = 0; i < 256; ++i) all[i] = static_cast<uint8_t>(i);
    const T full = T::Comb(all);  // 256 leaves; 0xFF has the deepest code (255 ones)
    const Case cases[] = {
        {"8-bit mono wraps", false, false, {T::Leaf(1)}, {0xFF}, {{1}, {1}}, {0xFF, 0x00, 0x01}},
        {"multi-bit codes: first child on 0, second on 1", false, false, {three}, {0x00},
         {{3}, {2}, {1}}, {0x00, 0x03, 0x05, 0x06}},
        {"256-leaf tree", false, false, {full}, {0x10}, {{0xFF}, {0x00}, {0x80}},
         {0x10, 0x0F, 0x0F, 0x8F}},
        {"8-bit stereo: channels independent", true, false, {T::Leaf(1), T::Leaf(0)},
         {0x10, 0xFF}, {{1, 0}, {1, 0}}, {0xFF, 0x10, 0x00, 0x10, 0x01, 0x10}},
        {"16-bit mono: low byte carries", false, true, {T::Leaf(1), T::Leaf(0)}, {0x00, 0xFF},
         {{1, 0}}, {0xFF, 0x00, 0x00, 0x01}},
        {"16-bit mono: 0x7FFF + 1 wraps to 0x8000", false, true, {T::Leaf(1), T::Leaf(0)},
         {0x7F, 0xFF}, {{1, 0}}, {0xFF, 0x7F, 0x00, 0x80}},
        {"16-bit mono: 0xFFFF + 1 wraps to 0", false, true, {T::Leaf(1), T::Leaf(0)},
         {0xFF, 0xFF}, {{1, 0}}, {0xFF, 0xFF, 0x00, 0x00}},
        {"16-bit mono: minus one", false, true, {T::Leaf(0xFF), T::Leaf(0xFF)}, {0x00, 0x00},
         {{0xFF, 0xFF}, {0xFF, 0xFF}}, {0x00, 0x00, 0xFF, 0xFF, 0xFE, 0xFF}},
        {"16-bit stereo: left carry stays out of right", true, true,
         {T::Leaf(1), T::Leaf(0), T::Leaf(0), T::Leaf(0)}, {0x12, 0x34, 0xFF, 0xFF},
         {{1, 0, 0, 0}}, {0xFF, 0xFF, 0x34, 0x12, 0x00, 0x00, 0x34, 0x12}},
        {"16-bit stereo: right low carries into right high", true, true,
         {T::Leaf(0), T::Leaf(0), T::Leaf(1), T::Leaf(0x10)}, {0x00, 0xFF, 0xAB, 0xCD},
         {{0, 0, 1, 0x10}}, {0xCD, 0xAB, 0xFF, 0x00, 0xCD, 0xAB, 0x00, 0x11}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes chunk = HandChunk(c.stereo, c.sixteen, c.trees, c.start, c.diffs,
                                static_cast<uint32_t>(c.pcm.size()));
        TestRing ring(32);
        EXPECT_TRUE(Decode(chunk, static_cast<uint32_t>(c.pcm.size()), ring, 0));
        ring.ExpectHolds(0, c.pcm);
    }
}

TEST(AudioDecompress, NothingWrittenWithoutData) {
    TestRing ring(64);
    // Data-present bit 0: nothing else is read, whatever follows and whatever the count.
    Bytes absent = {0, 0, 0, 0, 0, 0, 0, 0, 0xFE, 0xFF, 0xFF, 0xFF};
    EXPECT_TRUE(Decode(absent, 40, ring, 0));
    ring.ExpectHolds(0, {});

    // Count 0 reads the flags and the trees only. This stream ends exactly after its tree (six
    // leaves: 3 + 1 + 60 bits = two words), so reading the starting value would overrun.
    Bytes sixLeaves = HandChunk(false, false, {TestByteTree::Comb({1, 2, 3, 4, 5, 6})}, {}, {}, 1);
    ASSERT_EQ(sixLeaves.size(), 16u);
    EXPECT_TRUE(Decode(sixLeaves, 0, ring, 0));
    ring.ExpectHolds(0, {});
    TestRing short1(64);
    EXPECT_FALSE(Decode(sixLeaves, 1, short1, 0));  // the starting value is missing: zeros
    short1.ExpectHolds(0, {0x00});

    // A silent chunk of a 16-bit mono track: single-leaf trees of 0 in 8 bytes of stream.
    Bytes silent = EncodeAudioChunk(Bytes(4000, 0), false, true);
    EXPECT_EQ(silent.size(), 16u);
    TestRing big(4096);
    EXPECT_TRUE(Decode(silent, 4000, big, 0));
    big.ExpectHolds(0, Bytes(4000, 0));

    // Count 0 still reads the trees: a malformed one is reported.
    Bytes overflow = {0, 0, 0, 0, 0, 0, 0, 0};
    overflow.resize(8 + 4096, 0xFF);  // present, stereo, 16-bit, then internal nodes forever
    EXPECT_FALSE(Decode(overflow, 0, ring, 0));
    ring.ExpectHolds(0, {});
}

TEST(AudioDecompress, OutputWrapsAtTheRingEnd) {
    struct Case {
        const char* name;
        size_t ring, offset;
        uint32_t frames;
    };
    const Case cases[] = {
        {"ends exactly at the ring end", 256, 256 - 4 * 20, 20},
        {"crosses the ring end", 256, 256 - 4 * 9, 20},
        {"starts at the ring start", 256, 0, 20},
        {"fills the whole ring from its start", 256, 0, 64},
        {"fills the whole ring from its middle", 256, 128, 64},
    };
    for (const Format& f : kFormats) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(f.name) + ", " + c.name);
            const uint32_t frames = c.frames * 4 / f.frameSize;  // same byte count per format
            Bytes pcm = Noise(frames * f.frameSize, frames);
            Bytes chunk = EncodeAudioChunk(pcm, f.stereo, f.sixteen);
            TestRing ring(c.ring);
            EXPECT_TRUE(Decode(chunk, static_cast<uint32_t>(pcm.size()), ring, c.offset));
            ring.ExpectHolds(c.offset, pcm);
        }
    }
}

TEST(AudioDecompress, CountCutByTheCallerStopsEarly) {
    // The ring had room for only part of the chunk: exactly that part is written.
    Bytes pcm = Noise(400, 3);
    Bytes chunk = EncodeAudioChunk(pcm, true, true);
    TestRing ring(256);
    EXPECT_TRUE(Decode(chunk, 120, ring, 200));
    ring.ExpectHolds(200, Bytes(pcm.begin(), pcm.begin() + 120));
}

TEST(AudioDecompress, FrameSplitRoundTheRingEnd) {
    // A 16-bit stereo stream for an 8-bit stereo track: the write position is two bytes short of
    // the ring end, so a sample frame is split round it instead of written past the end.
    Bytes pcm = Noise(40, 11);
    Bytes chunk = EncodeAudioChunk(pcm, true, true);
    for (size_t offset : {size_t(62), size_t(61), size_t(63)}) {
        SCOPED_TRACE(offset);
        TestRing ring(64);
        EXPECT_TRUE(Decode(chunk, 40, ring, offset));
        ring.ExpectHolds(offset, pcm);
    }
}

TEST(AudioDecompress, RawCopySplitsAtTheRingEnd) {
    struct Case {
        const char* name;
        size_t offset, count;
    };
    const Case cases[] = {
        {"fits before the end", 10, 100},
        {"ends exactly at the ring end", 156, 100},
        {"crosses the ring end", 200, 100},
        {"cut by the caller", 200, 37},
        {"the whole ring from its middle", 128, 256},
    };
    Bytes data = Noise(256, 5);
    Bytes chunk(4);
    chunk[0] = static_cast<uint8_t>(4 + data.size());
    chunk[1] = static_cast<uint8_t>((4 + data.size()) >> 8);
    chunk.insert(chunk.end(), data.begin(), data.end());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestRing ring(256);
        CopyRawAudio(chunk.data(), static_cast<uint32_t>(c.count), ring.Start(), ring.End(),
                     ring.Start() + c.offset);
        ring.ExpectHolds(c.offset, Bytes(data.begin(), data.begin() + c.count));
    }
}

TEST(AudioDecompress, TruncatedChunksStayInBounds) {
    // Every cut of every format's stream: the decoder reads nothing past the cut (the stream
    // block ends there), writes nothing outside its count, and reports the chunk.
    for (const Format& f : kFormats) {
        SCOPED_TRACE(f.name);
        Bytes pcm = Noise(60 * f.frameSize, 21);
        Bytes chunk = EncodeAudioChunk(pcm, f.stereo, f.sixteen);
        const size_t streamBytes = chunk.size() - 8;
        for (size_t cut = 0; cut < streamBytes; ++cut) {
            SCOPED_TRACE(cut);
            TestRing ring(512);
            EXPECT_FALSE(Decode(chunk, static_cast<uint32_t>(pcm.size()), ring, 500, cut));
            ASSERT_TRUE(ring.GuardsIntact());
            for (size_t i = pcm.size(); i < ring.Size(); ++i)
                ASSERT_EQ(ring.At(500 + i), kUntouched) << "ring byte " << (500 + i) % 512;
        }
    }
}

TEST(AudioDecompress, MalformedTreesEndTheDecode) {
    // A comb of 257 leaves: one more than a byte tree holds.
    std::vector<uint8_t> values(257);
    for (size_t i = 0; i < values.size(); ++i) values[i] = static_cast<uint8_t>(i);
    const TestByteTree tooBig = TestByteTree::Comb(values);
    const TestByteTree leaf = TestByteTree::Leaf(0);
    struct Case {
        const char* name;
        Bytes chunk;
    };
    const Case cases[] = {
        {"257 leaves", HandChunk(false, false, {tooBig}, {0x80}, {}, 4)},
        {"257 leaves in the last slot", HandChunk(true, true, {leaf, leaf, leaf, tooBig},
                                                  {1, 2, 3, 4}, {}, 8)},
        {"internal nodes to the end of the stream", [] {
             Bytes b(8, 0);
             b.resize(8 + 4096, 0xFF);
             return b;
         }()},
        {"stream ends inside a tree", [&] {
             Bytes b = HandChunk(false, true, {leaf, TestByteTree::Comb({1, 2, 3, 4, 5})},
                                 {0, 0}, {}, 8);
             b.resize(12);  // the second tree runs past the first word
             return b;
         }()},
        {"empty stream", Bytes(8, 0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestRing ring(64);
        EXPECT_FALSE(Decode(c.chunk, 16, ring, 8));
        ring.ExpectHolds(8, {});
    }
}

TEST(AudioDecompress, CountCutToWholeFrames) {
    struct Case {
        const char* name;
        bool stereo, sixteen;
        uint32_t count, written;
    };
    const Case cases[] = {
        {"16-bit stereo, 3 over", true, true, 4 * 10 + 3, 4 * 10},
        {"16-bit stereo, 1 over", true, true, 4 * 10 + 1, 4 * 10},
        {"8-bit stereo, 1 over", true, false, 2 * 10 + 1, 2 * 10},
        {"16-bit mono, less than a frame", false, true, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes pcm = Noise(64, 9);
        Bytes chunk = EncodeAudioChunk(pcm, c.stereo, c.sixteen);
        TestRing ring(128);
        EXPECT_FALSE(Decode(chunk, c.count, ring, 0));
        ring.ExpectHolds(0, Bytes(pcm.begin(), pcm.begin() + c.written));
    }
}

TEST(AudioTreeWorkspace, AllocatedOnceCountedAndFreed) {
    testsupport::GlobalState saved;
    FreeAudioTreeWorkspace();
    auto* movie = new Quap{};
    ASSERT_TRUE(AllocAudioTreeWorkspace(movie));
    uint32_t* first = AudioTreeWorkspace;
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(first) % 32, 0u);
    EXPECT_EQ(movie->MemoryInUse, kAudioTreeWorkspaceSize);
    EXPECT_EQ(movie->PeakMemory, kAudioTreeWorkspaceSize);
    first[kAudioTreeWorkspaceSize / 4 - 1] = 1;  // all 8192 bytes are usable

    // A second track, of this or another movie, shares it: no new block, nothing counted.
    auto* other = new Quap{};
    ASSERT_TRUE(AllocAudioTreeWorkspace(other));
    EXPECT_EQ(AudioTreeWorkspace, first);
    EXPECT_EQ(other->MemoryInUse, 0u);

    FreeAudioTreeWorkspace();
    EXPECT_EQ(AudioTreeWorkspace, nullptr);
    FreeAudioTreeWorkspace();  // freeing an absent workspace does nothing
    EXPECT_EQ(AudioTreeWorkspace, nullptr);
    delete movie;
    delete other;
}
