/*
 * Checks BlitRect byte for byte against a slow pixel loop, then checks the processor detection and
 * the blitter names. Check puts the requested limit in the global BlitterPaths and sets the mode
 * through UseMMX, blits seeded surfaces through both routines and compares the entire
 * destinations. The reference reads ColourTable and SmoothingTable from the same context, so a
 * mismatch points at the blit and not at how those tables were built. Mode, paths and MMXState are
 * shared by the whole program, which is why each test opens with a GlobalState.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "blit/blitter.h"
#include "blit/cpu.h"
#include "tests/global_state.h"

namespace {

struct BlitterDeleter {
    void operator()(BlitterContext* c) const { DestroyBlitter(c); }
};
using BlitterPtr = std::unique_ptr<BlitterContext, BlitterDeleter>;


// The top bit gives 16-bit output; 2, 8 and 4 give plain doubling, interlaced doubling and
// smoothing, and none of those gives 1x. Two of the 16-bit entries also set the next bit down.
constexpr uint32_t kFlags[] = {0, 2, 8, 4, 0x80000000u, 0xC0000000u | 2, 0x80000000u | 8,
                               0xC0000000u | 4};

// A surface of rows; top-down or bottom-up (base at the last row, negative pitch).
struct Surface {
    std::vector<uint8_t> bytes;
    int rowBytes, rows;
    bool bottomUp;
    // The same seed gives the same bytes in either orientation, because bottomUp changes just Base
    // and Pitch.
    Surface(int rowBytes_, int rows_, bool bottomUp_, uint32_t seed)
        : bytes(size_t(rowBytes_) * rows_), rowBytes(rowBytes_), rows(rows_), bottomUp(bottomUp_) {
        std::mt19937 rng(seed);
        for (auto& b : bytes) b = static_cast<uint8_t>(rng());
    }
    // Indices that change slowly across the surface, as in a picture whose palette is ordered
    // (a gradient with a little noise, wrapping from 255 to 0 part way down), rising or falling
    // from left to right.
    void Gradient(uint32_t seed, bool falling) {
        std::mt19937 rng(seed);
        // Rising, x = 66 adds 22 and y = 17 adds 34, so 200 + 22 + 34 = 256 makes row 17 the first
        // to wrap to 0 without help from the noise.
        for (int y = 0; y < rows; ++y)
            for (int x = 0; x < rowBytes; ++x)
                bytes[size_t(y) * rowBytes + x] = static_cast<uint8_t>(
                    200 + (falling ? rowBytes - 1 - x : x) / 3 + 2 * y + rng() % 4);
    }
    // With 26 rows of 67 bytes a bottom-up base lies at 25 * 67 = 1675, and 25 steps of -67 lead
    // back to offset 0.
    uint8_t* Base() { return bytes.data() + (bottomUp ? size_t(rows - 1) * rowBytes : 0); }
    int Pitch() const { return bottomUp ? -rowBytes : rowBytes; }
};

// The blit written out pixel by pixel, the obvious way.
void ReferenceBlit(const BlitterContext* b, uint8_t* dst, int dPitch, int dx, int dy,
                   const uint8_t* src, int sPitch, int sx, int sy, int w, int h) {
    const uint32_t kind = b->Kind;
    const bool wide = kind >= 6, doubled = kind != 0 && kind != 6;
    // X counts pixels, not bytes, and the low byte of a 16-bit colour goes first. The row offset
    // is signed so that a negative pitch works.
    auto put = [&](int X, int Y, uint32_t v) {
        uint8_t* p = dst + ptrdiff_t(Y) * dPitch + X * (wide ? 2 : 1);
        p[0] = static_cast<uint8_t>(v);
        if (wide) p[1] = static_cast<uint8_t>(v >> 8);
    };
    auto at = [&](int x, int y) { return src[ptrdiff_t(sy + y) * sPitch + sx + x]; };
    auto colour = [&](uint32_t i) { return wide ? b->ColourTable[i] : i; };
    // The first pixel picks one of 256 rows and the second the entry in it. Entries are final
    // output values, so 16-bit ones do not pass through ColourTable.
    auto smooth = [&](uint32_t a, uint32_t c) {
        return wide ? static_cast<const uint16_t*>(b->SmoothingTable)[a * 256 + c]
                    : static_cast<const uint8_t*>(b->SmoothingTable)[a * 256 + c];
    };
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const uint32_t c = at(x, y);
            if (!doubled) {
                put(dx + x, dy + y, colour(c));
                continue;
            }
            const int X = 2 * (dx + x), Y = 2 * (dy + y);
            if (kind == 3 || kind == 9) {
                // Neighbours stop at the edge of the rectangle, not of the surface: with sx = 5
                // the pixel at x = 0 uses itself, although column 4 exists.
                const uint32_t l = x ? at(x - 1, y) : c, u = y ? at(x, y - 1) : c;
                put(X, Y, smooth(l, u));
                put(X + 1, Y, smooth(c, u));
                put(X, Y + 1, smooth(c, l));
                // Kind 3 stores the index itself; kind 9 needs a 16-bit colour and takes it from
                // the table's diagonal.
                put(X + 1, Y + 1, kind == 3 ? c : smooth(c, c));
                continue;
            }
            put(X, Y, colour(c));
            put(X + 1, Y, colour(c));
            // The other kinds that get here leave line Y + 1 as it was, and the whole-destination
            // comparison catches a blit that writes there.
            if (kind == 1 || kind == 7) {
                put(X, Y + 1, colour(c));
                put(X + 1, Y + 1, colour(c));
            }
        }
}

// The fixed seed gives each kind the same 256 three-byte palette entries, so a failure repeats.
BlitterPtr MakeWithPalette(uint32_t flags) {
    BlitterPtr b(CreateBlitter(flags));
    std::mt19937 rng(99);
    uint8_t palette[768];
    for (auto& c : palette) c = static_cast<uint8_t>(rng());
    SetBlitterPalette(b.get(), palette, 0);
    return b;
}

// Blits with the MMX mode and vector paths given and compares the whole destination with the
// reference.
enum Picture { kRandom, kRising, kFalling };

void Check(const BlitterContext* b, bool vector, int w, int h, int sx, int sy, int dx, int dy,
           bool srcUp, bool dstUp, uint32_t paths = kBlitPathsWidest, Picture picture = kRandom) {
    BlitterPaths = paths;
    std::string mode = vector ? " vector paths " : " plain";
    if (vector) mode += std::to_string(paths);
    SCOPED_TRACE("kind " + std::to_string(b->Kind) + mode + " w " + std::to_string(w) + " h " +
                 std::to_string(h) + " src " + std::to_string(sx) + "," + std::to_string(sy) +
                 " dst " + std::to_string(dx) + "," + std::to_string(dy) +
                 (picture == kRising ? " rising" : picture == kFalling ? " falling" : ""));
    UseMMX(vector ? 1 : 0);
    Surface src(67, 26, srcUp, 1);
    if (picture != kRandom) src.Gradient(1, picture == kFalling);
    // A row of 273 bytes holds 67 doubled 16-bit pixels (268 bytes) and 5 spare; 53 rows hold 26
    // doubled lines and 1 spare. The odd pitch shifts the alignment from row to row. The copy
    // shares the random filling, so stray writes outside the rectangle show up.
    Surface got(2 * 2 * 67 + 5, 2 * 26 + 1, dstUp, 2), want = got;
    BlitRect(b, got.Base(), got.Pitch(), dx, dy, src.Base(), src.Pitch(), sx, sy, w, h);
    ReferenceBlit(b, want.Base(), want.Pitch(), dx, dy, src.Base(), src.Pitch(), sx, sy, w, h);
    // Ends at the buffer size when all bytes match. The row reported is in memory order, so row 0
    // of a bottom-up destination is its lowest line.
    size_t firstDiff = 0;
    while (firstDiff < got.bytes.size() && got.bytes[firstDiff] == want.bytes[firstDiff])
        ++firstDiff;
    EXPECT_EQ(firstDiff, got.bytes.size()) << "first wrong byte: row "
                                           << firstDiff / got.rowBytes << " column "
                                           << firstDiff % got.rowBytes;
}

TEST(BlitRect, EveryKindMatchesReference) {
    testsupport::GlobalState restore;
    // The two empty cases must leave the destination untouched. The 67 by 26 case covers the whole
    // source, and the one 64 wide from column 3 ends exactly on its last column. All four pairings
    // of orientation occur.
    struct Case {
        int w, h, sx, sy, dx, dy;
        bool srcUp, dstUp;
    } cases[] = {
        {0, 3, 1, 1, 0, 0, false, false},   {3, 0, 1, 1, 0, 0, false, false},
        {1, 1, 5, 5, 0, 0, false, false},   {3, 2, 0, 0, 3, 2, false, false},
        {4, 4, 1, 1, 1, 1, false, false},   {17, 5, 5, 3, 7, 1, false, false},
        {40, 7, 3, 2, 0, 5, true, true},    {33, 9, 11, 1, 2, 3, true, false},
        {21, 6, 0, 4, 9, 0, false, true},   {67, 26, 0, 0, 0, 0, false, false},
        {64, 5, 3, 20, 1, 0, true, false},
    };
    // The plain paths, then the vector ones limited to each instruction set in turn (every
    // limit the processor can take runs its paths; the others fall back to narrower ones).
    const struct Mode {
        bool vector;
        uint32_t paths;
    } modes[] = {{false, kBlitPathsWidest},          {true, kBlitPathsWidest},
                 {true, kBlitPathsWidestNoGathers}, {true, kBlitPathsAvx2},
                 {true, kBlitPathsAvx2Gathers},     {true, kBlitPathsAvx2NoGathers},
                 {true, kBlitPathsSse2}};
    // Random pixels, and gradients whose neighbours lie close together in the palette.
    for (uint32_t flags : kFlags) {
        BlitterPtr b = MakeWithPalette(flags);
        for (const Case& c : cases)
            for (const Mode& m : modes)
                for (Picture picture : {kRandom, kRising, kFalling})
                    Check(b.get(), m.vector, c.w, c.h, c.sx, c.sy, c.dx, c.dy, c.srcUp, c.dstUp,
                          m.paths, picture);
    }
}

TEST(BlitRect, VectorAndPlainPathsAgree) {
    testsupport::GlobalState restore;
    if (!UseMMX(1)) GTEST_SKIP() << "no vector path on this processor";
    // The doubled kinds without smoothing, which are the ones the Names test expects to report
    // MMX.
    for (uint32_t flags : {2u, 8u, 0xC0000000u | 2, 0x80000000u | 8}) {
        BlitterPtr b = MakeWithPalette(flags);
        Surface src(67, 26, false, 3);
        // Widths 1 to 40 give every remainder modulo 16 and 32, so leftover pixels at the end of a
        // row come in each length.
        for (int w = 1; w <= 40; ++w) {
            Surface plain(2 * 2 * 67 + 5, 2 * 26 + 1, false, 4), vector = plain;
            UseMMX(0);
            BlitRect(b.get(), plain.Base(), plain.Pitch(), 5, 3, src.Base(), src.Pitch(), 3, 7, w,
                     4);
            UseMMX(1);
            BlitRect(b.get(), vector.Base(), vector.Pitch(), 5, 3, src.Base(), src.Pitch(), 3, 7,
                     w, 4);
            EXPECT_EQ(plain.bytes, vector.bytes) << "kind " << b->Kind << " width " << w;
            // Agreement alone would miss an error common to both paths, so the reference is
            // consulted too, with start columns that shift with the width.
            Check(b.get(), true, w, 3, 1 + w % 3, 5, 3 + w % 5, 1, false, false);
        }
    }
}

TEST(BlitRect, FirstBlitSettlesTheMode) {
    testsupport::GlobalState restore;
    BlitterPtr b = MakeWithPalette(2);
    // Cleared after the blitter is made, so that only BlitRect can have settled the mode when it
    // is checked.
    MMXState = 0;
    BlitterMMXMode = kMMXModeUnsettled;
    uint8_t src[4] = {1, 2, 3, 4}, dst[4 * 16] = {};
    BlitRect(b.get(), dst, 16, 0, 0, src, 4, 0, 0, 4, 1);
    EXPECT_TRUE(MMXState & kMMXChecked);
    EXPECT_NE(BlitterMMXMode, kMMXModeUnsettled);
    EXPECT_EQ(dst[7], 4);
    EXPECT_EQ(dst[16 + 6], 4);
}

TEST(BlitCpu, UseMMXRequests) {
    testsupport::GlobalState restore;
    const uint32_t has = DetectMMX() == kMMXModeVector;
    // Request 2 must follow the processor and 0 must give the plain mode; 7, made while the plain
    // mode is in force, must answer 0.
    EXPECT_EQ(UseMMX(2), has);
    EXPECT_EQ(UseMMX(0), 0u);
    EXPECT_EQ(BlitterMMXMode, kMMXModePlain);
    EXPECT_EQ(UseMMX(7), 0u);
    EXPECT_EQ(UseMMX(1), has);
#if defined(__x86_64__)
    EXPECT_EQ(has, 1u);  // every x86-64 processor has MMX
#endif
    // A processor found without MMX (or without CPUID) never gets the vector paths.
    MMXState = kMMXChecked;
    for (uint32_t request : {2u, 1u, 0u, 1u}) EXPECT_EQ(UseMMX(request), 0u);
}

TEST(BlitCpu, Names) {
    testsupport::GlobalState restore;
    struct Case {
        uint32_t flags;
        const char* name;
        bool vector;
    } cases[] = {
        {0, "8-bit 1x", false},
        {2, "8-bit 2x", true},
        {8, "8-bit 2x Interlaced", true},
        {4, "8-bit 2x Smoothing", false},
        {0x80000000u, "16-bit 1x", false},
        {0x80000000u | 2, "16-bit 2x", true},
        {0xC0000000u | 8, "16-bit 2x Interlaced", true},
        {0xC0000000u | 4, "16-bit 2x Smoothing", false},
    };
    // Simulate a processor with MMX, then one without.
    for (uint32_t state : {uint32_t{kMMXPresent | kMMXChecked}, uint32_t{kMMXChecked}}) {
        MMXState = state;
        for (const Case& c : cases) {
            BlitterPtr b(CreateBlitter(c.flags));
            char text[kBlitterNameSize];
            // The filling exposes a missing terminator, which zeroed memory would hide.
            std::memset(text, 'x', sizeof text);
            EXPECT_EQ(BlitterName(b.get(), text), text);
            // & binds tighter than &&, so the suffix needs both a vector kind and the MMX bit in
            // state.
            const std::string want =
                std::string(c.name) + (c.vector && state & kMMXPresent ? " using MMX" : "");
            EXPECT_EQ(text, want);
        }
    }
    MMXState = kMMXPresent | kMMXChecked;
    // With MMX present but the plain mode forced, the name must lose its suffix.
    UseMMX(0);
    BlitterPtr b(CreateBlitter(2));
    char text[kBlitterNameSize];
    EXPECT_STREQ(BlitterName(b.get(), text), "8-bit 2x");
    // Nothing settled yet: naming runs the processor check.
    MMXState = 0;
    BlitterMMXMode = kMMXModeUnsettled;
    BlitterName(b.get(), text);
    EXPECT_TRUE(MMXState & kMMXChecked);
    EXPECT_NE(BlitterMMXMode, kMMXModeUnsettled);
}

}  // namespace
