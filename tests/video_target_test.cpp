// Decode target: record sizes and fields, reuse and release, colour tables, colour remapping.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "movie/quap.h"
#include "tests/video_fixture.h"
#include "video/decoder.h"
#include "video/target.h"

using namespace videotest;

// The record size: with 32-bit addresses the fixed part is 56 bytes, giving 664 and 1176 bytes
// for a 640 x 240 picture. This build holds 64-bit addresses, so its fixed part is sizeof of the
// record (72) and the sizes grow by the same 16 bytes.
TEST(VideoTarget, RecordSize) {
    EXPECT_EQ(DecodeTargetSize(56, 640, 240, false), 664u);
    EXPECT_EQ(DecodeTargetSize(56, 640, 240, true), 1176u);
    EXPECT_EQ(kDecodeTargetFixed, sizeof(void*) == 8 ? 72u : 56u);
    EXPECT_EQ(offsetof(DecodeTarget, SpanCursor) + sizeof(void*), size_t(kDecodeTargetFixed));
    for (bool wide : {false, true}) {
        TestMovie m(640, 240);
        uint32_t before = m.movie.MemoryInUse;
        m.Bind(640 * (wide ? 2 : 1), 240, wide ? uint32_t(kTarget555) : 0u);
        uint32_t expected = (kDecodeTargetFixed + 600 + 11) / 4 * 4 + (wide ? 512 : 0);
        EXPECT_EQ(m.movie.TargetSize, expected);
        EXPECT_EQ(m.movie.MemoryInUse - before, expected);
        // The map has room for every group and the closing byte before the colour table.
        EXPECT_GE(expected - kDecodeTargetFixed - (wide ? 512 : 0), 601u);
        if (wide)
            EXPECT_EQ(reinterpret_cast<uint8_t*>(m.movie.ColourTable),
                      reinterpret_cast<uint8_t*>(m.movie.Target) + expected - 512);
        else
            EXPECT_EQ(m.movie.ColourTable, nullptr);
    }
    // Sizes that do not fit in 32 bits give no record.
    EXPECT_EQ(DecodeTargetSize(72, 0xFFFFFFFFu, 0xFFFFFFFFu, false), 0u);
}

// The fields for each movie layout and buffer direction.
TEST(VideoTarget, FieldsForEveryLayout) {
    struct Case {
        const char* name;
        uint32_t width, storedHeight, openFlags;
        uint32_t x, y, pitch, height, mode;
        int64_t destination;  // from the buffer's start
        uint32_t perRow, rows;
        int32_t blockStep, fillStep, lineStep, rowStep;
        uint8_t doubled, colourMode;
    } const cases[] = {
        {"normal", 640, 240, 0, 0, 0, 640, 240, 0, 0, 160, 60, 3 * 640 - 4, 3 * 640, 640, 4 * 640 - 640, 0, 0},
        {"bottom-up, y 10", 640, 240, 0, 3, 10, 704, 480, kTargetBottomUp, 704 * 469 + 3, 160, 60,
         -(3 * 704 + 4), -3 * 704, -704, -4 * 704 - 640, 0, 0},
        {"doubled", 640, 240, kOpenDoubled, 0, 0, 640, 480, 0, 0, 160, 60, 7 * 640 - 4, 7 * 640, 640,
         8 * 640 - 640, 1, 0},
        {"doubled, bottom-up, 16-bit", 320, 100, kOpenDoubled, 2, 4, 1280, 300, kTarget565 | kTargetBottomUp,
         1280 * 295 + 4, 80, 25, -(7 * 1280 + 8), -7 * 1280, -1280, -8 * 1280 - 640, 1, 0xC0},
        {"interlaced, 16-bit", 640, 240, kOpenInterlaced, 8, 2, 1280, 480, kTarget555, 1280 * 2 + 16, 160, 60,
         3 * 2560 - 8, 3 * 2560, 2560, 4 * 2560 - 1280, 0, 0x80},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestMovie m(c.width, c.storedHeight, c.openFlags);
        m.Bind(c.pitch, c.height, c.mode, c.x, c.y);
        const DecodeTarget* t = m.movie.Target;
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(t->LayoutKind, 1);
        EXPECT_EQ(t->Doubled, c.doubled);
        EXPECT_EQ(t->ColourMode, c.colourMode);
        EXPECT_EQ(t->Destination - m.buffer.data(), c.destination);
        EXPECT_EQ(t->BlocksPerRow, c.perRow);
        EXPECT_EQ(t->BlockRows, c.rows);
        EXPECT_EQ(t->BlockStep, c.blockStep);
        EXPECT_EQ(t->FillStep, c.fillStep);
        EXPECT_EQ(t->LineStep, c.lineStep);
        EXPECT_EQ(t->RowStep, c.rowStep);
        EXPECT_EQ(t->Width, c.width);
        EXPECT_EQ(t->Lines, c.rows * 4);
        EXPECT_EQ(m.movie.TargetX, c.x);
        EXPECT_EQ(m.movie.TargetY, c.y);
    }
}

