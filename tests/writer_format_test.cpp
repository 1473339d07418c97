// The movie writer at the format level: bit order, Huffman codes and tree forms, palette and
// audio chunk bytes, header fields, table layout, run lengths and the coding options.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numeric>
#include <vector>

#include "encoder/bitwriter.h"
#include "encoder/chunks.h"
#include "encoder/huffman.h"
#include "encoder/test_movies.h"
#include "encoder/writer.h"
#include "video/bitreader.h"

using namespace quapenc;

namespace {

uint32_t Word(const std::vector<uint8_t>& b, size_t at) {
    return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
}

std::vector<uint8_t> Bytes(std::initializer_list<int> v) { return std::vector<uint8_t>(v.begin(), v.end()); }

std::vector<uint8_t> Write(const Movie& m, const WriterOptions& o = {}, WriteReport* report = nullptr) {
    std::vector<uint8_t> out;
    WriteReport r;
    EXPECT_TRUE(WriteMovie(m, o, out, &r)) << r.Error;
    if (report) *report = r;
    return out;
}

// A movie of one colour per frame, without sound.
Movie Plain(uint32_t w, uint32_t h, uint32_t frames) {
    Movie m;
    m.Format.Width = w;
    m.Format.Height = h;
    m.Format.FramePeriod = 40;
    for (uint32_t i = 0; i < frames; ++i) {
        Frame f;
        f.Pixels.assign(size_t(w) * h, uint8_t(i));
        if (i == 0) f.Palette = TestPalette(0);
        m.Frames.push_back(f);
    }
    return m;
}

uint32_t ReadBits(BitReader& r, uint32_t n) {
    uint32_t v = 0;
    for (uint32_t i = 0; i < n; ++i) v |= r.ReadBit() << i;
    return v;
}

}  // namespace

TEST(WriterBits, WriterIsTheMirrorOfTheReader) {
    TestRandom rnd(1);
    std::vector<std::pair<uint32_t, uint32_t>> items;
    std::vector<uint8_t> out;
    BitWriter w(out);
    for (int i = 0; i < 2000; ++i) {
        uint32_t n = rnd.Below(33), v = rnd.Next() ^ (rnd.Next() << 16);
        items.push_back({n == 32 ? v : v & ((1u << n) - 1), n});
        w.Put(v, n);  // bits above n are ignored
    }
    w.Finish();
    ASSERT_EQ(out.size() % 4, 0u);
    EXPECT_EQ(w.BitCount(), out.size() * 8);
    BitReader r;
    r.Start(out.data(), out.data() + out.size());
    uint64_t bits = 0;
    for (auto [v, n] : items) {
        ASSERT_EQ(ReadBits(r, n), v);
        bits += n;
    }
    // The padding is zero bits up to the end of the last word, and nothing more.
    while (bits++ % 32) EXPECT_EQ(r.ReadBit(), 0u);
    EXPECT_FALSE(r.overrun);
    EXPECT_EQ(r.next, out.data() + out.size());

    // Bytes: bit 0 of byte 0 first; a 16-bit value goes low byte first, as two 8-bit reads.
    std::vector<uint8_t> b;
    BitWriter w2(b);
    w2.Bit(1);
    w2.Value16(0xABCD);
    w2.Finish();
    EXPECT_EQ(b, Bytes({0x9B, 0x57, 0x01, 0x00}));
    BitReader r2;
    r2.Start(b.data(), b.data() + b.size());
    EXPECT_EQ(r2.ReadBit(), 1u);
    EXPECT_EQ(r2.Read8(), 0xCDu);
    EXPECT_EQ(r2.Read8(), 0xABu);
}

