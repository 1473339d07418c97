// Block decoder: block types, run lengths, layouts, both readers, malformed chunks.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "movie/quap.h"
#include "tests/video_fixture.h"
#include "video/decoder.h"
#include "video/target.h"
#include "video/trees.h"

using namespace videotest;

namespace {

constexpr VideoReader kReaders[] = {VideoReader::Narrow, VideoReader::Wide};

const char* ReaderName(VideoReader r) { return r == VideoReader::Wide ? "wide" : "narrow"; }

bool Decode(VideoReader reader, const std::vector<uint8_t>& chunk, TestTrees& trees, TestMovie& m) {
    ChunkBuffer buffer(chunk);
    return QuapDecodeVideoWith(reader, buffer.begin(), buffer.end(), trees.Set(), m.movie.Target);
}

// Trees for hand-made chunks: every value a test writes, balanced codes.
TestTrees SimpleTrees(std::vector<uint16_t> types, std::vector<uint16_t> pairs = {0x1234},
                      std::vector<uint16_t> masks = {0x0001, 0x8000},
                      std::vector<uint16_t> full = {0x0302, 0x0100}) {
    std::array<TreeSpec, 4> specs;
    specs[kMonoMapTree].values = masks;
    specs[kMonoColourTree].values = pairs;
    specs[kFullColourTree].values = full;
    specs[kTypeTree].values = types;
    return TestTrees(specs);
}

uint16_t ColourOf(uint32_t v) { return uint16_t(v * 0x0101u ^ 0x1357u); }

void SetTestColours() {
    uint16_t table[256];
    for (uint32_t v = 0; v < 256; ++v) table[v] = ColourOf(v);
    SetWorkingColourTable(table);
}

}  // namespace

TEST(VideoDecoder, RunLengthTable) {
    const std::pair<uint32_t, uint32_t> cases[] = {{0, 1}, {57, 58}, {58, 59}, {59, 128},
                                                   {60, 256}, {61, 512}, {62, 1024}, {63, 2048}};
    for (auto [index, blocks] : cases) EXPECT_EQ(RunLength(index), blocks) << index;
}

// 256 x 128 pixels = 64 x 32 = 2048 blocks: solid runs of 59 (index 58), 128 (index 59) and a
// last run of 2048 (index 63) that is cut at the picture's last block. The runs cross block rows,
// and nothing after the cut is read: the chunk ends there and the spare bytes are all ones.
TEST(VideoDecoder, RunsCrossRowsAndTheLastRunIsCut) {
    const uint16_t words[] = {TypeWord(3, 58, 1), TypeWord(3, 59, 2), TypeWord(3, 63, 3)};
    TestTrees trees = SimpleTrees({words[0], words[1], words[2]});
    BitSink sink;
    for (uint16_t w : words) trees.Put(sink, kTypeTree, w);
    for (VideoReader reader : kReaders) {
        TestMovie m(256, 128);
        m.Bind(256, 128, 0);
        ASSERT_TRUE(Decode(reader, sink.Chunk(), trees, m)) << ReaderName(reader);
        uint32_t count[4] = {};
        for (uint32_t block = 0; block < 2048; ++block) {
            uint32_t line = block / 64 * 4, column = block % 64 * 4;
            uint8_t v = m.At(line, column);
            // Every block is uniform.
            for (uint32_t r = 0; r < 4; ++r)
                for (uint32_t c = 0; c < 4; ++c) ASSERT_EQ(m.At(line + r, column + c), v);
            ASSERT_LT(v, 4);
            ++count[v];
            // Blocks come in raster order: colour 1 for blocks 0-58, 2 for 59-186, then 3.
            ASSERT_EQ(v, block < 59 ? 1 : block < 187 ? 2 : 3) << "block " << block;
        }
        EXPECT_EQ(count[1], 59u);
        EXPECT_EQ(count[2], 128u);
        EXPECT_EQ(count[3], 2048u - 187);
    }
}

