// Movies made by the writer, read back through the movie library: header and tables through
// QuapOpen, palettes through frame preparation, trees through QuapUnpackTrees and their values
// through DecodeTreeValue, pictures through the block decoder, sound through the audio chunk
// decoders.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

#include "audio/decompress.h"
#include "encoder/test_movies.h"
#include "encoder/writer.h"
#include "movie/quap.h"
#include "platform/file.h"
#include "video/bitreader.h"
#include "video/target.h"
#include "video/trees.h"

using namespace quapenc;

namespace {

// Puts the value together byte by byte, so p needs no alignment and the host's byte order does not
// matter: 18 00 00 00 (hex) gives 24.
uint32_t Word(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// Owns a movie file in the test's temporary directory and removes it when it goes out of scope. In
// CheckRoundTrip it is declared before the handle is opened and so outlives the PlatformClose at
// the end.
struct MovieFile {
    std::string path;
    explicit MovieFile(const std::vector<uint8_t>& movie, const std::vector<uint8_t>& prefix = {},
                       const std::vector<uint8_t>& suffix = {}) {
        static int counter = 0;
        // The process id keeps test processes running side by side apart, the counter the files
        // within one process.
        path = ::testing::TempDir() + "quapenc_" + std::to_string(::getpid()) + "_" + std::to_string(counter++) +
               ".qpx";
        // EXPECT rather than ASSERT, since ASSERT returns from the function and cannot be used in
        // a constructor. A failed write shows up again when CheckRoundTrip opens the file.
        EXPECT_TRUE(WriteMovieFile(path, movie, prefix, suffix));
    }
    ~MovieFile() { std::remove(path.c_str()); }
};

// The picture of a frame rebuilt from the values its video chunk decodes to, on top of the
// previous picture. Types and run lengths come from the type words; the values from the trees.
bool DecodePictureByTrees(TreeSet* trees, const uint8_t* chunk, const uint8_t* end, uint32_t width,
                          uint32_t height, std::vector<uint8_t>& picture, bool& sawSkip) {
    // Only whole 4x4 blocks are coded. A width of 45 gives bw 11 and a pitch of 44, so this
    // picture is narrower than the movie when the width is no multiple of 4.
    const uint32_t bw = width / 4, blocks = bw * (height / 4), pitch = bw * 4;
    ResetTreeCaches(trees);
    BitReader reader;
    reader.Start(chunk, end);
    uint32_t block = 0;
    while (block < blocks) {
        if (!trees->Present(kTypeTree)) return false;
        uint32_t word = DecodeTreeValue(trees, kTypeTree, reader);
        // The low two bits are the block type, the next six the run length's index, and the high
        // byte the colour of a solid block. 0x2AFF gives type 3, index 63 and colour 0x2A.
        uint32_t index = (word >> 2) & 63, type = word & 3;
        // Indexes 0 to 58 stand for runs of 1 to 59 blocks, 59 to 63 for 128, 256, 512, 1024 and
        // 2048.
        uint32_t n = index < 59 ? index + 1 : 128u << (index - 59);
        // The second condition lets the last run reach past the picture, as RunOvershoot makes it
        // do. Without it the surplus blocks would be drawn beyond the end of the picture.
        for (uint32_t i = 0; i < n && block < blocks; ++i, ++block) {
            // Top left pixel of the block: with 8 blocks to a row (pitch 32), block 10 is row 1,
            // column 2, at 1 * 4 * 32 + 2 * 4 = 136.
            uint8_t* d = &picture[size_t(block / bw) * 4 * pitch + (block % bw) * 4];
            // A skipped block keeps its pixels from the previous frame, which is why the caller
            // passes the same picture for each frame. The flag lets it refuse skips in frame 0,
            // where no previous picture exists.
            if (type == 2) {
                sawSkip = true;
            } else if (type == 3) {
                for (int r = 0; r < 4; ++r) std::memset(d + r * pitch, word >> 8, 4);
            } else if (type == 0) {
                // Both values come from one bit stream, so the pair has to be read before the
                // mask. A set mask bit takes the pair's high byte, a clear one the low byte; bit 0
                // is the top left pixel and bit 15 the bottom right.
                uint32_t pair = DecodeTreeValue(trees, kMonoColourTree, reader);
                uint32_t mask = DecodeTreeValue(trees, kMonoMapTree, reader);
                for (int p = 0; p < 16; ++p) d[(p / 4) * pitch + p % 4] = uint8_t((mask >> p) & 1 ? pair >> 8 : pair);
            } else {
                for (int r = 0; r < 4; ++r) {
                    // Each line takes two values, the right half first: a holds pixels 2 and 3, b
                    // pixels 0 and 1, with the left pixel of each half in the low byte. Swapping
                    // the two reads would swap the halves of each line.
                    uint32_t a = DecodeTreeValue(trees, kFullColourTree, reader);
                    uint32_t b = DecodeTreeValue(trees, kFullColourTree, reader);
                    uint8_t line[4] = {uint8_t(b), uint8_t(b >> 8), uint8_t(a), uint8_t(a >> 8)};
                    std::memcpy(d + r * pitch, line, 4);
                }
            }
        }
    }
    // The stream ends in the chunk's last word.
    return !reader.overrun && end - reader.next < 4;
}

// Opens the written movie through the library and checks every stored frame against the input:
// the picture both as the block decoder draws it into a decode target and as rebuilt from the
// values of the trees.
void CheckRoundTrip(const Movie& movie, const std::vector<uint8_t>& bytes, const WriteReport& report,
                    const std::string& what, uint32_t prefix = 0) {
    SCOPED_TRACE(what);
    const std::vector<ExpectedFrame> expected = ExpectedFrames(movie);
    // Foreign bytes on both sides of the movie show up any reading that relies on the movie
    // starting at the file's first byte or ending at its last.
    MovieFile file(bytes, std::vector<uint8_t>(prefix, 0xA5), std::vector<uint8_t>(13, 0x5A));
    QuapFile handle = PlatformOpenRead(file.path.c_str());
    ASSERT_NE(handle, kInvalidFile);
    // The handle must stand at the movie's first byte before QuapOpen gets it; no offset is passed
    // along with it.
    ASSERT_EQ(PlatformSeek(handle, prefix), prefix);
    Quap* q = QuapOpen(reinterpret_cast<const void*>(uintptr_t(handle)), kOpenByHandle, -1);
    ASSERT_NE(q, nullptr);
    EXPECT_EQ(q->Malformed, 0u);
    // Frames leaves out the ring frame, while expected has an entry for it too. The loop below
    // therefore runs over stored, not over Frames.
    EXPECT_EQ(q->Frames, movie.Frames.size());
    EXPECT_EQ(q->Trees->FreeValue, report.FreeValue);

    const uint32_t stored = uint32_t(expected.size());
    const uint32_t w = movie.Format.Width, h = movie.Format.Height;
    // The picture holds whole blocks only, the target the full movie size with lines w bytes
    // apart. Both live through the whole loop because skipped blocks build on the frame before.
    std::vector<uint8_t> picture(size_t(w / 4 * 4) * (h / 4 * 4), 0xEE);
    std::vector<uint8_t> target(size_t(w) * h, 0xEE);
    QuapSetDecodeTarget(q, 0, 0, w, h, target.data(), 0);
    ASSERT_NE(q->Target, nullptr);
    std::vector<uint8_t> pcm[kTracks];
    alignas(8) static uint32_t workspace[kAudioTreeWorkspaceSize / 4];
    for (uint32_t i = 0; i < stored; ++i) {
        SCOPED_TRACE("stored frame " + std::to_string(i));
        ASSERT_EQ(q->FrameNum, i);
        ASSERT_EQ(q->ReadError, 0u);
        EXPECT_EQ(q->NewPalette, (report.FrameTypes[i] & 1) ? 1u : 0u);
        // Compared for each frame, not just those with a new palette, so a palette that fails to
        // carry over is noticed. 768 is 256 colours of three bytes.
        EXPECT_EQ(0, std::memcmp(q->Palette, expected[i].Palette.data(), 768));

        for (uint32_t k = 0; k < kTracks; ++k) {
            const uint8_t* chunk = q->AudioChunk[k];
            // A negative count in the report means the frame has no chunk for the track. Zero
            // means a chunk that holds no sound, which is still decoded below.
            ASSERT_EQ(chunk != nullptr, report.AudioBytes[i][k] >= 0);
            if (!chunk) continue;
            // The first word is the chunk's size in bytes, itself included. A raw chunk of size 24
            // holds 20 bytes of sound; a compressed one has the decoded byte count in its second
            // word and its stream from byte 8 on.
            const uint32_t size = Word(chunk);
            ASSERT_EQ(size % 4, 0u);
            const bool compressed = movie.Format.Tracks[k].Compressed;
            const uint32_t count = compressed ? Word(chunk + 4) : size - 4;
            ASSERT_EQ(int64_t(count), report.AudioBytes[i][k]);
            // The four extra bytes keep the buffer from being empty when count is 0.
            std::vector<uint8_t> ring(count + 4, 0xCC);
            if (compressed)
                ASSERT_TRUE(DecompressAudio(chunk + 8, count, workspace, ring.data(), ring.data() + ring.size(),
                                            ring.data(), chunk + size));
            else
                CopyRawAudio(chunk, count, ring.data(), ring.data() + ring.size(), ring.data());
            // The ring frame's sound stays out of pcm, or the track would be longer than the one
            // compared after the loop. It is checked against the start of pcm instead, where frame
            // 0's bytes lie.
            if (i < movie.Frames.size()) {
                pcm[k].insert(pcm[k].end(), ring.begin(), ring.begin() + count);
            } else {  // the ring frame carries frame 0's sound
                EXPECT_EQ(std::vector<uint8_t>(ring.begin(), ring.begin() + count),
                          std::vector<uint8_t>(pcm[k].begin(), pcm[k].begin() + count));
            }
        }

        // The video chunk is the last part of a frame, so it ends where the frame's data ends.
        const uint8_t* end = q->FrameData + q->FrameSizes[i];
        bool sawSkip = false;
        ASSERT_TRUE(DecodePictureByTrees(q->Trees, q->VideoChunk, end, w, h, picture, sawSkip));
        if (i == 0) {
            EXPECT_FALSE(sawSkip) << "frame 0 must draw every block";
        }
        ASSERT_EQ(picture, expected[i].Picture);

        // The second, independent decoding of the same chunk: this one draws into target, which
        // the lines below compare block area by block area, leaving out odd columns and rows at
        // the right and bottom.
        QuapDecodeFrame(q);
        EXPECT_EQ(q->Malformed, 0u);
        for (uint32_t y = 0; y < h / 4 * 4; ++y)
            ASSERT_EQ(0, std::memcmp(&target[size_t(y) * w], &expected[i].Picture[size_t(y) * (w / 4 * 4)], w / 4 * 4))
                << "decoded line " << y;
        // Has to come last in the pass: the checks above use the current frame's chunks, and the
        // next pass expects FrameNum to be one higher.
        QuapAdvance(q);
    }
    // Looping goes on with frame 1 after the ring frame, else back to frame 0.
    EXPECT_EQ(q->FrameNum, movie.Format.RingFrame ? 1u : 0u);
    // The movie reads through the handle, so it is closed first. The handle was opened here and is
    // closed here as well.
    QuapClose(q);
    PlatformClose(handle);
    // Comparing the joined sound of all frames also finds bytes lost or doubled where one frame's
    // sound meets the next.
    for (uint32_t k = 0; k < kTracks; ++k) EXPECT_EQ(pcm[k], ExpectedTrackPcm(movie, k)) << "track " << k;
}

// A named change to the writer's default options. The name goes into the failure trace; apply is a
// plain function pointer, so the lambdas in the table cannot capture anything.
struct Variant {
    const char* name;
    void (*apply)(WriterOptions&);
};

const Variant kVariants[] = {
    {"defaults", [](WriterOptions&) {}},
    {"no escapes", [](WriterOptions& o) { o.Escapes = false; }},
    {"full blocks only", [](WriterOptions& o) { o.Preference = {kFull}; }},
    {"two-colour, short runs, last run past the picture", [](WriterOptions& o) {
         o.Preference = {kTwoColour, kFull};
         o.MaxRun = 7;
         o.RunOvershoot = true;
     }},
    {"single runs, 10-bit codes, own byte trees, all chunks", [](WriterOptions& o) {
         // With runs of one block, each block needs a type word of its own.
         o.MaxRun = 1;
         // Codes of at most 10 bits can tell apart no more than 1024 leaves, so a test movie whose
         // trees need more would not fit this variant.
         o.MaxCodeLength = 10;
         o.KeepUnusedTrees = true;
         o.ByteTreeReuse = WriterOptions::Reuse::Never;
         o.EmptyAudioChunks = true;
         o.PaletteEveryFrame = true;
     }},
    {"mixed block choice, byte trees reused", [](WriterOptions& o) {
         o.ByteTreeReuse = WriterOptions::Reuse::Always;
         // The answer runs through 0 to 3 and moves on by one per frame, so the same block is
         // asked for a different choice in the next frame.
         o.ChooseBlock = [](uint32_t frame, uint32_t block) { return int((frame + block) % 4); };
     }},
};

}  // namespace

TEST(WriterRoundTrip, EveryTestMovieAndOptionSet) {
    for (TestMovie kind : AllTestMovies()) {
        const Movie movie = MakeTestMovie(kind);
        for (const Variant& v : kVariants) {
            // Fresh options for each variant, so that no setting leaks from one into the next. A
            // failed ASSERT inside CheckRoundTrip leaves only that function, and the remaining
            // variants still run.
            WriterOptions options;
            v.apply(options);
            std::vector<uint8_t> bytes;
            WriteReport report;
            std::string what = std::string(TestMovieName(kind)) + ", " + v.name;
            ASSERT_TRUE(WriteMovie(movie, options, bytes, &report)) << what << ": " << report.Error;
            CheckRoundTrip(movie, bytes, report, what);
        }
    }
}

TEST(WriterRoundTrip, MovieAtAnOffsetInALargerFile) {
    const Movie movie = MakeTestMovie(TestMovie::Basic);
    std::vector<uint8_t> bytes;
    WriteReport report;
    ASSERT_TRUE(WriteMovie(movie, WriterOptions{}, bytes, &report));
    // 94208 is 23 * 4096, a multiple of a common page size; 4097 below is odd, so there nothing in
    // the file is aligned.
    CheckRoundTrip(movie, bytes, report, "at 94208", 94208);
    CheckRoundTrip(movie, bytes, report, "at 4097", 4097);
}

TEST(WriterRoundTrip, EveryValueUsedIsRecodedToLeaveAFreeValue) {
    // Two-colour blocks with every mask from 0 to 0xFFFE (colours 0 and 1; mask 0 and 0xFFFF are
    // one-colour blocks) and one block of colour 255, whose pair is 0xFFFF: all 65536 values are
    // used until the writer swaps the pair of some block and inverts its mask.
    const uint32_t W = 1024, H = 256, perFrame = (W / 4) * (H / 4);
    Movie m;
    m.Format.Width = W;
    m.Format.Height = H;
    m.Format.FramePeriod = 40;
    for (uint32_t f = 0; f < 5; ++f) {
        Frame frame;
        frame.Pixels.assign(size_t(W) * H, 0);
        for (uint32_t b = 0; b < perFrame; ++b) {
            // Each frame has 256 * 64 = 16384 blocks, so frames 0 to 3 run through all 65536 masks
            // once. Frame 4 starts again at mask 0, with its block 0 replaced by the one of colour
            // 255.
            uint32_t mask = (f * perFrame + b) & 0xFFFF;
            uint8_t* d = &frame.Pixels[size_t(b / (W / 4)) * 4 * W + (b % (W / 4)) * 4];
            for (uint32_t p = 0; p < 16; ++p) d[(p / 4) * W + p % 4] = uint8_t(f == 4 && b == 0 ? 255 : (mask >> p) & 1);
        }
        if (f == 0) frame.Palette = TestPalette(2);
        m.Frames.push_back(frame);
    }
    WriterOptions o;
    // Solid and skipped blocks are left out so that one-colour blocks use up pair and mask values
    // too.
    o.Preference = {kTwoColour, kFull};
    std::vector<uint8_t> bytes;
    WriteReport report;
    ASSERT_TRUE(WriteMovie(m, o, bytes, &report)) << report.Error;
    // Shows that the recoding really took place; without this the test could pass on a movie that
    // had a free value from the start.
    EXPECT_GT(report.RecodedBlocks, 0u);
    EXPECT_GE(report.FreeValue, 0x100u);
    CheckRoundTrip(m, bytes, report, "all masks");
}

TEST(WriterRoundTrip, FullBlocksNeedingEveryValueAreRefused) {
    // 8192 full blocks of many colours whose 65536 line halves are all different: no coding of
    // these pictures leaves a free value.
    const uint32_t W = 512, H = 256;
    Movie m;
    m.Format.Width = W;
    m.Format.Height = H;
    Frame frame;
    frame.Pixels.assign(size_t(W) * H, 0);
    for (uint32_t b = 0; b < 8192; ++b)
        for (uint32_t r = 0; r < 4; ++r) {
            uint32_t a = 8 * b + 2 * r, c = a + 1;
            uint8_t* d = &frame.Pixels[(size_t(b / 128) * 4 + r) * W + (b % 128) * 4];
            d[0] = uint8_t(c), d[1] = uint8_t(c >> 8), d[2] = uint8_t(a), d[3] = uint8_t(a >> 8);
        }
    m.Frames.push_back(frame);
    std::vector<uint8_t> bytes;
    WriteReport report;
    EXPECT_FALSE(WriteMovie(m, WriterOptions{}, bytes, &report));
    // The reason is checked as well, so a refusal on other grounds does not pass for this one.
    EXPECT_NE(report.Error.find("free value"), std::string::npos) << report.Error;
}

TEST(WriterRoundTrip, RandomMoviesAndOptions) {
    // Small movies of random sizes, contents, palettes, tracks and writer options.
    for (uint32_t seed = 1; seed <= 40; ++seed) {
        // Everything below is drawn from this one generator, so the seed in a failure message is
        // enough to repeat the case. Adding, removing or moving a draw changes the rest of the
        // movie for each seed.
        TestRandom rnd(seed);
        Movie m;
        // At least 4 by 4, so there is one whole block; sizes that are no multiple of 4 are wanted
        // as well.
        m.Format.Width = 4 + rnd.Below(45);
        m.Format.Height = 4 + rnd.Below(29);
        m.Format.FramePeriod = int32_t(rnd.Below(200)) - 100;
        m.Format.RingFrame = rnd.Below(2);
        for (uint32_t k = 0; k < kTracks; ++k)
            if (rnd.Below(4) == 0)
                m.Format.Tracks[k] = {true, 1 + rnd.Below(48000), bool(rnd.Below(2)), bool(rnd.Below(2)),
                                      bool(rnd.Below(2))};
        const uint32_t frames = 1 + rnd.Below(5), colours = 1 + rnd.Below(256);
        // Declared outside the frame loop: each frame changes the picture of the one before, which
        // leaves unchanged blocks that can be skipped.
        std::vector<uint8_t> pixels(size_t(m.Format.Width) * m.Format.Height, 0);
        std::vector<uint8_t> palette = TestPalette(seed);
        for (uint32_t f = 0; f < frames; ++f) {
            Frame frame;
            // Change a random share of 4x4 areas (aligned or not) to one, two or many colours.
            const uint32_t changes = rnd.Below(40);
            for (uint32_t c = 0; c < changes; ++c) {
                uint32_t x0 = rnd.Below(m.Format.Width), y0 = rnd.Below(m.Format.Height);
                uint32_t kind = rnd.Below(3);
                uint8_t a = uint8_t(rnd.Below(colours)), b = uint8_t(rnd.Below(colours));
                // Both bounds are drawn anew on each pass, which gives the areas ragged edges. The
                // 4 keeps them at least 4x4 unless the picture's edge cuts them off.
                for (uint32_t y = y0; y < std::min(y0 + 4 + rnd.Below(8), m.Format.Height); ++y)
                    for (uint32_t x = x0; x < std::min(x0 + 4 + rnd.Below(8), m.Format.Width); ++x)
                        pixels[size_t(y) * m.Format.Width + x] =
                            kind == 0 ? a : kind == 1 ? (rnd.Below(2) ? a : b) : uint8_t(rnd.Below(colours));
            }
            frame.Pixels = pixels;
            if (f == 0 || rnd.Below(3) == 0) {
                for (uint32_t n = rnd.Below(20); n > 0; --n) palette[rnd.Below(768)] = uint8_t(rnd.Below(64));
                // Turning by multiples of three bytes keeps each colour's three components
                // together while moving the colours to other indexes.
                if (rnd.Below(4) == 0) std::rotate(palette.begin(), palette.begin() + 3 * rnd.Below(256), palette.end());
                frame.Palette = palette;
            }
            for (uint32_t k = 0; k < kTracks; ++k) {
                const TrackFormat& t = m.Format.Tracks[k];
                if (!t.Present || rnd.Below(5) == 0) continue;
                // Sound is made in whole sample frames, four bytes each for 16-bit stereo, so a
                // chunk does not end in the middle of one.
                const uint32_t frameBytes = (t.Stereo ? 2 : 1) * (t.Bits16 ? 2 : 1);
                uint32_t bytes = rnd.Below(300) * frameBytes;
                // About two bytes in three follow a slow ramp and the rest are random, mixing
                // predictable sound with noise.
                for (uint32_t i = 0; i < bytes; ++i)
                    frame.Audio[k].push_back(uint8_t(rnd.Below(3) ? i / 3 : rnd.Next()));
            }
            m.Frames.push_back(frame);
        }
        WriterOptions o;
        o.Escapes = rnd.Below(4) != 0;
        o.MaxRun = rnd.Below(3) == 0 ? 1 + rnd.Below(300) : 2048;
        o.RunOvershoot = rnd.Below(2);
        o.MaxCodeLength = rnd.Below(3) == 0 ? 12 + rnd.Below(21) : 32;  // 4096 codes hold any tree here
        o.KeepUnusedTrees = rnd.Below(3) == 0;
        o.ByteTreeReuse = WriterOptions::Reuse(rnd.Below(3));
        o.PaletteEveryFrame = rnd.Below(4) == 0;
        o.EmptyAudioChunks = rnd.Below(2);
        if (rnd.Below(3) == 0) o.Preference = {kTwoColour, kSolid, kSkip};
        if (rnd.Below(4) == 0) {
            // Captured by value, because WriteMovie calls the function after salt has gone out of
            // scope. The answers run from -1 to 3, one more value than in the variant table.
            const uint32_t salt = rnd.Next();
            o.ChooseBlock = [salt](uint32_t frame, uint32_t block) { return int((frame * 7 + block + salt) % 5) - 1; };
        }
        std::vector<uint8_t> bytes;
        WriteReport report;
        ASSERT_TRUE(WriteMovie(m, o, bytes, &report)) << "seed " << seed << ": " << report.Error;
        CheckRoundTrip(m, bytes, report, "seed " + std::to_string(seed));
    }
}
