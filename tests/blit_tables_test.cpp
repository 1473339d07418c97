/*
 * Checks the tables that SetBlitterPalette derives from a palette: the 16-bit colour table and the
 * smoothing table, which maps a pair of palette indices to one blended pixel. For 8-bit smoothing
 * the expected entries come from two separate calculations, a brute-force scan and an ordered
 * search that stops early, and the built table must equal both. Other tests cover which parts a
 * blitter owns for its flags, the accepted palette layouts, and the version counters that show
 * whether a palette change caused a rebuild.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "blit/blitter.h"

namespace {

using Palette = std::array<uint8_t, 768>;

struct BlitterDeleter {
    void operator()(BlitterContext* c) const { DestroyBlitter(c); }
};
using BlitterPtr = std::unique_ptr<BlitterContext, BlitterDeleter>;

BlitterPtr Make(uint32_t flags) { return BlitterPtr(CreateBlitter(flags)); }

// Levels must be at least 2, or the step divides by zero. The step is 255 / (levels - 1): 256
// levels give every byte value, 4 give 0, 85, 170 and 255, and 2 give only 0 and 255.
Palette RandomPalette(uint32_t seed, int levels = 256) {
    std::mt19937 rng(seed);
    Palette p;
    for (auto& c : p) c = static_cast<uint8_t>(rng() % levels * (255 / (levels - 1)));
    return p;
}

// Reads the table as bytes, so it fits only the 8-bit smoothing kind; the 16-bit one holds two
// bytes per pair.
uint8_t Nearest(const BlitterContext* c, int i, int j) {
    return static_cast<const uint8_t*>(c->SmoothingTable)[256 * i + j];
}

// The nearest palette entry to the average of i and j, by brute force: the smallest squared
// distance, ties to the smaller red, then the smaller index.
uint8_t NearestByHand(const Palette& p, int i, int j) {
    const int t[3] = {(p[3 * i] + p[3 * j]) >> 1, (p[3 * i + 1] + p[3 * j + 1]) >> 1,
                      (p[3 * i + 2] + p[3 * j + 2]) >> 1};
    int best = -1, bestD = 0;
    for (int k = 0; k < 256; ++k) {
        int d = 0;
        for (int c = 0; c < 3; ++c) d += (t[c] - p[3 * k + c]) * (t[c] - p[3 * k + c]);
        // On equal distance and equal red the earlier k stays, which is what makes the smaller
        // index win.
        if (best < 0 || d < bestD || (d == bestD && p[3 * k] < p[3 * best])) best = k, bestD = d;
    }
    return static_cast<uint8_t>(best);
}

// The search written out step by step: entries in order of red then index, best starting
// above any distance, the red difference alone deciding whether to look closer or to stop.
std::vector<uint8_t> NearestBySearch(const Palette& p) {
    std::vector<uint32_t> keys;
    // Red in the high byte and the index in the low one, so a plain sort orders by red and then
    // index, and key & 0xFF gives the index back.
    for (uint32_t i = 0; i < 256; ++i) keys.push_back(p[3 * i] * 256 + i);
    std::sort(keys.begin(), keys.end());
    std::vector<uint8_t> t(65536);
    for (int i = 0; i < 256; ++i) {
        for (int j = i + 1; j < 256; ++j) {
            const int tr = (p[3 * i] + p[3 * j]) >> 1, tg = (p[3 * i + 1] + p[3 * j + 1]) >> 1,
                      tb = (p[3 * i + 2] + p[3 * j + 2]) >> 1;
            // Larger than the greatest possible distance, 3 * 255 * 255 = 195075, so the first
            // entry is always taken.
            int best = 262144, result = 0;
            for (uint32_t key : keys) {
                const int k = key & 0xFF, dr = tr - p[3 * k];
                // Red alone already rules an entry out when its square reaches best. Below tr the
                // reds still to come may be closer, so the scan goes on; from tr upwards they only
                // get farther, so it stops. With tr 100 and best 9, red 97 is passed over and red
                // 103 ends the search.
                if (dr * dr < best) {
                    const int dg = tg - p[3 * k + 1], db = tb - p[3 * k + 2];
                    const int d = dr * dr + dg * dg + db * db;
                    // The strict comparison keeps the first of equals, which in this order has the
                    // smaller red, then the smaller index.
                    if (d < best) result = k, best = d;
                } else if (p[3 * k] >= tr) {
                    break;
                }
            }
            t[256 * i + j] = t[256 * j + i] = static_cast<uint8_t>(result);
        }
        // The diagonal, 256 * i + i, is set without a search, so an entry blended with itself
        // stays itself even when an earlier entry has the same colour.
        t[257 * i] = static_cast<uint8_t>(i);
    }
    return t;
}

TEST(BlitTables, KindsAndPartsFromFlags) {
    // Smoothing (4) wins over interlacing (8), which wins over plain doubling (2); bit 1 alone
    // changes nothing. Either of the two top bits adds 6 to the kind.
    struct Case {
        uint32_t flags, kind;
    } cases[] = {
        {0, 0}, {1, 0}, {2, 1}, {8, 2}, {8 | 2, 2}, {4, 3}, {4 | 8, 3}, {4 | 2 | 1, 3},
        {0x80000000u, 6}, {0xC0000000u | 1, 6}, {0xC0000000u | 2, 7}, {0x80000000u | 8, 8},
        {0x80000000u | 4, 9}, {0xC0000000u | 4 | 8, 9}, {0x40000000u | 2, 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.flags);
        EXPECT_EQ(BlitterKind(c.flags), c.kind);
        BlitterPtr b = Make(c.flags);
        ASSERT_TRUE(b);
        EXPECT_EQ(b->Flags, c.flags);
        EXPECT_EQ(b->Kind, c.kind);
        EXPECT_EQ(b->PaletteUnset, 1u);
        EXPECT_EQ(b->PaletteVersion, 0u);
        EXPECT_EQ(b->Palette != nullptr, c.kind >= 3);
        EXPECT_EQ(b->ColourTable != nullptr, c.kind >= 6);
        EXPECT_EQ(b->SmoothingTable != nullptr, c.kind == 3 || c.kind == 9);
        // A part the kind does not have is null and passes as address 0.
        for (const void* part : {static_cast<const void*>(b->Palette), static_cast<const void*>(b->SmoothingTable),
                                 static_cast<const void*>(b->ColourTable)})
            EXPECT_EQ(reinterpret_cast<uintptr_t>(part) % 32, 0u);
    }
    // Called directly because a unique_ptr never hands null to its deleter.
    DestroyBlitter(nullptr);
}

TEST(BlitTables, NearestColourWorkedExample) {
    Palette p{};
    // Entry 1 becomes white and entry 2 mid grey; all the others stay black.
    for (int c = 0; c < 3; ++c) p[3 + c] = 255, p[6 + c] = 128;
    BlitterPtr b = Make(kBlitterSmoothing | kBlitter2x);
    SetBlitterPalette(b.get(), p.data(), 0);
    EXPECT_EQ(Nearest(b.get(), 0, 1), 2);  // 127 grey
    // Grey is 63 away in each channel and white 64, so 11907 against 12288.
    EXPECT_EQ(Nearest(b.get(), 1, 2), 2);  // 191: grey is nearer than white
    EXPECT_EQ(Nearest(b.get(), 0, 2), 0);  // 64: as near to black as to grey, black sorts first
    EXPECT_EQ(Nearest(b.get(), 2, 0), 0);
    // Both are black, as are most entries, and index 0 is the first of them.
    EXPECT_EQ(Nearest(b.get(), 5, 7), 0);
    EXPECT_EQ(Nearest(b.get(), 2, 2), 2);
    // Entry 200 is black too, yet the diagonal keeps its own index instead of 0.
    EXPECT_EQ(Nearest(b.get(), 200, 200), 200);
}

TEST(BlitTables, NearestColourTies) {
    // Two candidates equally near the average (100, 100, 100) of entries 20 and 21; all other
    // entries are black and far away.
    struct Case {
        uint8_t first[3], second[3];
        int firstIndex, secondIndex, expected;
    } cases[] = {
        {{97, 100, 100}, {103, 100, 100}, 30, 3, 30},   // the smaller red wins over the index
        {{103, 100, 100}, {97, 100, 100}, 3, 30, 30},
        {{100, 100, 110}, {100, 100, 90}, 10, 5, 5},    // same red: the smaller index
        {{100, 90, 100}, {100, 110, 100}, 5, 10, 5},
    };
    for (const Case& c : cases) {
        Palette p{};
        // These average to exactly 100 in red but lie 40 away themselves, a distance of 1600, so
        // the candidates at 9 or 100 win.
        const uint8_t a[3] = {60, 100, 100}, z[3] = {140, 100, 100};
        std::memcpy(&p[3 * 20], a, 3);
        std::memcpy(&p[3 * 21], z, 3);
        std::memcpy(&p[3 * c.firstIndex], c.first, 3);
        std::memcpy(&p[3 * c.secondIndex], c.second, 3);
        BlitterPtr b = Make(kBlitterSmoothing);
        SetBlitterPalette(b.get(), p.data(), 0);
        EXPECT_EQ(Nearest(b.get(), 20, 21), c.expected);
        EXPECT_EQ(Nearest(b.get(), 21, 20), c.expected);
        EXPECT_EQ(NearestByHand(p, 20, 21), c.expected);
    }
}

TEST(BlitTables, NearestColourMatchesSearchAndBruteForce) {
    // Full-range colours, then few levels so that many distances tie, then one colour for all.
    std::vector<Palette> palettes = {RandomPalette(1), RandomPalette(2, 4), RandomPalette(3, 2)};
    Palette same;
    for (int i = 0; i < 256; ++i) same[3 * i] = 40, same[3 * i + 1] = 80, same[3 * i + 2] = 120;
    palettes.push_back(same);
    for (size_t n = 0; n < palettes.size(); ++n) {
        SCOPED_TRACE(n);
        const Palette& p = palettes[n];
        BlitterPtr b = Make(kBlitterSmoothing);
        SetBlitterPalette(b.get(), p.data(), 0);
        EXPECT_EQ(std::memcmp(b->SmoothingTable, NearestBySearch(p).data(), 65536), 0);
        int wrong = 0;
        for (int i = 0; i < 256; ++i) {
            EXPECT_EQ(Nearest(b.get(), i, i), i);
            for (int j = 0; j < 256; ++j) {
                // The brute-force scan does not know the diagonal rule and would give the first
                // entry of the same colour.
                if (i == j) continue;
                const uint8_t v = Nearest(b.get(), i, j);
                // Mismatches are counted so that a broken table gives one failure and not up to
                // 65280. Palette 3 is the single-colour one, where every entry ties at distance 0
                // and index 0 must win.
                wrong += v != Nearest(b.get(), j, i) || v != NearestByHand(p, i, j) ||
                         (n == 3 && v != 0);
            }
        }
        EXPECT_EQ(wrong, 0);
    }
}

TEST(BlitTables, ColourAndPairTables) {
    const Palette p = RandomPalette(7);
    for (uint32_t format : {0x80000000u, 0xC0000000u}) {
        const bool is565 = format == 0xC0000000u;
        // The low bits of each channel are dropped. Red 255, green 128, blue 0 packs to 0xFC00 in
        // 5-6-5 and to 0x7E00 in 5-5-5.
        auto pack = [&](int r, int g, int b) {
            return static_cast<uint16_t>(is565 ? (r >> 3) << 11 | (g >> 2) << 5 | b >> 3
                                               : (r >> 3) << 10 | (g >> 3) << 5 | b >> 3);
        };
        BlitterPtr b = Make(format | kBlitterSmoothing);
        SetBlitterPalette(b.get(), p.data(), 0);
        // Fetched once and read again after the second palette, so the test relies on the table
        // being rebuilt in place.
        const uint16_t* pair = static_cast<const uint16_t*>(b->SmoothingTable);
        for (int i = 0; i < 256; ++i) {
            EXPECT_EQ(b->ColourTable[i], pack(p[3 * i], p[3 * i + 1], p[3 * i + 2]));
            // The halved sums below agree with this on the diagonal: halving loses only bit 0, as
            // in 127 + 127 = 254 for 255, and packing drops that bit anyway.
            EXPECT_EQ(pair[257 * i], b->ColourTable[i]);
            for (int j = 0; j < 256; j += 17)
                EXPECT_EQ(pair[256 * i + j], pack((p[3 * i] >> 1) + (p[3 * j] >> 1),
                                                  (p[3 * i + 1] >> 1) + (p[3 * j + 1] >> 1),
                                                  (p[3 * i + 2] >> 1) + (p[3 * j + 2] >> 1)));
        }
        Palette white;
        white.fill(255);
        SetBlitterPalette(b.get(), white.data(), 0);
        EXPECT_EQ(b->ColourTable[9], is565 ? 0xFFFF : 0x7FFF);
        EXPECT_EQ(pair[3 * 256 + 4], is565 ? 0xFFFF : 0x7FFF);
    }
}

TEST(BlitTables, PaletteLayouts) {
    const Palette rgb = RandomPalette(11);
    // As the cases show, bit 1 puts channels two bytes apart, bit 2 reverses their order, bit 4
    // adds a fourth channel, and bit 8 moves that unused one to the front, with no effect unless 4
    // is set. So 4 | 8 | 2 reads as unused, blue, green, red.
    struct Case {
        uint32_t layout;
        int size, r, g, b;
    } cases[] = {
        {0, 3, 0, 1, 2},        {8, 3, 0, 1, 2},         {4, 4, 0, 1, 2},
        {4 | 8, 4, 1, 2, 3},    {2, 3, 2, 1, 0},         {4 | 2, 4, 2, 1, 0},
        {4 | 8 | 2, 4, 3, 2, 1}, {1, 6, 0, 2, 4},         {1 | 2, 6, 4, 2, 0},
        {1 | 4 | 8, 8, 2, 4, 6}, {1 | 2 | 4 | 8, 8, 6, 4, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.layout);
        std::vector<uint8_t> entries(256 * c.size, 0xEE);  // unused bytes hold a marker
        for (int i = 0; i < 256; ++i) {
            entries[i * c.size + c.r] = rgb[3 * i];
            entries[i * c.size + c.g] = rgb[3 * i + 1];
            entries[i * c.size + c.b] = rgb[3 * i + 2];
        }
        BlitterPtr b = Make(0x80000000u);
        SetBlitterPalette(b.get(), entries.data(), c.layout);
        // Whatever the layout, the kept copy is three bytes per entry in red, green, blue order.
        EXPECT_EQ(std::memcmp(b->Palette, rgb.data(), 768), 0);
    }
}

TEST(BlitTables, UnchangedPaletteRebuildsNothing) {
    BlitterPtr b = Make(0x80000000u | kBlitterSmoothing);
    const Palette zero{};
    // The first palette is always taken, even one equal to the cleared copy.
    SetBlitterPalette(b.get(), zero.data(), 0);
    EXPECT_EQ(b->PaletteUnset, 0u);
    EXPECT_EQ(b->PaletteVersion, 1u);
    EXPECT_EQ(b->ColourTableVersion, 1u);
    EXPECT_EQ(b->SmoothingTableVersion, 1u);

    const Palette p = RandomPalette(5);
    SetBlitterPalette(b.get(), p.data(), 0);
    EXPECT_EQ(b->PaletteVersion, 2u);
    const uint16_t colour = b->ColourTable[1];
    const uint16_t pair = static_cast<uint16_t*>(b->SmoothingTable)[300];
    // Spoil both tables: an unchanged palette must leave them alone.
    b->ColourTable[1] ^= 0x1234;
    // Flipping bits with a nonzero mask always changes the value, so a rebuild could not go
    // unnoticed. Slot 300 is 256 * 1 + 44, the pair of entries 1 and 44.
    static_cast<uint16_t*>(b->SmoothingTable)[300] ^= 0x1234;
    SetBlitterPalette(b.get(), p.data(), 0);
    EXPECT_EQ(b->PaletteVersion, 2u);
    EXPECT_EQ(b->ColourTable[1], colour ^ 0x1234);
    EXPECT_EQ(static_cast<uint16_t*>(b->SmoothingTable)[300], pair ^ 0x1234);

    // One changed byte rebuilds both.
    Palette q = p;
    // The very last byte, the blue of entry 255, so a comparison that stops short would miss it.
    q[767] ^= 1;
    SetBlitterPalette(b.get(), q.data(), 0);
    EXPECT_EQ(b->PaletteVersion, 3u);
    EXPECT_EQ(b->ColourTableVersion, 3u);
    EXPECT_EQ(b->SmoothingTableVersion, 3u);
    // Entry 1 did not change, so getting its old colour back proves that the spoiled slot was
    // written again.
    EXPECT_EQ(b->ColourTable[1], colour);

    // 8-bit kinds without smoothing keep no palette at all.
    BlitterPtr plain = Make(kBlitter2x);
    SetBlitterPalette(plain.get(), p.data(), 0);
    EXPECT_EQ(plain->PaletteVersion, 0u);
    EXPECT_EQ(plain->PaletteUnset, 1u);
    SetBlitterPalette(nullptr, p.data(), 0);
}

}  // namespace
