// quap encode from picture files: a 640 x 480, 24 frames per second animation of palettised PNG
// files, and a natural-looking truecolour clip quantised to one palette, made into a movie by the quap command (reading, checking and coding every picture,
// building the trees and writing the file), on one thread and on all of them. Frames per second
// of the whole run are reported; the movie must come out the same either way.
//
// Also the demo movie: its making, and its size beside the same frames as PNG files and as raw
// 8-bit pictures.
#include <benchmark/benchmark.h>
#include <png.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "encoder/demo_movie.h"
#include "encoder/writer.h"

namespace {

constexpr uint32_t kW = 640, kH = 480, kFrames = 96;  // four seconds at 24 frames per second

bool WritePalettePng(const std::string& path, const uint8_t* pixels, uint32_t w, uint32_t h, const uint8_t* palette6) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        std::fclose(f);
        return false;
    }
    png_init_io(png, f);
    png_set_IHDR(png, info, w, h, 8, PNG_COLOR_TYPE_PALETTE, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_color colours[256];
    for (int i = 0; i < 256; ++i) {
        auto widen = [](uint8_t v) { return uint8_t(v * 4 | v / 16); };
        colours[i] = {widen(palette6[3 * i]), widen(palette6[3 * i + 1]), widen(palette6[3 * i + 2])};
    }
    png_set_PLTE(png, info, colours, 256);
    png_write_info(png, info);
    for (uint32_t y = 0; y < h; ++y) png_write_row(png, pixels + size_t(y) * w);
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return std::fclose(f) == 0;
}

// The animation: rings whose colours turn, three shaded balls on their own paths, and a still
// panel of tiles across the bottom quarter.
void AnimationFrame(uint32_t f, std::vector<uint8_t>& pixels, std::vector<uint8_t>& palette) {
    static const std::vector<uint8_t> background = [] {
        std::vector<uint8_t> bg(size_t(kW) * kH);
        for (uint32_t y = 0; y < kH; ++y)
            for (uint32_t x = 0; x < kW; ++x) {
                const double dx = double(x) - 320, dy = double(y) - 180;
                const int ring = int(std::sqrt(dx * dx + dy * dy) / 5 + 3 * std::sin(std::atan2(dy, dx) * 6));
                const uint32_t tile = ((x / 16) * 7 + (y / 16) * 3) % 5;
                bg[size_t(y) * kW + x] = y < 360 ? uint8_t(16 + ((ring % 96) + 96) % 96)
                                                 : uint8_t((x % 16 == 0 || y % 16 == 0) ? 112 : 113 + tile);
            }
        return bg;
    }();
    pixels = background;
    palette.assign(768, 0);
    for (uint32_t j = 0; j < 96; ++j) {
        const double h = double((j + 2 * f) % 96) / 96;
        palette[3 * (16 + j)] = uint8_t(31 + 31 * std::cos(6.2832 * h));
        palette[3 * (16 + j) + 1] = uint8_t(31 + 31 * std::cos(6.2832 * (h - 0.33)));
        palette[3 * (16 + j) + 2] = uint8_t(31 + 31 * std::cos(6.2832 * (h - 0.67)));
    }
    for (uint32_t i = 0; i < 16; ++i) {
        palette[3 * (128 + i)] = uint8_t(63 - 2 * i);
        palette[3 * (128 + i) + 1] = uint8_t(60 - 3 * i);
        palette[3 * (128 + i) + 2] = uint8_t(20);
    }
    for (uint32_t i = 112; i < 118; ++i) palette[3 * i] = uint8_t(20 + 6 * (i - 112)), palette[3 * i + 1] = 12;
    for (int b = 0; b < 3; ++b) {
        const double t = 6.2832 * f / kFrames * (b + 1);
        const double cx = 320 + (200 - 50 * b) * std::cos(t + b), cy = 180 + (120 - 30 * b) * std::sin(2 * t), r = 30 + 8 * b;
        for (int y = std::max(0, int(cy - r)); y < std::min(360, int(cy + r) + 1); ++y)
            for (int x = std::max(0, int(cx - r)); x < std::min(int(kW), int(cx + r) + 1); ++x) {
                const double dx = x - cx, dy = y - cy;
                if (dx * dx + dy * dy > r * r) continue;
                const double d = std::sqrt((dx + r / 3) * (dx + r / 3) + (dy + r / 3) * (dy + r / 3)) / (1.5 * r);
                pixels[size_t(y) * kW + size_t(x)] = uint8_t(128 + std::min(15, int(d * 16)));
            }
    }
}

