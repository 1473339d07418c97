// The writer on several threads writes the very movie, and the very report, it writes on one.
#include <gtest/gtest.h>

#include "encoder/test_movies.h"
#include "encoder/writer.h"

using namespace quapenc;

// Writes each test movie once as a reference, then again at each thread count, and holds both the
// bytes and the report against that reference.
TEST(EncodeWriterThreads, EveryThreadCountWritesTheSameMovie) {
    for (TestMovie kind : {TestMovie::Tiny, TestMovie::Basic, TestMovie::AudioFormats, TestMovie::LongRuns,
                           TestMovie::Noise, TestMovie::Repeats, TestMovie::OddSize}) {
        SCOPED_TRACE(int(kind));
        Movie movie = MakeTestMovie(kind);
        // More frames than one batch of pictures, so that batches meet.
        const size_t made = movie.Frames.size();
        // The size starts at made, so copies run from frame 0 in order: with 3 frames, sizes 3, 4
        // and 5 pick frames 0, 1 and 2. The movie must have at least one frame, or the remainder
        // divides by zero.
        while (movie.Frames.size() < 40) {
            Frame again = movie.Frames[movie.Frames.size() % made];
            movie.Frames.push_back(std::move(again));
        }
        // The original frames lose their sound as well as the copies, so even AudioFormats is
        // compared without frame audio.
        for (Frame& f : movie.Frames)
            for (auto& a : f.Audio) a.clear();
        std::vector<uint8_t> one;
        WriteReport oneReport;
        ASSERT_TRUE(WriteMovie(movie, WriterOptions{}, one, &oneReport)) << oneReport.Error;
        for (unsigned threads : {2u, 3u, 8u}) {
            WriterOptions o;
            o.Threads = threads;
            std::vector<uint8_t> many;
            WriteReport report;
            ASSERT_TRUE(WriteMovie(movie, o, many, &report)) << report.Error;
            EXPECT_EQ(many, one) << threads << " threads";
            // The report is checked apart from the bytes, because a wrong count in it would not
            // show in the movie.
            EXPECT_EQ(report.FrameSizes, oneReport.FrameSizes);
            for (int b = 0; b < 4; ++b) EXPECT_EQ(report.Blocks[b], oneReport.Blocks[b]);
            for (int t = 0; t < 4; ++t) {
                EXPECT_EQ(report.Trees[t].Codes, oneReport.Trees[t].Codes);
                EXPECT_EQ(report.Trees[t].EscapeCodes, oneReport.Trees[t].EscapeCodes);
            }
            // This form of equal takes its length from the first range alone, so both must be
            // equally long.
            EXPECT_TRUE(std::equal(std::begin(report.RunIndexUse), std::end(report.RunIndexUse),
                                   std::begin(oneReport.RunIndexUse)));
        }
    }
}
