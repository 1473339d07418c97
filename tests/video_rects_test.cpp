// Changed rectangles: spans from the change map, rectangle modes, alignment, the queue.
#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "movie/quap.h"
#include "platform/clock.h"
#include "tests/global_state.h"
#include "tests/video_fixture.h"
#include "video/rects.h"

using namespace videotest;

namespace {

using Rect = std::array<uint32_t, 4>;  // x, y, width, height

std::vector<Rect> TakeRects(Quap& movie, uint32_t mode) {
    std::vector<Rect> out;
    while (QuapChangedRect(&movie, mode)) {
        out.push_back({movie.ChangedRect[0], movie.ChangedRect[1], movie.ChangedRect[2],
                       movie.ChangedRect[3]});
        if (out.size() > 1000) break;
    }
    return out;
}

std::vector<Rect> TakeSpans(DecodeTarget* target) {
    std::vector<Rect> out;
    uint32_t span[4];
    while (NextChangedSpan(target, span) && out.size() < 1000) out.push_back({span[0], span[1], span[2], span[3]});
    return out;
}

}  // namespace

struct RectCase {
    const char* name;
    uint32_t width, height, openFlags;
    uint32_t targetX, targetY;
    uint32_t mode;
    uint32_t newPalette;
    std::vector<uint32_t> drawn;  // solid blocks; all others skip
    std::vector<Rect> rects;
};

// A 640 x 64 picture has 160 x 16 blocks, 10 groups per block row.
TEST(VideoRects, FramesGiveTheirRectangles) {
    const RectCase cases[] = {
        {"skip only", 640, 64, 0, 0, 0, 0, 0, {}, {}},
        {"skip only, new palette", 640, 64, 0, 0, 0, 0, 1, {}, {{0, 0, 0, 0}}},
        {"one solid block", 640, 64, 0, 0, 0, 0, 0, {0}, {{0, 0, 64, 4}}},
        {"one solid block, offset target", 640, 64, 0, 16, 3, 0, 0, {0}, {{16, 3, 64, 4}}},
        {"one solid block, doubled", 640, 64, kOpenDoubled, 0, 0, 0, 0, {0}, {{0, 0, 64, 8}}},
        {"one solid block, interlaced", 640, 64, kOpenInterlaced, 0, 0, 0, 0, {0}, {{0, 0, 64, 8}}},
        {"drawn blocks with a new palette: no empty rectangle", 640, 64, 0, 0, 0, 0, 1, {5}, {{0, 0, 64, 4}}},
        {"mode 1: top left and bottom right", 640, 64, 0, 0, 0, 1, 0, {0, 2559}, {{0, 0, 640, 64}}},
        {"mode 0: top left and bottom right", 640, 64, 0, 0, 0, 0, 0, {0, 2559},
         {{0, 0, 64, 4}, {576, 60, 64, 4}}},
        {"consecutive rows merge by area", 640, 64, 0, 0, 0, 0, 0, {0, 160}, {{0, 0, 64, 8}}},
        // Row 0 x 0..256 and row 1 x 0..192: their box (2048 pixels) is more than their area
        // (1792) but within 5/4 of it (2240), so they merge.
        {"rows merge within 5/4 of their area", 640, 64, 0, 0, 0, 0, 0, {0, 16, 32, 48, 160, 176, 192},
         {{0, 0, 256, 8}}},
        // Row 1 x 0..128 instead: 5/4 of 1536 is 1920, less than the box.
        {"rows beyond 5/4 of their area stay apart", 640, 64, 0, 0, 0, 0, 0, {0, 16, 32, 48, 160, 176},
         {{0, 0, 256, 4}, {0, 4, 128, 4}}},
        {"adjacent groups form one span", 640, 64, 0, 0, 0, 0, 0,
         {3, 20}, {{0, 0, 128, 4}}},
        // Row 0: groups 0 and 9; row 1: group 0. The area rule gives three rectangles; the queue
        // merges the third into the first, which shares its whole bottom edge.
        {"queue merges a whole edge", 640, 64, 0, 0, 0, 0, 0, {0, 159, 160},
         {{0, 0, 64, 8}, {576, 0, 64, 4}}},
        {"target x 4 keeps the left edge inside the movie", 640, 64, 0, 4, 0, 0, 0, {0}, {{4, 0, 64, 4}}},
        // Left 4 + 64 = 68 moves down to 64; the width 68 rounds up to 72.
        {"target x 4 aligns a span at 64", 640, 64, 0, 4, 0, 0, 0, {16}, {{64, 0, 72, 4}}},
        // A 112-pixel-wide picture: group 1 starts at x 64 of row 0 and ends at x 16 of row 1.
        {"group crossing the row end", 112, 8, 0, 0, 0, 0, 0, {16}, {{64, 0, 48, 4}, {0, 4, 16, 4}}},
        {"group crossing the row end, mode 1", 112, 8, 0, 0, 0, 1, 0, {16}, {{0, 0, 112, 8}}},
        // Width 60 is not a multiple of 8: a rounded width would pass the movie's edge.
        {"width kept where rounding would leave the movie", 60, 4, 0, 0, 0, 0, 0, {0}, {{0, 0, 60, 4}}},
    };
    for (const RectCase& c : cases) {
        SCOPED_TRACE(c.name);
        TestMovie m(c.width, c.height, c.openFlags);
        m.Bind(c.width + 2 * c.targetX, 2 * c.height + c.targetY, 0, c.targetX, c.targetY);
        DecodeDrawn(m, c.drawn, (c.width / 4) * (c.height / 4));
        m.movie.NewPalette = c.newPalette;
        EXPECT_EQ(TakeRects(m.movie, c.mode), c.rects);
        EXPECT_EQ(m.movie.ReportState, 0u);
        EXPECT_EQ(QuapChangedRect(&m.movie, c.mode), 0u) << "nothing after the last";
    }
}

