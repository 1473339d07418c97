// Locating a frame's chunks, decoding palette chunks, and passing the last frame.
#include <gtest/gtest.h>

#include <functional>

#include "movie/quap.h"
#include "tests/test_support.h"

using namespace testsupport;

namespace {

// A palette chunk: the length byte, the commands, zero padding to a multiple of 4.
std::vector<uint8_t> PaletteChunk(const std::vector<uint8_t>& commands) {
    // The length byte counts itself and the total is rounded up: 5 command bytes make 6, padded to
    // 8, so c[0] becomes 2. As that byte counts units of 4, a chunk cannot exceed 1020 bytes; the
    // 768 bytes of AllNew() need 772, stored as 193.
    std::vector<uint8_t> c((commands.size() + 1 + 3) / 4 * 4, 0);
    std::copy(commands.begin(), commands.end(), c.begin() + 1);
    c[0] = static_cast<uint8_t>(c.size() / 4);
    return c;
}

// The length includes its own 4-byte little-endian field, which overwrites the start of the fill,
// so it must be at least 4. AudioChunk(12, 0xA0) holds 8 bytes of 0xA0 after the field.
std::vector<uint8_t> AudioChunk(uint32_t length, uint8_t fill) {
    std::vector<uint8_t> c(length, fill);
    for (int i = 0; i < 4; ++i) c[i] = static_cast<uint8_t>(length >> (8 * i));
    return c;
}

// Parts are packed in the given order with no gaps, so a part's offset is the sum of the sizes
// before it. The pointer checks below depend on that.
std::vector<uint8_t> Concat(std::initializer_list<std::vector<uint8_t>> parts) {
    std::vector<uint8_t> out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// 256 new colours: entry i = (i & 63, (i >> 2) & 63, 63 - (i & 63)).
std::vector<uint8_t> AllNew() {
    // Components stay below 64, so the first byte of a triple reads as a new colour, not as a copy
    // or a keep. The 256 triples fill the palette exactly and need no closing keep.
    std::vector<uint8_t> c;
    for (uint32_t i = 0; i < 256; ++i) {
        c.push_back(uint8_t(i & 63));
        c.push_back(uint8_t((i >> 2) & 63));
        c.push_back(uint8_t(63 - (i & 63)));
    }
    return c;
}

// Widens a 6-bit component to 8 bits by repeating its top two bits at the bottom: 32 gives 128 | 2
// = 130 and 63 gives 252 | 3 = 255, where v * 4 alone would stop at 252.
uint8_t T(uint32_t v) { return uint8_t(v * 4 | v / 16); }

// Member order matters: file is written before movie opens its path, and the destructor closes the
// movie before the file member is destroyed.
struct OpenedFrames {
    TempFile file;
    Quap* movie;
    OpenedFrames(const RawMovie& m, uint32_t flags = 0)
        : file(Build(m)), movie(QuapOpen(file.path.c_str(), flags, -1)) {}
    ~OpenedFrames() { QuapClose(movie); }
};

}  // namespace

// A byte below 0x40 is the red of a new colour, with green and blue following. 0x40 to 0x7F copies
// (low 6 bits + 1) old entries from the index in the next byte, and 0x80 upwards keeps (low 7 bits
// + 1) entries. Well-formed commands cover exactly 256 entries: "new colour" is 1 + 128 + 127.
TEST(MoviePrepare, PaletteCommands) {
    // Frame 0 sets every entry; frame 1 applies the commands under test to that palette.
    struct Case {
        const char* what;
        std::vector<uint8_t> commands;
        uint32_t entry;
        uint8_t r, g, b;
    } cases[] = {
        {"two keeps of 128", {0xFF, 0xFF}, 200, T(200 & 63), T((200 >> 2) & 63), T(63 - (200 & 63))},
        {"new colour", {0x3F, 0x20, 0x00, 0xFF, 0xFE}, 0, 255, 130, 0},
        {"copy from old entries 5 and 6", {0x41, 0x05, 0xFF, 0xFD}, 1, T(6), T(1), T(57)},
        {"copy reads the old palette", {0x3F, 0x3F, 0x3F, 0x40, 0x00, 0xFF, 0xFD}, 1, T(0), T(0), T(63)},
        {"keep then new", {0x80, 0x01, 0x02, 0x03, 0xFF, 0xFD}, 1, T(1), T(2), T(3)},
    };
    for (const Case& c : cases) {
        RawMovie m;
        m.frames = {Concat({PaletteChunk(Concat({{}, AllNew()})), Filler(8, 0)}),
                    Concat({PaletteChunk(c.commands), Filler(8, 0)})};
        // Bit 0 of the type announces a palette chunk at the front of the frame; the filler behind
        // it is the video.
        m.types = {1, 1};
        OpenedFrames o(m);
        ASSERT_NE(o.movie, nullptr) << c.what;
        Quap* q = o.movie;
        EXPECT_EQ(q->NewPalette, 1u);
        EXPECT_EQ(q->Palette[3 * 63], 255);  // T(63)
        QuapDecodeFrame(q);
        QuapAdvance(q);
        EXPECT_EQ(q->NewPalette, 1u) << c.what;
        EXPECT_EQ(q->RebuildColours, 1u);
        EXPECT_EQ(q->Palette[3 * c.entry], c.r) << c.what;
        EXPECT_EQ(q->Palette[3 * c.entry + 1], c.g) << c.what;
        EXPECT_EQ(q->Palette[3 * c.entry + 2], c.b) << c.what;
        EXPECT_EQ(q->Malformed, 0u) << c.what;
    }
}

TEST(MoviePrepare, WideningTable) {
    // 15 and 16 straddle the point where v / 16 stops being zero: 15 gives 60, but 16 gives 64 | 1
    // = 65.
    const std::pair<uint8_t, uint8_t> cases[] = {{0, 0}, {1, 4}, {15, 60}, {16, 65}, {32, 130}, {48, 195}, {63, 255}};
    for (auto [v, wide] : cases) {
        RawMovie m;
        m.frames = {Concat({PaletteChunk({v, v, v, 0xFF, 0xFE}), Filler(4, 0)})};
        m.types = {1};
        OpenedFrames o(m);
        ASSERT_NE(o.movie, nullptr);
        EXPECT_EQ(o.movie->Palette[0], wide) << int(v);
    }
}

TEST(MoviePrepare, ChunksAreLocatedInTrackOrder) {
    RawMovie m;
    m.frames = {Concat({AudioChunk(12, 0xA0), AudioChunk(8, 0xA1), Filler(8, 0xEE)}),
                Concat({AudioChunk(8, 0xB0), AudioChunk(16, 0xB2), Filler(4, 0xEE)}),
                Filler(8, 0xEE)};
    // Bit k + 1 announces a chunk for AudioChunk[k]: 0x06 fills slots 0 and 1, 0x0A slots 0 and 2.
    // The chunks follow in ascending slot order, with the video last.
    m.types = {0x06, 0x0A, 0x00};
    OpenedFrames o(m);
    Quap* q = o.movie;
    ASSERT_NE(q, nullptr);
    EXPECT_EQ(q->AudioChunk[0], q->FrameData);
    EXPECT_EQ(q->AudioChunk[1], q->FrameData + 12);
    for (int k = 2; k < 7; ++k) EXPECT_EQ(q->AudioChunk[k], nullptr);
    EXPECT_EQ(q->VideoChunk, q->FrameData + 20);
    EXPECT_EQ(q->NewPalette, 0u);
    QuapAdvance(q);
    // Index 4 is the first byte after the length field.
    EXPECT_EQ(q->AudioChunk[0][4], 0xB0);
    // Frame 0 had set this slot, so advancing must clear the slots that the new frame does not
    // use.
    EXPECT_EQ(q->AudioChunk[1], nullptr);
    EXPECT_EQ(q->AudioChunk[2], q->FrameData + 8);
    EXPECT_EQ(q->VideoChunk, q->FrameData + 24);
    QuapAdvance(q);
    EXPECT_EQ(q->VideoChunk, q->FrameData);  // type 0: the whole frame is video
    EXPECT_EQ(q->Malformed, 0u);
}

TEST(MoviePrepare, OneFrameMovieReportsItsPaletteOnlyOnce) {
    RawMovie m;
    m.frames = {Concat({PaletteChunk({0x3F, 0, 0, 0xFF, 0xFE}), Filler(4, 0)})};
    m.types = {1};
    OpenedFrames o(m);
    Quap* q = o.movie;
    ASSERT_NE(q, nullptr);
    EXPECT_EQ(q->NewPalette, 1u);
    QuapDecodeFrame(q);  // takes the palette over
    EXPECT_EQ(q->PaletteFrame, 0);
    QuapAdvance(q);      // back to frame 0: the same palette again
    EXPECT_EQ(q->FrameNum, 0u);
    EXPECT_EQ(q->NewPalette, 0u);
    EXPECT_EQ(q->Palette[0], 255);
}

TEST(MoviePrepare, LoopBackToFrameZeroDecodesItsPaletteAgainstZeros) {
    RawMovie m;
    // Frame 0 copies entry 1 to entry 0 (zeros at open); frame 1 sets entry 1.
    m.frames = {Concat({PaletteChunk({0x40, 0x01, 0xFF, 0xFE}), Filler(4, 0)}),
                Concat({PaletteChunk({0x80, 0x3F, 0x3F, 0x3F, 0xFF, 0xFD}), Filler(4, 0)})};
    m.types = {1, 1};
    OpenedFrames o(m);
    Quap* q = o.movie;
    ASSERT_NE(q, nullptr);
    QuapDecodeFrame(q);
    QuapAdvance(q);
    // Entry 1 is now white. If frame 0 were decoded against this palette after the loop, its copy
    // would put 255 into entry 0 and the last checks would fail.
    EXPECT_EQ(q->Palette[3], 255);
    QuapDecodeFrame(q);
    QuapAdvance(q);
    EXPECT_EQ(q->FrameNum, 0u);
    EXPECT_EQ(q->Palette[0], 0);  // copied from a cleared palette, not from frame 1's
    EXPECT_EQ(q->NewPalette, 1u);
}

TEST(MoviePrepare, RingFrameThenFrameOne) {
    RawMovie m;
    m.headerFlags = kHeaderRingFrame;
    for (uint8_t i = 0; i < 4; ++i) m.frames.push_back(Filler(8, uint8_t(i + 1)));
    OpenedFrames o(m);
    Quap* q = o.movie;
    ASSERT_NE(q, nullptr);
    // Four frames are stored, but the ring frame is not counted in Frames; it is reached as number
    // 3.
    ASSERT_EQ(q->Frames, 3u);
    std::vector<std::pair<uint32_t, uint8_t>> seen;
    // Seven steps cover frames 0 to 2, the ring frame, and a second round that starts at frame 1
    // because the ring frame stands in for frame 0.
    for (int i = 0; i < 7; ++i) {
        seen.emplace_back(q->FrameNum, q->VideoChunk[0]);
        QuapAdvance(q);
    }
    const std::vector<std::pair<uint32_t, uint8_t>> expected = {
        {0, 1}, {1, 2}, {2, 3}, {3, 4}, {1, 2}, {2, 3}, {3, 4}};
    EXPECT_EQ(seen, expected);
}

TEST(MoviePrepare, ChunksRunningPastTheFrameAreDropped) {
    // A palette length of 200 claims 800 bytes of a 12-byte frame. Zero is invalid too, since the
    // length covers its own byte.
    struct Case { const char* what; std::vector<uint8_t> frame; uint8_t type; } cases[] = {
        {"palette length past the end", Concat({{200, 0x3F, 0, 0}, Filler(8, 0)}), 0x01},
        {"palette length zero", Concat({{0, 0, 0, 0}, Filler(8, 0)}), 0x01},
        {"audio length past the end", Concat({AudioChunk(8, 1), Filler(8, 0)}), 0x06},
        {"audio length below 4", Concat({{2, 0, 0, 0}, Filler(8, 0)}), 0x02},
    };
    for (const Case& c : cases) {
        RawMovie m;
        std::vector<uint8_t> frame = c.frame;
        // The first audio chunk is well formed and fills 8 of the 12 bytes. Its pointer is still
        // expected to be null, so trouble in a later chunk discards the earlier ones as well.
        if (c.type == 0x06) frame.resize(12);  // the second chunk's length field is cut
        m.frames = {frame};
        m.types = {c.type};
        OpenedFrames o(m);
        Quap* q = o.movie;
        ASSERT_NE(q, nullptr) << c.what;
        EXPECT_EQ(q->Malformed, 1u) << c.what;
        EXPECT_EQ(q->NewPalette, 0u) << c.what;
        for (uint8_t* a : q->AudioChunk) EXPECT_EQ(a, nullptr) << c.what;
        // Pointing at FrameEnd leaves an empty video chunk rather than a null pointer.
        EXPECT_EQ(q->VideoChunk, q->FrameEnd) << c.what;
        EXPECT_EQ(q->Palette[0], 0) << c.what;
    }
}

// Commands that break the rules are cut to the 256 entries and the chunk; what they did not
// reach keeps its colour. Frame 0 sets every entry, frame 1 holds the commands.
TEST(MoviePrepare, PaletteCommandsBreakingTheRulesStayInside) {
    using Palette = std::vector<uint8_t>;
    Palette before(768);
    const std::vector<uint8_t> all = AllNew();
    for (size_t i = 0; i < 768; ++i) before[i] = T(all[i]);
    // Pass the untouched old palette as the source, because copies read the old colours even where
    // p has already changed.
    auto entries = [](Palette& p, uint32_t at, const Palette& from, uint32_t source, uint32_t n) {
        std::copy(from.begin() + 3 * source, from.begin() + 3 * (source + n), p.begin() + 3 * at);
    };
    struct Case {
        const char* what;
        // PaletteChunk pads these with zeros, so the two bytes of "commands end early" gain a zero
        // blue before the chunk runs out.
        std::vector<uint8_t> commands;
        std::function<void(Palette&, const Palette&)> expect;  // the change from the old palette
    } cases[] = {
        // Keep 128, keep 127, then keep 4 where one entry is left.
        {"run past entry 255", {0xFF, 0xFE, 0x83}, [](Palette&, const Palette&) {}},
        // Copy 64 from 240 wraps to entry 0 of the old palette; keep 128; keep 128 is cut to
        // the 64 left, and the last command is never reached.
        {"copy source past 255", {0x7F, 0xF0, 0xFF, 0xFF, 0xBF},
         [&](Palette& p, const Palette& old) {
             // Old entries 240 to 255 fill entries 0 to 15; the other 48 of the 64 come from old
             // entries 0 to 47.
             entries(p, 0, old, 240, 16);
             entries(p, 16, old, 0, 48);
         }},
        // Components above 63 keep their low 6 bits.
        {"component above 63", {0x3F, 0x40, 0xFF, 0xFF, 0xFE},
         [](Palette& p, const Palette&) { p[0] = 255, p[1] = 0, p[2] = 255; }},
        {"commands end early", {0x3F, 0x3F},
         [](Palette& p, const Palette&) { p[0] = 255, p[1] = 255, p[2] = 0; }},
    };
    for (const Case& c : cases) {
        RawMovie m;
        m.frames = {Concat({PaletteChunk(AllNew()), Filler(8, 0)}),
                    Concat({PaletteChunk(c.commands), Filler(4, 0)})};
        m.types = {1, 1};
        OpenedFrames o(m);
        ASSERT_NE(o.movie, nullptr) << c.what;
        ASSERT_EQ(Palette(o.movie->Palette, o.movie->Palette + 768), before);
        QuapDecodeFrame(o.movie);
        QuapAdvance(o.movie);
        EXPECT_EQ(o.movie->Malformed, 1u) << c.what;
        // Starting from the old palette makes the comparison also fail if an entry outside the
        // expected change was altered.
        Palette want = before;
        c.expect(want, before);
        const Palette got(o.movie->Palette, o.movie->Palette + 768);
        // Comparing entry by entry lets a failure name the palette index.
        for (uint32_t e = 0; e < 256; ++e)
            EXPECT_TRUE(std::equal(got.begin() + 3 * e, got.begin() + 3 * e + 3, want.begin() + 3 * e))
                << c.what << ": entry " << e;
    }
}