struct Animation {
    std::string dir;
    uint64_t pngBytes = 0;
    Animation() {
        dir = (std::filesystem::temp_directory_path() / ("quap_encode_bench_" + std::to_string(getpid()))).string();
        std::filesystem::create_directories(dir);
        std::vector<uint8_t> pixels, palette;
        for (uint32_t f = 0; f < kFrames; ++f) {
            AnimationFrame(f, pixels, palette);
            char name[32];
            std::snprintf(name, sizeof name, "/frame_%04u.png", f);
            WritePalettePng(dir + name, pixels.data(), kW, kH, palette.data());
            pngBytes += std::filesystem::file_size(dir + name);
        }
    }
    ~Animation() { std::filesystem::remove_all(dir); }
};

const Animation& TheAnimation() {
    static const Animation animation;
    return animation;
}

// The quap command sits beside this program in the build folder.
std::string QuapPath() {
    return (std::filesystem::read_symlink("/proc/self/exe").parent_path() / "quap").string();
}

int Run(const std::string& command) {
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Times quap encode of a folder of kFrames pictures on state.range(0) threads; answers the
// movie's size, or 0 after a failure.
uint64_t TimeEncode(benchmark::State& state, const std::string& dir) {
    const std::string movie = dir + "/movie_" + std::to_string(state.range(0)) + ".qpx";
    const std::string command = QuapPath() + " encode -q --fps 24 --threads " + std::to_string(state.range(0)) + " '" +
                                dir + "' -o '" + movie + "'";
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        if (Run(command) != 0) {
            state.SkipWithError("quap encode failed");
            return 0;
        }
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    state.counters["frames/s"] = benchmark::Counter(double(state.iterations()) * kFrames, benchmark::Counter::kIsRate);
    state.counters["nproc"] = double(std::thread::hardware_concurrency());
    const uint64_t size = std::filesystem::file_size(movie);
    state.counters["movie bytes/frame"] = double(size) / kFrames;
    return size;
}

void BM_EncodePalettisedPngs(benchmark::State& state) {
    const Animation& a = TheAnimation();
    if (TimeEncode(state, a.dir)) state.counters["PNG bytes/frame"] = double(a.pngBytes) / kFrames;
}
BENCHMARK(BM_EncodePalettisedPngs)
    ->Arg(1)
    ->Arg(int64_t(std::max(1u, std::thread::hardware_concurrency())))
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// A natural-looking truecolour clip: a sky and ground of smooth gradients with grain, and
// shaded balls that move, every frame a few tens of thousands of colours.
struct NaturalClip {
    std::string dir;
    NaturalClip() {
        dir = (std::filesystem::temp_directory_path() / ("quap_encode_bench_tc_" + std::to_string(getpid()))).string();
        std::filesystem::create_directories(dir);
        std::vector<uint8_t> rgb(size_t(kW) * kH * 3);
        uint32_t seed = 1;
        for (uint32_t f = 0; f < kFrames; ++f) {
            for (uint32_t y = 0; y < kH; ++y)
                for (uint32_t x = 0; x < kW; ++x) {
                    seed = seed * 1664525u + 1013904223u;
                    const int grain = int(seed >> 28) - 8;
                    const double t = f / 24.0;
                    double r, g, b;
                    if (y < 300) r = 60 + y * 0.3, g = 110 + y * 0.25, b = 200 - y * 0.1 + 20 * std::sin(x / 90.0 + t);
                    else r = 70 + 0.1 * x + 30 * std::sin(y / 7.0), g = 120 + 40 * std::sin(x / 50.0 + y / 30.0), b = 40;
                    for (int k = 0; k < 3; ++k) {
                        const double cx = 320 + 220 * std::cos(t * (k + 1) + k), cy = 240 + 150 * std::sin(t * 1.3 * (k + 1));
                        const double d = std::hypot(x - cx, y - cy);
                        if (d < 60) {
                            const double shade = 1 - d / 70;
                            r = r * 0.2 + 255 * shade * (k == 0), g = g * 0.2 + 230 * shade * (k == 1), b = b * 0.2 + 240 * shade * (k == 2);
                        }
                    }
                    uint8_t* p = &rgb[3 * (size_t(y) * kW + x)];
                    p[0] = uint8_t(std::clamp(r + grain, 0.0, 255.0));
                    p[1] = uint8_t(std::clamp(g + grain, 0.0, 255.0));
                    p[2] = uint8_t(std::clamp(b + grain, 0.0, 255.0));
                }
            char name[32];
            std::snprintf(name, sizeof name, "/frame_%04u.png", f);
            FILE* out = std::fopen((dir + name).c_str(), "wb");
            png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
            png_infop info = png_create_info_struct(png);
            png_init_io(png, out);
            png_set_compression_level(png, 1);
            png_set_IHDR(png, info, kW, kH, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                         PNG_FILTER_TYPE_DEFAULT);
            png_write_info(png, info);
            for (uint32_t y = 0; y < kH; ++y) png_write_row(png, &rgb[3 * size_t(y) * kW]);
            png_write_end(png, nullptr);
            png_destroy_write_struct(&png, &info);
            std::fclose(out);
        }
    }
    ~NaturalClip() { std::filesystem::remove_all(dir); }
};

// quap encode of the truecolour clip with its default one-palette quantisation: frames per
// second on one thread and on all of them.
void BM_EncodeTruecolourPngs(benchmark::State& state) {
    static const NaturalClip clip;
    TimeEncode(state, clip.dir);
}
BENCHMARK(BM_EncodeTruecolourPngs)
    ->Arg(1)
    ->Arg(int64_t(std::max(1u, std::thread::hardware_concurrency())))
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// The demo movie, with its size beside the same frames as PNG files and as raw 8-bit pictures.
void BM_DemoMovie(benchmark::State& state) {
    std::vector<uint8_t> movie;
    for (auto _ : state) {
        bool ok = quapenc::WriteDemoMovie(movie);
        benchmark::DoNotOptimize(ok);
    }
    const std::string dir = (std::filesystem::temp_directory_path() / ("quap_demo_bench_" + std::to_string(getpid()))).string();
    std::filesystem::create_directories(dir);
    uint64_t png = 0;
    for (uint32_t f = 0; f < quapenc::kDemoFrames; ++f) {
        const quapenc::Frame frame = quapenc::MakeDemoFrame(f);
        const std::string path = dir + "/f.png";
        WritePalettePng(path, frame.Pixels.data(), quapenc::kDemoWidth, quapenc::kDemoHeight, frame.Palette.data());
        png += std::filesystem::file_size(path);
    }
    std::filesystem::remove_all(dir);
    // The sound's share: the audio chunks of every stored frame.
    auto u32 = [&](size_t at) {
        return uint32_t(movie[at]) | uint32_t(movie[at + 1]) << 8 | uint32_t(movie[at + 2]) << 16 |
               uint32_t(movie[at + 3]) << 24;
    };
    const uint32_t stored = u32(12) + (u32(20) & 1);
    uint64_t sound = 0;
    size_t at = 104 + 5 * size_t(stored) + u32(52);
    for (uint32_t i = 0; i < stored; ++i) {
        const uint8_t type = movie[104 + 4 * size_t(stored) + i];
        size_t c = at + ((type & 1) ? 4 * size_t(movie[at]) : 0);
        for (uint32_t k = 0; k < 7; ++k)
            if (type & (2u << k)) sound += u32(c), c += u32(c);
        at += u32(104 + 4 * size_t(i));
    }
    state.counters["movie bytes without sound"] = double(movie.size() - sound);
    state.counters["frames/s"] =
        benchmark::Counter(double(state.iterations()) * quapenc::kDemoFrames, benchmark::Counter::kIsRate);
    state.counters["movie bytes"] = double(movie.size());
    state.counters["PNG bytes"] = double(png);
    state.counters["raw bytes"] = double(quapenc::kDemoFrames) * quapenc::kDemoWidth * quapenc::kDemoHeight;
}
BENCHMARK(BM_DemoMovie)->Unit(benchmark::kMillisecond);

}  // namespace
