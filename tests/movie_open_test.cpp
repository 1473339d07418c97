// Opening and closing movies: sources, flags, statistics, buffering, failures and debug text.
#include <gtest/gtest.h>

#include <fstream>

#include "movie/quap.h"
#include "platform/debug.h"
#include "platform/file.h"
#include "platform/sound.h"
#include "tests/global_state.h"
#include "tests/test_support.h"
#include "video/trees.h"

using namespace testsupport;

namespace {

// Builds a movie with one frame per entry in sizes. Frame i is filled from the value i + 1, so a
// test can tell which frame was loaded: frame 0 starts with byte 1.
RawMovie FramesOfSizes(const std::vector<uint32_t>& sizes, int32_t period = 40) {
    RawMovie m;
    m.framePeriod = period;
    for (size_t i = 0; i < sizes.size(); ++i) m.frames.push_back(Filler(sizes[i], uint8_t(i + 1)));
    return m;
}

// Keeps a movie open together with the file it came from. The member order matters: file is
// written before movie opens it by path, and the destructor closes the movie before the file
// object goes away. The movie may be null, so tests check it first.
struct Opened {
    TempFile file;
    Quap* movie;
    Opened(const RawMovie& m, uint32_t flags = 0, int32_t extra = -1)
        : file(Build(m)), movie(QuapOpen(file.path.c_str(), flags, extra)) {}
    ~Opened() { QuapClose(movie); }
};

}  // namespace

TEST(MovieOpen, ByNameReadsHeaderTablesAndFrameZero) {
    RawMovie m = FramesOfSizes({8, 12, 16});
    // The count is taken before opening, so the later comparison shows whether the open left a
    // file handle behind.
    uint32_t files = PlatformOpenFileCount();
    Opened o(m);
    ASSERT_NE(o.movie, nullptr);
    Quap* q = o.movie;
    EXPECT_EQ(q->Width, 16u);
    EXPECT_EQ(q->Frames, 3u);
    // Period is in hundredths of a millisecond, so the default 40 ms becomes 4000.
    EXPECT_EQ(q->Period, 4000u);
    EXPECT_EQ(q->FrameNum, 0u);
    // Frame data follows the 104-byte header, 5 table bytes for each of the three frames and 4
    // more bytes: 123 in all.
    EXPECT_EQ(q->DataStart, 104u + 15 + 4);
    EXPECT_EQ(q->FrameSizes[1], 12u);
    EXPECT_EQ(q->FrameData[0], 1);
    EXPECT_EQ(q->VideoChunk, q->FrameData);
    EXPECT_EQ(q->PaletteFrame, -1);
    EXPECT_EQ(q->NextDue, 0xFFFFFFFFu);
    EXPECT_EQ(q->MasterTrack, -1);
    // A movie this small is preloaded and its file closed.
    EXPECT_TRUE(q->OpenFlags & kOpenPreload);
    EXPECT_EQ(q->File, kInvalidFile);
    EXPECT_EQ(PlatformOpenFileCount(), files);
    EXPECT_GE(q->PeakMemory, QuapRecordSize + 5 * 3 + 4 + QuapTreeSetBase() + 8192);
}

TEST(MovieOpen, PeriodFromFramePeriodAndRateOverride) {
    // A positive file period is in milliseconds and a negative one is already in hundredths, so
    // -4166 gives 4166. With kOpenRateOverride the rate replaces the file's period: 15 frames a
    // second gives 100000 / 15 = 6666, rounded down, and -5000 is again taken as hundredths. Zero
    // gives period 0 either way.
    struct Case { int32_t period; uint32_t flags; int32_t rate; uint32_t expected; } cases[] = {
        {0, 0, 0, 0}, {40, 0, 0, 4000}, {-4166, 0, 0, 4166},
        {40, kOpenRateOverride, 15, 6666}, {40, kOpenRateOverride, 0, 0},
        {40, kOpenRateOverride, -5000, 5000},
    };
    // The rate is set for the whole process, not for one movie, so it has to be put back for later
    // tests.
    GlobalState saved;
    for (const Case& c : cases) {
        QuapSetFrameRate(c.rate);
        Opened o(FramesOfSizes({8, 8}, c.period), c.flags);
        ASSERT_NE(o.movie, nullptr);
        EXPECT_EQ(o.movie->Period, c.expected) << c.period << " " << c.rate;
    }
}