TEST(WriterHuffman, LengthsArePrefixCodesWithinTheLimit) {
    struct Case {
        const char* what;
        std::vector<uint64_t> counts;
        uint32_t limit;
    };
    std::vector<Case> cases;
    {
        std::vector<uint64_t> fib = {1, 1};
        while (fib.size() < 60) fib.push_back(fib[fib.size() - 1] + fib[fib.size() - 2]);
        cases.push_back({"Fibonacci counts, 60 symbols, 32 bits", fib, 32});
        cases.push_back({"Fibonacci counts, 60 symbols, 12 bits", fib, 12});
        cases.push_back({"Fibonacci counts, 60 symbols, 6 bits", fib, 6});
    }
    cases.push_back({"two symbols", {5, 1}, 32});
    cases.push_back({"equal counts, 64 symbols at 6 bits", std::vector<uint64_t>(64, 3), 6});
    {
        std::vector<uint64_t> many(65539);
        for (size_t i = 0; i < many.size(); ++i) many[i] = 1 + (i * 7919) % 1000 + (i < 10 ? 1000000000 : 0);
        cases.push_back({"65539 symbols (all values and three escapes)", many, 32});
        cases.push_back({"65539 symbols at 17 bits", many, 17});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> lengths;
        ASSERT_TRUE(HuffmanLengths(c.counts, c.limit, lengths));
        // A complete prefix code: the Kraft sum is exactly 1.
        long double kraft = 0;
        uint32_t longest = 0;
        for (uint8_t l : lengths) {
            EXPECT_GE(l, 1);
            kraft += std::ldexp(1.0L, -int(l));
            longest = std::max<uint32_t>(longest, l);
        }
        EXPECT_EQ(kraft, 1.0L);
        EXPECT_LE(longest, c.limit);
        // More frequent symbols never get longer codes.
        for (size_t i = 0; i + 1 < c.counts.size(); ++i) {
            if (c.counts[i] > c.counts[i + 1]) {
                EXPECT_LE(lengths[i], lengths[i + 1]);
            }
        }
    }
    std::vector<uint8_t> lengths;
    ASSERT_TRUE(HuffmanLengths({42}, 32, lengths));
    EXPECT_EQ(lengths, std::vector<uint8_t>{0}) << "one symbol: a single leaf, no bits";
    EXPECT_FALSE(HuffmanLengths(std::vector<uint64_t>(65, 1), 6, lengths)) << "65 symbols cannot fit 6 bits";
    EXPECT_FALSE(HuffmanLengths({}, 32, lengths));
}

