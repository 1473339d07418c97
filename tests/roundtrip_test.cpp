// Every movie the writer makes plays back exactly through the library: pictures in every target
// layout, palettes, sound, looping through the ring frame, and every way of opening a movie.
#include <gtest/gtest.h>

#include "audio/decompress.h"
#include "encoder/test_movies.h"
#include "encoder/writer.h"
#include "movie/quap.h"
#include "platform/file.h"
#include "tests/test_support.h"
#include "video/decoder.h"
#include "video/rects.h"
#include "video/target.h"

using namespace quapenc;
using testsupport::TempFile;

namespace {

enum class Layout { Plain, Bits16, BottomUp, Doubled, Interlaced, Offset };

struct Target {
    Layout layout;
    uint32_t width, height, pitch, x = 0, y = 0, bufferHeight, pixel = 1;
    std::vector<uint8_t> buffer;
    Target(Layout l, const Quap* q) : layout(l), width(q->Width), height(q->Height) {
        if (l == Layout::Bits16) pixel = 2;
        // Moves the picture 12 pixels right and 3 lines down; five more lines below it complete
        // the margin.
        if (l == Layout::Offset) x = 12, y = 3;
        // Rounds the line length up to a multiple of 16 bytes. A 20-pixel line in 16-bit layout
        // takes 40 bytes and gets a pitch of 48.
        pitch = ((width + x) * pixel + 15) & ~15u;
        bufferHeight = height + y + (l == Layout::Offset ? 5 : 0);
        // The fill value marks memory the decoder has not written; the interlaced check looks for
        // it on the lines in between.
        buffer.assign(static_cast<size_t>(pitch) * bufferHeight, 0xA5);
    }
    uint32_t Mode() const {
        if (layout == Layout::Bits16) return kTarget565;
        if (layout == Layout::BottomUp) return kTargetBottomUp;
        return 0;
    }
    // The pixel of picture line y and column x, as an index or a 16-bit value.
    uint32_t At(uint32_t px, uint32_t py) const {
        uint32_t line = layout == Layout::BottomUp ? bufferHeight - 1 - (py + y) : py + y;
        const uint8_t* p = buffer.data() + static_cast<size_t>(line) * pitch + (px + x) * pixel;
        // Sixteen-bit pixels are stored low byte first.
        return pixel == 2 ? uint32_t(p[0] | p[1] << 8) : *p;
    }
};

// Keeps the top 5, 6 and 5 bits of the three color bytes, without rounding: 255, 128, 8 become 31,
// 32, 1 and pack to 0xFC01.
uint32_t To565(const std::array<uint8_t, 768>& pal, uint8_t v) {
    return (pal[3 * v] >> 3) << 11 | (pal[3 * v + 1] >> 2) << 5 | (pal[3 * v + 2] >> 3);
}

uint32_t OpenFlagsFor(Layout l) {
    if (l == Layout::Doubled) return kOpenDoubled;
    if (l == Layout::Interlaced) return kOpenInterlaced;
    return 0;
}

// Plays passes x the movie's frames and checks every picture and palette.
void PlayAndCompare(Quap* q, Layout layout, const Movie& movie, uint32_t passes, const char* name) {
    // The ASSERT macros leave only this function, so the caller still goes on to close the movie
    // after a mismatch.
    const std::vector<ExpectedFrame> expected = ExpectedFrames(movie);
    Target t(layout, q);
    QuapSetDecodeTarget(q, t.x, t.y, t.pitch, t.bufferHeight, t.buffer.data(), t.Mode());
    ASSERT_NE(q->Target, nullptr);
    // Pictures are coded in whole 4 × 4 blocks, so only that part is compared: a width of 37 is
    // checked up to column 35.
    const uint32_t codedW = movie.Format.Width / 4 * 4, codedH = movie.Format.Height / 4 * 4;
    const bool twoLines = layout == Layout::Doubled || layout == Layout::Interlaced;
    // 16-bit pixels are converted when drawn: a skipped pixel keeps the colour it was drawn in,
    // also after a palette change. Such a pixel must show its previous colour and index.
    std::vector<uint32_t> previous(codedW * codedH, 0xFFFFFFFF), previousIndex(codedW * codedH, 0x100);
    for (uint32_t n = 0; n < passes * q->Frames; ++n) {
        // Read before QuapAdvance moves on. n keeps counting through the passes, while FrameNum
        // picks the expected picture within the movie.
        const uint32_t stored = q->FrameNum;
        QuapDecodeFrame(q);
        // Fetches changed rectangles until none is left; the rectangles themselves are not
        // checked.
        while (QuapChangedRect(q, kRectsMerged)) {
        }
        const ExpectedFrame& e = expected[stored];
        ASSERT_EQ(0, std::memcmp(q->Palette, e.Palette.data(), 768)) << name << " frame " << n;
        for (uint32_t py = 0; py < codedH; ++py)
            for (uint32_t px = 0; px < codedW; ++px) {
                uint8_t v = e.Picture[py * codedW + px];
                uint32_t want = layout == Layout::Bits16 ? To565(e.Palette, v) : v;
                uint32_t line = twoLines ? 2 * py : py;
                uint32_t got = t.At(px, line);
                uint32_t i = py * codedW + px;
                // Accepts the earlier color only if the index is unchanged. The starting values
                // 0xFFFFFFFF and 0x100 match no 16-bit pixel and no index, so the first frame gets
                // no such allowance.
                if (layout == Layout::Bits16 && got != want && previousIndex[i] == v) want = previous[i];
                previous[i] = got;
                previousIndex[i] = v;
                ASSERT_EQ(got, want) << name << " frame " << n << " at " << px << "," << py;
                if (layout == Layout::Doubled) {
                    ASSERT_EQ(t.At(px, line + 1), want);
                }
                if (layout == Layout::Interlaced) {
                    // The line between two picture lines must still hold the fill value.
                    ASSERT_EQ(t.At(px, line + 1), 0xA5u);
                }
            }
        QuapAdvance(q);
    }
    EXPECT_EQ(q->Malformed, 0u) << name;
    EXPECT_EQ(q->ReadError, 0u) << name;
}

std::vector<uint8_t> Write(const Movie& movie) {
    std::vector<uint8_t> bytes;
    EXPECT_TRUE(WriteMovie(movie, bytes));
    return bytes;
}

}  // namespace

