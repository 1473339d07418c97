// The block decoder is built twice, for the baseline instruction set and for processors with BMI2,
// and widens 16-bit full blocks with vectors where the processor can, else through a table of
// index pairs once a colour table has lasted a frame; the baseline build without vectors or pairs
// and the BMI2 build with them must give the same pictures and answers, whole chunks and chunks
// cut short, every reader with and without fast tables, in 8-bit and 16-bit targets.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "encoder/test_movies.h"
#include "encoder/writer.h"
#include "movie/quap.h"
#include "tests/test_support.h"
#include "tests/video_fixture.h"
#include "video/decoder.h"
#include "video/fast_tables.h"
#include "video/target.h"
#include "video/trees.h"

using namespace videotest;

namespace {

struct AllowDecoderPathsAgain {
    ~AllowDecoderPathsAgain() {
        AllowDecoderBmi2(true);
        AllowDecoderVectors(true);
    }
};

// A colour table set for the first time widens full blocks index by index; set again for the
// next frame, through the table of index pairs made from it.
void SetColours(bool again) {
    uint16_t table[256], other[256];
    for (uint32_t v = 0; v < 256; ++v) {
        table[v] = uint16_t(v * 0x0101u ^ 0x3CA5u);
        other[v] = uint16_t(~table[v]);
    }
    SetWorkingColourTable(other);
    SetWorkingColourTable(table);
    if (again) SetWorkingColourTable(table);
}

// Decodes [chunk, chunk + size) every way with each build on fresh targets; all must agree.
void CompareBuilds(const std::vector<uint8_t>& whole, TreeSet* trees, const uint32_t* fast,
                   uint32_t fastSize, uint32_t width, uint32_t height, uint32_t openFlags,
                   const std::string& name) {
    const size_t cuts[] = {whole.size(), whole.size() * 3 / 4, whole.size() / 2,
                           std::min<size_t>(5, whole.size())};
    for (size_t cut : cuts) {
        ChunkBuffer chunk(std::vector<uint8_t>(whole.begin(), whole.begin() + long(cut)));
        for (VideoReader reader : {VideoReader::Narrow, VideoReader::Wide})
            for (bool useFast : {false, true})
                for (uint32_t mode : {0u, uint32_t(kTarget565)})
                    for (uint32_t flags : {openFlags, uint32_t(kOpenDoubled)}) {
                    // The movie's own layout, and doubled lines as well.
                    if (flags == kOpenDoubled && openFlags == kOpenDoubled) continue;
                    SCOPED_TRACE(name + " cut " + std::to_string(cut) +
                                 (reader == VideoReader::Wide ? " wide" : " narrow") +
                                 (useFast ? " fast" : " plain") + (mode ? " 16-bit" : " 8-bit") +
                                 (flags & kOpenDoubled ? " doubled" : ""));
                    bool answers[2];
                    std::unique_ptr<TestMovie> targets[2];
                    for (int build = 0; build < 2; ++build) {
                        AllowDecoderBmi2(build == 1);
                        AllowDecoderVectors(build == 1);
                        targets[build] = std::make_unique<TestMovie>(width, height, flags);
                        TestMovie& t = *targets[build];
                        t.Bind(width * (mode ? 2 : 1), t.movie.Height, mode);
                        SetColours(build == 1);
                        answers[build] = QuapDecodeVideoWith(
                            reader, chunk.begin(), chunk.end(), trees, t.movie.Target,
                            useFast ? fast : nullptr, useFast ? fastSize : 0);
                    }
                    ASSERT_EQ(answers[0], answers[1]);
                    ASSERT_EQ(targets[0]->buffer, targets[1]->buffer);
                }
    }
}

}  // namespace

TEST(DecoderBuilds, WriterMoviesAgree) {
    AllowDecoderPathsAgain restore;
    if (!AllowDecoderBmi2(true)) GTEST_SKIP() << "no BMI2 on this processor";
    std::vector<std::pair<std::string, quapenc::Movie>> movies;
    for (quapenc::TestMovie kind : quapenc::AllTestMovies())
        movies.push_back({quapenc::TestMovieName(kind), quapenc::MakeTestMovie(kind)});
    {
        // Full blocks of random colours, a few common: codes longer than the first level.
        quapenc::Movie m;
        m.Format.Width = 128;
        m.Format.Height = 64;
        m.Format.FramePeriod = 40;
        std::mt19937 rng(5);
        std::geometric_distribution<int> pick(0.04);
        quapenc::Frame f;
        f.Pixels.resize(128 * 64);
        for (uint8_t& p : f.Pixels) p = uint8_t(pick(rng));
        f.Palette = quapenc::TestPalette(5);
        m.Frames.push_back(std::move(f));
        movies.push_back({"random full", std::move(m)});
    }
    for (const auto& [name, movie] : movies) {
        std::vector<uint8_t> bytes;
        quapenc::WriteReport report;
        ASSERT_TRUE(quapenc::WriteMovie(movie, {}, bytes, &report)) << name << ": " << report.Error;
        testsupport::TempFile file(bytes);
        Quap* q = QuapOpen(file.path.c_str(), 0, -1);
        ASSERT_NE(q, nullptr) << name;
        const uint32_t storedHeight =
            q->OpenFlags & (kOpenInterlaced | kOpenDoubled) ? q->Height / 2 : q->Height;
        for (uint32_t n = 0; n < q->Frames && n < 4; ++n) {
            const std::vector<uint8_t> chunk(q->VideoChunk, q->FrameEnd);
            CompareBuilds(chunk, q->Trees, q->FastTables, q->FastTablesSize, q->Width,
                          storedHeight, q->OpenFlags, name + " frame " + std::to_string(n));
            QuapAdvance(q);
        }
        QuapClose(q);
    }
}

