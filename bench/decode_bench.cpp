// Video decoding throughput on 640 x 480 frames made by the movie writer, beside a memcpy of one
// frame and libdeflate inflating a stream of mostly literals, so that the ratios stand side by
// side:
//   - full blocks with 256 colours: time per decoded code against libdeflate's time per byte;
//   - the animation: a frame's decode against the memcpy of one frame, and against the floor of
//     one dependent table lookup per code (BM_AnimationLookupFloor);
//   - 16-bit and doubled targets (target 3: 16-bit doubled) against the 8-bit one.
// Every movie decodes through its fast tables (two-level lookups), as an opened movie does; the
// PlainWalk runs decode the same frames through the trees alone, long codes bit by bit.
// The NoVectors runs decode the 16-bit targets with the vector widening switched off, as
// processors without it do.
// Counters: codes and pixels per second, seconds per code, and operator new calls per frame
// (the decoder allocates nothing).
#include <benchmark/benchmark.h>
#include <libdeflate.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>
#include <random>
#include <vector>

#include "encoder/writer.h"
#include "movie/quap.h"
#include "video/decoder.h"
#include "video/fast_tables.h"
#include "video/target.h"
#include "video/bitreader.h"
#include "video/trees.h"

namespace {
std::atomic<uint64_t> gNews{0};
}

// Counting every allocation shows that decoding makes none. GCC cannot see that these replace
// the global operators, and warns that free() does not match new.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpragmas"
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(size_t size) {
    gNews.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }
#pragma GCC diagnostic pop

namespace {

constexpr uint32_t kWidth = 640, kHeight = 480;

// A written movie taken apart: its trees unpacked with their fast tables, each frame's video chunk
// with 8 spare bytes.
struct BenchMovie {
    std::vector<uint32_t> treeStorage;
    std::vector<uint32_t> fastTables;
    std::vector<std::vector<uint8_t>> chunks;
    std::vector<uint64_t> codes;  // values each frame decodes, type words included
    bool ok = false;