TEST(MovieOpen, ByHandleAtOffsetInsideLargerFile) {
    RawMovie m = FramesOfSizes({8, 8, 8});
    std::vector<uint8_t> bytes(94208, 0xEE);
    std::vector<uint8_t> movie = Build(m);
    bytes.insert(bytes.end(), movie.begin(), movie.end());
    bytes.insert(bytes.end(), 100, 0xAA);  // padding after the movie is ignored
    TempFile file(bytes);
    QuapFile h = PlatformOpenRead(file.path.c_str());
    ASSERT_NE(h, kInvalidFile);
    // The movie is read from the handle's current position, so the seek decides where its header
    // is looked for.
    PlatformSeek(h, 94208);
    Quap* q = QuapOpen(reinterpret_cast<void*>(uintptr_t(h)), kOpenByHandle, -1);
    ASSERT_NE(q, nullptr);
    // DataStart counts from the start of the file, not of the movie, so the 94208 leading bytes
    // are included.
    EXPECT_EQ(q->DataStart, 94208u + 104 + 5 * 3 + 4);
    EXPECT_EQ(q->FrameData[0], 1);
    QuapClose(q);
    // The library never closes a handle it was given.
    EXPECT_NE(PlatformTell(h), 0xFFFFFFFFu);
    PlatformClose(h);
}

TEST(MovieOpen, CallerSuppliedRecordIsZeroedAndNotFreed) {
    TempFile file(Build(FramesOfSizes({8, 8})));
    QuapFile h = PlatformOpenRead(file.path.c_str());
    // The nonzero fill makes any byte the library fails to clear visible in the final check. The
    // handle is passed in the record's first bytes, so the library has to read it before zeroing
    // the record.
    std::vector<uint8_t> record(QuapRecordSize, 0xCD);
    std::memcpy(record.data(), &h, sizeof h);
    Quap* q = QuapOpen(record.data(), kOpenByHandle | kOpenCallerRecord, -1);
    ASSERT_EQ(static_cast<void*>(q), record.data());
    EXPECT_TRUE(q->OpenFlags & kOpenCallerRecord);
    QuapClose(q);
    for (uint8_t b : record) ASSERT_EQ(b, 0);
    EXPECT_NE(PlatformTell(h), 0xFFFFFFFFu);
    PlatformClose(h);
}

TEST(MovieOpen, LayoutFlagsAndHeight) {
    // Layout flags given at open replace the file's own: interlaced in the file with doubled at
    // open gives doubled. Both flags at open cancel the layout altogether, while both in the file
    // stay in HeaderFlags but take no effect. A layout in effect turns the 8 stored rows into a
    // height of 16.
    struct Case { uint32_t fileFlags, openFlags, headerFlags, kept, height; } cases[] = {
        {0, 0, 0, 0, 8},
        {kHeaderDoubled, 0, kHeaderDoubled, kOpenDoubled, 16},
        {kHeaderInterlaced, 0, kHeaderInterlaced, kOpenInterlaced, 16},
        {kHeaderDoubled, kOpenInterlaced | kOpenDoubled, 0, 0, 8},
        {0, kOpenInterlaced, kHeaderInterlaced, kOpenInterlaced, 16},
        {kHeaderInterlaced, kOpenDoubled, kHeaderDoubled, kOpenDoubled, 16},
        {kHeaderInterlaced | kHeaderDoubled, 0, kHeaderInterlaced | kHeaderDoubled, 0, 8},
    };
    for (const Case& c : cases) {
        RawMovie m = FramesOfSizes({8, 8});
        m.headerFlags = c.fileFlags;
        Opened o(m, c.openFlags);
        ASSERT_NE(o.movie, nullptr);
        EXPECT_EQ(o.movie->HeaderFlags, c.headerFlags);
        EXPECT_EQ(o.movie->OpenFlags & (kOpenInterlaced | kOpenDoubled), c.kept);
        EXPECT_EQ(o.movie->Height, c.height);
    }
}