namespace {

// Code lengths 1, 2, ..., 40 by ascending value, and a balanced tail.
std::vector<uint8_t> ChainLengths(uint32_t, const std::vector<uint64_t>& counts) {
    const size_t n = counts.size();
    if (n <= 1) return std::vector<uint8_t>(n, 0);  // absent trees too
    std::vector<uint8_t> lengths(n);
    const size_t links = std::min<size_t>(n - 1, 40);
    for (size_t i = 0; i < links; ++i) lengths[i] = uint8_t(i + 1);
    const std::vector<uint8_t> tail = BalancedLengths(n - links);
    for (size_t i = links; i < n; ++i) lengths[i] = uint8_t(links + tail[i - links]);
    return lengths;
}

void CompareBuildsOn(const std::vector<Block>& blocks, uint32_t width, uint32_t height,
                     const std::string& name) {
    CodedFrame frame = CodeBlocks(blocks, ChainLengths);
    TreeSet* trees = frame.trees->Set();
    std::vector<uint32_t> fast(FastTablesSize(trees) / 4);
    ASSERT_FALSE(fast.empty());
    ASSERT_TRUE(BuildFastTables(trees, fast.data(), uint32_t(fast.size() * 4)));
    CompareBuilds(frame.chunk, trees, fast.data(), uint32_t(fast.size() * 4), width, height, 0, name);
}

}  // namespace

// Hand-made codes up to and past 32 bits: the walks beyond the tables, and their failures.
TEST(DecoderBuilds, LongCodesAgree) {
    AllowDecoderPathsAgain restore;
    if (!AllowDecoderBmi2(true)) GTEST_SKIP() << "no BMI2 on this processor";
    std::mt19937 rng(11);
    std::vector<Block> blocks(16 * 8);
    for (Block& b : blocks) {
        b.type = uint8_t(rng() % 4);
        b.solid = uint8_t(rng());
        b.pair = uint16_t(rng() % 45);
        b.mask = uint16_t(rng() % 45);
        for (uint16_t& v : b.full) v = uint16_t(rng() % 45);
    }
    CompareBuildsOn(blocks, 64, 32, "chain of 40");
}

// A code past 32 bits in the middle of a long run of full or two-colour blocks (the second
// batch of 16 blocks of a row, where 16-bit full blocks are widened in batches): the blocks before it,
// and for full blocks the one it ends, are drawn alike. Values 0 to 11 have short codes, 40 one
// past 32 bits; the values after the failure only give the trees all 45 values.
TEST(DecoderBuilds, FailuresInsideLongRunsAgree) {
    AllowDecoderPathsAgain restore;
    if (!AllowDecoderBmi2(true)) GTEST_SKIP() << "no BMI2 on this processor";
    constexpr size_t kFailing = 21;
    for (uint8_t type : {uint8_t(0), uint8_t(1)}) {
        std::mt19937 rng(3);
        std::vector<Block> blocks(32 * 8);
        for (size_t i = 0; i < blocks.size(); ++i) {
            Block& b = blocks[i];
            b.type = type;
            auto value = [&](size_t k) {
                return uint16_t(i < kFailing ? rng() % 12 : i == kFailing ? 40 : 12 + (8 * i + k) % 33);
            };
            b.pair = value(0);
            b.mask = i == kFailing ? uint16_t(rng() % 12) : value(1);
            for (size_t k = 0; k < 8; ++k) b.full[k] = k == 5 || i != kFailing ? value(k) : uint16_t(rng() % 12);
        }
        CompareBuildsOn(blocks, 128, 32, type == 0 ? "two-colour run" : "full run");
    }
}

// Full blocks into a 16-bit target after colour-table changes: a table that lasted a frame (and
// so widened through its pairs) and then a new one, set once and then again, each decoding the
// frame in the colours of the table set last.
TEST(DecoderBuilds, NewColourTablesTakeEffect) {
    AllowDecoderPathsAgain restore;
    AllowDecoderVectors(false);
    std::mt19937 rng(8);
    std::vector<Block> blocks(8 * 2);
    for (Block& b : blocks) {
        b.type = 1;
        for (uint16_t& v : b.full) v = uint16_t(rng());
    }
    CodedFrame frame = CodeBlocks(blocks);
    ChunkBuffer chunk(frame.chunk);
    uint16_t tables[2][256];
    for (uint32_t v = 0; v < 256; ++v) {
        tables[0][v] = uint16_t(v * 0x0123u + 7);
        tables[1][v] = uint16_t(v * 0x3210u ^ 0x5A5Au);
    }
    const struct {
        int table;
        const char* name;
    } steps[] = {{0, "first table"}, {0, "first table again"}, {1, "new table"}, {1, "new table again"}};
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        SetWorkingColourTable(tables[step.table]);
        TestMovie m(32, 8);
        m.Bind(64, 8, kTarget565);
        ASSERT_TRUE(QuapDecodeVideoWith(VideoReader::Wide, chunk.begin(), chunk.end(), frame.trees->Set(),
                                        m.movie.Target));
        for (size_t i = 0; i < blocks.size(); ++i) {
            uint8_t pixels[16];
            BlockPixels(blocks[i], pixels);
            for (uint32_t k = 0; k < 16; ++k) {
                const uint32_t line = uint32_t(i / 8 * 4 + k / 4), column = uint32_t(i % 8 * 4 + k % 4);
                const uint16_t want = tables[step.table][pixels[k]];
                ASSERT_EQ(m.At(line, 2 * column) | m.At(line, 2 * column + 1) << 8, want)
                    << "block " << i << " pixel " << k;
            }
        }
    }
}