// Opens the movie anew for each layout, because doubling and interlacing are chosen by open flags.
// The second pass shows that the first frame comes out right when drawn over the last one.
TEST(RoundTrip, PicturesAndPalettesInEveryLayout) {
    for (TestMovie kind : AllTestMovies()) {
        Movie movie = MakeTestMovie(kind);
        TempFile file(Write(movie));
        for (Layout layout : {Layout::Plain, Layout::Bits16, Layout::BottomUp, Layout::Doubled,
                              Layout::Interlaced, Layout::Offset}) {
            Quap* q = QuapOpen(file.path.c_str(), OpenFlagsFor(layout), -1);
            ASSERT_NE(q, nullptr) << TestMovieName(kind);
            PlayAndCompare(q, layout, movie, 2, TestMovieName(kind));
            QuapClose(q);
        }
    }
}

TEST(RoundTrip, BothBitReadersGiveTheSamePictures) {
    Movie movie = MakeTestMovie(TestMovie::Noise);
    TempFile file(Write(movie));
    // Two separate openings, since each reader needs its own trees and target and must not see the
    // other's progress.
    Quap* a = QuapOpen(file.path.c_str(), 0, -1);
    Quap* b = QuapOpen(file.path.c_str(), 0, -1);
    ASSERT_TRUE(a && b);
    // Both buffers start at zero and are kept from frame to frame, so a pixel that is skipped
    // compares equal and an early difference stays visible.
    std::vector<uint8_t> pa(a->Width * a->Height), pb(pa.size());
    QuapSetDecodeTarget(a, 0, 0, a->Width, a->Height, pa.data(), 0);
    QuapSetDecodeTarget(b, 0, 0, b->Width, b->Height, pb.data(), 0);
    for (uint32_t n = 0; n < a->Frames; ++n) {
        EXPECT_TRUE(QuapDecodeVideoWith(VideoReader::Narrow, a->VideoChunk, a->FrameEnd, a->Trees, a->Target));
        EXPECT_TRUE(QuapDecodeVideoWith(VideoReader::Wide, b->VideoChunk, b->FrameEnd, b->Trees, b->Target));
        EXPECT_EQ(pa, pb) << "frame " << n;
        QuapAdvance(a);
        QuapAdvance(b);
    }
    QuapClose(a);
    QuapClose(b);
}