// A record large enough is reused as it is; a null buffer frees it and a later buffer gets a new,
// cleared one; the 16-bit colour table moves with the record.
TEST(VideoTarget, ReuseReleaseAndColourCarryOver) {
    TestMovie m(64, 32);
    const uint32_t base = m.movie.MemoryInUse;
    std::vector<uint8_t> a(128 * 32), b(128 * 32);
    QuapSetDecodeTarget(&m.movie, 0, 0, 64, 32, a.data(), 0);
    DecodeTarget* first = m.movie.Target;
    const uint32_t size8 = m.movie.TargetSize;
    first->ChangeMap()[0] = 0x55;
    QuapSetDecodeTarget(&m.movie, 4, 0, 64, 32, b.data(), 0);
    EXPECT_EQ(m.movie.Target, first) << "reused";
    EXPECT_EQ(first->ChangeMap()[0], 0x55) << "not cleared";
    EXPECT_EQ(first->Destination, b.data() + 4);

    // 16-bit needs a larger record: a new one, cleared, counted instead of the old.
    QuapSetDecodeTarget(&m.movie, 0, 0, 128, 32, a.data(), kTarget555);
    DecodeTarget* wide = m.movie.Target;
    ASSERT_NE(wide, nullptr);
    EXPECT_EQ(wide->ChangeMap()[0], 0);
    EXPECT_EQ(m.movie.TargetSize, size8 + 512);
    EXPECT_EQ(m.movie.MemoryInUse, base + size8 + 512);
    for (uint32_t v = 0; v < 256; ++v) m.movie.ColourTable[v] = uint16_t(v * 3 + 1);

    // A new record (forced by a different layout kind) takes the colours along.
    wide->LayoutKind = 0;
    QuapSetDecodeTarget(&m.movie, 0, 0, 128, 32, b.data(), kTarget555);
    ASSERT_NE(m.movie.Target, nullptr);
    for (uint32_t v = 0; v < 256; ++v) ASSERT_EQ(m.movie.ColourTable[v], uint16_t(v * 3 + 1));
    EXPECT_EQ(m.movie.MemoryInUse, base + size8 + 512);

    // Back to 8-bit: the larger record is kept, without a colour table.
    QuapSetDecodeTarget(&m.movie, 0, 0, 64, 32, a.data(), 0);
    EXPECT_EQ(m.movie.ColourTable, nullptr);
    EXPECT_EQ(m.movie.TargetSize, size8 + 512);

    // Release, then a new record, cleared.
    m.movie.Target->ChangeMap()[0] = 0x55;
    QuapSetDecodeTarget(&m.movie, 0, 0, 64, 32, nullptr, 0);
    EXPECT_EQ(m.movie.Target, nullptr);
    EXPECT_EQ(m.movie.ColourTable, nullptr);
    EXPECT_EQ(m.movie.MemoryInUse, base);
    QuapSetDecodeTarget(&m.movie, 0, 0, 64, 32, a.data(), 0);
    ASSERT_NE(m.movie.Target, nullptr);
    EXPECT_EQ(m.movie.Target->ChangeMap()[0], 0);
    EXPECT_EQ(m.movie.TargetSize, size8);

    QuapSetDecodeTarget(nullptr, 0, 0, 64, 32, a.data(), 0);  // a null movie does nothing
}