// Two-colour blocks with the pair 0x1234 and the masks 0x0001 and 0x8000, and a full block whose
// line is A = 0x0302 then B = 0x0100.
TEST(VideoDecoder, TwoColourAndFullBlockPixels) {
    TestTrees trees = SimpleTrees({TypeWord(0, 1), TypeWord(1, 0)});
    BitSink sink;
    trees.Put(sink, kTypeTree, TypeWord(0, 1));
    trees.Put(sink, kMonoColourTree, 0x1234);
    trees.Put(sink, kMonoMapTree, 0x0001);
    trees.Put(sink, kMonoColourTree, 0x1234);
    trees.Put(sink, kMonoMapTree, 0x8000);
    trees.Put(sink, kTypeTree, TypeWord(1, 0));
    for (int r = 0; r < 4; ++r) {
        trees.Put(sink, kFullColourTree, 0x0302);
        trees.Put(sink, kFullColourTree, 0x0100);
    }
    for (VideoReader reader : kReaders) {
        TestMovie m(12, 4);
        m.Bind(12, 4, 0);
        ASSERT_TRUE(Decode(reader, sink.Chunk(), trees, m));
        for (uint32_t r = 0; r < 4; ++r)
            for (uint32_t c = 0; c < 4; ++c) {
                EXPECT_EQ(m.At(r, c), r == 0 && c == 0 ? 0x12 : 0x34) << r << "," << c;
                EXPECT_EQ(m.At(r, 4 + c), r == 3 && c == 3 ? 0x12 : 0x34) << r << "," << c;
                EXPECT_EQ(m.At(r, 8 + c), c) << "full block line order";
            }
    }
}

// A solid block of colour 0x5A in the 16-bit layouts: the working table's entry on every pixel,
// over 4 lines, or 8 when doubled; nothing else in the buffer changes.
TEST(VideoDecoder, SolidBlockIn16BitLayouts) {
    TestTrees trees = SimpleTrees({TypeWord(3, 0, 0x5A)});
    BitSink sink;
    trees.Put(sink, kTypeTree, TypeWord(3, 0, 0x5A));
    SetTestColours();
    for (uint32_t flags : {0u, uint32_t(kOpenDoubled)}) {
        TestMovie m(4, 4, flags);
        m.Bind(16, 10, kTarget565);
        ASSERT_TRUE(Decode(VideoReader::Narrow, sink.Chunk(), trees, m));
        const uint32_t covered = flags ? 8 : 4;
        for (uint32_t line = 0; line < 10; ++line)
            for (uint32_t byte = 0; byte < 16; ++byte) {
                uint8_t expected = 0xEE;
                if (line < covered && byte < 8) expected = uint8_t(ColourOf(0x5A) >> (8 * (byte & 1)));
                ASSERT_EQ(m.At(line, byte), expected) << "line " << line << " byte " << byte;
            }
    }
}

