// The per-frame sequence and its timing: pacing by the frame period, the cadence rule, the
// timing spans and statistics, and what a read error leaves of it.
#include <gtest/gtest.h>

#include "encoder/test_movies.h"
#include "encoder/writer.h"
#include "movie/internal.h"
#include "tests/test_support.h"
#include "video/rects.h"
#include "video/target.h"

using namespace testsupport;

namespace {

struct Played {
    TempFile file;
    Quap* movie = nullptr;
    std::vector<uint8_t> picture;
    Played(int32_t framePeriod, bool target = true, uint32_t flags = 0)
        : file(Make(framePeriod)) {
        movie = QuapOpen(file.path.c_str(), flags, -1);
        if (movie && target) {
            picture.resize(movie->Width * movie->Height);
            QuapSetDecodeTarget(movie, 0, 0, movie->Width, movie->Height, picture.data(), 0);
        }
    }
    ~Played() { QuapClose(movie); }
    static std::vector<uint8_t> Make(int32_t framePeriod) {
        quapenc::Movie m = quapenc::MakeTestMovie(quapenc::TestMovie::BasicNoRing);
        m.Format.FramePeriod = framePeriod;
        std::vector<uint8_t> bytes;
        EXPECT_TRUE(quapenc::WriteMovie(m, bytes));
        return bytes;
    }
};

// A 40 ms movie after its first wait at 5000 ms, which makes frame 0 due at 5040 ms.
struct FirstWaitAt5000 {
    DrivenClock clock{5000};
    Played played{40};
    FirstWaitAt5000() { EXPECT_EQ(QuapMustWait(played.movie), 1u); }
};

}  // namespace

TEST(MovieSequence, AsFastAsPossibleWaitsOnlyOnce) {
    DrivenClock clock;
    Played p(0);
    ASSERT_NE(p.movie, nullptr);
    EXPECT_EQ(QuapMustWait(p.movie), 1u);
    for (int frame = 0; frame < 4; ++frame) {
        EXPECT_EQ(QuapMustWait(p.movie), 0u);
        QuapDecodeFrame(p.movie);
        QuapAdvance(p.movie);
    }
}

TEST(MovieSequence, PeriodPacingReleasesFramesOnePeriodApart) {
    DrivenClock clock;
    clock.step = 1;  // every clock reading is a millisecond later: a player polling without delay
    Played p(-4166);
    ASSERT_NE(p.movie, nullptr);
    std::vector<uint32_t> releases;
    for (int frame = 0; frame < 5; ++frame) {
        while (QuapMustWait(p.movie)) {
        }
        releases.push_back(clock.now);
        EXPECT_EQ(QuapMustWait(p.movie), 0u);  // released: no more waiting for this frame
        QuapDecodeFrame(p.movie);
        QuapAdvance(p.movie);
    }
    for (size_t i = 1; i < releases.size(); ++i) {
        EXPECT_GE(releases[i] - releases[i - 1], 42u) << i;
        EXPECT_LE(releases[i] - releases[i - 1], 44u) << i;
    }
}

TEST(MovieSequence, CadenceRule) {
    // Period 40 ms = 4000 units. The first wait sets the due time D = start + 1 period.
    struct Case { uint32_t releaseAfterDue; uint32_t nextDueAfterD; } cases[] = {
        {6000, 4000},            // 1.5 periods late: the cadence is kept, the next frame is due
        {4000, 4000},            // exactly one period late: kept, the next frame is due now
        {8000, 4000},            // exactly two periods late: still kept
        {8100, 8100 + 4000},     // a millisecond more: one period after the release
        {2000, 2000 + 4000},     // 0.5 periods late: one period after the release
        {10000, 10000 + 4000},   // 2.5 periods late: one period after the release
        {0, 4000},               // on time
    };
    for (const Case& c : cases) {
        FirstWaitAt5000 w;
        DrivenClock& clock = w.clock;
        Played& p = w.played;
        ASSERT_NE(p.movie, nullptr);
        const uint32_t due = 5000 * 100 + 4000;
        EXPECT_EQ(p.movie->NextDue, due);
        clock.now = (due + c.releaseAfterDue) / 100;
        EXPECT_EQ(QuapMustWait(p.movie), 0u);
        EXPECT_EQ(p.movie->NextDue, due + c.nextDueAfterD) << c.releaseAfterDue;
        EXPECT_EQ(p.movie->Released, 1u);
        QuapDecodeFrame(p.movie);
        QuapAdvance(p.movie);
        EXPECT_EQ(p.movie->Released, 0u);
        // Where the cadence was kept, the next frame's due time has passed already.
        const bool kept = c.nextDueAfterD <= c.releaseAfterDue;
        EXPECT_EQ(QuapMustWait(p.movie), kept ? 0u : 1u) << c.releaseAfterDue;
    }
}

