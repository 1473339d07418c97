// Two-level lookup tables: decoding through them gives exactly what the trees alone give, with
// both readers, in 8-bit and 16-bit targets, on writer movies, on hand-made trees (codes up to
// and past 32 bits, escape leaves, single-leaf trees, broken trees), on cut chunks and after a
// colour remap; and the movie keeps them for its whole life.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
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

constexpr VideoReader kReaders[] = {VideoReader::Narrow, VideoReader::Wide};

// The four ways of decoding: each reader, with and without fast tables.
struct Way {
    VideoReader reader;
    bool fast;
};
constexpr Way kWays[] = {{VideoReader::Narrow, false}, {VideoReader::Wide, false},
                         {VideoReader::Narrow, true}, {VideoReader::Wide, true}};

std::string WayName(const Way& w) {
    return std::string(w.reader == VideoReader::Wide ? "wide" : "narrow") + (w.fast ? " fast" : " plain");
}

std::vector<uint32_t> MakeFastTables(TreeSet* trees) {
    std::vector<uint32_t> block(FastTablesSize(trees) / 4);
    if (!block.empty()) {
        EXPECT_TRUE(BuildFastTables(trees, block.data(), uint32_t(block.size() * 4)));
    }
    return block;
}

// The 16-bit colour of index v in the tests' colour table.
uint16_t TestColour(uint32_t v) { return uint16_t(v * 0x0101u ^ 0x5A3Cu); }

void SetTestColours() {
    uint16_t table[256];
    for (uint32_t v = 0; v < 256; ++v) table[v] = TestColour(v);
    SetWorkingColourTable(table);
}

// Whether a 16-bit picture is the 8-bit one through the test colours, pixel by pixel.
bool IsColouredPicture(const std::vector<uint8_t>& wide, const std::vector<uint8_t>& narrow) {
    if (wide.size() != 2 * narrow.size()) return false;
    for (size_t i = 0; i < narrow.size(); ++i)
        if ((wide[2 * i] | wide[2 * i + 1] << 8) != TestColour(narrow[i])) return false;
    return true;
}

// Colours drawn with probability falling off as 1 / (c + 2) ^ skew: a few common, many rare.
std::vector<uint8_t> SkewedPicture(uint32_t width, uint32_t height, double skew, uint32_t seed) {
    std::vector<double> weights(256);
    for (int c = 0; c < 256; ++c) weights[c] = 1.0 / std::pow(c + 2.0, skew);
    std::discrete_distribution<int> pick(weights.begin(), weights.end());
    std::mt19937 rng(seed);
    std::vector<uint8_t> p(size_t(width) * height);
    for (uint8_t& v : p) v = uint8_t(pick(rng));
    return p;
}

// Full blocks of skewed random colours, three frames: the second changes a band, the third
// everything. skew 1 gives codes of about 12 to 17 bits, skew 2 codes of up to 30 bits.
quapenc::Movie RandomFullMovie(double skew, uint32_t seed) {
    quapenc::Movie movie;
    movie.Format.Width = 256;
    movie.Format.Height = 128;
    movie.Format.FramePeriod = 40;
    std::vector<uint8_t> picture = SkewedPicture(256, 128, skew, seed);
    for (uint32_t f = 0; f < 3; ++f) {
        quapenc::Frame frame;
        if (f == 1) {
            std::vector<uint8_t> band = SkewedPicture(256, 32, skew, seed + 1);
            std::copy(band.begin(), band.end(), picture.begin() + 256 * 48);
        }
        if (f == 2) picture = SkewedPicture(256, 128, skew, seed + 2);
        frame.Pixels = picture;
        if (f == 0) frame.Palette = quapenc::TestPalette(seed);
        movie.Frames.push_back(std::move(frame));
    }
    return movie;
}

struct NamedMovie {
    std::string name;
    quapenc::Movie movie;
    bool longCodes;  // the writer made codes longer than the first-level tables
};

std::vector<NamedMovie> Movies() {
    std::vector<NamedMovie> out;
    for (quapenc::TestMovie kind : quapenc::AllTestMovies())
        out.push_back({quapenc::TestMovieName(kind), quapenc::MakeTestMovie(kind), false});
    out.push_back({"random full, skew 1", RandomFullMovie(1.0, 7), true});
    out.push_back({"random full, skew 2", RandomFullMovie(2.0, 8), true});
    return out;
}

// The trees' cache words as a frame left them (0 for an absent tree).
std::array<uint32_t, 12> CacheWords(TreeSet* trees) {
    std::array<uint32_t, 12> words{};
    for (uint32_t k = 0; k < 4; ++k)
        if (trees->Present(k))
            for (uint32_t e = 0; e < 3; ++e) words[3 * k + e] = *trees->WordAt(trees->Caches[k].Entry[e]);
    return words;
}