TEST(WriterHuffman, ByteTreeSerialisation) {
    struct Case {
        const char* what;
        std::vector<std::pair<uint8_t, uint64_t>> counts;
        std::vector<uint8_t> bytes;  // the serialised tree, padded to a word
    } cases[] = {
        // 0, 0x41 (bits 1000 0010), 0: ten bits.
        {"single leaf 0x41", {{0x41, 9}}, Bytes({0x82, 0x00, 0x00, 0x00})},
        // 1, 0 0x01, 0 0x02, 0: canonical order puts the lower value first.
        {"two leaves", {{2, 5}, {1, 5}}, Bytes({0x05, 0x10, 0x00, 0x00})},
        // 1, 0 0x07 (frequent, code 0), 1, 0 0x03, 0 0x09, 0.
        {"three leaves", {{7, 10}, {3, 1}, {9, 1}}, Bytes({0x1D, 0x34, 0x20, 0x01})},
        {"no bytes used: a single leaf of 0", {}, Bytes({0x00, 0x00, 0x00, 0x00})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        uint64_t counts[256] = {};
        for (auto [v, n] : c.counts) counts[v] = n;
        ByteCode code;
        ASSERT_TRUE(code.Build(counts, 32));
        std::vector<uint8_t> out;
        BitWriter w(out);
        code.Write(w);
        EXPECT_EQ(w.BitCount(), code.TreeBits());
        w.Finish();
        EXPECT_EQ(out, c.bytes);
    }
}

TEST(WriterHuffman, ByteTreeCodesDecodeThroughTheLibrary) {
    // 256 leaves with skewed counts; codes written for a sequence read back through
    // BuildByteTree and DecodeByteTree.
    uint64_t counts[256];
    for (uint32_t v = 0; v < 256; ++v) counts[v] = 1 + (v % 17) * (v % 5) * 100 + (v == 77 ? 100000 : 0);
    for (uint32_t limit : {32u, 9u, 8u}) {
        SCOPED_TRACE(limit);
        ByteCode code;
        ASSERT_TRUE(code.Build(counts, limit));
        EXPECT_EQ(code.Leaves, 256u);
        std::vector<uint8_t> out;
        BitWriter w(out);
        code.Write(w);
        TestRandom rnd(3);
        std::vector<uint8_t> values;
        for (int i = 0; i < 3000; ++i) values.push_back(uint8_t(rnd.Next()));
        for (uint8_t v : values) {
            EXPECT_LE(code.Length[v], limit);
            code.Put(w, v);
        }
        w.Finish();
        BitReader r;
        r.Start(out.data(), out.data() + out.size());
        static uint32_t slot[kByteTreeSlotWords];
        ASSERT_TRUE(BuildByteTree(r, slot));
        for (uint8_t v : values) ASSERT_EQ(DecodeByteTree(r, slot), v);
        EXPECT_FALSE(r.overrun);
    }
}

TEST(WriterPalette, ChunkBytes) {
    const std::vector<uint8_t> base = TestPalette(3);
    struct Case {
        const char* what;
        std::vector<uint8_t> from, to;
        std::vector<uint8_t> chunk;
    };
    std::vector<Case> cases;
    cases.push_back({"unchanged: two keeps of 128", base, base, Bytes({0x01, 0xFF, 0xFF, 0x00})});
    {
        std::vector<uint8_t> to = base;
        to[0] = 63, to[1] = 32, to[2] = 0;
        cases.push_back({"entry 0 new", base, to, Bytes({0x02, 0x3F, 0x20, 0x00, 0xFF, 0xFE, 0x00, 0x00})});
    }
    {
        std::vector<uint8_t> to = base;
        std::memcpy(&to[3 * 10], &base[3 * 5], 6);  // entries 10, 11 take old 5, 6
        cases.push_back({"copy of old entries 5 and 6", base, to, Bytes({0x02, 0x89, 0x41, 0x05, 0xFF, 0xF3, 0x00, 0x00})});
    }
    {
        std::vector<uint8_t> to = base;
        for (uint32_t i = 0; i < 255; ++i) std::memcpy(&to[3 * i], &base[3 * (i + 1)], 3);
        to[765] = 1, to[766] = 2, to[767] = 3;
        // Entries 0..254 from old 1..255: four copies of 64, 64, 64, 63; then the new colour.
        cases.push_back({"rotation", base, to,
                         Bytes({0x03, 0x7F, 0x01, 0x7F, 0x41, 0x7F, 0x81, 0x7E, 0xC1, 0x01, 0x02, 0x03})});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(EncodePaletteChunk(c.from.data(), c.to.data()), c.chunk);
    }
    // Every entry new: 768 component bytes after the length byte, 772 bytes in all.
    std::vector<uint8_t> zero(768, 0), distinct(768);
    for (uint32_t i = 0; i < 768; ++i) distinct[i] = uint8_t(1 + (i * 37 + i / 3) % 63);
    for (uint32_t i = 0; i < 256; ++i) distinct[3 * i] = uint8_t(i % 63 + 1), distinct[3 * i + 1] = uint8_t(i / 63 + 1);
    std::vector<uint8_t> all = EncodePaletteChunk(zero.data(), distinct.data());
    ASSERT_EQ(all.size(), 772u);
    EXPECT_EQ(all[0], 193);
    EXPECT_EQ(std::vector<uint8_t>(all.begin() + 1, all.begin() + 769), distinct);
}

TEST(WriterAudio, ChunkBytes) {
    // The two worked examples, byte for byte, and a chunk without samples.
    const uint8_t mono8[] = {0x80, 0x81, 0x82, 0x83};
    EXPECT_EQ(EncodeCompressedAudioChunk(mono8, 4, AudioFormat{false, false}),
              Bytes({0x0C, 0, 0, 0, 0x04, 0, 0, 0, 0x29, 0x00, 0x20, 0x00}));
    const uint8_t mono16[] = {0x34, 0x12, 0x35, 0x12, 0x36, 0x12};
    EXPECT_EQ(EncodeCompressedAudioChunk(mono16, 6, AudioFormat{false, true}),
              Bytes({0x10, 0, 0, 0, 0x06, 0, 0, 0, 0x2D, 0x40, 0x00, 0x24, 0x68, 0, 0, 0}));
    EXPECT_EQ(EncodeEmptyAudioChunk(), Bytes({0x0C, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(EncodeCompressedAudioChunk(mono16, 1, AudioFormat{false, true}), EncodeEmptyAudioChunk());
    const uint8_t raw[] = {1, 2, 3, 4, 5, 6, 7, 8};
    EXPECT_EQ(EncodeRawAudioChunk(raw, 8), Bytes({0x0C, 0, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8}));
    // Silence of a 16-bit mono track fits in 8 bytes of stream.
    std::vector<uint8_t> silence(2000, 0);
    EXPECT_EQ(EncodeCompressedAudioChunk(silence.data(), 2000, AudioFormat{false, true}).size(), 16u);
}

TEST(WriterHeader, FieldsAndTableLayout) {
    for (TestMovie kind : AllTestMovies()) {
        SCOPED_TRACE(TestMovieName(kind));
        const Movie m = MakeTestMovie(kind);
        WriteReport r;
        const std::vector<uint8_t> b = Write(m, {}, &r);
        ASSERT_GE(b.size(), 104u);
        EXPECT_EQ(0, std::memcmp(b.data(), "QPX2", 4));
        EXPECT_EQ(Word(b, 4), m.Format.Width);
        EXPECT_EQ(Word(b, 8), m.Format.Height);
        const uint32_t n = uint32_t(m.Frames.size()), N = n + (m.Format.RingFrame ? 1 : 0);
        EXPECT_EQ(Word(b, 12), n);
        EXPECT_EQ(int32_t(Word(b, 16)), m.Format.FramePeriod);
        EXPECT_EQ(Word(b, 20), m.Format.RingFrame ? 1u : 0u);
        EXPECT_EQ(Word(b, 100), 0u);
        EXPECT_EQ(r.StoredFrames, N);
        const uint32_t treesSize = Word(b, 52);
        EXPECT_EQ(treesSize % 4, 0u);
        for (uint32_t t = 0; t < 4; ++t)
            EXPECT_EQ(Word(b, 56 + 4 * t), r.Trees[t].Present ? 4 * (2 * r.Trees[t].Leaves - 1) + 12 : 0u);
        // Frames follow the trees back to back and fill the rest of the movie.
        uint64_t total = 0;
        for (uint32_t i = 0; i < N; ++i) {
            const uint32_t size = Word(b, 104 + 4 * i);
            EXPECT_EQ(size % 4, 0u);
            EXPECT_EQ(size, r.FrameSizes[i]);
            EXPECT_EQ(b[104 + 4 * N + i], r.FrameTypes[i]);
            total += size;
        }
        EXPECT_EQ(104 + 5 * N + treesSize + total, b.size());
        // Chunks: palette length byte, then audio lengths in track order; all multiples of 4.
        size_t pos = 104 + 5 * N + treesSize;
        uint32_t largest[kTracks] = {};
        for (uint32_t i = 0; i < N; ++i) {
            size_t c = pos;
            const uint8_t type = b[104 + 4 * N + i];
            EXPECT_EQ(type & 1, i == 0 ? 1 : type & 1) << "frame 0 always has a palette chunk";
            if (type & 1) c += 4 * b[c];
            for (uint32_t k = 0; k < kTracks; ++k) {
                if (!(type & (2 << k))) continue;
                ASSERT_TRUE(m.Format.Tracks[k].Present);
                const uint32_t len = Word(b, c);
                EXPECT_EQ(len % 4, 0u);
                largest[k] = std::max(largest[k], m.Format.Tracks[k].Compressed ? Word(b, c + 4) : len - 4);
                c += len;
            }
            EXPECT_LE(c, pos + Word(b, 104 + 4 * i));
            pos += Word(b, 104 + 4 * i);
        }
        for (uint32_t k = 0; k < kTracks; ++k) {
            const TrackFormat& t = m.Format.Tracks[k];
            EXPECT_EQ(Word(b, 24 + 4 * k), largest[k]) << "AudioSize is the largest chunk, unrounded";
            uint32_t desc = t.Present ? t.Rate | t.Stereo << 28 | t.Bits16 << 29 | 1u << 30 | uint32_t(t.Compressed) << 31 : 0;
            EXPECT_EQ(Word(b, 72 + 4 * k), desc);
        }
    }
}

TEST(WriterHeader, RingFrameAndFlags) {
    // The ring frame adds one entry to each table, so the trees start 5 bytes later.
    Movie m = MakeTestMovie(TestMovie::BasicNoRing);
    const std::vector<uint8_t> plain = Write(m);
    m.Format.RingFrame = true;
    m.Format.Interlaced = true;
    const std::vector<uint8_t> ring = Write(m);
    EXPECT_EQ(Word(plain, 20), 0u);
    EXPECT_EQ(Word(ring, 20), 3u);
    EXPECT_EQ(Word(ring, 12), Word(plain, 12));
    const uint32_t n = Word(plain, 12);
    // With the ring frame both tables have n + 1 entries: the ring frame's size and type.
    EXPECT_GT(Word(ring, 104 + 4 * n), 0u);
    EXPECT_EQ(ring[104 + 4 * (n + 1) + n] & 1, 1) << "the ring frame changes the palette back";
    EXPECT_EQ(Word(plain, 52) + 104 + 5 * n + 0 <= plain.size(), true);
    m.Format.Interlaced = false;
    m.Format.Doubled = true;
    m.Format.FramePeriod = -4166;
    const std::vector<uint8_t> doubled = Write(m);
    EXPECT_EQ(Word(doubled, 20), 5u);
    EXPECT_EQ(Word(doubled, 16), uint32_t(-4166));

    // The worked example's track descriptor: 22050 Hz, 16-bit, mono, present, compressed.
    Movie t = Plain(8, 8, 1);
    t.Format.Tracks[0] = {true, 22050, false, true, true};
    t.Format.Tracks[1] = {true, 22050, false, true, true};
    t.Frames[0].Audio[0].assign(45940, 0);
    t.Frames[0].Audio[1].assign(45940, 1);
    const std::vector<uint8_t> b = Write(t);
    EXPECT_EQ(Word(b, 72), 0xE0005622u);
    EXPECT_EQ(Word(b, 76), 0xE0005622u);
    EXPECT_EQ(Word(b, 24), 45940u);
    EXPECT_EQ(Word(b, 28), 45940u);
    EXPECT_EQ(b[104 + 4], 7) << "palette chunk and audio of tracks 0 and 1";
}

TEST(WriterVideo, RunLengthsAndBlockTypes) {
    WriteReport r;
    // LongRuns frame 0 is one solid run of 2048 blocks (index 63); frame 1 has runs of 1024, 512,
    // 256 and 128 (indices 62 to 59).
    Write(MakeTestMovie(TestMovie::LongRuns), {}, &r);
    for (uint32_t index = 59; index < 64; ++index) EXPECT_GT(r.RunIndexUse[index], 0u) << index;
    for (uint32_t index = 0; index < 59; ++index) EXPECT_GT(r.RunIndexUse[index], 0u) << index;
    for (uint64_t blocks : r.Blocks) EXPECT_GT(blocks, 0u);

    // MaxRun 1: every block has its own type word.
    WriterOptions one;
    one.MaxRun = 1;
    Write(MakeTestMovie(TestMovie::LongRuns), one, &r);
    EXPECT_EQ(r.RunIndexUse[0], 4u * 2048);
    EXPECT_EQ(std::accumulate(std::begin(r.RunIndexUse), std::end(r.RunIndexUse), uint64_t(0)), 4u * 2048);

    // Runs cross block-row ends: 4 blocks per row, 3 rows, one colour: a single run of 12.
    Write(Plain(16, 12, 1), {}, &r);
    EXPECT_EQ(r.RunIndexUse[11], 1u);
    EXPECT_EQ(r.Trees[3].Codes, 1u);

    // A frame of 60 blocks of one colour: exactly 59 + 1 by default, with overshoot one run of 128.
    Movie m = Plain(240, 4, 1);
    Write(m, {}, &r);
    EXPECT_EQ(r.RunIndexUse[58], 1u);
    EXPECT_EQ(r.RunIndexUse[0], 1u);
    WriterOptions overshoot;
    overshoot.RunOvershoot = true;
    Write(m, overshoot, &r);
    EXPECT_EQ(r.RunIndexUse[59], 1u);
    EXPECT_EQ(r.Trees[3].Codes, 1u);

    // Preferences: frame 0 never skips, whatever is asked.
    struct Case {
        const char* what;
        std::vector<BlockType> preference;
        uint64_t twoColour, full, skip, solid;
    } cases[] = {
        // Basic: 7 stored frames of 32 blocks.
        {"skip first", {kSkip, kFull}, 0, 88, 136, 0},
        {"full only", {kFull}, 0, 224, 0, 0},
        {"two-colour where possible", {kTwoColour, kFull}, 162, 62, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WriterOptions o;
        o.Preference = c.preference;
        Write(MakeTestMovie(TestMovie::Basic), o, &r);
        EXPECT_EQ(r.Blocks[kTwoColour], c.twoColour);
        EXPECT_EQ(r.Blocks[kFull], c.full);
        EXPECT_EQ(r.Blocks[kSkip], c.skip);
        EXPECT_EQ(r.Blocks[kSolid], c.solid);
    }
    // A per-block choice that is not valid (skip in frame 0 or for a changed block) falls back
    // to the preference rule.
    WriteReport natural;
    Write(MakeTestMovie(TestMovie::Basic), {}, &natural);
    WriterOptions o;
    o.ChooseBlock = [](uint32_t, uint32_t) { return int(kSkip); };
    Write(MakeTestMovie(TestMovie::Basic), o, &r);
    for (uint32_t t = 0; t < 4; ++t) EXPECT_EQ(r.Blocks[t], natural.Blocks[t]);
    // A valid choice wins over the preference: full blocks in the even stored frames (0, 2, 4 and
    // the ring frame); frames 1, 3 and 5 keep their natural choice (one full block in frame 1).
    o.ChooseBlock = [](uint32_t frame, uint32_t) { return frame % 2 ? -1 : int(kFull); };
    Write(MakeTestMovie(TestMovie::Basic), o, &r);
    EXPECT_EQ(r.Blocks[kFull], 4u * 32 + 1);
}

TEST(WriterTrees, EscapesPayOffAndCanBeTurnedOff) {
    const Movie m = MakeTestMovie(TestMovie::Repeats);
    WriteReport with, without;
    const std::vector<uint8_t> a = Write(m, {}, &with);
    WriterOptions o;
    o.Escapes = false;
    const std::vector<uint8_t> b = Write(m, o, &without);
    EXPECT_LT(a.size(), b.size());
    for (uint32_t k = 0; k < 3; ++k) EXPECT_GT(with.Trees[2].EscapeUse[k], 0u) << "full-colour escape " << k + 1;
    EXPECT_GT(with.Trees[0].EscapeUse[0] + with.Trees[0].EscapeUse[1], 0u);
    EXPECT_GT(with.Trees[1].EscapeUse[2], 0u);
    EXPECT_GT(with.Trees[3].EscapeUse[1], 0u);
    for (const auto& t : without.Trees) {
        EXPECT_EQ(t.EscapeCodes, 0u);
        EXPECT_EQ(t.EscapeLeaves, 0u);
    }
    for (const auto& t : with.Trees) {
        // Escape values are no literal of their tree and differ from each other where used.
        if (t.EscapeLeaves >= 2) {
            EXPECT_NE(t.Escape[0], t.Escape[1]);
        }
        EXPECT_LE(t.LongestCode, 32u);
    }
    // A tree whose values are all the same is a single leaf: its codes have no bits, and no
    // escape could be cheaper.
    WriteReport r;
    Write(Plain(64, 64, 1), {}, &r);
    EXPECT_EQ(r.Trees[3].Leaves, 1u);
    EXPECT_EQ(r.Trees[3].LongestCode, 0u);
    EXPECT_FALSE(r.Trees[0].Present);
    EXPECT_FALSE(r.Trees[1].Present);
    EXPECT_FALSE(r.Trees[2].Present);
}

TEST(WriterTrees, CodeLengthLimitAndTreeOptions) {
    const Movie m = MakeTestMovie(TestMovie::Noise);
    WriteReport r;
    Write(m, {}, &r);
    EXPECT_GT(r.Trees[2].LongestCode, 10u);
    WriterOptions o;
    o.MaxCodeLength = 10;
    Write(m, o, &r);
    EXPECT_LE(r.Trees[2].LongestCode, 10u);

    // Unused trees: absent (size 0) by default, present single leaves on request.
    const Movie plain = Plain(16, 16, 2);
    std::vector<uint8_t> b = Write(plain, {}, &r);
    EXPECT_EQ(Word(b, 56), 0u);
    EXPECT_EQ(Word(b, 60), 0u);
    EXPECT_EQ(Word(b, 64), 0u);
    EXPECT_EQ(Word(b, 68), 4 * (2 * r.Trees[3].Leaves - 1) + 12);
    WriterOptions keep;
    keep.KeepUnusedTrees = true;
    b = Write(plain, keep, &r);
    for (uint32_t t = 0; t < 3; ++t) EXPECT_EQ(Word(b, 56 + 4 * t), 16u) << "one leaf: 4 bytes + 12";

    // Byte trees: the default reuses the previous tree's when that is smaller; Never stores one
    // per tree; Always reuses whenever it holds every byte needed. Here the colour pair 0x0100's
    // bytes are among the masks' (0x0100, 0x0101), so the mono-colour tree can do without its own.
    Movie two = Plain(16, 4, 1);
    for (uint32_t b = 0; b < 4; ++b)
        for (uint32_t p = 0; p < 16; ++p)
            two.Frames[0].Pixels[(p / 4) * 16 + b * 4 + p % 4] = uint8_t(((b % 2 ? 0x0101 : 0x0100) >> p) & 1);
    struct ReuseCase {
        WriterOptions::Reuse mode;
        bool own;
    } reuseCases[] = {
        {WriterOptions::Reuse::Auto, false},
        {WriterOptions::Reuse::Never, true},
        {WriterOptions::Reuse::Always, false},
    };
    for (const ReuseCase& c : reuseCases) {
        WriterOptions o;
        o.ByteTreeReuse = c.mode;
        Write(two, o, &r);
        ASSERT_TRUE(r.Trees[0].Present && r.Trees[1].Present);
        EXPECT_TRUE(r.Trees[0].OwnLowTree && r.Trees[0].OwnHighTree) << "the first tree has none to reuse";
        EXPECT_EQ(r.Trees[1].OwnLowTree, c.own);
        EXPECT_EQ(r.Trees[1].OwnHighTree, c.own);
    }
    WriterOptions never;
    never.ByteTreeReuse = WriterOptions::Reuse::Never;
    Write(MakeTestMovie(TestMovie::Basic), never, &r);
    for (const auto& t : r.Trees) {
        if (t.Present) {
            EXPECT_TRUE(t.OwnLowTree && t.OwnHighTree);
        }
    }
}

TEST(WriterOptions, PaletteAndAudioChunkChoices) {
    const Movie m = MakeTestMovie(TestMovie::Basic);
    WriteReport r;
    Write(m, {}, &r);
    // Palette chunks where the palette changes (frames 0, 2, 4) and in the ring frame, which
    // goes back from frame 5's palette to frame 0's.
    std::vector<uint8_t> palettes;
    for (uint8_t t : r.FrameTypes) palettes.push_back(t & 1);
    EXPECT_EQ(palettes, Bytes({1, 0, 1, 0, 1, 0, 1}));
    WriterOptions every;
    every.PaletteEveryFrame = true;
    Write(m, every, &r);
    for (uint8_t t : r.FrameTypes) EXPECT_EQ(t & 1, 1);

    // Track 1 (compressed) has no sound in frame 4: no chunk, or an empty one on request.
    Write(m, {}, &r);
    EXPECT_EQ(r.AudioBytes[4][1], -1);
    EXPECT_EQ(r.FrameTypes[4] & 4, 0);
    WriterOptions empty;
    empty.EmptyAudioChunks = true;
    Write(m, empty, &r);
    EXPECT_EQ(r.AudioBytes[4][1], 0);
    EXPECT_EQ(r.FrameTypes[4] & 4, 4);
    {
        // A raw track gets the bare length word.
        Movie raw = Plain(8, 8, 2);
        raw.Format.Tracks[3] = {true, 8000, false, false, false};
        raw.Frames[0].Audio[3] = {1, 2, 3, 4};
        WriteReport rr;
        const std::vector<uint8_t> b = Write(raw, empty, &rr);
        EXPECT_EQ(rr.AudioBytes[1][3], 0);
        EXPECT_EQ(rr.FrameTypes[1], 0x10);
        EXPECT_EQ(Word(b, 104 + 4 * 2 + 2 + Word(b, 52) + Word(b, 104) ), 4u);
    }
    // The ring frame carries frame 0's sound.
    EXPECT_EQ(r.AudioBytes[6], r.AudioBytes[0]);

    // Raw track 0 gets 441 bytes a frame: chunks hold multiples of 4, the rest moves on, and the
    // last chunk is completed with silence.
    Write(m, {}, &r);
    int64_t total = 0;
    for (uint32_t i = 0; i < 6; ++i) {
        EXPECT_EQ(r.AudioBytes[i][0] % 4, 0);
        total += r.AudioBytes[i][0];
    }
    EXPECT_EQ(total, 6 * 441 + 2);
    WriterOptions strict;
    strict.CarryAudio = false;
    std::vector<uint8_t> out;
    EXPECT_FALSE(WriteMovie(m, strict, out, &r));
    EXPECT_FALSE(r.Error.empty());
}

TEST(WriterOptions, RefusedInput) {
    struct Case {
        const char* what;
        void (*spoil)(Movie&);
    } cases[] = {
        {"no frames", [](Movie& m) { m.Frames.clear(); }},
        {"narrower than a block", [](Movie& m) {
             m.Format.Width = 3;
             for (Frame& f : m.Frames) f.Pixels.resize(3 * m.Format.Height);
         }},
        {"pixels of the wrong size", [](Movie& m) { m.Frames[1].Pixels.pop_back(); }},
        {"palette of the wrong size", [](Movie& m) { m.Frames[1].Palette.assign(767, 0); }},
        {"palette component above 63", [](Movie& m) { m.Frames[0].Palette[100] = 64; }},
        {"audio for an absent track", [](Movie& m) { m.Frames[2].Audio[5] = {1, 2, 3, 4}; }},
        {"present track without a rate", [](Movie& m) { m.Format.Tracks[2] = {true, 0, false, false, false}; }},
        {"rate above 24 bits", [](Movie& m) { m.Format.Tracks[2] = {true, 1u << 24, false, false, false}; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Movie m = MakeTestMovie(TestMovie::Basic);
        c.spoil(m);
        std::vector<uint8_t> out;
        WriteReport r;
        EXPECT_FALSE(WriteMovie(m, WriterOptions{}, out, &r));
        EXPECT_FALSE(r.Error.empty());
    }
    WriterOptions o;
    o.MaxCodeLength = 7;
    std::vector<uint8_t> out;
    EXPECT_FALSE(WriteMovie(MakeTestMovie(TestMovie::Tiny), o, out));
}

TEST(WriterHeader, WorkedExampleLayout) {
    // 3052 frames at 24 per second with two compressed 16-bit mono tracks at 22050 Hz: the
    // frame-size table at 104, the frame-type table at 12312, the trees at 15364; frame 0 has a
    // palette chunk and both tracks' sound (type 7), later frames sound only (type 6).
    Movie m = Plain(16, 16, 1);  // the picture's size does not move any table
    m.Format.FramePeriod = -4166;
    for (uint32_t k = 0; k < 2; ++k) m.Format.Tracks[k] = {true, 22050, false, true, true};
    m.Frames[0].Audio[0].assign(45940, 0);
    m.Frames[0].Audio[1].assign(45940, 0);
    Frame later;
    later.Pixels = m.Frames[0].Pixels;
    later.Audio[0] = later.Audio[1] = {1, 0, 2, 0};
    m.Frames.resize(3052, later);
    WriteReport r;
    const std::vector<uint8_t> b = Write(m, {}, &r);
    ASSERT_EQ(Word(b, 12), 3052u);
    EXPECT_EQ(int32_t(Word(b, 16)), -4166);
    EXPECT_EQ(Word(b, 24), 45940u);
    EXPECT_EQ(Word(b, 28), 45940u);
    EXPECT_EQ(Word(b, 72), 0xE0005622u);
    EXPECT_EQ(b[12312], 7);
    for (uint32_t i = 1; i < 3052; ++i) ASSERT_EQ(b[12312 + i], 6) << i;
    const uint32_t treesSize = Word(b, 52);
    const uint32_t frame0 = 15364 + treesSize;
    // Frame 0 begins with its palette chunk; its audio chunk of track 0 follows.
    const uint32_t palette = 4 * b[frame0];
    EXPECT_EQ(Word(b, frame0 + palette + 4), 45940u) << "unpacked length of track 0's chunk";
    uint64_t sizes = 0;
    for (uint32_t i = 0; i < 3052; ++i) sizes += Word(b, 104 + 4 * i);
    EXPECT_EQ(frame0 + sizes, b.size());
}