TEST(MovieOpen, TrackBitsComeBackClearedAndOtherFlagsKept) {
    // No sound device: the requested track cannot open, whichever back end an earlier test chose.
    GlobalState keep;
    PlatformChooseSound("none");
    RawMovie m = FramesOfSizes({8, 8});
    m.trackDesc[0] = kTrackPresent | 22050;
    Opened o(m, 0xA000 | kOpenNeverSkip | 0x4000000);
    // A track that cannot open costs only its flag bits; the movie itself still opens.
    ASSERT_NE(o.movie, nullptr);
    EXPECT_EQ(o.movie->OpenFlags & kOpenTrackMask, 0u);
    EXPECT_TRUE(o.movie->OpenFlags & kOpenNeverSkip);
    EXPECT_TRUE(o.movie->OpenFlags & 0x4000000);
    PlatformChooseSound(nullptr);
}

TEST(MovieOpen, FrameSizeStatistics) {
    struct Case {
        std::vector<uint32_t> sizes;
        int32_t period;
        // The window w is the number of frames in one second, and peakFrame counts from 1. In the
        // five-frame case the average is 432 / 5 = 86; the windows from indexes 1 and 2 hold 8 + 4
        // = 12 and 4 + 12 = 16 bytes, so the peak is 16 at frame 3.
        uint32_t largest, average, peak, peakFrame;
    } cases[] = {
        // One frame, no ring: the whole movie is the peak.
        {{40}, 40, 40, 40, 40, 1},
        // Fewer frames than a second's worth (w = 25).
        {{8, 12, 16}, 40, 16, 12, 36, 1},
        // w = 2 at 500 ms: windows start at 1..N-1-w = 1..2; frame 0 and the last window are not
        // examined.
        {{400, 8, 4, 12, 8}, 500, 400, 86, 16, 3},
        // N - 1 = w: no window examined.
        {{8, 8, 8}, 500, 8, 8, 0, 1},
    };
    for (const Case& c : cases) {
        Opened o(FramesOfSizes(c.sizes, c.period));
        ASSERT_NE(o.movie, nullptr);
        EXPECT_EQ(o.movie->LargestFrame, c.largest);
        EXPECT_EQ(o.movie->AverageFrame, c.average);
        EXPECT_EQ(o.movie->PeakRate, c.peak);
        EXPECT_EQ(o.movie->PeakRateFrame, c.peakFrame);
    }
}

TEST(MovieOpen, BufferingChoice) {
    struct Case {
        std::vector<uint32_t> sizes;
        int32_t period, extra;
        bool preload;
        uint32_t ringSize;
    } cases[] = {
        {std::vector<uint32_t>(10, 4000), 40, 0, false, 8192},
        {std::vector<uint32_t>(10, 4000), 40, 10000, false, 12288},
        {std::vector<uint32_t>(10, 4000), 0, -1, false, 12288},
        {std::vector<uint32_t>(3, 4000), 40, -1, true, 0},  // 9600 is not more than 12288
    };
    for (const Case& c : cases) {
        Opened o(FramesOfSizes(c.sizes, c.period), 0, c.extra);
        ASSERT_NE(o.movie, nullptr);
        EXPECT_EQ(bool(o.movie->OpenFlags & kOpenPreload), c.preload);
        EXPECT_EQ(o.movie->RingSize, c.ringSize);
        // A preloaded movie needs one buffer for all its data, 3 * 4000 bytes; a streamed one
        // needs room only for its largest frame.
        EXPECT_EQ(o.movie->IOBufferSize, c.preload ? 12000u : 4000u);
    }
    // The flag forces preloading for the same ten frames that were streamed above, so all 40000
    // bytes go in one buffer and there is no ring.
    Opened forced(FramesOfSizes(std::vector<uint32_t>(10, 4000)), kOpenPreload, 0);
    EXPECT_EQ(forced.movie->RingSize, 0u);
    EXPECT_EQ(forced.movie->IOBufferSize, 40000u);
}