// Every frame of an opened movie decoded the four ways into 8-bit targets (and 16-bit ones when
// wide is set), each way on its own picture; all must agree, and with the written pictures. The
// trees' caches must also end every frame alike (without the fast tables every value writes
// them; with them, handlers and the frame loop keep them in registers and write them back).
void DecodeEveryWay(Quap* q, const quapenc::Movie& movie, bool wide, const std::string& name) {
    const std::vector<quapenc::ExpectedFrame> expected = quapenc::ExpectedFrames(movie);
    const uint32_t codedW = movie.Format.Width / 4 * 4, codedH = movie.Format.Height / 4 * 4;
    const uint32_t pixel = wide ? 2 : 1;
    std::vector<std::unique_ptr<TestMovie>> targets;
    for (size_t w = 0; w < std::size(kWays); ++w) {
        targets.push_back(std::make_unique<TestMovie>(q->Width, q->Height));
        targets.back()->Bind(q->Width * pixel, q->Height, wide ? uint32_t(kTarget565) : 0u);
    }
    SetTestColours();
    for (uint32_t n = 0; n < q->Frames; ++n) {
        const uint32_t stored = q->FrameNum;
        bool answers[std::size(kWays)];
        std::array<uint32_t, 12> caches{};
        for (size_t w = 0; w < std::size(kWays); ++w) {
            const Way& way = kWays[w];
            answers[w] = QuapDecodeVideoWith(way.reader, q->VideoChunk, q->FrameEnd, q->Trees,
                                             targets[w]->movie.Target, way.fast ? q->FastTables : nullptr,
                                             way.fast ? q->FastTablesSize : 0);
            EXPECT_TRUE(answers[w]) << name << " frame " << n << " " << WayName(way);
            ASSERT_EQ(targets[w]->buffer, targets[0]->buffer) << name << " frame " << n << " " << WayName(way);
            if (w == 0) caches = CacheWords(q->Trees);
            EXPECT_EQ(CacheWords(q->Trees), caches) << name << " frame " << n << " " << WayName(way);
        }
        const std::vector<uint8_t>& want = expected[stored].Picture;
        for (uint32_t y = 0; y < codedH; ++y) {
            const uint8_t* line = &targets[0]->buffer[size_t(y) * q->Width * pixel];
            const std::vector<uint8_t> wantLine(&want[size_t(y) * codedW], &want[size_t(y) * codedW] + codedW);
            if (wide) {
                ASSERT_TRUE(IsColouredPicture(std::vector<uint8_t>(line, line + 2 * codedW), wantLine))
                    << name << " frame " << n << " line " << y;
            } else {
                ASSERT_EQ(0, std::memcmp(line, wantLine.data(), codedW)) << name << " frame " << n << " line " << y;
            }
        }
        QuapAdvance(q);
    }
}

}  // namespace

// The writer's test movies and two large random full-block movies with long codes, opened as a
// player opens them: the same pictures through the fast tables as through the trees alone.
TEST(FastTables, WriterMoviesDecodeAlikeEveryWay) {
    for (const NamedMovie& m : Movies()) {
        std::vector<uint8_t> bytes;
        quapenc::WriteReport report;
        ASSERT_TRUE(quapenc::WriteMovie(m.movie, {}, bytes, &report)) << m.name << ": " << report.Error;
        if (m.longCodes) {
            ASSERT_GT(report.Trees[kFullColourTree].LongestCode, 12u) << m.name;
        }
        testsupport::TempFile file(bytes);
        for (bool wide : {false, true}) {
            Quap* q = QuapOpen(file.path.c_str(), 0, -1);
            ASSERT_NE(q, nullptr) << m.name;
            if (m.longCodes) {
                ASSERT_NE(q->FastTables, nullptr) << m.name;
                EXPECT_TRUE(FastTablesMatch(q->Trees, q->FastTables, q->FastTablesSize));
            }
            DecodeEveryWay(q, m.movie, wide, m.name + (wide ? " 16-bit" : " 8-bit"));
            EXPECT_EQ(q->Malformed, 0u) << m.name;
            QuapClose(q);
        }
    }
}

// A colour remap rewrites the values in the trees; the fast tables name nodes and keep copies of
// their words, which the remap refreshes and leaves the rest alone: every picture is then the
// written one through the colour map, also where the decoder takes values from the copies.
// The movie with the right half of every block line made equal to its left half: each line's
// second value repeats its first, which the writer codes as an escape code.
quapenc::Movie WithRepeatedValues(quapenc::Movie movie) {
    for (quapenc::Frame& frame : movie.Frames)
        for (size_t x = 0; x < frame.Pixels.size(); ++x)
            if (x % 4 >= 2) frame.Pixels[x] = frame.Pixels[x - 2];
    return movie;
}