TEST(VideoTarget, ColourTables) {
    struct Case {
        uint8_t r, g, b;
        uint16_t c555, c565;
    } const cases[] = {
        {255, 255, 255, 0x7FFF, 0xFFFF}, {8, 4, 8, 0x401, 0x821}, {0, 0, 0, 0, 0},
        {255, 0, 0, 0x7C00, 0xF800},     {0, 255, 0, 0x3E0, 0x7E0}, {0, 0, 255, 0x1F, 0x1F},
        {7, 3, 7, 0, 0},
    };
    uint8_t palette[768] = {};
    for (size_t i = 0; i < std::size(cases); ++i) {
        palette[3 * i] = cases[i].r;
        palette[3 * i + 1] = cases[i].g;
        palette[3 * i + 2] = cases[i].b;
    }
    uint16_t t555[256], t565[256];
    BuildColourTable555(t555, palette);
    BuildColourTable565(t565, palette);
    for (size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(t555[i], cases[i].c555) << i;
        EXPECT_EQ(t565[i], cases[i].c565) << i;
    }
}

TEST(VideoTarget, CollectTreeColours) {
    std::array<TreeSpec, 4> specs;
    specs[kMonoColourTree].values = {0x1234};
    specs[kFullColourTree].values = {0x0302, 0x9999};
    specs[kFullColourTree].escape = {0, 1};
    specs[kMonoMapTree].values = {0xABCD};  // masks are not colours
    specs[kTypeTree].values = {TypeWord(3, 0, 0x5A), TypeWord(0, 1, 0x77), TypeWord(2, 5, 0x66)};
    TestTrees trees(specs);
    uint8_t used[256];
    CollectTreeColours(trees.Set(), used);
    std::vector<int> colours;
    for (int i = 0; i < 256; ++i)
        if (used[i]) colours.push_back(i);
    // 0 through the escape leaf; 0x12, 0x34, 0x02, 0x03 from leaves; 0x5A from the solid type.
    EXPECT_EQ(colours, (std::vector<int>{0x00, 0x02, 0x03, 0x12, 0x34, 0x5A}));
}

namespace {

// A movie with a random palette, trees that use colours 0 to 15 and a frame of all block types,
// including escape leaves in the colour trees.
struct RemapFixture {
    std::unique_ptr<TestTrees> trees;
    std::vector<uint8_t> chunk;
    TestMovie m{16, 8};

    RemapFixture() {
        std::mt19937 rng(5);
        for (uint8_t& c : m.movie.Palette) c = uint8_t(rng());
        std::array<TreeSpec, 4> specs;
        specs[kTypeTree].values = {TypeWord(0, 1), TypeWord(1, 1), TypeWord(3, 1, 9), TypeWord(3, 1, 14)};
        specs[kMonoColourTree].values = {0x0102, 0x0304, 0};
        specs[kMonoColourTree].escape = {0, 0, 1};
        specs[kMonoMapTree].values = {0x00FF, 0x0F0F};
        specs[kFullColourTree].values = {0x0506, 0x0706, 0x0A0B, 0, 0};
        specs[kFullColourTree].escape = {0, 0, 0, 1, 2};
        trees = std::make_unique<TestTrees>(specs);
        m.movie.Trees = trees->Set();
        BitSink s;
        auto& t = *trees;
        t.Put(s, kTypeTree, TypeWord(0, 1));  // two two-colour blocks
        t.PutEscape(s, kMonoColourTree, 1);    // pair 0
        t.Put(s, kMonoMapTree, 0x00FF);
        t.Put(s, kMonoColourTree, 0x0304);
        t.Put(s, kMonoMapTree, 0x0F0F);
        t.Put(s, kTypeTree, TypeWord(1, 1));  // two full blocks: 0x0506, 0x0706, escapes
        const int full[16] = {0x0506, 0x0706, -1, -2, 0x0A0B, -2, 0x0506, 0x0706,
                              -1, 0x0A0B, -2, -2, 0x0506, -1, 0x0706, 0x0A0B};
        for (int v : full) {
            if (v < 0) t.PutEscape(s, kFullColourTree, uint32_t(-v));
            else t.Put(s, kFullColourTree, uint16_t(v));
        }
        t.Put(s, kTypeTree, TypeWord(3, 1, 9));  // two solid blocks
        t.Put(s, kTypeTree, TypeWord(3, 1, 14));
        chunk = s.Chunk();
        m.Bind(16, 8, 0);
    }
    std::vector<uint8_t> Decode() {
        std::fill(m.buffer.begin(), m.buffer.end(), 0xEE);
        ChunkBuffer buffer(chunk);
        EXPECT_TRUE(QuapDecodeVideo(buffer.begin(), buffer.end(), m.movie.Trees, m.movie.Target));
        return m.buffer;
    }
    std::vector<uint8_t> TreeBytes() {
        auto* p = reinterpret_cast<uint8_t*>(trees->Set());
        return std::vector<uint8_t>(p, p + trees->Bytes());
    }
    // A caller palette (3-byte entries) that holds colour i of the movie at entry slot[i].
    std::vector<uint8_t> PaletteWith(const std::vector<uint8_t>& slot, uint32_t count) {
        std::vector<uint8_t> p(3 * count, 0);
        for (uint32_t i = 0; i < slot.size(); ++i) std::memcpy(&p[3 * slot[i]], &m.movie.Palette[3 * i], 3);
        return p;
    }
};

}  // namespace

