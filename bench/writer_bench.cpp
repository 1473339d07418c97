// Movie writer speed at 640 x 480: coding frames (block analysis and runs) and finishing a movie
// (trees from all frames' values, then every frame's bits). Frames per second are reported.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "encoder/test_movies.h"
#include "encoder/writer.h"

using namespace quapenc;

namespace {

// Times a MovieWriter on 32 synthetic 640 x 480 frames, once for Begin and AddFrame alone and once
// with Finish added. Both benchmarks replay the same frame list, built on first use from a fixed
// seed, so their results can be compared. Each iteration uses a fresh writer, so no state carries
// over from the movie before.
constexpr uint32_t kW = 640, kH = 480, kFrames = 32;

// Frames in which about 30% of the blocks change each time: solid, two-colour and 64-colour
// noise blocks in equal parts.
const std::vector<Frame>& Frames() {
    static const std::vector<Frame> frames = [] {
        std::vector<Frame> out;
        TestRandom rnd(1);
        std::vector<uint8_t> pic(size_t(kW) * kH);
        for (auto& p : pic) p = uint8_t(rnd.Below(64));
        for (uint32_t f = 0; f < kFrames; ++f) {
            for (uint32_t b = 0; b < (kW / 4) * (kH / 4); ++b) {
                // Three draws out of ten pass, so of the 160 x 120 = 19200 blocks about 5760 are
                // redrawn per frame. The others keep their pixels because pic lives on across
                // frames.
                if (rnd.Below(10) >= 3) continue;
                uint32_t bx = b % (kW / 4), by = b / (kW / 4), kind = rnd.Below(3);
                uint8_t c = uint8_t(rnd.Below(64)), d = uint8_t(rnd.Below(64));
                for (uint32_t r = 0; r < 4; ++r)
                    for (uint32_t x = 0; x < 4; ++x)
                        pic[(by * 4 + r) * kW + bx * 4 + x] =
                            kind == 0 ? c : kind == 1 ? ((rnd.Next() & 1) ? c : d) : uint8_t(rnd.Below(64));
            }
            Frame frame;
            frame.Pixels = pic;
            // Only the first frame gets a palette; the later ones leave the member as Frame
            // initialises it.
            if (f == 0) frame.Palette = TestPalette(1);
            out.push_back(std::move(frame));
        }
        return out;
    }();
    return frames;
}

MovieFormat Format() {
    MovieFormat format;
    format.Width = kW;
    format.Height = kH;
    format.FramePeriod = 40;
    return format;
}

void BM_WriterAddFrame(benchmark::State& state) {
    // Fetched before the timed loop, so that building the pictures is not measured.
    const std::vector<Frame>& frames = Frames();
    for (auto _ : state) {
        MovieWriter writer;
        writer.Begin(Format());
        for (const Frame& f : frames) writer.AddFrame(f);
        benchmark::DoNotOptimize(writer.Report());
    }
    // Each iteration codes kFrames frames, so the rate counts iterations times 32.
    state.counters["frames/s"] = benchmark::Counter(double(state.iterations()) * kFrames, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_WriterAddFrame)->Unit(benchmark::kMillisecond);

void BM_WriterWholeMovie(benchmark::State& state) {
    const std::vector<Frame>& frames = Frames();
    std::vector<uint8_t> out;
    for (auto _ : state) {
        MovieWriter writer;
        writer.Begin(Format());
        for (const Frame& f : frames) writer.AddFrame(f);
        bool ok = writer.Finish(out);
        benchmark::DoNotOptimize(ok);
    }
    state.counters["frames/s"] = benchmark::Counter(double(state.iterations()) * kFrames, benchmark::Counter::kIsRate);
    // Taken from the output of the last iteration, with everything Finish put in it spread over
    // the 32 frames.
    state.counters["bytes/frame"] = double(out.size()) / kFrames;
}
BENCHMARK(BM_WriterWholeMovie)->Unit(benchmark::kMillisecond);

}  // namespace