TEST(MovieOpen, FailuresAndTheirDebugText) {
    DebugCapture debug;
    EXPECT_EQ(QuapOpen(nullptr, 0, -1), nullptr);
    EXPECT_EQ(debug.text, "");

    EXPECT_EQ(QuapOpen("/no/such/movie.qpx", 0, -1), nullptr);
    EXPECT_EQ(debug.text, "QuapOpen - file: /no/such/movie.qpx\r\nCouldn't open the Quaplex file\r\n");

    debug.text.clear();
    EXPECT_EQ(QuapOpen(reinterpret_cast<void*>(uintptr_t(kInvalidFile)), kOpenByHandle, -1), nullptr);
    EXPECT_EQ(debug.text, "Couldn't open the Quaplex file\r\n");

    std::vector<uint8_t> notMovie = Build(FramesOfSizes({8}));
    // The signature fills the first four bytes, so changing its last one leaves a file that is
    // valid in every other way.
    notMovie[3] = '3';
    TempFile file(notMovie);
    uint32_t files = PlatformOpenFileCount();
    debug.text.clear();
    EXPECT_EQ(QuapOpen(file.path.c_str(), 0, -1), nullptr);
    EXPECT_EQ(debug.text, "QuapOpen - file: " + file.path + "\r\nWasn't a Quaplex file\r\n");
    EXPECT_EQ(PlatformOpenFileCount(), files);

    // The same file by handle: the message names the handle instead of the path, and a failed open
    // must leave the caller's handle usable.
    QuapFile h = PlatformOpenRead(file.path.c_str());
    debug.text.clear();
    EXPECT_EQ(QuapOpen(reinterpret_cast<void*>(uintptr_t(h)), kOpenByHandle, -1), nullptr);
    EXPECT_EQ(debug.text, "QuapOpen - file handle: " + std::to_string(h) + "\r\nWasn't a Quaplex file\r\n");
    EXPECT_NE(PlatformTell(h), 0xFFFFFFFFu);  // still open
    PlatformClose(h);
}

TEST(MovieOpen, SuccessDebugText) {
    DebugCapture debug;
    TempFile file(Build(FramesOfSizes({8, 8})));
    Quap* q = QuapOpen(file.path.c_str(), 0, -1);
    ASSERT_NE(q, nullptr);
    // The debug text prints the record's address as a signed decimal number, hence intptr_t.
    std::string address = std::to_string(reinterpret_cast<intptr_t>(q));
    EXPECT_EQ(debug.text, "QuapOpen - file: " + file.path + "\r\nQuapOpen returned: " + address + "\r\n");
    debug.text.clear();
    QuapClose(q);
    EXPECT_EQ(debug.text, "QuapClose: " + address + "\r\n");
    QuapClose(nullptr);
}

TEST(MovieOpen, DebugSwitchFromProfileReadOnce) {
    // Only the lowest bit of the value counts: 257 is odd and switches the text on, 2 is even and
    // does not.
    struct Case { const char* value; bool on; } cases[] = {
        {"1", true}, {"257", true}, {"2", false}, {"0", false}, {nullptr, false}};
    TempFile movie(Build(FramesOfSizes({8, 8})));
    GlobalState saved;
    for (const Case& c : cases) {
        std::string path = TempPath("debug_profile.ini");
        {
            std::ofstream out(path);
            if (c.value) out << "[Quaplex]\nDebug=" << c.value << "\n";
        }
        testsupport::SetEnvironment("QUAPLEX_PROFILE", path.c_str());
        // Clearing the switch also clears the 0x1000 bit that marks the profile as read, so the
        // next open reads this case's file.
        DebugSwitch = 0;
        std::string text;
        PlatformCaptureDebug(&text);
        QuapClose(QuapOpen(movie.path.c_str(), 0, -1));
        EXPECT_EQ(!text.empty(), c.on) << (c.value ? c.value : "absent");
        EXPECT_TRUE(DebugSwitch & 0x1000);
        // Read once: a changed profile does not matter to later opens.
        {
            std::ofstream out(path);
            // Writes the opposite setting, so a second read of the profile would flip the result
            // below.
            out << "[Quaplex]\nDebug=" << (c.on ? 0 : 1) << "\n";
        }
        text.clear();
        QuapClose(QuapOpen(movie.path.c_str(), 0, -1));
        EXPECT_EQ(!text.empty(), c.on);
        // The capture points at this iteration's text, so it must be detached before the string is
        // destroyed.
        PlatformCaptureDebug(nullptr);
        std::remove(path.c_str());
    }
}