// A palette equal to the movie's maps every colour to itself and writes nothing; a map that
// changes colours rewrites every later frame through it, also when several colours meet in one
// index and also through the recent-value caches; a second remap starts from the movie's own
// colours; the movie's own palette restores the trees exactly.
TEST(VideoTarget, RemapThroughTheTrees) {
    RemapFixture f;
    const std::vector<uint8_t> plain = f.Decode();
    const std::vector<uint8_t> ownTrees = f.TreeBytes();

    QuapRemapColours(&f.m.movie, f.m.movie.Palette, 256, 0, 1000);
    EXPECT_EQ(f.m.movie.UsedColoursKnown, 1u);
    EXPECT_EQ(f.m.movie.TreesRemapped, 0u);
    EXPECT_EQ(f.TreeBytes(), ownTrees);

    auto check = [&](const std::vector<uint8_t>& map, const char* what) {
        SCOPED_TRACE(what);
        std::vector<uint8_t> expected = plain;
        for (uint8_t& v : expected)
            if (v != 0xEE) v = map[v];
        EXPECT_EQ(f.Decode(), expected);
    };

    // Colours 0..15 go to 15 - i (a count of 16 entries); colour 7 is made equal to colour 5 and
    // entry 8 holds it, so both go to 8. The leaves 0x0506 and 0x0706 then deliver the same
    // value; the caches must still tell them apart.
    std::vector<uint8_t> first(16), second(16);
    for (uint32_t i = 0; i < 16; ++i) first[i] = uint8_t(15 - i), second[i] = uint8_t((i + 3) % 16);
    std::vector<uint8_t> p1 = f.PaletteWith(first, 16);
    std::memcpy(&f.m.movie.Palette[3 * 7], &f.m.movie.Palette[3 * 5], 3);
    std::memcpy(&p1[3 * 8], &f.m.movie.Palette[3 * 5], 3);  // entry 8 (was colour 7's) now colour 5's
    first[5] = first[7] = 8;
    // Movie colours 16 and up are not used by the trees; their mapping does not matter here.
    QuapRemapColours(&f.m.movie, p1.data(), 16, 0, 1000);
    EXPECT_EQ(f.m.movie.TreesRemapped, 1u);
    check(first, "first remap");

    std::vector<uint8_t> p2 = f.PaletteWith(second, 16);
    second[7] = second[5];  // colour 7 is colour 5 now; the first exact match is colour 5's entry
    QuapRemapColours(&f.m.movie, p2.data(), 16, 0, 1000);
    check(second, "second remap, from the movie's own colours");

    QuapRemapColours(&f.m.movie, f.m.movie.Palette, 256, 0, 1000);
    EXPECT_EQ(f.m.movie.TreesRemapped, 0u);
    EXPECT_EQ(f.TreeBytes(), ownTrees) << "own colours restored";
    EXPECT_EQ(f.Decode(), plain);

    QuapRemapColours(nullptr, p2.data(), 16, 0, 1000);  // a null movie does nothing
}

