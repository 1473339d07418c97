// Stream reading through the read-ahead ring, idle reads, simulated speed and looping seeks.
#include <gtest/gtest.h>

#include "movie/internal.h"
#include "tests/test_support.h"

using namespace testsupport;

namespace {

// A movie whose frame data starts at file offset 4096, with frames of the given sizes, each
// filled with its index + 1.
RawMovie AlignedMovie(const std::vector<uint32_t>& sizes, uint32_t flags = 0) {
    RawMovie m;
    m.headerFlags = flags;
    for (size_t i = 0; i < sizes.size(); ++i) m.frames.push_back(Filler(sizes[i], uint8_t(i + 1)));
    m.trees.assign(4096 - 104 - 5 * sizes.size(), 0);
    return m;
}

}  // namespace

TEST(MovieStream, BulkReadsGoStraightToTheBufferAndTheRestStaysInTheRing) {
    TempFile f(Build(AlignedMovie({12288, 20000, 480, 10000, 4096, 4096, 4096, 4096})));
    Quap* q = QuapOpen(f.path.c_str(), 0, 8192);
    ASSERT_NE(q, nullptr);
    ASSERT_EQ(q->DataStart, 4096u);
    ASSERT_FALSE(q->OpenFlags & kOpenPreload);
    // Frame 0, 12288 bytes from an aligned position: one file read, nothing left in the ring.
    EXPECT_EQ(q->RingFill, 0u);
    EXPECT_EQ(q->StreamPos, 4096u + 12288);
    uint32_t before = q->ReadBytes;
    QuapAdvance(q);
    // 20000 bytes with an empty ring: 16384 straight, then 4096 into the ring (3616 used).
    EXPECT_EQ(q->ReadBytes - before, 16384u + 4096);
    EXPECT_EQ(q->RingFill, 480u);
    EXPECT_EQ(q->FrameData[0], 2);
    EXPECT_EQ(q->FrameData[19999], 2);
    // A frame that lies wholly inside the ring needs no file read.
    before = q->ReadBytes;
    QuapAdvance(q);
    EXPECT_EQ(q->ReadBytes, before);
    EXPECT_EQ(q->RingFill, 0u);
    EXPECT_EQ(q->FrameData[479], 3);
    // 10000 bytes: 8192 straight, then 4096 into the ring of which 1808 are handed out.
    before = q->ReadBytes;
    QuapAdvance(q);
    EXPECT_EQ(q->ReadBytes - before, 8192u + 4096);
    EXPECT_EQ(q->RingFill, 2288u);
    EXPECT_EQ(q->FrameData[9999], 4);
    EXPECT_EQ(q->ReadError, 0u);
    QuapClose(q);
}

TEST(MovieStream, IdleReadsFillTheRingInBlocksUntilFull) {
    TempFile f(Build(AlignedMovie(std::vector<uint32_t>(16, 4096))));
    Quap* q = QuapOpen(f.path.c_str(), 0, 8192);
    ASSERT_NE(q, nullptr);
    EXPECT_EQ(q->RingSize, 8192u);
    EXPECT_EQ(QuapReadIdle(q), 4096u);
    EXPECT_EQ(q->RingFill, 4096u);
    EXPECT_EQ(QuapReadIdle(q), 4096u);
    EXPECT_EQ(QuapReadIdle(q), 0u);  // full
    EXPECT_EQ(q->PeakRingFill, 8192u);
    // Frames now come out of the ring, across its wrap, intact.
    for (uint32_t i = 1; i < 16; ++i) {
        QuapAdvance(q);
        ASSERT_EQ(q->FrameData[0], i + 1);
        ASSERT_EQ(q->FrameData[4095], i + 1);
        QuapReadIdle(q);
    }
    EXPECT_EQ(q->ReadError, 0u);
    q->RingFill = 4097;
    EXPECT_EQ(QuapReadIdle(q), 0u);  // less than a block of room
    QuapClose(q);
}