TEST(MovieOpen, RingFrameTablesAndTreesPosition) {
    RawMovie m = FramesOfSizes({8, 8, 8});
    m.headerFlags = kHeaderRingFrame;  // three stored frames: two plus the ring frame
    Opened o(m);
    ASSERT_NE(o.movie, nullptr);
    EXPECT_EQ(o.movie->Frames, 2u);
    // The tables still cover all three stored frames, though Frames counts only two.
    EXPECT_EQ(o.movie->DataStart, 104u + 5 * 3 + 4);
}

// Files whose sizes cannot be right are refused before anything is allocated for them.
TEST(MovieOpen, RefusesDamagedMovies) {
    // Overwrites four bytes at an offset, lowest byte first. It works on its own copy, so good
    // stays intact for the next case.
    auto patch = [](std::vector<uint8_t> bytes, size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) bytes[at + i] = uint8_t(v >> (8 * i));
        return bytes;
    };
    const std::vector<uint8_t> good = Build(FramesOfSizes({8, 8, 8}));
    // The offsets are header fields: 4 width, 8 height, 12 frame count, 52 and 56 tree sizes, with
    // the frame size table from 104. The huge picture has 65536 * 65536 pixels, which is 0 in 32
    // bits, and the three frame sizes of the overflow case add up to 0x1FFFFFFF0, also more than
    // 32 bits hold.
    struct Case { const char* what; std::vector<uint8_t> bytes; } cases[] = {
        {"header cut", std::vector<uint8_t>(good.begin(), good.begin() + 60)},
        {"no frames", patch(good, 12, 0)},
        {"four billion frames", patch(good, 12, 0xFFFFFFFF)},
        {"tables beyond file", patch(good, 12, 1000)},
        {"width below 4", patch(good, 4, 3)},
        {"height below 4", patch(good, 8, 0)},
        {"huge picture", patch(patch(good, 4, 65536), 8, 65536)},
        {"trees beyond file", patch(good, 52, 100000)},
        {"tree size not a word multiple", patch(good, 56, 6)},
        {"tree size beyond any tree", patch(good, 56, 0x1000000)},
        {"frame larger than file", patch(good, 104, 0x7FFFFFF0)},
        {"total overflows", patch(patch(patch(good, 104, 0xFFFFFFF0), 108, 0xFFFFFFF0), 112, 0x10)},
        {"preloaded data beyond file", std::vector<uint8_t>(good.begin(), good.end() - 4)},
    };
    uint32_t files = PlatformOpenFileCount();
    for (const Case& c : cases) {
        TempFile f(c.bytes);
        EXPECT_EQ(QuapOpen(f.path.c_str(), 0, -1), nullptr) << c.what;
        EXPECT_EQ(PlatformOpenFileCount(), files) << c.what;
    }
}

TEST(MovieOpen, CutOffStreamingMovieOpensAndReportsReadError) {
    // Twenty frames hold 80000 bytes and 70000 remain after the cut. Frames 0 to 16 need 68000 and
    // frame 17 would need 72000, so playback stops at 17.
    RawMovie m = FramesOfSizes(std::vector<uint32_t>(20, 4000));
    std::vector<uint8_t> bytes = Build(m);
    bytes.resize(bytes.size() - 10000);  // the last frames are missing
    TempFile f(bytes);
    Quap* q = QuapOpen(f.path.c_str(), 0, 8192);
    ASSERT_NE(q, nullptr);
    // Because the movie is streamed, the missing data is met only when playback reaches it; a
    // preloaded movie cut short is refused at open.
    EXPECT_FALSE(q->OpenFlags & kOpenPreload);
    while (!q->ReadError && q->FrameNum < q->Frames) QuapAdvance(q);
    EXPECT_TRUE(q->ReadError);
    EXPECT_EQ(q->FrameNum, 17u);  // the first frame the file does not hold completely
    QuapClose(q);
}
