// Stream reading through the read-ahead ring, idle reads, simulated speed and looping seeks.
#include <gtest/gtest.h>

#include <cstring>

#include "movie/internal.h"
#include "encoder/test_movies.h"
#include "encoder/writer.h"
#include "platform/file.h"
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

namespace {

// A streamed movie from the writer: 256 x 128 pictures whose changed share varies from frame to
// frame, so frame sizes run from a few hundred bytes to more than 16384.
std::vector<uint8_t> VariedMovie() {
    quapenc::Movie movie;
    movie.Format.Width = 256;
    movie.Format.Height = 128;
    movie.Format.FramePeriod = 40;
    quapenc::TestRandom rnd(11);
    const uint32_t changedEighths[] = {8, 1, 0, 3, 8, 2, 5, 8, 1, 6, 0, 4, 8, 2};
    std::vector<uint8_t> pixels(256 * 128, 0);
    for (uint32_t eighths : changedEighths) {
        quapenc::Frame f;
        for (uint32_t i = 0; i < pixels.size() * eighths / 8; ++i) pixels[i] = uint8_t(rnd.Next());
        f.Pixels = pixels;
        if (movie.Frames.empty()) f.Palette = quapenc::TestPalette(3);
        movie.Frames.push_back(f);
    }
    std::vector<uint8_t> bytes;
    EXPECT_TRUE(quapenc::WriteMovie(movie, bytes));
    return bytes;
}

}  // namespace

// Every read and seek the stream makes, logged by the file layer over a whole playback: the
// open, idle reads that wrap the ring, frames larger than the ring's pieces, the end of the file
// and the seek back to frame 0.
TEST(MovieStream, ReadLogKeepsTheBlockRule) {
    const std::vector<uint8_t> bytes = VariedMovie();
    TempFile f(bytes);
    GlobalState saved;
    std::vector<FileAccess> log;
    PlatformLogFileAccess(&log);
    Quap* q = QuapOpen(f.path.c_str(), 0, 16384);
    ASSERT_NE(q, nullptr);
    ASSERT_FALSE(q->OpenFlags & kOpenPreload);
    ASSERT_EQ(q->RingSize, 16384u);
    ASSERT_GT(q->LargestFrame, 16384u + 4096);
    const uint32_t dataStart = q->DataStart, fileSize = uint32_t(bytes.size());
    ASSERT_NE(dataStart % 4096, 0u);

    // The open: header, sizes, types and trees in order, then the partial block up to the next
    // boundary (made directly, not counted), then frame 0 in whole blocks.
    const uint32_t n = q->Frames;
    const uint32_t openSizes[] = {104, 4 * n, n, q->TreesSize, 4096 - dataStart % 4096};
    ASSERT_GT(log.size(), 5u);
    uint32_t position = 0, counted = 0;
    for (uint32_t i = 0; i < 5; ++i) {
        EXPECT_FALSE(log[i].Seek);
        EXPECT_EQ(log[i].Position, position) << i;
        EXPECT_EQ(log[i].Count, openSizes[i]) << i;
        EXPECT_EQ(log[i].Got, openSizes[i]) << i;
        position += log[i].Got;
        if (i < 4) counted += log[i].Got;
    }
    EXPECT_EQ(position, (dataStart + 4095) & ~4095u);
    for (size_t i = 5; i < log.size(); ++i) counted += log[i].Got;
    EXPECT_EQ(q->ReadBytes, counted);

    // Play every frame, waiting with idle reads after each, and loop once back to frame 0.
    uint32_t wraps = 0, foreground = 0, idle = 0;
    const size_t openEntries = log.size();
    std::vector<size_t> idleEntries;
    uint32_t offset = 0;
    for (uint32_t frame = 0; frame <= n; ++frame) {
        const uint32_t k = frame % n;
        ASSERT_EQ(q->FrameNum, k);
        if (k == 0) offset = 0;
        ASSERT_EQ(std::memcmp(q->FrameData, bytes.data() + dataStart + offset, q->FrameSizes[k]), 0)
            << "frame " << frame;
        offset += q->FrameSizes[k];
        if (frame == n) break;
        const uint32_t idleBefore = q->IdleReadBytes;
        for (;;) {
            const size_t at = log.size();
            const uint32_t got = QuapReadIdle(q);
            for (size_t i = at; i < log.size(); ++i) idleEntries.push_back(i);
            if (got == 0) break;
            if (q->RingWrite == q->RingBase) ++wraps;
        }
        idle += q->IdleReadBytes - idleBefore;
        const uint32_t readBefore = q->ReadBytes;
        QuapAdvance(q);
        foreground += q->ReadBytes - readBefore;
    }
    PlatformLogFileAccess(nullptr);
    EXPECT_GT(wraps, 0u);
    EXPECT_EQ(q->ReadError, 0u);

    // After the header, tables, trees and the partial block: whole blocks at block boundaries,
    // at most 16384 bytes, each where the last one ended, short only at the end of the file;
    // one seek, to frame 0, then its partial block up to the boundary.
    uint32_t seeks = 0, pieces = 0, idleCounted = 0, foregroundCounted = 0;
    size_t nextIdle = 0;
    for (size_t i = 5; i < log.size(); ++i) {
        const FileAccess& a = log[i];
        if (a.Seek) {
            ++seeks;
            EXPECT_EQ(a.Position, dataStart);
            EXPECT_EQ(a.Got, dataStart);
            ASSERT_LT(i + 1, log.size());
            EXPECT_EQ(log[i + 1].Position, dataStart);
            EXPECT_EQ(log[i + 1].Count, 4096 - dataStart % 4096);  // the seek's partial block
            position = dataStart;
            continue;
        }
        const bool partial = log[i - 1].Seek;
        EXPECT_EQ(a.Position, position) << "read " << i;
        const bool atEnd = a.Position == fileSize;  // idle reads find nothing more
        if (atEnd) {
            EXPECT_EQ(a.Got, 0u);
        }
        if (!partial && !atEnd) {
            EXPECT_EQ(a.Position % 4096, 0u) << "read " << i;
            EXPECT_EQ(a.Count % 4096, 0u) << "read " << i;
            EXPECT_LE(a.Count, 16384u) << "read " << i;
        }
        if (a.Got < a.Count) {
            EXPECT_EQ(a.Position + a.Got, fileSize) << "read " << i;
        }
        if (a.Count == 16384) ++pieces;
        position += a.Got;
        if (i < openEntries) continue;
        const bool isIdle = nextIdle < idleEntries.size() && idleEntries[nextIdle] == i;
        if (isIdle) ++nextIdle, idleCounted += a.Got;
        else foregroundCounted += a.Got;
    }
    EXPECT_EQ(seeks, 1u);
    EXPECT_GT(pieces, 0u);
    EXPECT_EQ(position, dataStart + q->FrameSizes[0] + (4096 - (dataStart + q->FrameSizes[0]) % 4096) % 4096);
    // Idle reads count as idle, everything else (the seek's partial block included) as
    // foreground reading.
    EXPECT_EQ(idleCounted, idle);
    EXPECT_EQ(foregroundCounted, foreground);
    QuapClose(q);
}