// Every layout against a model of where each decoded pixel lands: random frames of all block
// types (runs crossing rows), 8 and 16-bit pixels, normal, interlaced and doubled movies,
// top-down and bottom-up buffers, with and without an offset, both readers. Whatever the model
// does not write (skip blocks, the lines between interlaced lines, the rest of the buffer) keeps
// its fill.
TEST(VideoDecoder, LayoutsMatchModel) {
    constexpr uint32_t kWidth = 24, kHeight = 12, kPerRow = kWidth / 4;
    std::mt19937 rng(7);
    std::vector<Block> blocks(kPerRow * kHeight / 4);
    for (Block& b : blocks) {
        b.type = uint8_t(rng() % 4);
        b.solid = uint8_t(rng() % 3 + 0x40);
        b.pair = uint16_t(rng() % 4 * 0x1111);
        b.mask = uint16_t(rng());
        for (uint16_t& v : b.full) v = uint16_t(rng() % 16 * 0x0F01);
    }
    CodedFrame frame = CodeBlocks(blocks);
    SetTestColours();

    struct Layout {
        uint32_t flags;
        const char* name;
    } const layouts[] = {{0, "normal"}, {kOpenInterlaced, "interlaced"}, {kOpenDoubled, "doubled"}};
    for (VideoReader reader : kReaders)
        for (bool wide : {false, true})
            for (const Layout& layout : layouts)
                for (bool bottomUp : {false, true})
                    for (uint32_t offset : {0u, 4u}) {
                        SCOPED_TRACE(std::string(ReaderName(reader)) + (wide ? " 16-bit " : " 8-bit ") +
                                     layout.name + (bottomUp ? " bottom-up" : " top-down") +
                                     " offset " + std::to_string(offset));
                        const uint32_t p = wide ? 2 : 1;
                        const uint32_t pitch = (kWidth + 2 * offset) * p + 8;
                        const uint32_t bufferLines = 2 * kHeight + 2 * offset;
                        TestMovie m(kWidth, kHeight, layout.flags);
                        uint32_t mode = (bottomUp ? uint32_t(kTargetBottomUp) : 0u) | (wide ? uint32_t(kTarget555) : 0u);
                        m.Bind(pitch, bufferLines, mode, offset, offset / 2);
                        std::vector<uint8_t> expected = m.buffer;
                        for (size_t i = 0; i < blocks.size(); ++i) {
                            if (blocks[i].type == 2) continue;
                            uint8_t pixels[16];
                            BlockPixels(blocks[i], pixels);
                            for (uint32_t r = 0; r < 4; ++r) {
                                uint32_t line = uint32_t(i / kPerRow * 4 + r);  // decoded line
                                std::vector<uint32_t> out;  // buffer lines from the picture's top
                                if (layout.flags == kOpenInterlaced) out = {2 * line};
                                else if (layout.flags == kOpenDoubled) out = {2 * line, 2 * line + 1};
                                else out = {line};
                                for (uint32_t o : out) {
                                    uint32_t y = offset / 2 + o;
                                    uint32_t memoryLine = bottomUp ? bufferLines - 1 - y : y;
                                    for (uint32_t c = 0; c < 4; ++c) {
                                        size_t at = size_t(memoryLine) * pitch + (offset + i % kPerRow * 4 + c) * p;
                                        uint8_t v = pixels[4 * r + c];
                                        if (wide) {
                                            expected[at] = uint8_t(ColourOf(v));
                                            expected[at + 1] = uint8_t(ColourOf(v) >> 8);
                                        } else {
                                            expected[at] = v;
                                        }
                                    }
                                }
                            }
                        }
                        ASSERT_TRUE(Decode(reader, frame.chunk, *frame.trees, m));
                        ASSERT_EQ(m.buffer, expected);
                    }
}

// A frame of skip runs only changes no pixel.
TEST(VideoDecoder, SkipOnlyFrameChangesNothing) {
    std::vector<Block> blocks(40);  // 2048 is not needed: several runs
    CodedFrame frame = CodeBlocks(blocks);
    for (VideoReader reader : kReaders) {
        TestMovie m(40, 16);
        m.Bind(40, 16, 0);
        std::vector<uint8_t> before = m.buffer;
        ASSERT_TRUE(Decode(reader, frame.chunk, *frame.trees, m));
        EXPECT_EQ(m.buffer, before);
    }
}

// The recent-value cache through escape leaves of the full-colour tree: the first escape of a
// frame gives 0; the plain values 5, 5, 7 leave 7, 5, 0; escape 2 then gives 5 (cache 5, 7, 5),
// escape 1 gives 5, escape 3 gives 5. The caches start again at 0 in the next frame.
TEST(VideoDecoder, EscapeLeavesDeliverRecentValues) {
    std::array<TreeSpec, 4> specs;
    specs[kTypeTree].values = {TypeWord(1, 0)};
    specs[kFullColourTree].values = {0x0005, 0x0007, 0, 0, 0};
    specs[kFullColourTree].escape = {0, 0, 1, 2, 3};
    specs[kMonoColourTree].present = specs[kMonoMapTree].present = false;
    TestTrees trees(specs);
    BitSink sink;
    trees.Put(sink, kTypeTree, TypeWord(1, 0));
    trees.PutEscape(sink, kFullColourTree, 1);  // 0
    trees.Put(sink, kFullColourTree, 5);
    trees.Put(sink, kFullColourTree, 5);
    trees.Put(sink, kFullColourTree, 7);
    trees.PutEscape(sink, kFullColourTree, 2);  // 5
    trees.PutEscape(sink, kFullColourTree, 1);  // 5
    trees.PutEscape(sink, kFullColourTree, 3);  // 5 (cache 5, 7, 5)
    trees.PutEscape(sink, kFullColourTree, 2);  // 7
    // Lines: (A, B) = (0, 5), (5, 7), (5, 5), (5, 7): B low, B high, A low, A high.
    const uint8_t lines[4][4] = {{5, 0, 0, 0}, {7, 0, 5, 0}, {5, 0, 5, 0}, {7, 0, 5, 0}};
    for (VideoReader reader : kReaders)
        for (int frameNumber = 0; frameNumber < 2; ++frameNumber) {
            TestMovie m(4, 4);
            m.Bind(4, 4, 0);
            ASSERT_TRUE(Decode(reader, sink.Chunk(), trees, m));
            for (uint32_t r = 0; r < 4; ++r)
                for (uint32_t c = 0; c < 4; ++c) EXPECT_EQ(m.At(r, c), lines[r][c]) << r << "," << c;
        }
}

