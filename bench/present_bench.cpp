// Presenting a 640 x 480 animation: the automatic display type on a 32-bit model screen (a DIB
// section drawn with BitBlt) and direct drawing into the primary surface of a 16-bit one, per
// frame and for a whole-frame redraw, beside a memcpy of the frame.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "display/surface.h"
#include "encoder/demo_movie.h"
#include "encoder/writer.h"
#include "movie/quap.h"
#include "platform/desktop/backend.h"

namespace {

// Measures how long a decoded movie frame takes to reach the model screen. A silent movie is built
// in memory once, written to a file once and reopened by each Desk, which sets up the screen,
// window, surface and decode target in that order. PresentFrames steps through the movie and times
// only the presenting, while WholeFrame decodes one frame and redraws it repeatedly. Display state
// is global, so one Desk at a time may exist.
constexpr uint32_t kWidth = 640, kHeight = 480, kFrames = 48;

// The demo animation at twice its size: palette cycling, moving objects, a still panel.
const std::vector<uint8_t>& MovieBytes() {
    static std::vector<uint8_t> bytes = [] {
        quapenc::Movie m;
        m.Format = quapenc::DemoFormat();
        m.Format.Width = kWidth;
        m.Format.Height = kHeight;
        // With every track marked absent the movie carries no sound, so the frames need only a
        // palette and pixels.
        for (auto& t : m.Format.Tracks) t.Present = false;
        m.Format.RingFrame = false;
        for (uint32_t f = 0; f < kFrames; ++f) {
            quapenc::Frame small = quapenc::MakeDemoFrame(f);
            quapenc::Frame big;
            big.Palette = small.Palette;
            big.Pixels.resize(size_t(kWidth) * kHeight);
            // Each small pixel fills a 2 x 2 block: the large pixel at x = 5, y = 3 comes from x =
            // 2, y = 1 of the small frame.
            for (uint32_t y = 0; y < kHeight; ++y)
                for (uint32_t x = 0; x < kWidth; ++x)
                    big.Pixels[y * kWidth + x] = small.Pixels[(y / 2) * quapenc::kDemoWidth + x / 2];
            m.Frames.push_back(std::move(big));
        }
        std::vector<uint8_t> out;
        quapenc::WriteMovie(m, out);
        return out;
    }();
    return bytes;
}

std::string MovieFile() {
    // The static makes the file on the first call only; later calls return the same path without
    // writing again.
    static std::string path = [] {
        std::string p = "/tmp/quap_present_bench.qpx";
        FILE* f = std::fopen(p.c_str(), "wb");
        const auto& bytes = MovieBytes();
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
        return p;
    }();
    return path;
}

// A screen, a main window in the foreground and a surface for the movie.
struct Desk {
    Quap* movie = nullptr;
    DisplaySurface* surface = nullptr;
    // The window must be the main window before the surface is made for it, and the surface must
    // exist before the movie's decode target is bound. Either pointer may end up null, so callers
    // check both before using the object.
    explicit Desk(int depth) {
        ResetDisplayState();
        desk::DeskReset(1024, 768, depth);
        desk::WNDCLASSA wc{};
        wc.lpfnWndProc = desk::DefWindowProcA;
        wc.lpszClassName = "PresentBench";
        desk::RegisterClassA(&wc);
        desk::HWND window = desk::CreateWindowExA(0, "PresentBench", "", desk::WS_POPUP, 100, 80,
                                                  kWidth, kHeight, nullptr, nullptr, nullptr, nullptr);
        desk::ShowWindow(window, desk::SW_SHOW);
        desk::SetForegroundWindow(window);
        g_display.MainWindow = window;
        surface = g_display.Surface = CreateSurface(window, 0, kWidth, kHeight, 0, 0);
        movie = QuapOpen(MovieFile().c_str(), 0, -1);
        BindDecodeTarget(movie, 0, 0);
    }
    // The movie closes first, while the surface its decoding was bound to still exists; the global
    // pointer is cleared once that surface is gone.
    ~Desk() {
        QuapClose(movie);
        DestroySurface(surface);
        g_display.Surface = nullptr;
        ResetDisplayState();
    }
    // Decodes the next frame (not timed by the caller).
    void Decode() {
        // A frame that brings a new palette has it applied before its pixels are decoded.
        if (movie->NewPalette) ApplyFramePalette(movie, kRemapMovieColours);
        QuapDecodeFrame(movie);
    }
};

void PresentFrames(benchmark::State& state, int depth) {
    Desk d(depth);
    if (!d.surface || !d.movie) {
        state.SkipWithError("no surface or movie");
        return;
    }
    state.SetLabel(d.surface->Blitter ? "direct" : "GDI");
    for (auto _ : state) {
        // Advancing and decoding stay outside the clock, so the result is the cost of PresentFrame
        // alone.
        state.PauseTiming();
        QuapAdvance(d.movie);
        d.Decode();
        state.ResumeTiming();
        PresentFrame(d.movie);
    }
}

void WholeFrame(benchmark::State& state, int depth) {
    Desk d(depth);
    if (!d.surface || !d.movie) {
        state.SkipWithError("no surface or movie");
        return;
    }
    // One frame is decoded and presented before timing, so the loop redraws a real picture with no
    // decoding in it.
    d.Decode();
    PresentFrame(d.movie);
    for (auto _ : state) PresentRect(d.surface, nullptr, 0, 0, 0, 0, kWidth, kHeight);
    state.SetBytesProcessed(int64_t(state.iterations()) * kWidth * kHeight);
}

void FrameMemcpy(benchmark::State& state, size_t pixelBytes) {
    std::vector<uint8_t> from(size_t(kWidth) * kHeight * pixelBytes, 7), to(from.size());
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), from.size());
        benchmark::DoNotOptimize(to.data());
        benchmark::ClobberMemory();
    }
    // The rate counts one byte per pixel whatever pixelBytes is, to match WholeFrame: at 4 bytes,
    // 1,228,800 bytes are copied but 307,200 are reported.
    state.SetBytesProcessed(int64_t(state.iterations()) * kWidth * kHeight);
}

BENCHMARK_CAPTURE(FrameMemcpy, Bytes8, 1)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(FrameMemcpy, Bytes16, 2)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(FrameMemcpy, Bytes32, 4)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(WholeFrame, Automatic32, 32)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(WholeFrame, DirectDraw16, 16)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(PresentFrames, Automatic32, 32)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(PresentFrames, DirectDraw16, 16)->Unit(benchmark::kMicrosecond);

}  // namespace