// The colour search: exact matches at 6-bit precision, nearest by squared distance from the
// colour's own index onwards, the keep index, and the entry layouts.
TEST(VideoTarget, RemapSearch) {
    RemapFixture f;
    uint8_t* own = f.m.movie.Palette;
    auto set = [&](std::vector<uint8_t>& p, uint32_t entry, uint32_t colour, int delta = 0) {
        for (int k = 0; k < 3; ++k) p[3 * entry + k] = uint8_t(std::clamp(own[3 * colour + k] + delta, 0, 255));
    };
    // Trees deliver colours 0..14; look at the mono-colour leaf 0x0102 (colours 2 and 1) and the
    // full-colour leaf 0x0A0B (colours 11 and 10).
    auto mapped = [&](uint32_t colour) -> int {
        const uint32_t leaf = colour == 1 || colour == 2 ? 0x0102u : 0x0A0Bu;
        const uint32_t tree = leaf == 0x0102u ? kMonoColourTree : kFullColourTree;
        const TreeSet* set = f.trees->Set();
        const uint32_t* nodes = reinterpret_cast<const uint32_t*>(reinterpret_cast<const uint8_t*>(set) +
                                                                  f.trees->NodesOffset(tree));
        for (uint32_t w = 0; w < set->Sizes[tree] / 4; ++w)
            if ((nodes[w] & 0xFFFF) == leaf) {
                uint32_t delivered = nodes[w] >> 16;
                return int(colour == 2 || colour == 11 ? delivered & 0xFF : delivered >> 8);
            }
        return -1;
    };

    std::vector<uint8_t> p(3 * 20, 200);
    set(p, 1, 2, 3);    // entry 1: near colour 2
    set(p, 2, 2);       // entry 2: colour 2 exactly: its own slot, taken at once
    set(p, 17, 1, 1);   // colour 1 is nearest to entry 17 (distance 3)
    set(p, 18, 1, 1);   // ... and as near to 18: the first met wins
    set(p, 10, 11);     // colour 11 exactly in entry 10, but 11 is the keep index
    set(p, 11, 10);     // colour 10 exactly in entry 11, the keep index: never chosen
    QuapRemapColours(&f.m.movie, p.data(), 20, 0, 11);
    EXPECT_EQ(mapped(2), 2);
    EXPECT_EQ(mapped(1), 17);
    EXPECT_EQ(mapped(11), 11) << "the keep index maps to itself";
    EXPECT_NE(mapped(10), 11) << "only colour 11 may map to the keep index";

    // The same palette in other entry layouts gives the same trees.
    const std::vector<uint8_t> reference = f.TreeBytes();
    struct Layout {
        uint32_t flags, size, r, g, b;
    } const layouts[] = {{2, 3, 2, 1, 0}, {4, 4, 0, 1, 2}, {4 | 8, 4, 1, 2, 3}, {4 | 8 | 2, 4, 3, 2, 1},
                         {6, 4, 2, 1, 0}, {1, 6, 0, 2, 4}, {4 | 8 | 1, 8, 2, 4, 6}};
    for (const Layout& l : layouts) {
        std::vector<uint8_t> q(20 * l.size, 0x5C);
        for (uint32_t e = 0; e < 20; ++e) {
            q[e * l.size + l.r] = p[3 * e];
            q[e * l.size + l.g] = p[3 * e + 1];
            q[e * l.size + l.b] = p[3 * e + 2];
        }
        QuapRemapColours(&f.m.movie, f.m.movie.Palette, 256, 0, 1000);  // back to own colours
        QuapRemapColours(&f.m.movie, q.data(), 20, l.flags, 11);
        EXPECT_EQ(f.TreeBytes(), reference) << "layout " << l.flags;
    }

    // No entries: the movie keeps its own colours.
    QuapRemapColours(&f.m.movie, p.data(), 0, 0, 1000);
    EXPECT_EQ(f.m.movie.TreesRemapped, 0u);
}