// Codes longer than the lookup tables (up to 32 bits) continue bit by bit, with both readers and
// across the 32-bit reader's word loads.
TEST(VideoDecoder, LongCodes) {
    std::array<TreeSpec, 4> specs;
    specs[kTypeTree].values = {TypeWord(0, 58), 0x0100};
    specs[kTypeTree].lengths = {1, 1};
    // A skewed mono-map tree: lengths 1, 2, ..., 31, 32, 32.
    for (uint32_t i = 0; i < 33; ++i) {
        specs[kMonoMapTree].values.push_back(uint16_t(0x100 + i));
        specs[kMonoMapTree].lengths.push_back(uint8_t(i < 32 ? i + 1 : 32));
    }
    specs[kMonoColourTree].values = {0xFF00};
    specs[kFullColourTree].present = false;
    TestTrees trees(specs);
    BitSink sink;
    std::vector<uint16_t> masks;
    for (uint32_t i = 0; i < 59; ++i) masks.push_back(uint16_t(0x100 + (i * 7 + 20) % 33));
    trees.Put(sink, kTypeTree, TypeWord(0, 58));
    for (uint16_t mask : masks) {
        trees.Put(sink, kMonoColourTree, 0xFF00);  // no bits: a single-leaf tree
        trees.Put(sink, kMonoMapTree, mask);
    }
    for (VideoReader reader : kReaders) {
        TestMovie m(59 * 4, 4);
        m.Bind(59 * 4, 4, 0);
        ASSERT_TRUE(Decode(reader, sink.Chunk(), trees, m)) << ReaderName(reader);
        for (uint32_t b = 0; b < 59; ++b)
            for (uint32_t bit = 0; bit < 16; ++bit)
                ASSERT_EQ(m.At(bit / 4, 4 * b + bit % 4), (masks[b] >> bit & 1) ? 0xFF : 0x00)
                    << ReaderName(reader) << " block " << b;
    }
}

// Random frames with skewed (long) codes decode identically with both readers and as coded.
TEST(VideoDecoder, ReadersAgreeOnRandomFrames) {
    std::mt19937 rng(11);
    for (int round = 0; round < 20; ++round) {
        const uint32_t perRow = 1 + rng() % 40, rows = 1 + rng() % 12;
        std::vector<Block> blocks(perRow * rows);
        std::vector<uint8_t> typeOf = {0, 1, 2, 3};
        for (Block& b : blocks) {
            b.type = uint8_t(rng() % 4);
            if (rng() % 3 == 0 && &b != &blocks[0]) b = (&b)[-1];  // longer runs
            b.solid = uint8_t(rng());
            b.pair = uint16_t(rng() % 300);
            b.mask = uint16_t(rng() % 5000);
            for (uint16_t& v : b.full) v = uint16_t(rng() % 2000);
        }
        // Geometric code lengths: the rarest values get the longest codes.
        CodedFrame frame = CodeBlocks(blocks, [](uint32_t, const std::vector<uint64_t>& counts) {
            std::vector<uint8_t> lengths(counts.size());
            if (counts.size() == 1) return std::vector<uint8_t>{0};
            // A complete code: lengths 1, 2, ..., n-1, n-1, capped at 32 by a balanced tail.
            size_t n = counts.size();
            size_t chain = std::min<size_t>(n - 1, 18);
            for (size_t i = 0; i < chain; ++i) lengths[i] = uint8_t(i + 1);
            std::vector<uint8_t> tail = BalancedLengths(n - chain);
            for (size_t i = chain; i < n; ++i) lengths[i] = uint8_t(chain + tail[i - chain]);
            return lengths;
        });
        std::vector<uint8_t> pictures[2];
        for (int r = 0; r < 2; ++r) {
            TestMovie m(perRow * 4, rows * 4);
            m.Bind(perRow * 4, rows * 4, 0);
            ASSERT_TRUE(Decode(kReaders[r], frame.chunk, *frame.trees, m)) << round;
            pictures[r] = m.buffer;
            for (size_t i = 0; i < blocks.size(); ++i) {
                uint8_t pixels[16];
                BlockPixels(blocks[i], pixels);
                for (uint32_t k = 0; k < 16; ++k) {
                    uint8_t expected = blocks[i].type == 2 ? 0xEE : pixels[k];
                    ASSERT_EQ(m.At(uint32_t(i / perRow * 4 + k / 4), uint32_t(i % perRow * 4 + k % 4)), expected)
                        << "round " << round << " block " << i;
                }
            }
        }
        EXPECT_EQ(pictures[0], pictures[1]);
    }
}