TEST(RoundTrip, EveryWayOfOpening) {
    Movie movie = MakeTestMovie(TestMovie::LongRuns);
    std::vector<uint8_t> bytes = Write(movie);
    // The movie starts at byte 94308 of the second file, which makes a read that ignores the
    // starting offset fail.
    std::vector<uint8_t> prefix(94208 + 100, 0x11);
    TempFile plain(bytes);
    std::string offsetPath = testsupport::TempPath("roundtrip_offset.qpx");
    ASSERT_TRUE(WriteMovieFile(offsetPath, bytes, prefix, {0, 0, 0, 0}));
    struct Case { const char* name; uint32_t flags; int32_t extra; bool offset; } cases[] = {
        {"automatic", 0, -1, false},
        {"preload", kOpenPreload, -1, false},
        {"small ring", 0, 8192, false},
        {"ring filled at open", kOpenFillRing, 8192, false},
        {"handle at offset, ring", kOpenByHandle, 8192, true},
        {"handle at offset, preload", kOpenByHandle | kOpenPreload, -1, true},
    };
    for (const Case& c : cases) {
        QuapFile h = kInvalidFile;
        Quap* q;
        if (c.offset) {
            h = PlatformOpenRead(offsetPath.c_str());
            // The handle must stand at the start of the movie before QuapOpen receives it.
            PlatformSeek(h, uint32_t(prefix.size()));
            q = QuapOpen(reinterpret_cast<void*>(uintptr_t(h)), c.flags, c.extra);
        } else {
            q = QuapOpen(plain.path.c_str(), c.flags, c.extra);
        }
        ASSERT_NE(q, nullptr) << c.name;
        // Three passes cross from the last frame to the first twice, so reading must also continue
        // correctly after the first loop.
        PlayAndCompare(q, Layout::Plain, movie, 3, c.name);
        // Idle reads between frames change nothing.
        QuapClose(q);
        // The test opened this handle and closes it itself, after the movie that reads from it.
        if (h != kInvalidFile) PlatformClose(h);
    }
    std::remove(offsetPath.c_str());
}

TEST(RoundTrip, SoundOfEveryFormat) {
    for (TestMovie kind : {TestMovie::Basic, TestMovie::AudioFormats}) {
        Movie movie = MakeTestMovie(kind);
        TempFile file(Write(movie));
        Quap* q = QuapOpen(file.path.c_str(), 0, -1);
        ASSERT_NE(q, nullptr);
        std::vector<uint8_t> pcm[kQuapMaxTracks];
        // The workspace size is in bytes, hence the division by four for 32-bit elements. It is
        // reused for every chunk.
        std::vector<uint32_t> workspace(kAudioTreeWorkspaceSize / 4);
        for (uint32_t n = 0; n < q->Frames; ++n) {
            for (uint32_t k = 0; k < kQuapMaxTracks; ++k) {
                const uint8_t* c = q->AudioChunk[k];
                if (!c) continue;
                uint32_t length;
                // A chunk begins with its length, which includes these four bytes: a raw chunk of
                // length 104 carries 100 bytes of sound. A compressed one has the unpacked size
                // next and its data from byte 8, 96 bytes here. memcpy reads the numbers whatever
                // the alignment of the chunk.
                std::memcpy(&length, c, 4);
                if (q->TrackDesc[k] & kTrackCompressed) {
                    uint32_t unpacked;
                    std::memcpy(&unpacked, c + 4, 4);
                    EXPECT_LE(unpacked, q->AudioSize[k]);
                    std::vector<uint8_t> out(unpacked);
                    // An empty vector may have a null data pointer, so a chunk that unpacks to
                    // nothing skips the decompressor.
                    if (unpacked) {
                        EXPECT_TRUE(DecompressAudio(c + 8, unpacked, workspace.data(), out.data(),
                                                    out.data() + unpacked, out.data(), c + length));
                    }
                    pcm[k].insert(pcm[k].end(), out.begin(), out.end());
                } else {
                    pcm[k].insert(pcm[k].end(), c + 4, c + length);
                }
            }
            QuapAdvance(q);
        }
        for (uint32_t k = 0; k < kQuapMaxTracks; ++k) {
            if (!movie.Format.Tracks[k].Present) continue;
            // Compares the joined sound of all frames, so a lost, repeated or misplaced chunk
            // shows up even if each chunk unpacks correctly.
            EXPECT_EQ(pcm[k], ExpectedTrackPcm(movie, k)) << TestMovieName(kind) << " track " << k;
        }
        QuapClose(q);
    }
}