// Spans of pictures whose groups cross block rows, including pictures narrower than a group.
TEST(VideoRects, SpansOfNarrowAndOddWidths) {
    struct Case {
        const char* name;
        uint32_t width, height;
        std::vector<uint32_t> drawn;
        std::vector<Rect> spans;
    } const cases[] = {
        {"112 wide, group 1", 112, 8, {16}, {{64, 0, 48, 4}, {0, 4, 16, 4}}},
        {"112 wide, groups 1 and 2", 112, 12, {16, 32}, {{64, 0, 48, 4}, {0, 4, 80, 4}}},
        // Group 0 of a 16-pixel picture covers four block rows.
        {"16 wide, group 0", 16, 32, {0}, {{0, 0, 16, 4}, {0, 4, 16, 4}, {0, 8, 16, 4}, {0, 12, 16, 4}}},
        {"16 wide, group 1", 16, 32, {16}, {{0, 16, 16, 4}, {0, 20, 16, 4}, {0, 24, 16, 4}, {0, 28, 16, 4}}},
        // 40 wide: 10 blocks per row; group 0 is row 0 and 24 pixels of row 1.
        {"40 wide, group 0", 40, 16, {0}, {{0, 0, 40, 4}, {0, 4, 24, 4}}},
        {"64 wide, every other row", 64, 16, {0, 32}, {{0, 0, 64, 4}, {0, 8, 64, 4}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestMovie m(c.width, c.height);
        m.Bind(c.width, c.height, 0);
        DecodeDrawn(m, c.drawn, (c.width / 4) * (c.height / 4));
        EXPECT_EQ(TakeSpans(m.movie.Target), c.spans);
    }
}

// Mode 2 builds nothing while a frame is pending; a later call in mode 0 still reports it. Queued
// rectangles are handed out in any mode once the frame is reported.
TEST(VideoRects, ModeTwoOnlyHandsOutTheQueue) {
    TestMovie m(640, 64);
    m.Bind(640, 64, 0);
    // Ten distant groups in ten block rows: more rectangles than the queue holds.
    std::vector<uint32_t> drawn;
    for (uint32_t row = 0; row < 10; ++row) drawn.push_back(row * 160 + (row % 2) * 150);
    DecodeDrawn(m, drawn, 160 * 16);
    EXPECT_EQ(QuapChangedRect(&m.movie, kRectsQueued), 0u);
    EXPECT_EQ(m.movie.ReportState, 1u);
    EXPECT_EQ(m.movie.RectQueue[0], 0u);
    ASSERT_EQ(QuapChangedRect(&m.movie, kRectsMerged), 1u);
    EXPECT_EQ(m.movie.RectQueue[0], 3u) << "the queue holds four at most";
    // Mode 2 while spans are pending: nothing, the queue stays.
    EXPECT_EQ(QuapChangedRect(&m.movie, kRectsQueued), 0u);
    std::vector<Rect> rest = TakeRects(m.movie, kRectsMerged);
    EXPECT_EQ(rest.size(), 9u);
    for (uint32_t i = 0; i < rest.size(); ++i) {
        uint32_t row = i + 1;
        EXPECT_EQ(rest[i], (Rect{row % 2 ? 576u : 0u, 4 * row, 64u, 4u}));
    }
}

TEST(VideoRects, RectanglesWaitInTheQueueAfterTheFrame) {
    TestMovie m(640, 64);
    m.Bind(640, 64, 0);
    std::vector<uint32_t> drawn;
    for (uint32_t row = 0; row < 6; ++row) drawn.push_back(row * 160 + (row % 2) * 150);
    DecodeDrawn(m, drawn, 160 * 16);
    ASSERT_EQ(QuapChangedRect(&m.movie, kRectsMerged), 1u);
    ASSERT_EQ(QuapChangedRect(&m.movie, kRectsMerged), 1u);
    // All spans taken at the next build: state goes idle, two rectangles still queued.
    ASSERT_EQ(QuapChangedRect(&m.movie, kRectsMerged), 1u);
    ASSERT_EQ(QuapChangedRect(&m.movie, kRectsMerged), 1u);
    EXPECT_EQ(m.movie.RectQueue[0], 2u);
    EXPECT_EQ(m.movie.ReportState, 0u);
    EXPECT_EQ(QuapChangedRect(&m.movie, kRectsQueued), 1u);
    EXPECT_EQ(QuapChangedRect(&m.movie, kRectsQueued), 1u);
    EXPECT_EQ(QuapChangedRect(&m.movie, kRectsQueued), 0u);
}

// Without a decode target nothing new is reported and the report state is left alone.
TEST(VideoRects, NoTargetReportsNothingNew) {
    TestMovie m(640, 64);
    m.Bind(640, 64, 0);
    DecodeDrawn(m, {0}, 160 * 16);
    QuapSetDecodeTarget(&m.movie, 0, 0, 0, 0, nullptr, 0);
    EXPECT_EQ(QuapChangedRect(&m.movie, kRectsMerged), 0u);
    EXPECT_EQ(m.movie.ReportState, 1u);
    EXPECT_EQ(QuapChangedRect(nullptr, kRectsMerged), 0u);
}

// The first query after a decode closes the decode time and opens the blit time.
TEST(VideoRects, TimingHandOver) {
    testsupport::GlobalState saved;
    static uint32_t now = 0;
    PlatformSetClockSource([](void*) { return now; }, nullptr);
    TestMovie m(640, 64);
    m.Bind(640, 64, 0);
    DecodeDrawn(m, {0}, 160 * 16);
    m.movie.DecodeStart = 1000;
    m.movie.DecodeTime = 5;
    now = 1030;
    QuapChangedRect(&m.movie, kRectsMerged);
    EXPECT_EQ(m.movie.BlitStart, 1030u);
    EXPECT_EQ(m.movie.DecodeStart, 0u);
    EXPECT_EQ(m.movie.DecodeTime, 35u);
    now = 1100;
    QuapChangedRect(&m.movie, kRectsMerged);
    EXPECT_EQ(m.movie.BlitStart, 1030u);
    EXPECT_EQ(m.movie.DecodeTime, 35u);
    // Even a query that finds nothing hands over.
    Quap idle{};
    idle.DecodeStart = 1090;
    EXPECT_EQ(QuapChangedRect(&idle, kRectsMerged), 0u);
    EXPECT_EQ(idle.BlitStart, 1100u);
    EXPECT_EQ(idle.DecodeTime, 10u);
}