// The change map: a byte per group of 16 blocks, 1 where a block was drawn, and the closing 0.
TEST(VideoDecoder, ChangeMapMarksDrawnGroups) {
    // 20 x 4 blocks = 80 blocks = 5 groups.
    struct Case {
        const char* name;
        std::vector<std::pair<uint32_t, uint32_t>> runs;  // (type, blocks)
        std::vector<uint8_t> map;                          // 5 groups and the closing byte
    } const cases[] = {
        {"one solid block in group 1", {{2, 20}, {3, 1}, {2, 59}}, {0, 1, 0, 0, 0, 0}},
        {"a run across groups 0 to 2", {{2, 15}, {1, 18}, {2, 47}}, {1, 1, 1, 0, 0, 0}},
        {"skip only", {{2, 59}, {2, 21}}, {0, 0, 0, 0, 0, 0}},
        {"last block drawn", {{2, 59}, {2, 20}, {0, 1}}, {0, 0, 0, 0, 1, 0}},
    };
    for (const Case& c : cases) {
        std::vector<Block> blocks;
        for (auto [type, n] : c.runs)
            for (uint32_t i = 0; i < n; ++i) {
                Block b;
                b.type = uint8_t(type);
                blocks.push_back(b);
            }
        CodedFrame frame = CodeBlocks(blocks);
        TestMovie m(80, 16);
        m.Bind(80, 16, 0);
        // Stale bytes from an earlier frame must all be rewritten.
        std::memset(m.movie.Target->ChangeMap(), 0x77, 6);
        ASSERT_TRUE(Decode(VideoReader::Narrow, frame.chunk, *frame.trees, m));
        std::vector<uint8_t> map(m.movie.Target->ChangeMap(), m.movie.Target->ChangeMap() + 6);
        EXPECT_EQ(map, c.map) << c.name;
    }
}