// A seek serves any frame and drops what lies before it when the frame is in the ring. Looping
// only ever seeks back, so there the frame is in the ring only when nothing was read after it;
// a later frame shows the drop running past the ring's wrap.
TEST(MovieStream, SeekInsideTheRingDropsAcrossTheWrap) {
    TempFile f(Build(AlignedMovie({4096, 3000, 3000, 3000, 3000, 3000, 3000})));
    Quap* q = QuapOpen(f.path.c_str(), 0, 8192);
    ASSERT_NE(q, nullptr);
    ASSERT_EQ(q->RingSize, 8192u);
    EXPECT_EQ(QuapReadIdle(q), 4096u);
    EXPECT_EQ(QuapReadIdle(q), 4096u);  // the block past the nominal end: the writer wraps
    QuapAdvance(q);
    QuapAdvance(q);
    EXPECT_EQ(QuapReadIdle(q), 4096u);  // at the ring's start again
    // The ring holds the rest of the first block past the nominal end, then one block from its
    // start: frame 3, whose first 2192 bytes lie before the wrap, frame 4 and more.
    EXPECT_EQ(q->StreamPos, 4096u + 4096 + 2 * 3000);
    ASSERT_EQ(q->RingFill, 6288u);
    ASSERT_EQ(q->RingWrap, q->RingBase + q->RingSize + 4096);
    const uint32_t read = q->ReadBytes;
    q->FrameNum = 4;
    QuapSeekFrame(q);
    EXPECT_EQ(q->ReadBytes, read);  // served from the ring
    // Frame 4 starts 808 bytes after the wrap; reading it leaves 288 bytes.
    EXPECT_EQ(q->StreamPos, 4096u + 4096 + 4 * 3000);
    EXPECT_EQ(q->RingWrap, q->RingBase + q->RingSize);
    EXPECT_EQ(q->RingRead, q->RingBase + 808 + 3000);
    EXPECT_EQ(q->RingFill, 288u);
    for (uint32_t i = 0; i < 3000; ++i) ASSERT_EQ(q->FrameData[i], 5) << i;
    QuapClose(q);
}