    TreeSet* Trees() { return reinterpret_cast<TreeSet*>(treeStorage.data()); }
};

uint32_t Word(const std::vector<uint8_t>& b, size_t at) {
    uint32_t w;
    std::memcpy(&w, b.data() + at, 4);
    return w;
}

// The values a chunk codes, counted with the plain reader.
uint64_t CountCodes(TreeSet* trees, const std::vector<uint8_t>& chunk) {
    BitReader reader;
    reader.Start(chunk.data(), chunk.data() + chunk.size());
    ResetTreeCaches(trees);
    uint64_t codes = 0;
    for (uint32_t left = (kWidth / 4) * (kHeight / 4); left > 0;) {
        const uint32_t word = DecodeTreeValue(trees, kTypeTree, reader);
        const uint32_t type = word & 3;
        const uint32_t n = std::min(RunLength(word >> 2 & 63), left);
        const uint32_t perBlock = type == 0 ? 2 : type == 1 ? 8 : 0;
        for (uint32_t v = 0; v < n * perBlock; ++v)
            DecodeTreeValue(trees, type == 1 ? kFullColourTree : v % 2 ? kMonoMapTree : kMonoColourTree, reader);
        codes += 1 + uint64_t(n) * perBlock;
        left -= n;
    }
    return codes;
}

BenchMovie Make(const std::vector<std::vector<uint8_t>>& pictures,
                const quapenc::WriterOptions& options) {
    BenchMovie out;
    quapenc::Movie movie;
    movie.Format.Width = kWidth;
    movie.Format.Height = kHeight;
    for (const auto& p : pictures) {
        quapenc::Frame f;
        f.Pixels = p;
        if (movie.Frames.empty()) {
            f.Palette.resize(768);
            for (uint32_t i = 0; i < 768; ++i) f.Palette[i] = uint8_t((i * 37) % 64);
        }
        movie.Frames.push_back(std::move(f));
    }
    std::vector<uint8_t> bytes;
    quapenc::WriteReport report;
    if (!quapenc::WriteMovie(movie, options, bytes, &report)) return out;

    const uint32_t frames = Word(bytes, 12), flags = Word(bytes, 20), treesSize = Word(bytes, 52);
    const uint32_t n = frames + (flags & 1);
    uint32_t sizes[4];
    for (int k = 0; k < 4; ++k) sizes[k] = Word(bytes, 56 + 4 * k);
    out.treeStorage.assign((kTreeSetBase + sizes[0] + sizes[1] + sizes[2] + sizes[3]) / 4, 0);
    const size_t treesAt = 104 + 5 * size_t(n);
    std::vector<uint8_t> scratch(std::max<size_t>(8192, 4096 + (treesSize + 3) / 4 * 4));
    std::memcpy(scratch.data() + 4096, bytes.data() + treesAt, treesSize);
    if (!QuapUnpackTrees(scratch.data(), treesSize, out.Trees(), sizes[0], sizes[1], sizes[2], sizes[3]))
        return out;
    out.fastTables.resize(FastTablesSize(out.Trees()) / 4);
    if (!out.fastTables.empty() &&
        !BuildFastTables(out.Trees(), out.fastTables.data(), uint32_t(out.fastTables.size() * 4)))
        return out;
    size_t at = treesAt + treesSize;
    for (uint32_t i = 0; i < n; ++i) {
        const uint32_t size = Word(bytes, 104 + 4 * size_t(i));
        const uint8_t type = bytes[104 + 4 * size_t(n) + i];
        size_t video = at;
        if (type & 1) video += 4 * size_t(bytes[at]);
        std::vector<uint8_t> chunk(bytes.begin() + long(video), bytes.begin() + long(at + size));
        out.codes.push_back(CountCodes(out.Trees(), chunk));
        chunk.resize(chunk.size() + 8, 0);
        out.chunks.push_back(std::move(chunk));
        at += size;
    }
    out.ok = true;
    return out;
}

// Colours drawn with probability falling off as 1 / (c + 8): all 256 in use, a few common.
uint8_t SkewedColour(std::mt19937& rng) {
    static const std::vector<double> weights = [] {
        std::vector<double> w(256);
        for (int c = 0; c < 256; ++c) w[c] = 1.0 / (c + 8);
        return w;
    }();
    static std::discrete_distribution<int> pick(weights.begin(), weights.end());
    return uint8_t(pick(rng));
}

std::vector<uint8_t> FullPicture() {
    std::mt19937 rng(1);
    std::vector<uint8_t> p(kWidth * kHeight);
    for (uint8_t& v : p) v = SkewedColour(rng);
    return p;
}

// Every block two colours, in random masks (pixel 0 the first colour, pixel 15 the second).
std::vector<uint8_t> TwoColourPicture() {
    std::mt19937 rng(2);
    std::vector<uint8_t> p(kWidth * kHeight);
    for (uint32_t by = 0; by < kHeight / 4; ++by)
        for (uint32_t bx = 0; bx < kWidth / 4; ++bx) {
            const uint8_t a = SkewedColour(rng), b = uint8_t(a + 1 + rng() % 200);
            const uint32_t mask = (rng() & 0x7FFE) | 0x8000;
            for (uint32_t k = 0; k < 16; ++k)
                p[(by * 4 + k / 4) * kWidth + bx * 4 + k % 4] = (mask >> k & 1) ? b : a;
        }
    return p;
}

// Every block one colour.
std::vector<uint8_t> SolidPicture() {
    std::mt19937 rng(3);
    std::vector<uint8_t> p(kWidth * kHeight);
    for (uint32_t by = 0; by < kHeight / 4; ++by)
        for (uint32_t bx = 0; bx < kWidth / 4; ++bx) {
            uint8_t c = SkewedColour(rng);
            for (uint32_t k = 0; k < 16; ++k) p[(by * 4 + k / 4) * kWidth + bx * 4 + k % 4] = c;
        }
    return p;
}

// An animation: a shaded background with textured patches, and textured balls that move over it
// by a few pixels per frame, a ticker band that scrolls, and a clock face that changes slowly.
std::vector<std::vector<uint8_t>> Animation(uint32_t frames) {
    std::vector<uint8_t> background(kWidth * kHeight);
    std::mt19937 rng(4);
    for (uint32_t y = 0; y < kHeight; ++y)
        for (uint32_t x = 0; x < kWidth; ++x) {
            uint8_t v = uint8_t(16 + (y / 12 + x / 80) % 48);
            if ((x / 160 + y / 120) % 3 == 0) v = uint8_t(64 + (rng() % 6) * 4 + (x * y / 64) % 3);
            background[y * kWidth + x] = v;
        }
    struct Ball {
        double x, y, dx, dy, r;
        uint8_t base;
    };
    std::vector<Ball> balls;
    for (int i = 0; i < 6; ++i)
        balls.push_back({double(80 + rng() % 480), double(60 + rng() % 360), double(int(rng() % 9) - 4),
                         double(int(rng() % 7) - 3), double(24 + rng() % 32), uint8_t(128 + 20 * i)});
    std::vector<std::vector<uint8_t>> out;
    for (uint32_t f = 0; f < frames; ++f) {
        std::vector<uint8_t> p = background;
        for (Ball& b : balls) {
            for (int y = int(b.y - b.r); y <= int(b.y + b.r); ++y)
                for (int x = int(b.x - b.r); x <= int(b.x + b.r); ++x) {
                    if (x < 0 || y < 0 || x >= int(kWidth) || y >= int(kHeight)) continue;
                    double dx = x - b.x, dy = y - b.y, d = dx * dx + dy * dy;
                    if (d > b.r * b.r) continue;
                    // Shading rings and a speckled texture: full and two-colour blocks.
                    uint8_t shade = uint8_t(b.base + int(8 * d / (b.r * b.r)) + ((x * 7 + y * 13) % 5 == 0));
                    p[y * kWidth + x] = shade;
                }
            b.x += b.dx, b.y += b.dy;
            if (b.x < b.r || b.x > kWidth - b.r) b.dx = -b.dx;
            if (b.y < b.r || b.y > kHeight - b.r) b.dy = -b.dy;
        }
        // Ticker: text-like stripes scrolling by 4 pixels per frame across the bottom band.
        for (uint32_t y = 440; y < 456; ++y)
            for (uint32_t x = 0; x < kWidth; ++x) {
                uint32_t u = (x + 4 * f) % 97;
                p[y * kWidth + x] = ((u * 31 + y * 7) % 11 < 4) ? 250 : 1;
            }
        out.push_back(std::move(p));
    }
    return out;
}

struct Fixtures {
    BenchMovie full, twoColour, solid, skip, animation;
    Fixtures() {
        quapenc::WriterOptions fullOnly;
        fullOnly.Preference = {quapenc::kFull};
        full = Make({FullPicture()}, fullOnly);
        quapenc::WriterOptions twoOnly;
        twoOnly.Preference = {quapenc::kTwoColour};
        twoColour = Make({TwoColourPicture()}, twoOnly);
        solid = Make({SolidPicture()}, {});
        skip = Make({SolidPicture(), SolidPicture()}, {});
        animation = Make(Animation(30), {});
    }
};

Fixtures& Get() {
    static Fixtures f;
    return f;
}

enum Target { k8Bit, k16Bit, kDoubled, k16BitDoubled };

// The animation's frame 0 draws the whole picture; the runs measure the frames after it.
constexpr size_t kAnimationFirst = 1;

// Decodes the frames [first, movie.chunks.size()) into a target per iteration, through the fast
// tables unless plain is set.
void RunDecode(benchmark::State& state, BenchMovie& movie, size_t first, VideoReader reader,
               bool plain = false, bool vectors = true) {
    if (!movie.ok) {
        state.SkipWithError("the writer could not make the movie");
        return;
    }
    AllowDecoderVectors(vectors);
    const Target kind = Target(state.range(0));
    const bool doubled = kind == kDoubled || kind == k16BitDoubled;
    const bool wide = kind == k16Bit || kind == k16BitDoubled;
    Quap q{};
    q.Width = kWidth;
    q.Height = doubled ? 2 * kHeight : kHeight;
    q.OpenFlags = doubled ? uint32_t(kOpenDoubled) : 0u;
    const uint32_t pitch = kWidth * (wide ? 2 : 1);
    std::vector<uint8_t> buffer(size_t(pitch) * q.Height);
    QuapSetDecodeTarget(&q, 0, 0, pitch, q.Height, buffer.data(), wide ? uint32_t(kTarget565) : 0u);
    uint16_t colours[256];
    for (uint32_t v = 0; v < 256; ++v) colours[v] = uint16_t(v * 0x0123u);
    // Twice, as from one frame to the next: the tables of a colour table that lasts.
    SetWorkingColourTable(colours);
    SetWorkingColourTable(colours);
    const uint32_t* fast = plain ? nullptr : movie.fastTables.data();
    const uint32_t fastSize = plain ? 0 : uint32_t(movie.fastTables.size() * 4);
    auto decode = [&](const std::vector<uint8_t>& c) {
        return QuapDecodeVideoWith(reader, c.data(), c.data() + c.size() - 8, movie.Trees(), q.Target,
                                   fast, fastSize);
    };
    // The first frames draw everything the later ones build on.
    for (size_t i = 0; i < first; ++i) decode(movie.chunks[i]);
    const uint64_t newsBefore = gNews.load();
    const size_t frames = movie.chunks.size() - first;
    uint64_t codes = 0;
    for (size_t i = first; i < movie.chunks.size(); ++i) codes += movie.codes[i];
    for (auto _ : state)
        for (size_t i = first; i < movie.chunks.size(); ++i) {
            benchmark::DoNotOptimize(decode(movie.chunks[i]));
            benchmark::ClobberMemory();
        }
    const double iterations = double(state.iterations());
    state.counters["codes/s"] = benchmark::Counter(double(codes), benchmark::Counter::kIsIterationInvariantRate);
    state.counters["s/code"] = benchmark::Counter(
        double(codes), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    state.counters["pixels/s"] = benchmark::Counter(double(kWidth) * kHeight * double(frames),
                                                    benchmark::Counter::kIsIterationInvariantRate);
    state.counters["s/frame"] = benchmark::Counter(
        double(frames), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    state.counters["news/frame"] = double(gNews.load() - newsBefore) / (iterations * double(frames));
    QuapSetDecodeTarget(&q, 0, 0, 0, 0, nullptr, 0);
    AllowDecoderVectors(true);
}

// Frame 0 of a one-frame movie: every block drawn.
void BM_DecodeFull(benchmark::State& s) { RunDecode(s, Get().full, 0, VideoReader::Wide); }
void BM_DecodeFullNarrowReader(benchmark::State& s) { RunDecode(s, Get().full, 0, VideoReader::Narrow); }
// The same without fast tables: long codes walk the trees bit by bit.
void BM_DecodeFullPlainWalk(benchmark::State& s) { RunDecode(s, Get().full, 0, VideoReader::Wide, true); }
void BM_DecodeTwoColour(benchmark::State& s) { RunDecode(s, Get().twoColour, 0, VideoReader::Wide); }
void BM_DecodeSolid(benchmark::State& s) { RunDecode(s, Get().solid, 0, VideoReader::Wide); }
// Frame 1 repeats frame 0: all skip.
void BM_DecodeSkip(benchmark::State& s) { RunDecode(s, Get().skip, 1, VideoReader::Wide); }
// Frames 1 to 29 of the animation, each on the picture the frames before it left.
void BM_DecodeAnimation(benchmark::State& s) { RunDecode(s, Get().animation, kAnimationFirst, VideoReader::Wide); }
void BM_DecodeAnimationNarrowReader(benchmark::State& s) {
    RunDecode(s, Get().animation, kAnimationFirst, VideoReader::Narrow);
}
void BM_DecodeAnimationPlainWalk(benchmark::State& s) {
    RunDecode(s, Get().animation, kAnimationFirst, VideoReader::Wide, true);
}
void BM_DecodeFullNoVectors(benchmark::State& s) { RunDecode(s, Get().full, 0, VideoReader::Wide, false, false); }
void BM_DecodeTwoColourNoVectors(benchmark::State& s) {
    RunDecode(s, Get().twoColour, 0, VideoReader::Wide, false, false);
}
void BM_DecodeAnimationNoVectors(benchmark::State& s) {
    RunDecode(s, Get().animation, kAnimationFirst, VideoReader::Wide, false, false);
}

#define TARGETS ->Arg(k8Bit)->Arg(k16Bit)->Arg(kDoubled)->ArgName("target")
BENCHMARK(BM_DecodeFull) TARGETS->Arg(k16BitDoubled);
BENCHMARK(BM_DecodeFullNarrowReader) TARGETS;
BENCHMARK(BM_DecodeFullPlainWalk) TARGETS;
BENCHMARK(BM_DecodeTwoColour) TARGETS->Arg(k16BitDoubled);
BENCHMARK(BM_DecodeSolid) TARGETS;
BENCHMARK(BM_DecodeSkip) TARGETS;
BENCHMARK(BM_DecodeAnimation) TARGETS->Arg(k16BitDoubled);
BENCHMARK(BM_DecodeAnimationNarrowReader) TARGETS;
BENCHMARK(BM_DecodeAnimationPlainWalk) TARGETS;
#define WIDE_TARGETS ->Arg(k16Bit)->Arg(k16BitDoubled)->ArgName("target")
BENCHMARK(BM_DecodeFullNoVectors) WIDE_TARGETS;
BENCHMARK(BM_DecodeTwoColourNoVectors) WIDE_TARGETS;
BENCHMARK(BM_DecodeAnimationNoVectors) WIDE_TARGETS;

// A new 16-bit colour table (as after a palette change) set for a frame (/frames:1), and for
// that frame and the next (/frames:2): the decoder's tables made from it.
void BM_SetWorkingColourTable(benchmark::State& state) {
    uint16_t colours[2][256];
    for (uint32_t v = 0; v < 256; ++v) colours[0][v] = uint16_t(v * 0x0123u), colours[1][v] = uint16_t(~v * 0x0123u);
    uint32_t turn = 0;
    for (auto _ : state) {
        turn ^= 1;
        for (int64_t k = 0; k < state.range(0); ++k) SetWorkingColourTable(colours[turn]);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_SetWorkingColourTable)->Arg(1)->Arg(2)->ArgName("frames");

void BM_MemcpyFrame(benchmark::State& state) {
    std::vector<uint8_t> from(kWidth * kHeight, 7), to(kWidth * kHeight);
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), from.size());
        benchmark::DoNotOptimize(to.data());
        benchmark::ClobberMemory();
    }
    state.counters["bytes/s"] = benchmark::Counter(double(from.size()), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_MemcpyFrame);

// Walks rounds x 4 dependent lookups through a 4096-entry length table: four per branch-free
// refill (4 x 12 bits fit the 56 the refill leaves), with BMI2 where the processor has it, as the
// decoder. Reads stop at last, which has 8 readable bytes.
#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
__attribute__((target_clones("bmi2", "default")))
#endif
uint64_t WalkLengths(const uint8_t* p, const uint8_t* last, const uint8_t* lengths, uint64_t rounds) {
    uint64_t bits = 0;
    uint32_t left = 0;
    for (uint64_t r = 0; r < rounds; ++r) {
        uint64_t word;
        std::memcpy(&word, p, 8);
        bits |= word << left;
        p = std::min(p + ((63 - left) >> 3), last);
        left |= 56;
        for (int k = 0; k < 4; ++k) {
            const uint32_t n = lengths[bits & 4095];
            bits >>= n;
            left -= n;
        }
    }
    return bits;
}

// The floor of the animation's decode on this machine for any decoder that takes one code per
// first-level lookup: per frame as many dependent lookups as the frame has codes, each only
// "index -> length byte -> shift" (the full-colour tree's first-level lengths over the frames'
// own bytes), and no pixels, caches or branches. Set beside BM_MemcpyFrame, it tells how near the
// frame can come to the memcpy at all here.
void BM_AnimationLookupFloor(benchmark::State& state) {
    BenchMovie& movie = Get().animation;
    if (!movie.ok) {
        state.SkipWithError("the writer could not make the movie");
        return;
    }
    uint8_t lengths[4096];
    for (uint32_t i = 0; i < 4096; ++i) lengths[i] = uint8_t(movie.Trees()->FullColourLookup[i]);
    std::vector<uint8_t> stream;
    uint64_t lookups = 0;
    for (size_t i = kAnimationFirst; i < movie.chunks.size(); ++i) {
        stream.insert(stream.end(), movie.chunks[i].begin(), movie.chunks[i].end() - 8);
        lookups += movie.codes[i];
    }
    // Full-colour lengths over the other trees' codes take a little more than the frames' bits:
    // the frames once more behind them, so that every lookup reads movie bytes.
    const size_t once = stream.size();
    stream.resize(2 * once + 16);
    std::copy_n(stream.begin(), once, stream.begin() + ptrdiff_t(once));
    const uint8_t* last = stream.data() + stream.size() - 16;
    const uint64_t rounds = (lookups + 3) / 4;
    for (auto _ : state) benchmark::DoNotOptimize(WalkLengths(stream.data(), last, lengths, rounds));
    const double frames = double(movie.chunks.size() - kAnimationFirst);
    state.counters["s/frame"] = benchmark::Counter(
        frames, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    state.counters["lookups/frame"] = double(rounds * 4) / frames;
    state.counters["s/lookup"] = benchmark::Counter(
        double(rounds * 4), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_AnimationLookupFloor);

// libdeflate on bytes drawn independently from the same skewed colour distribution: nearly every
// symbol is a literal, so time per output byte is time per symbol.
void BM_LibdeflateInflate(benchmark::State& state) {
    std::mt19937 rng(9);
    std::vector<uint8_t> data(kWidth * kHeight);
    for (uint8_t& v : data) v = SkewedColour(rng);
    libdeflate_compressor* c = libdeflate_alloc_compressor(6);
    std::vector<uint8_t> packed(libdeflate_deflate_compress_bound(c, data.size()));
    packed.resize(libdeflate_deflate_compress(c, data.data(), data.size(), packed.data(), packed.size()));
    libdeflate_free_compressor(c);
    libdeflate_decompressor* d = libdeflate_alloc_decompressor();
    std::vector<uint8_t> out(data.size());
    for (auto _ : state) {
        size_t got = 0;
        libdeflate_deflate_decompress(d, packed.data(), packed.size(), out.data(), out.size(), &got);
        benchmark::DoNotOptimize(got);
    }
    libdeflate_free_decompressor(d);
    state.counters["symbols/s"] = benchmark::Counter(double(data.size()), benchmark::Counter::kIsIterationInvariantRate);
    state.counters["s/symbol"] = benchmark::Counter(
        double(data.size()), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    state.counters["ratio"] = double(packed.size()) / double(data.size());
}
BENCHMARK(BM_LibdeflateInflate);

}  // namespace