// The right half of every frame in two-colour blocks, many of them with the pair of the block
// before (the colour-pair tree's escape codes are frequent), the others with one of five pairs,
// and one of four masks: a block's two codes are short.
quapenc::Movie WithTwoColourHalf(quapenc::Movie movie) {
    const uint32_t width = movie.Format.Width;
    constexpr uint16_t kMasks[] = {0x0FF0, 0x3C3C, 0x8421, 0xF731};
    for (quapenc::Frame& frame : movie.Frames)
        for (size_t at = 0; at < frame.Pixels.size(); ++at) {
            const uint32_t x = uint32_t(at % width), y = uint32_t(at / width);
            if (x < width / 2) continue;
            const uint32_t block = y / 4 * (width / 4) + x / 4, pair = block / 2 % 5;
            const bool second = (kMasks[block * 5 / 3 % 4] >> (x % 4 + 4 * (y % 4))) & 1;
            frame.Pixels[at] = uint8_t(second ? 200 + pair : 40 + 3 * pair);
        }
    return movie;
}

TEST(FastTables, RemapRefreshesTheCopiedWords) {
    struct Case {
        const char* name;
        quapenc::Movie movie;
        bool held;    // the full-colour tree's escape codes are rare: its cache is held
        bool paired;  // some tree's entries come in pairs with their copied words
        bool bothCodes = false;  // two-colour blocks take their two codes together
    };
    const Case cases[] = {
        {"rare escape codes: copies after the entries", RandomFullMovie(1.0, 21), true, false},
        {"frequent escape codes: copies beside the entries", WithRepeatedValues(RandomFullMovie(1.0, 22)),
         false, true},
        {"both: the pairs after the held tree's entries", WithTwoColourHalf(RandomFullMovie(1.0, 23)), true,
         true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> bytes;
        ASSERT_TRUE(quapenc::WriteMovie(c.movie, bytes));
        testsupport::TempFile file(bytes);
        Quap* q = QuapOpen(file.path.c_str(), 0, -1);
        ASSERT_NE(q, nullptr);
        ASSERT_NE(q->FastTables, nullptr);
        const std::vector<uint32_t> tables(q->FastTables, q->FastTables + q->FastTablesSize / 4);
        ASSERT_EQ(tables[kFastRareEscapes] >> kFullColourTree & 1, c.held ? 1u : 0u);
        if (c.paired) {
            ASSERT_GT(tables[kFastPairs], 0u);
        }
        const uint32_t bothAt = tables[kFastTwoColourCodes];
        ASSERT_EQ(bothAt != 0, c.bothCodes);
        // The copied words: those after the entries, the second word of every pair, and the
        // words of the two-colour codes (not their bytes).
        auto isCopy = [&](uint32_t k) {
            const uint32_t pairs = tables[kFastPairsAt];
            if (k >= pairs && k < pairs + 2 * tables[kFastPairs]) return (k - pairs) % 2 == 1;
            if (bothAt && k >= bothAt) return k < bothAt + kTwoColourWords;
            return k >= kFastSubtables + tables[kFastCopyDistance];
        };

        // Entry j holds the movie's colour (j * 97 + 13) mod 256, an exact match for it.
        uint8_t map[256], entries[768];
        for (uint32_t i = 0; i < 256; ++i) {
            map[i] = uint8_t((i * 97 + 13) % 256);
            std::memcpy(&entries[3 * map[i]], &q->Palette[3 * i], 3);
        }
        QuapRemapColours(q, entries, 256, 0, 1000);
        ASSERT_EQ(q->TreesRemapped, 1u);
        uint32_t copiesChanged = 0;
        for (uint32_t k = 0; k < tables.size(); ++k) {
            if (!isCopy(k)) {
                ASSERT_EQ(q->FastTables[k], tables[k]) << "word " << k;
            } else {
                copiesChanged += q->FastTables[k] != tables[k];
            }
        }
        EXPECT_GT(copiesChanged, 0u);

        const std::vector<quapenc::ExpectedFrame> expected = quapenc::ExpectedFrames(c.movie);
        TestMovie plain(q->Width, q->Height), fast(q->Width, q->Height);
        plain.Bind(q->Width, q->Height, 0);
        fast.Bind(q->Width, q->Height, 0);
        for (uint32_t n = 0; n < q->Frames; ++n) {
            for (VideoReader reader : kReaders) {
                ASSERT_TRUE(QuapDecodeVideoWith(reader, q->VideoChunk, q->FrameEnd, q->Trees, plain.movie.Target));
                ASSERT_TRUE(QuapDecodeVideoWith(reader, q->VideoChunk, q->FrameEnd, q->Trees, fast.movie.Target,
                                                q->FastTables, q->FastTablesSize));
                EXPECT_EQ(fast.buffer, plain.buffer) << "frame " << n;
                std::vector<uint8_t> want = expected[q->FrameNum].Picture;
                for (uint8_t& v : want) v = map[v];
                EXPECT_EQ(fast.buffer, want) << "frame " << n;
            }
            QuapAdvance(q);
        }
        QuapClose(q);
    }
}

// Hand-made trees, fast tables built from them: every case decodes alike (answer and picture)
// the four ways, whole and cut at every few bytes, with spare bytes of zeros and of ones.
TEST(FastTables, HandMadeTreesDecodeAlike) {
    struct Case {
        const char* name;
        CodedFrame frame;
        uint32_t perRow, rows;
        bool fastExpected;  // the trees have codes longer than their first-level tables
        bool cuts = true;   // also decode the chunk cut short, at many lengths
        bool bothCodes = false;  // the fast tables take a two-colour block's codes together
    };
    std::vector<Case> cases;
    std::mt19937 rng(17);
    auto randomBlocks = [&](uint32_t count, uint32_t values, uint32_t types = 4) {
        std::vector<Block> blocks(count);
        for (size_t i = 0; i < blocks.size(); ++i) {
            Block& b = blocks[i];
            b.type = uint8_t(types == 1 ? 1 : rng() % types);
            if (i > 0 && rng() % 3 == 0) b = blocks[i - 1];
            b.solid = uint8_t(rng());
            b.pair = uint16_t(rng() % values);
            b.mask = uint16_t(rng() % values);
            for (uint16_t& v : b.full) v = uint16_t(rng() % values);
        }
        return blocks;
    };
    // A chain of lengths 1, 2, ..., then a balanced tail: codes up to 32 bits and more.
    auto chain = [](size_t longest) {
        return [longest](uint32_t, const std::vector<uint64_t>& counts) {
            const size_t n = counts.size();
            if (n == 1) return std::vector<uint8_t>{0};
            std::vector<uint8_t> lengths(n);
            const size_t links = std::min<size_t>(n - 1, longest);
            for (size_t i = 0; i < links; ++i) lengths[i] = uint8_t(i + 1);
            std::vector<uint8_t> tail = BalancedLengths(n - links);
            for (size_t i = links; i < n; ++i) lengths[i] = uint8_t(links + tail[i - links]);
            return lengths;
        };
    };
    cases.push_back({"balanced, full blocks of 60000 values", CodeBlocks(randomBlocks(40 * 20, 60000, 1)), 40, 20, true});
    cases.push_back({"chain of 18, then balanced", CodeBlocks(randomBlocks(30 * 10, 2000), chain(18)), 30, 10, true});
    cases.push_back({"chain of 31: codes of 32 bits", CodeBlocks(randomBlocks(16 * 8, 40), chain(31)), 16, 8, true});
    cases.push_back({"chain of 40: codes past 32 bits", CodeBlocks(randomBlocks(16 * 8, 45), chain(40)), 16, 8, true});
    cases.push_back({"short codes only", CodeBlocks(randomBlocks(20 * 6, 30)), 20, 6, false});
    {
        // Full-colour codes of 1 to 12 bits, then below the last 12-bit prefix a whole subtree
        // of 14 more bits but for one leaf that goes on a bit further: a 14-bit subtable whose
        // entries all have one length though one of them is an unfinished code.
        constexpr uint32_t kValues = 12 + (1u << 14) + 1;
        std::vector<Block> blocks(64 * 33);
        for (size_t i = 0; i < blocks.size(); ++i) {
            blocks[i].type = 1;
            for (size_t v = 0; v < 8; ++v)
                blocks[i].full[v] = uint16_t(8 * i + v < kValues ? 8 * i + v : rng() % kValues);
        }
        auto lengths = [](uint32_t tree, const std::vector<uint64_t>& counts) {
            if (tree != kFullColourTree || counts.size() != kValues) return BalancedLengths(counts.size());
            std::vector<uint8_t> out(kValues);
            const std::vector<uint8_t> tail = BalancedLengths(kValues - 12);
            for (uint32_t i = 0; i < kValues; ++i) out[i] = uint8_t(i < 12 ? i + 1 : 12 + tail[i - 12]);
            return out;
        };
        cases.push_back({"one length beside a longer code", CodeBlocks(blocks, lengths), 64, 33, true});
    }
    {
        // Single-leaf trees (codes of no bits) beside long codes.
        std::vector<Block> blocks(24);
        for (size_t i = 0; i < blocks.size(); ++i) {
            blocks[i].type = i % 3 == 0 ? 0 : 1;
            blocks[i].pair = 0x1234;
            blocks[i].mask = 0x8001;
            for (uint16_t& v : blocks[i].full) v = uint16_t(rng() % 9000);
        }
        cases.push_back({"single-leaf trees", CodeBlocks(blocks, chain(20)), 8, 3, true});
    }
    {
        // 2^15 codes of 27 bits under one first-level entry (and 12 codes of 1 to 12 bits): its
        // subtable, 14 bits wide, names internal nodes only, all at the same depth, so every
        // code of the subtree walks on past both levels.
        constexpr size_t kShort = 12, kValues = kShort + (1u << 15);
        std::vector<Block> blocks(108 * 38);
        for (size_t i = 0; i < blocks.size(); ++i) {
            blocks[i].type = 1;
            for (size_t k = 0; k < 8; ++k) blocks[i].full[k] = uint16_t((i * 8 + k) % kValues);
        }
        auto deep = [](uint32_t tree, const std::vector<uint64_t>& counts) {
            std::vector<uint8_t> lengths;
            if (tree != kFullColourTree || counts.size() != kValues) return lengths;
            for (size_t i = 0; i < kValues; ++i) lengths.push_back(uint8_t(i < kShort ? i + 1 : 27));
            return lengths;
        };
        cases.push_back({"a subtree deeper than both levels", CodeBlocks(blocks, deep), 108, 38, true, false});
    }

    {
        // Two-colour blocks whose trees both have short codes and escape leaves, and longer codes
        // up to 14 bits (a subtable), so that a block's two codes lie within 12 bits mostly but
        // not always; in runs of 1 to 40 blocks (long ones across rows), between full blocks
        // whose long codes make fast tables. Both trees' codes form a chain of lengths 1, 2, ...
        std::array<TreeSpec, 4> specs;
        for (uint32_t run : {1u, 2u, 5u, 20u, 40u}) specs[kTypeTree].values.push_back(TypeWord(0, run - 1));
        specs[kTypeTree].values.push_back(TypeWord(1, 0));
        for (uint32_t i = 0; i < 20; ++i) {
            specs[kFullColourTree].values.push_back(uint16_t(0x0101 * (i + 1)));
            specs[kFullColourTree].lengths.push_back(uint8_t(i < 19 ? i + 1 : 19));
        }
        // Escape leaves at (colour pair) 1, 3, 5 bits and (mask) 2, 4, 6 bits.
        const uint8_t pairEscapes[] = {1, 0, 2, 0, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
        const uint8_t maskEscapes[] = {0, 1, 0, 2, 0, 3, 0, 0, 0, 0, 0, 0, 0, 0};
        for (uint32_t tree : {kMonoColourTree, kMonoMapTree}) {
            const uint8_t* escapes = tree == kMonoColourTree ? pairEscapes : maskEscapes;
            const uint32_t n = tree == kMonoColourTree ? 15 : 14;
            for (uint32_t i = 0; i < n; ++i) {
                specs[tree].values.push_back(escapes[i] ? 0 : uint16_t(tree == kMonoColourTree ? 0x3040 + 0x0203 * i : 0x8421 * (i + 1)));
                specs[tree].escape.push_back(escapes[i]);
                specs[tree].lengths.push_back(uint8_t(i + 1 < n ? i + 1 : n - 1));
            }
        }
        CodedFrame frame;
        frame.trees = std::make_unique<TestTrees>(specs);
        BitSink sink;
        constexpr uint32_t kPerRow = 40, kRows = 6;
        uint32_t blocks = 0;
        auto value = [&](uint32_t tree) {
            // Half of the leaves with probability about 2^-(i+1), as the code lengths say (short
            // codes), half evenly (long codes, which do not share 12 bits with the other code).
            const TreeSpec& spec = specs[tree];
            uint32_t i = 0;
            if (rng() % 2) i = uint32_t(rng() % spec.values.size());
            else while (i + 1 < spec.values.size() && rng() % 2) ++i;
            if (spec.escape[i]) frame.trees->PutEscape(sink, tree, spec.escape[i]);
            else frame.trees->Put(sink, tree, spec.values[i]);
            ++frame.codes;
        };
        for (uint32_t k = 0; blocks < kPerRow * kRows; ++k) {
            const uint32_t run = std::array<uint32_t, 5>{1, 2, 5, 20, 40}[k % 5 == 4 ? rng() % 5 : k % 5];
            frame.trees->Put(sink, kTypeTree, TypeWord(0, run - 1));
            for (uint32_t b = 0; b < run; ++b) value(kMonoColourTree), value(kMonoMapTree);
            frame.trees->Put(sink, kTypeTree, TypeWord(1, 0));
            for (uint32_t v = 0; v < 8; ++v) frame.trees->Put(sink, kFullColourTree, uint16_t(0x0101 * (1 + rng() % 20)));
            blocks += run + 1;
            frame.codes += 10;
        }
        frame.chunk = sink.Chunk();
        cases.push_back({"two-colour codes together, escape leaves in both trees", std::move(frame), kPerRow, kRows,
                         true, true, true});
    }

    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        TreeSet* trees = c.frame.trees->Set();
        const std::vector<uint32_t> tables = MakeFastTables(trees);
        ASSERT_EQ(!tables.empty(), c.fastExpected);
        if (tables.empty()) continue;
        ASSERT_EQ(tables[kFastTwoColourCodes] != 0, c.bothCodes);
        ASSERT_TRUE(FastTablesMatch(trees, tables.data(), uint32_t(tables.size() * 4)));
        const size_t full = c.frame.chunk.size();
        for (size_t cut = full; cut + 1 > 0; cut = cut > 16 ? cut - 1 - cut / 5 : cut - 1) {
            std::vector<uint8_t> chunk(c.frame.chunk.begin(), c.frame.chunk.begin() + long(cut));
            for (uint8_t spare : {0x00, 0xFF}) {
                ChunkBuffer buffer(chunk, spare);
                std::vector<uint8_t> first;
                bool firstAnswer = false;
                for (const Way& way : kWays)
                    for (uint32_t mode : {0u, uint32_t(kTarget555)}) {
                        TestMovie m(c.perRow * 4, c.rows * 4);
                        m.Bind(c.perRow * 4 * (mode ? 2 : 1), c.rows * 4, mode);
                        // Pixels a cut chunk leaves alone hold the coloured fill.
                        if (mode) {
                            const uint16_t fill = TestColour(0xEE);
                            for (size_t i = 0; i < m.buffer.size(); i += 2)
                                m.buffer[i] = uint8_t(fill), m.buffer[i + 1] = uint8_t(fill >> 8);
                        }
                        SetTestColours();
                        const bool answer = QuapDecodeVideoWith(
                            way.reader, buffer.begin(), buffer.end(), trees, m.movie.Target,
                            way.fast ? tables.data() : nullptr, way.fast ? uint32_t(tables.size() * 4) : 0);
                        if (mode) {
                            // The 16-bit picture is the 8-bit one of the same way, coloured.
                            ASSERT_EQ(answer, firstAnswer) << WayName(way) << " cut " << cut;
                            ASSERT_TRUE(IsColouredPicture(m.buffer, first)) << WayName(way) << " cut " << cut;
                            continue;
                        }
                        if (first.empty()) {
                            first = m.buffer;
                            firstAnswer = answer;
                            continue;
                        }
                        ASSERT_EQ(answer, firstAnswer) << WayName(way) << " cut " << cut;
                        ASSERT_EQ(m.buffer, first) << WayName(way) << " cut " << cut;
                    }
            }
            if (!c.cuts) break;
        }
    }
}

// Escape leaves deliver the cache through the fast tables too, frame after frame: with short
// escape codes (the caches stay in memory) and with rare ones (the caches stay in registers and
// escape leaves take a branch).
TEST(FastTables, EscapeLeavesThroughTheTables) {
    struct Case {
        const char* name;
        uint32_t chain;         // full-colour leaves (of 43) with codes of 1 to chain bits
        size_t escapeAt[3];     // full-colour leaves that are escape leaves 1, 2, 3
        bool longMonoEscape;    // the mono-colour escape leaf at 7 bits, else at 2
        uint32_t rareTrees;     // the trees whose caches the decoder holds (rare escape codes)
    };
    const Case cases[] = {
        // Codes of 3, 11 and 21 bits. The mono-map tree has no escape leaf, but two-colour blocks
        // hold both their trees or neither.
        {"short escape codes", 16, {2, 10, 40}, false, 0},
        // Codes of 3, 21 and 29 bits: frequent escape codes, one of them longer than both levels,
        // whose walk reads the cache words in the trees.
        {"short escape codes, one past the tables", 24, {2, 20, 40}, false, 0},
        // Codes of 15, 16 and 21 bits.
        {"rare escape codes", 16, {14, 15, 40}, true,
         1u << kMonoMapTree | 1u << kMonoColourTree | 1u << kFullColourTree},
        // Codes of 15, 21 and 29 bits: the last one longer than both table levels.
        {"rare escape codes past the tables", 24, {14, 20, 40}, true,
         1u << kMonoMapTree | 1u << kMonoColourTree | 1u << kFullColourTree},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::array<TreeSpec, 4> specs;
        specs[kTypeTree].values = {TypeWord(1, 0), TypeWord(0, 0)};
        // 43 leaves: a chain of codes of 1 to c.chain bits, then a balanced tail.
        std::vector<uint8_t> tail = BalancedLengths(43 - c.chain);
        auto escapeOf = [&](uint32_t i) {
            for (uint8_t k = 0; k < 3; ++k)
                if (c.escapeAt[k] == i) return uint8_t(k + 1);
            return uint8_t(0);
        };
        for (uint32_t i = 0; i < 43; ++i) {
            const uint8_t escape = escapeOf(i);
            specs[kFullColourTree].values.push_back(escape ? 0 : uint16_t(0x0101 * (i + 1)));
            specs[kFullColourTree].escape.push_back(escape);
            specs[kFullColourTree].lengths.push_back(
                uint8_t(i < c.chain ? i + 1 : c.chain + tail[i - c.chain]));
        }
        if (c.longMonoEscape) {
            specs[kMonoColourTree].values = {0x0A0B, 0x0C0D, 0x0E0F, 0x1011, 0x1213, 0x1415, 0x1617, 0};
            specs[kMonoColourTree].lengths = {1, 2, 3, 4, 5, 6, 7, 7};
            specs[kMonoColourTree].escape = {0, 0, 0, 0, 0, 0, 0, 1};
        } else {
            specs[kMonoColourTree].values = {0x0A0B, 0x0C0D, 0};
            specs[kMonoColourTree].escape = {0, 0, 1};
        }
        specs[kMonoMapTree].values = {0x1111, 0x2222};
        TestTrees trees(specs);
        // The picture the stream must give, from a model of the recent-value caches: entries
        // start at 0 each frame; a value that differs from entry 1 pushes the others down.
        struct RecentValues {
            uint16_t entry[3] = {};
            uint16_t Take(uint16_t v) {
                if (v != entry[0]) entry[2] = entry[1], entry[1] = entry[0], entry[0] = v;
                return v;
            }
        } fullCache, monoCache;
        std::vector<uint8_t> expected(32 * 4 * 4);
        std::mt19937 rng(3);
        BitSink sink;
        for (uint32_t b = 0; b < 32; ++b) {
            Block block;
            if (b % 4 == 3) {
                block.type = 0;
                trees.Put(sink, kTypeTree, TypeWord(0, 0));
                if (rng() % 2) {
                    trees.PutEscape(sink, kMonoColourTree, 1);
                    block.pair = monoCache.Take(monoCache.entry[0]);
                } else {
                    block.pair = monoCache.Take(rng() % 2 ? 0x0A0B : 0x0C0D);
                    trees.Put(sink, kMonoColourTree, block.pair);
                }
                block.mask = rng() % 2 ? 0x1111 : 0x2222;
                trees.Put(sink, kMonoMapTree, block.mask);
            } else {
                block.type = 1;
                trees.Put(sink, kTypeTree, TypeWord(1, 0));
                for (uint32_t v = 0; v < 8; ++v) {
                    if (rng() % 3 == 0) {
                        const uint32_t k = 1 + rng() % 3;
                        trees.PutEscape(sink, kFullColourTree, k);
                        block.full[v] = fullCache.Take(fullCache.entry[k - 1]);
                    } else {
                        uint32_t i = rng() % 43;
                        while (escapeOf(i)) i = rng() % 43;
                        block.full[v] = fullCache.Take(uint16_t(0x0101 * (i + 1)));
                        trees.Put(sink, kFullColourTree, block.full[v]);
                    }
                }
            }
            uint8_t pixels[16];
            BlockPixels(block, pixels);
            for (uint32_t r = 0; r < 4; ++r)
                for (uint32_t col = 0; col < 4; ++col)
                    expected[r * 128 + 4 * b + col] = pixels[4 * r + col];
        }
        const std::vector<uint32_t> tables = MakeFastTables(trees.Set());
        ASSERT_FALSE(tables.empty());
        // The case takes the decoder path it is meant for.
        ASSERT_EQ(tables[kFastRareEscapes], c.rareTrees);
        for (size_t w = 0; w < std::size(kWays); ++w) {
            TestMovie m(32 * 4, 4);
            m.Bind(32 * 4, 4, 0);
            for (int frame = 0; frame < 2; ++frame) {
                ChunkBuffer buffer(sink.Chunk());
                ASSERT_TRUE(QuapDecodeVideoWith(kWays[w].reader, buffer.begin(), buffer.end(),
                                                trees.Set(), m.movie.Target,
                                                kWays[w].fast ? tables.data() : nullptr,
                                                kWays[w].fast ? uint32_t(tables.size() * 4) : 0));
            }
            EXPECT_EQ(m.buffer, expected) << WayName(kWays[w]);
        }
    }
}

// Broken trees: a node pointing past its tree, with the tables built before and after the
// damage. The decode stops or goes on as without tables and never leaves its buffers.
TEST(FastTables, BrokenTreesStayInside) {
    std::array<TreeSpec, 4> specs;
    specs[kTypeTree].values = {TypeWord(1, 0)};
    for (uint32_t i = 0; i < 36; ++i) {
        specs[kFullColourTree].values.push_back(uint16_t(i + 1));
        specs[kFullColourTree].lengths.push_back(uint8_t(i < 35 ? i + 1 : 35));
    }
    specs[kMonoColourTree].present = specs[kMonoMapTree].present = false;
    TestTrees trees(specs);
    const std::vector<uint32_t> before = MakeFastTables(trees.Set());
    ASSERT_FALSE(before.empty());
    TreeSet* set = trees.Set();
    uint32_t* nodes = set->WordAt(trees.NodesOffset(kFullColourTree));
    // Preorder of the chain: internal, leaf, internal, leaf, ...: break internal nodes 14 and 6.
    nodes[2 * 14] = (0xFFFFu << 16) | set->FreeValue;
    nodes[2 * 6] = set->FreeValue;  // a second child at distance 0
    const std::vector<uint32_t> after = MakeFastTables(set);
    for (uint16_t value : {uint16_t(3), uint16_t(7), uint16_t(10), uint16_t(14), uint16_t(20), uint16_t(30)}) {
        BitSink sink;
        trees.Put(sink, kTypeTree, TypeWord(1, 0));
        for (int v = 0; v < 8; ++v) trees.Put(sink, kFullColourTree, value);
        for (VideoReader reader : kReaders) {
            TestMovie plain(4, 4), fast(4, 4), stale(4, 4);
            plain.Bind(4, 4, 0);
            fast.Bind(4, 4, 0);
            stale.Bind(4, 4, 0);
            ChunkBuffer buffer(sink.Chunk());
            const bool a = QuapDecodeVideoWith(reader, buffer.begin(), buffer.end(), set, plain.movie.Target);
            const bool b = QuapDecodeVideoWith(reader, buffer.begin(), buffer.end(), set, fast.movie.Target,
                                               after.data(), uint32_t(after.size() * 4));
            EXPECT_EQ(a, b) << "value " << value;
            EXPECT_EQ(plain.buffer, fast.buffer) << "value " << value;
            // Tables from before the damage: any answer, but nothing outside the buffers.
            QuapDecodeVideoWith(reader, buffer.begin(), buffer.end(), set, stale.movie.Target, before.data(),
                                uint32_t(before.size() * 4));
        }
    }
}

// Tables that do not belong to the trees are not used; trees without long codes get none; an
// open movie counts its tables' memory and its close gives it back.
TEST(FastTables, OwnershipAndMatching) {
    quapenc::Movie movie = RandomFullMovie(1.0, 30);
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(quapenc::WriteMovie(movie, bytes));
    testsupport::TempFile file(bytes);
    Quap* q = QuapOpen(file.path.c_str(), kOpenPreload, -1);
    ASSERT_NE(q, nullptr);
    ASSERT_NE(q->FastTables, nullptr);
    EXPECT_EQ(q->FastTablesSize, FastTablesSize(q->Trees));
    const uint32_t treeSet = QuapTreeSetBase() + q->TreeSize[0] + q->TreeSize[1] + q->TreeSize[2] + q->TreeSize[3];
    EXPECT_GE(q->MemoryInUse, QuapRecordSize + treeSet + q->FastTablesSize);
    const uint32_t* block = q->FastTables;
    const uint32_t size = q->FastTablesSize;
    EXPECT_TRUE(FastTablesMatch(q->Trees, block, size));
    EXPECT_FALSE(FastTablesMatch(q->Trees, block, size - 4));
    EXPECT_FALSE(FastTablesMatch(q->Trees, nullptr, size));
    EXPECT_FALSE(FastTablesMatch(nullptr, block, size));
    std::vector<uint32_t> copy(block, block + size / 4);
    copy[6] ^= 1;  // another free value
    EXPECT_FALSE(FastTablesMatch(q->Trees, copy.data(), size));
    copy[6] ^= 1;
    copy[4] += 4;  // other node storage sizes
    EXPECT_FALSE(FastTablesMatch(q->Trees, copy.data(), size));

    // Garbage passed as tables is refused and the trees alone decode the frame.
    std::vector<uint32_t> garbage(size / 4, 0xFFFFFFFFu);
    TestMovie plain(q->Width, q->Height), other(q->Width, q->Height);
    plain.Bind(q->Width, q->Height, 0);
    other.Bind(q->Width, q->Height, 0);
    EXPECT_TRUE(QuapDecodeVideo(q->VideoChunk, q->FrameEnd, q->Trees, plain.movie.Target));
    EXPECT_TRUE(QuapDecodeVideo(q->VideoChunk, q->FrameEnd, q->Trees, other.movie.Target, garbage.data(), size));
    EXPECT_EQ(other.buffer, plain.buffer);
    QuapClose(q);

    // The smallest movie has no code longer than its tables: no fast tables, nothing counted.
    std::vector<uint8_t> tiny;
    ASSERT_TRUE(quapenc::WriteMovie(quapenc::MakeTestMovie(quapenc::TestMovie::Tiny), tiny));
    testsupport::TempFile tinyFile(tiny);
    Quap* t = QuapOpen(tinyFile.path.c_str(), 0, -1);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->FastTables, nullptr);
    EXPECT_EQ(t->FastTablesSize, 0u);
    EXPECT_EQ(FastTablesSize(t->Trees), 0u);
    QuapClose(t);
}
