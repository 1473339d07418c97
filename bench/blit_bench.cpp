// Blitter speed on a full 640 x 480 frame, each kind beside a memcpy of the bytes it writes (the
// vector paths, the plain ones where a kind has both, the AVX2 gather paths where a kind has one,
// and the smoothing kinds' AVX2 paths of processors without AVX-512), and the cost of building
// the nearest-colour smoothing table.
#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "blit/blitter.h"
#include "blit/cpu.h"

namespace {

constexpr int kWidth = 640, kHeight = 480;

struct Kind {
    uint32_t flags;
    int pixelBytes;      // destination bytes per pixel
    int scale;           // 1 or 2
    bool interlaced;     // every second destination row is left alone
};

const Kind kKinds[10] = {
    {0, 1, 1, false}, {2, 1, 2, false}, {8, 1, 2, true}, {4, 1, 2, false}, {}, {},
    {0x80000000u, 2, 1, false}, {0xC0000000u | 2, 2, 2, false}, {0xC0000000u | 8, 2, 2, true},
    {0xC0000000u | 4, 2, 2, false},
};

size_t OutputBytes(const Kind& k) {
    size_t rows = size_t(kHeight) * k.scale / (k.interlaced ? 2 : 1);
    return rows * kWidth * k.scale * k.pixelBytes;
}

std::vector<uint8_t> VariedPalette() {
    std::mt19937 rng(2024);
    std::vector<uint8_t> p(768);
    for (auto& c : p) c = static_cast<uint8_t>(rng());
    return p;
}

// The pictures blitted: the first for every kind, the others for the smoothing kinds, whose
// paths depend on how far apart neighbouring indices lie.
enum Picture { kGradient, kNoise, kMixed };

std::vector<uint8_t> Frame(Picture picture = kGradient) {
    // Smooth gradients with some noise, like a decoded picture.
    std::mt19937 rng(7);
    std::vector<uint8_t> f(size_t(kWidth) * kHeight);
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x)
            f[size_t(y) * kWidth + x] = static_cast<uint8_t>((x / 3 + y / 2 + rng() % 4) & 0xFF);
    if (picture == kGradient) return f;
    // Noise: every index at random. Mixed: each run of 32 pixels of a row, at random, either
    // the gradient or noise.
    std::mt19937 noise(11);
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; x += 32) {
            if (picture == kMixed && noise() % 2) continue;
            for (int k = x; k < x + 32 && k < kWidth; ++k)
                f[size_t(y) * kWidth + k] = static_cast<uint8_t>(noise());
        }
    return f;
}

void BM_Blit(benchmark::State& state, int kindNumber, bool vector, uint32_t paths,
             Picture picture) {
    const Kind& k = kKinds[kindNumber];
    const uint32_t savedState = MMXState, savedPaths = BlitterPaths;
    UseMMX(vector ? 1 : 0);
    BlitterPaths = paths;
    BlitterContext* b = CreateBlitter(k.flags);
    const std::vector<uint8_t> palette = VariedPalette(), frame = Frame(picture);
    SetBlitterPalette(b, palette.data(), 0);
    const int pitch = kWidth * k.scale * k.pixelBytes;
    std::vector<uint8_t> out(size_t(pitch) * kHeight * k.scale);
    for (auto _ : state) {
        BlitRect(b, out.data(), pitch, 0, 0, frame.data(), kWidth, 0, 0, kWidth, kHeight);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * OutputBytes(k));
    DestroyBlitter(b);
    MMXState = savedState;
    BlitterPaths = savedPaths;
    UseMMX(2);
}

void BM_Memcpy(benchmark::State& state, int kindNumber) {
    const size_t bytes = OutputBytes(kKinds[kindNumber]);
    std::vector<uint8_t> from(bytes, 1), to(bytes);
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), bytes);
        benchmark::DoNotOptimize(to.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * bytes);
}

void BM_NearestColourTable(benchmark::State& state) {
    BlitterContext* b = CreateBlitter(kBlitterSmoothing);
    std::vector<uint8_t> palette = VariedPalette();
    for (auto _ : state) {
        // A changed byte forces a rebuild every time.
        palette[0] ^= 1;
        SetBlitterPalette(b, palette.data(), 0);
        benchmark::DoNotOptimize(b->SmoothingTable);
    }
    DestroyBlitter(b);
}

void BM_PairTable(benchmark::State& state) {
    BlitterContext* b = CreateBlitter(0xC0000000u | kBlitterSmoothing);
    std::vector<uint8_t> palette = VariedPalette();
    for (auto _ : state) {
        palette[0] ^= 1;
        SetBlitterPalette(b, palette.data(), 0);
        benchmark::DoNotOptimize(b->SmoothingTable);
    }
    DestroyBlitter(b);
}

int Register() {
    for (int kind : {0, 1, 2, 3, 6, 7, 8, 9}) {
        const std::string n = std::to_string(kind);
        benchmark::RegisterBenchmark(("BM_Memcpy/kind" + n).c_str(), BM_Memcpy, kind);
        benchmark::RegisterBenchmark(("BM_Blit/kind" + n).c_str(), BM_Blit, kind, true,
                                     kBlitPathsWidest, kGradient);
        // The plain paths, where the kind has a vector one (the MMX-capable kinds, and the AVX2
        // paths of the kinds that look up colours).
        if (kind != 0)
            benchmark::RegisterBenchmark(("BM_Blit/kind" + n + "/plain").c_str(), BM_Blit, kind,
                                         false, kBlitPathsWidest, kGradient);
        // The AVX2 gather paths, taken on processors without AVX-512 where gathers pay.
        if (kind == 3 || kind == 6 || kind == 8 || kind == 9)
            benchmark::RegisterBenchmark(("BM_Blit/kind" + n + "/gathers").c_str(), BM_Blit,
                                         kind, true, kBlitPathsAvx2Gathers, kGradient);
        if (kind == 3 || kind == 9) {
            benchmark::RegisterBenchmark(("BM_Blit/kind" + n + "/noise").c_str(), BM_Blit, kind,
                                         true, kBlitPathsWidest, kNoise);
            benchmark::RegisterBenchmark(("BM_Blit/kind" + n + "/mixed").c_str(), BM_Blit, kind,
                                         true, kBlitPathsWidest, kMixed);
            // The paths of processors with AVX2 but without AVX-512, where gathers do not pay.
            for (const auto& [name, picture] :
                 {std::pair{"", kGradient}, std::pair{"/noise", kNoise}, std::pair{"/mixed", kMixed}})
                benchmark::RegisterBenchmark(("BM_Blit/kind" + n + "/avx2" + name).c_str(),
                                             BM_Blit, kind, true, kBlitPathsAvx2NoGathers, picture);
        }
    }
    benchmark::RegisterBenchmark("BM_NearestColourTable", BM_NearestColourTable)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("BM_PairTable", BM_PairTable)->Unit(benchmark::kMillisecond);
    return 0;
}

const int registered = Register();

}  // namespace