// A frame first polled hours after its due time (a suspended machine, a stopped process) is due
// at once, though the wrapping comparison puts its due time hours ahead; a due time never holds
// a frame for more than two periods and 100 ms.
TEST(MovieSequence, LongStallNeverHoldsAFrame) {
    const uint32_t scaleWrap = 42949673;  // ms after which the clock x 100 has wrapped once
    struct Case { uint32_t pollAfterDue; uint32_t waits; } cases[] = {
        {6 * 3600 * 1000, 0},            // 6 hours: past half the scale, looks 6 hours ahead
        {9 * 3600 * 1000, 0},            // 9 hours: looks 3 hours ahead
        {scaleWrap - 190, 0},            // looks 190 ms ahead: more than 2 periods + 100 ms
        {scaleWrap - 170, 170},          // looks 170 ms ahead: held until the scale reaches it
        {scaleWrap + 5, 0},              // a whole wrap later: due
    };
    for (const Case& c : cases) {
        FirstWaitAt5000 w;
        DrivenClock& clock = w.clock;
        Played& p = w.played;
        ASSERT_NE(p.movie, nullptr);
        clock.now = 5000 + 40 + c.pollAfterDue;
        uint32_t waited = 0;
        while (QuapMustWait(p.movie) && waited < 10000) ++waited, clock.now += 1;
        EXPECT_NEAR(waited, c.waits, 1) << c.pollAfterDue;
        // The next frame is due one period after this release.
        EXPECT_EQ(p.movie->NextDue, clock.now * 100 + 4000) << c.pollAfterDue;
    }
}

TEST(MovieSequence, DueTimesSurviveTheClockWrapping) {
    DrivenClock clock;
    clock.now = 0xFFFFFFFFu / 100 - 10;  // the scale clock x 100 wraps 10 ms from now
    Played p(40);
    ASSERT_NE(p.movie, nullptr);
    EXPECT_EQ(QuapMustWait(p.movie), 1u);
    clock.now += 20;  // past the wrap, half a period before the frame is due
    EXPECT_EQ(QuapMustWait(p.movie), 1u);
    clock.now += 25;
    EXPECT_EQ(QuapMustWait(p.movie), 0u);
}

TEST(MovieSequence, TimingSpansAndSummary) {
    DrivenClock clock;
    Played p(40);
    ASSERT_NE(p.movie, nullptr);
    Quap* q = p.movie;
    // Frame durations 7, 3, 9, 5 ms: each split into decode time and blit time.
    const uint32_t decode[] = {4, 1, 6, 2}, blit[] = {3, 2, 3, 3};
    clock.now = 100;
    for (int f = 0; f < 4; ++f) {
        QuapDecodeFrame(q);
        if (f == 0) {
            EXPECT_EQ(q->FirstDecode, 100u);
        }
        clock.now += decode[f];
        while (QuapChangedRect(q, kRectsMerged)) {
        }
        clock.now += blit[f];
        QuapAdvance(q);
    }
    EXPECT_EQ(q->DecodeTime, 13u);
    EXPECT_EQ(q->BlitTime, 11u);
    QuapSummary s;
    QuapGetSummary(q, &s);
    EXPECT_EQ(s.TotalTime, 24u);
    EXPECT_EQ(s.Period, 4000u);
    EXPECT_EQ(s.FramesPlayed, 4u);
    EXPECT_EQ(s.FramesSkipped, 0u);
    EXPECT_EQ(s.SlowestTime, 9u);
    EXPECT_EQ(s.SlowestFrame, 3u);
    EXPECT_EQ(s.SecondSlowestTime, 7u);
    EXPECT_EQ(s.SecondSlowestFrame, 1u);
    EXPECT_EQ(s.DecodeTime, 13u);
    EXPECT_EQ(s.BlitTime, 11u);
    EXPECT_EQ(s.AverageFrame, q->AverageFrame);
    EXPECT_EQ(s.PeakMemory, q->PeakMemory);
    EXPECT_EQ(s.RingSize, q->RingSize);
}

