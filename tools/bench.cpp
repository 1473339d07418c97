// quap bench: how fast the library decodes a movie.
#include <CLI/CLI.hpp>
#include <chrono>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "tools/commands.h"
#include "tools/tool_common.h"
#include "video/rects.h"
#include "video/target.h"

// A const object at namespace scope has internal linkage unless declared extern first, and
// tools/commands.cpp needs this name at link time.
extern const char* const kBenchHelp;
const char* const kBenchHelp =
    "usage: quap bench [--target 8|16|8x2] [--loops K] MOVIE\n"
    "\n"
    "Decodes every frame of MOVIE K times (by default as many times as fill about a second)\n"
    "and prints one JSON object: frames decoded, seconds, frames_per_second and\n"
    "pixels_per_second. Each frame gets all the work playback gives it: palette, picture,\n"
    "changed rectangles and the move to the next frame; the movie is preloaded, so the time\n"
    "is decoding only.\n"
    "\n"
    "  --target 8     8-bit colour indices (default)\n"
    "  --target 16    16-bit 5-6-5 pixels\n"
    "  --target 8x2   8-bit, with the movie shown doubled\n"
    "  --loops K      passes over the movie\n";

int RunBench(int argc, char** argv) {
    CLI::App app{"quap bench"};
    std::string path, target = "8";
    // 0 stands for "not given" and selects the timed mode; the PositiveNumber check refuses an
    // explicit 0, so the two cannot be confused.
    uint32_t loops = 0;
    app.add_option("MOVIE", path)->required();
    app.add_option("--target", target)->check(CLI::IsMember({"8", "16", "8x2"}));
    app.add_option("--loops", loops)->check(CLI::PositiveNumber);
    // A negative status means the options were taken and the run goes on; 0 or more is the exit
    // status to return at once.
    if (int status = ParseToolOptions(app, argc, argv, "bench", kBenchHelp); status >= 0) return status;

    ToolMovie tm;
    std::string error;
    const uint32_t flags = kOpenPreload | (target == "8x2" ? uint32_t(kOpenDoubled) : 0u);
    if (!tm.Open(path, 0, flags, -1, error)) {
        std::fprintf(stderr, "quap bench: %s: %s\n", path.c_str(), error.c_str());
        return 1;
    }
    Quap* q = tm.movie;
    const bool wide = target == "16";
    // Bytes per line, rounded up to a multiple of 8: a 16-bit picture 321 pixels wide needs 642
    // bytes and gets 648.
    const uint32_t pitch = ((q->Width * (wide ? 2 : 1)) + 7) & ~7u;
    std::vector<uint8_t> picture(static_cast<size_t>(pitch) * q->Height);
    QuapSetDecodeTarget(q, 0, 0, pitch, q->Height, picture.data(), wide ? uint32_t(kTarget565) : 0u);
    if (!q->Target) {
        std::fprintf(stderr, "quap bench: %s: out of memory for the picture\n", path.c_str());
        return 1;
    }

    using Clock = std::chrono::steady_clock;
    uint64_t frames = 0;
    Clock::duration spent{};
    // Without --loops at least one pass runs, and the time is looked at only between passes, so a
    // long movie is still measured over whole passes.
    for (uint32_t pass = 0; loops ? pass < loops : (pass == 0 || spent < std::chrono::seconds(1)); ++pass) {
        const Clock::time_point start = Clock::now();
        for (uint32_t n = 0; n < q->Frames; ++n) {
            QuapDecodeFrame(q);
            // The rectangles are fetched until none is left and then thrown away: working them out
            // is part of the time measured.
            while (QuapChangedRect(q, kRectsMerged)) {
            }
            QuapAdvance(q);
        }
        spent += Clock::now() - start;
        frames += q->Frames;
    }
    // Damage is checked after the timing, and then no figures are printed, since frames that
    // failed to decode would distort them.
    if (q->Malformed || q->ReadError) {
        std::fprintf(stderr, "quap bench: %s: the movie is damaged\n", path.c_str());
        return 1;
    }
    const double seconds = std::chrono::duration<double>(spent).count();
    // ordered_json keeps the keys in the order they are added here.
    nlohmann::ordered_json j;
    j["frames"] = frames;
    j["seconds"] = seconds;
    j["frames_per_second"] = seconds > 0 ? frames / seconds : 0.0;
    j["pixels_per_second"] = seconds > 0 ? double(frames) * q->Width * q->Height / seconds : 0.0;
    std::printf("%s\n", j.dump().c_str());
    return 0;
}