// Chunks that cannot be right end the frame cleanly and are reported; nothing outside the chunk,
// the trees and the picture is touched (run under the sanitizers).
TEST(VideoDecoder, MalformedChunksStop) {
    std::mt19937 rng(3);
    std::vector<Block> blocks(64 * 8);
    for (Block& b : blocks) {
        b.type = uint8_t(rng() % 4);
        b.pair = uint16_t(rng() % 64);
        b.mask = uint16_t(rng());
        for (uint16_t& v : b.full) v = uint16_t(rng() % 512);
    }
    CodedFrame frame = CodeBlocks(blocks);
    const size_t full = frame.chunk.size();

    // Truncated: every cut before the last needed byte is reported (the bits past the end read
    // as zeros, never as the spare bytes), with both readers.
    for (VideoReader reader : kReaders)
        for (size_t cut = 0; cut + 4 < full; cut += 1 + cut / 8) {
            std::vector<uint8_t> chunk(frame.chunk.begin(), frame.chunk.begin() + long(cut));
            std::vector<uint8_t> pictures[2];
            for (uint8_t spare : {0x00, 0xFF}) {
                TestMovie m(256, 32);
                m.Bind(256, 32, 0);
                ChunkBuffer buffer(chunk, spare);
                EXPECT_FALSE(QuapDecodeVideoWith(reader, buffer.begin(), buffer.end(),
                                                 frame.trees->Set(), m.movie.Target))
                    << ReaderName(reader) << " cut at " << cut << " of " << full;
                pictures[spare & 1] = m.buffer;
            }
            // What lies after the chunk never shows in the picture.
            EXPECT_EQ(pictures[0], pictures[1]) << ReaderName(reader) << " cut at " << cut;
        }

    // A type word that needs an absent tree.
    {
        std::array<TreeSpec, 4> specs;
        specs[kTypeTree].values = {TypeWord(0, 0), TypeWord(1, 0)};
        specs[kMonoColourTree].present = specs[kMonoMapTree].present = false;
        specs[kFullColourTree].present = false;
        TestTrees trees(specs);
        for (uint16_t word : {TypeWord(0, 0), TypeWord(1, 0)}) {
            BitSink sink;
            trees.Put(sink, kTypeTree, word);
            for (VideoReader reader : kReaders) {
                TestMovie m(8, 4);
                m.Bind(8, 4, 0);
                std::vector<uint8_t> before = m.buffer;
                EXPECT_FALSE(Decode(reader, sink.Chunk(), trees, m));
                EXPECT_EQ(m.buffer, before);
            }
        }
        // No type tree at all.
        specs[kTypeTree].present = false;
        specs[kFullColourTree].present = true;
        specs[kFullColourTree].values = {1};
        TestTrees noTypes(specs);
        TestMovie m(8, 4);
        m.Bind(8, 4, 0);
        EXPECT_FALSE(Decode(VideoReader::Narrow, {0, 0, 0, 0}, noTypes, m));
    }

    // A code longer than 32 bits, and a walk that leaves its tree.
    {
        std::array<TreeSpec, 4> specs;
        specs[kTypeTree].values = {TypeWord(1, 0)};
        for (uint32_t i = 0; i < 36; ++i) {
            specs[kFullColourTree].values.push_back(uint16_t(i + 1));
            specs[kFullColourTree].lengths.push_back(uint8_t(i < 35 ? i + 1 : 35));
        }
        specs[kMonoColourTree].present = specs[kMonoMapTree].present = false;
        TestTrees trees(specs);
        BitSink sink;
        trees.Put(sink, kTypeTree, TypeWord(1, 0));
        trees.Put(sink, kFullColourTree, 36);  // 35 bits
        for (VideoReader reader : kReaders) {
            TestMovie m(4, 4);
            m.Bind(4, 4, 0);
            EXPECT_FALSE(Decode(reader, sink.Chunk(), trees, m)) << ReaderName(reader);
        }
        // The same tree with its deepest internal node pointing past the tree's end.
        TreeSet* set = trees.Set();
        uint32_t* nodes = set->WordAt(trees.NodesOffset(kFullColourTree));
        // Preorder of a right-leaning chain: internal, leaf, internal, leaf, ...
        nodes[2 * 14] = (0xFFFFu << 16) | set->FreeValue;
        BitSink deep;
        trees.Put(deep, kTypeTree, TypeWord(1, 0));
        trees.Put(deep, kFullColourTree, 20);
        for (VideoReader reader : kReaders) {
            TestMovie m(4, 4);
            m.Bind(4, 4, 0);
            EXPECT_FALSE(Decode(reader, deep.Chunk(), trees, m)) << ReaderName(reader);
        }
    }

    // Random bytes with random trees never crash or hang.
    for (int round = 0; round < 200; ++round) {
        std::vector<uint8_t> junk(rng() % 64);
        for (uint8_t& b : junk) b = uint8_t(rng());
        TestMovie m(64, 16);
        m.Bind(64, 16, round % 2 ? uint32_t(kTarget555) : 0u);
        ChunkBuffer buffer(junk, uint8_t(rng()));
        QuapDecodeVideoWith(kReaders[round % 2], buffer.begin(), buffer.end(), frame.trees->Set(),
                            m.movie.Target);
    }
}

// A chunk with bits to spare is fine: they are not read.
TEST(VideoDecoder, BitsAfterTheLastBlockAreNotRead) {
    TestTrees trees = SimpleTrees({TypeWord(3, 0, 9), TypeWord(2, 0)});
    BitSink sink;
    trees.Put(sink, kTypeTree, TypeWord(3, 0, 9));
    sink.Put(0xFFFFFFFFu, 32);
    for (VideoReader reader : kReaders) {
        TestMovie m(4, 4);
        m.Bind(4, 4, 0);
        EXPECT_TRUE(Decode(reader, sink.Chunk(), trees, m));
        EXPECT_EQ(m.At(3, 3), 9);
    }
}