TEST(MovieStream, FillRingAtOpenCountsAsForegroundReading) {
    TempFile f(Build(AlignedMovie(std::vector<uint32_t>(16, 4096))));
    Quap* q = QuapOpen(f.path.c_str(), kOpenFillRing, 16384);
    ASSERT_NE(q, nullptr);
    EXPECT_EQ(q->RingFill, 16384u);
    EXPECT_EQ(q->IdleReadBytes, 0u);
    EXPECT_EQ(q->ReadBytes, 104u + 5 * 16 + (4096 - 104 - 80) + 4096 + 16384);
    QuapClose(q);
}

TEST(MovieStream, PreloadedMovieNeverReadsAgain) {
    TempFile f(Build(AlignedMovie({8, 8, 8})));
    Quap* q = QuapOpen(f.path.c_str(), 0, -1);
    ASSERT_NE(q, nullptr);
    ASSERT_TRUE(q->OpenFlags & kOpenPreload);
    EXPECT_EQ(QuapReadIdle(q), 0u);
    uint8_t* data = q->FrameData;
    QuapReadFrame(q);
    EXPECT_EQ(q->FrameData, data);
    QuapClose(q);
}

TEST(MovieStream, SimulatedReadSpeed) {
    TempFile f(Build(AlignedMovie(std::vector<uint32_t>(16, 4096))));
    GlobalState saved;
    QuapSetReadSpeed(102400);
    Quap* q = QuapOpen(f.path.c_str(), kOpenSimulateSpeed, 8192);
    QuapSetReadSpeed(0);
    ASSERT_NE(q, nullptr);
    EXPECT_EQ(q->ReadSpeed, 102400u);
    DrivenClock clock;
    clock.step = 1;
    EXPECT_EQ(QuapReadIdle(q), 4096u);
    EXPECT_GE(q->IdleReadTime, 40u);
    EXPECT_LE(q->IdleReadTime, 42u);
    QuapClose(q);
    // Without flag 0x800 the default speed is not taken.
    QuapSetReadSpeed(102400);
    Quap* fast = QuapOpen(f.path.c_str(), 0, 8192);
    QuapSetReadSpeed(0);
    EXPECT_EQ(fast->ReadSpeed, 0u);
    QuapClose(fast);
}

TEST(MovieStream, LoopingSeeksBackToFrameOneOrZero) {
    for (uint32_t flags : {0u, uint32_t(kHeaderRingFrame)}) {
        // With a ring frame: frames 0..4 and the ring frame 5.
        TempFile f(Build(AlignedMovie({6000, 5000, 4000, 3000, 2000, 1000}, flags)));
        Quap* q = QuapOpen(f.path.c_str(), 0, 8192);
        ASSERT_NE(q, nullptr);
        ASSERT_FALSE(q->OpenFlags & kOpenPreload);
        const uint32_t frames = q->Frames;
        for (uint32_t i = 1; i < frames; ++i) QuapAdvance(q);
        if (flags) {
            QuapAdvance(q);
            EXPECT_EQ(q->FrameNum, frames);  // the ring frame
            EXPECT_EQ(q->FrameData[999], 6);
        }
        std::fill(q->Palette, q->Palette + 768, 7);
        QuapAdvance(q);
        const uint32_t first = flags ? 1 : 0;
        EXPECT_EQ(q->FrameNum, first);
        EXPECT_EQ(q->FrameData[0], first + 1);
        EXPECT_EQ(q->FrameData[q->FrameSizes[first] - 1], first + 1);
        EXPECT_EQ(q->StreamPos, 4096u + (flags ? 6000 + 5000 : 6000));
        // Only a rewind to frame 0 clears the palette.
        EXPECT_EQ(q->Palette[0], flags ? 7 : 0);
        QuapAdvance(q);
        EXPECT_EQ(q->FrameData[0], first + 2);
        EXPECT_EQ(q->ReadError, 0u);
        QuapClose(q);
    }
}