TEST(MovieSequence, SlowestFramesAcrossLoops) {
    // A frame that comes round again is never both the slowest and the second slowest.
    struct Case { std::vector<std::pair<uint32_t, uint32_t>> frames; uint32_t slow, slowFrame, second, secondFrame; } cases[] = {
        {{{0, 5}, {1, 3}, {0, 8}}, 8, 0, 3, 1},
        {{{0, 5}, {1, 3}, {1, 4}}, 5, 0, 4, 1},
        {{{2, 5}, {2, 6}}, 6, 2, 0, 0},
    };
    for (const Case& c : cases) {
        DrivenClock clock;
        Played p(40);
        Quap* q = p.movie;
        ASSERT_NE(q, nullptr);
        for (auto [frame, d] : c.frames) {
            q->FrameNum = frame;
            q->FrameStart = clock.now = 1000;
            clock.now += d;
            QuapCloseTimings(q);
        }
        EXPECT_EQ(q->SlowestTime, c.slow);
        EXPECT_EQ(q->SlowestFrame, c.slowFrame);
        EXPECT_EQ(q->SecondSlowestTime, c.second);
        EXPECT_EQ(q->SecondSlowestFrame, c.secondFrame);
    }
}

TEST(MovieSequence, SummaryOfAMovieThatNeverPlayed) {
    Played p(40);
    ASSERT_NE(p.movie, nullptr);
    QuapSummary s;
    QuapGetSummary(p.movie, &s);
    EXPECT_EQ(s.FramesPlayed, 0u);
    EXPECT_EQ(s.SlowestTime, 1000u);
    EXPECT_EQ(s.SecondSlowestTime, 1000u);
    EXPECT_EQ(s.SlowestFrame, 1u);
    EXPECT_EQ(s.SecondSlowestFrame, 1u);
    QuapGetSummary(nullptr, &s);
}

TEST(MovieSequence, WithoutTargetSoundOnlyPlayback) {
    Played p(40, false);
    ASSERT_NE(p.movie, nullptr);
    EXPECT_EQ(QuapDecodeFrame(p.movie), 0);
    EXPECT_EQ(p.movie->FramesDecoded, 1u);
    EXPECT_EQ(p.movie->FramesSkipped, 0u);
    EXPECT_EQ(p.movie->ReportState, 0u);
}

TEST(MovieSequence, ReadErrorOnlyCountsFramesUp) {
    Played p(40);
    ASSERT_NE(p.movie, nullptr);
    Quap* q = p.movie;
    q->ReadError = 1;
    const uint32_t decoded = q->FramesDecoded;
    EXPECT_EQ(QuapDecodeFrame(q), 0);
    EXPECT_EQ(QuapMustWait(q), 0u);
    for (uint32_t i = 1; i <= q->Frames + 2; ++i) {
        QuapAdvance(q);
        EXPECT_EQ(q->FrameNum, i);  // never wrapped back
    }
    EXPECT_EQ(q->FramesDecoded, decoded);
}

TEST(MovieSequence, NullMovie) {
    EXPECT_EQ(QuapDecodeFrame(nullptr), 0);
    EXPECT_EQ(QuapMustWait(nullptr), 0u);
    QuapAdvance(nullptr);
    EXPECT_EQ(QuapChangedRect(nullptr, 0), 0u);
}
