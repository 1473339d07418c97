// Player benchmarks (headless back ends), printing one JSON object:
//   quap_play_bench realtime [MOVIE]  plays the movie (default: the demo) once in real time:
//       wall time against the movie's length, the largest lateness of a present against the
//       movie's steady cadence from the first present, processor time (getrusage).
//   quap_play_bench soak [MOVIE] [LOOPS]  loops the movie (default: the demo, 1000 loops) on
//       the virtual clock: resident memory after each loop, and at each loop's end the master
//       track's played bytes against the sound that the frames shown so far delivered (in ms).
#include <malloc.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "audio/track.h"
#include "display/message_box.h"
#include "encoder/demo_movie.h"
#include "encoder/writer.h"
#include "movie/quap.h"
#include "platform/clock.h"
#include "platform/headless/headless_sound.h"
#include "platform/headless/headless_video.h"
#include "player/recording.h"
#include "player/run_player.h"

namespace {

double ProcessorSeconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// Bytes of the heap in use (allocated and not freed).
uint64_t HeapInUse() { return mallinfo2().uordblks; }

uint64_t ResidentBytes() {
    FILE* f = std::fopen("/proc/self/statm", "r");
    unsigned long size = 0, resident = 0;
    if (f) {
        if (std::fscanf(f, "%lu %lu", &size, &resident) != 2) resident = 0;
        std::fclose(f);
    }
    return static_cast<uint64_t>(resident) * static_cast<uint64_t>(sysconf(_SC_PAGESIZE));
}

double NowMs() {
    using namespace std::chrono;
    return duration<double, std::milli>(steady_clock::now().time_since_epoch()).count();
}

struct Sample {
    double Ms;          // steady clock
    uint32_t Clock;     // platform clock
    uint32_t FrameNum;
    int64_t Played;     // master track's played bytes, -1 without sound
};

struct Observed {
    std::vector<Sample> Presents;
    // Per finished loop of the soak: resident bytes and the drift of the sound clock.
    std::vector<uint64_t> LoopResident;
    std::vector<uint64_t> LoopHeap;
    std::vector<double> LoopDriftMs;
    uint32_t LastFrame = 0;
    uint64_t LastDelivered = 0;
    uint64_t Count = 0;
    double Period = 0;  // ms
    uint32_t BytesPerSecond = 0;
    bool Soak = false;
};

void OnPresent(void* context, Quap* movie, uint32_t) {
    auto* o = static_cast<Observed*>(context);
    const int64_t played = MasterPlayedBytes(movie);
    if (!o->Soak) {
        o->Presents.push_back({NowMs(), PlatformClock(), movie->FrameNum, played});
        return;
    }
    // A loop ends when the frame number goes back (through the ring frame to frame 1). The
    // sound clock is compared with the sound the frames shown before this one delivered.
    const SoundTrack* master = movie->MasterTrack >= 0 ? movie->Tracks[movie->MasterTrack] : nullptr;
    if (movie->FrameNum < o->LastFrame) {
        o->LoopResident.push_back(ResidentBytes());
        o->LoopHeap.push_back(HeapInUse());
        if (played >= 0 && o->BytesPerSecond)
            o->LoopDriftMs.push_back((static_cast<double>(played) - static_cast<double>(o->LastDelivered)) *
                                     1000.0 / o->BytesPerSecond);
    }
    o->LastDelivered = master ? master->Delivered : 0;
    o->LastFrame = movie->FrameNum;
    ++o->Count;
}

uint32_t MasterBytesPerSecond(const std::vector<uint8_t>& movie) {
    // The first present track of the header: rate x channels x bytes per sample.
    for (int k = 0; k < 7; ++k) {
        uint32_t desc;
        std::memcpy(&desc, movie.data() + 72 + 4 * k, 4);
        if (!(desc & kTrackPresent) || !(desc & kTrackRateMask)) continue;
        return (desc & kTrackRateMask) * ((desc & kTrack16Bit) ? 2 : 1) * ((desc & kTrackStereo) ? 2 : 1);
    }
    return 0;
}

double PeriodMs(const std::vector<uint8_t>& movie) {
    int32_t period;
    std::memcpy(&period, movie.data() + 16, 4);
    return period < 0 ? -period / 100.0 : period;
}

bool LoadMovie(const char* path, std::vector<uint8_t>& bytes, std::string& file) {
    if (path) {
        FILE* f = std::fopen(path, "rb");
        if (!f) return false;
        int c;
        while ((c = std::fgetc(f)) != EOF) bytes.push_back(static_cast<uint8_t>(c));
        std::fclose(f);
        file = path;
        return bytes.size() >= kQuapHeaderSize;
    }
    if (!quapenc::WriteDemoMovie(bytes)) return false;
    file = "/tmp/quap_play_bench_" + std::to_string(getpid()) + ".qpx";
    return quapenc::WriteMovieFile(file, bytes);
}

}  // namespace

int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode != "realtime" && mode != "soak") {
        std::fprintf(stderr, "usage: quap_play_bench realtime [MOVIE] | soak [MOVIE] [LOOPS]\n");
        return 2;
    }
    const bool soak = mode == "soak";
    std::vector<uint8_t> bytes;
    std::string file;
    if (!LoadMovie(argc > 2 && argv[2][0] ? argv[2] : nullptr, bytes, file)) {
        std::fprintf(stderr, "quap_play_bench: cannot read or write the movie\n");
        return 1;
    }
    const uint32_t loops = soak ? (argc > 3 ? static_cast<uint32_t>(std::atoi(argv[3])) : 1000) : 1;
    uint32_t frames;
    std::memcpy(&frames, bytes.data() + 12, 4);

    if (soak) setenv("QUAPLEX_CLOCK", "virtual", 1);
    setenv("QUAPLEX_VIDEO", "headless", 0);
    setenv("QUAPLEX_AUDIO", "headless", 0);
    RegisterHeadlessSound();
    RegisterHeadlessVideo();


    Observed o;
    o.Soak = soak;
    // The samples' own room is taken before playing, so that it does not count as growth.
    o.LoopResident.reserve(loops + 1);
    o.LoopHeap.reserve(loops + 1);
    o.LoopDriftMs.reserve(loops + 1);
    o.Presents.reserve(static_cast<size_t>(frames) + 16);
    o.Period = PeriodMs(bytes);
    o.BytesPerSecond = MasterBytesPerSecond(bytes);
    PlayerObserver observer{OnPresent, nullptr, &o};
    SetPlayerObserver(&observer);
    std::vector<ShownMessage> shown;
    CaptureMessageBoxes(&shown);

    const std::string names = '"' + file + '"';
    // QUAP_BENCH_SWITCHES adds switches (for example /T1 for one sound device).
    const char* extra = std::getenv("QUAP_BENCH_SWITCHES");
    const std::string switches = "/L" + std::to_string(loops) + (extra ? std::string(" ") + extra : "");
    PlayerSettings settings;
    const double cpu0 = ProcessorSeconds();
    const double wall0 = NowMs();
    RunPlayer(&settings, switches.c_str(), names.c_str(), false);
    const double wall = NowMs() - wall0;
    const double cpu = ProcessorSeconds() - cpu0;
    CaptureMessageBoxes(nullptr);
    if (!(argc > 2 && argv[2][0])) std::remove(file.c_str());

    if (!soak) {
        double late = 0;
        uint32_t lateFrame = 0;
        for (size_t n = 0; n < o.Presents.size(); ++n) {
            double l = o.Presents[n].Ms - (o.Presents[0].Ms + static_cast<double>(n) * o.Period);
            if (l > late) late = l, lateFrame = static_cast<uint32_t>(n);
        }
        // Against the sound clock: how far past frame n - 1's due position (the sound of n
        // frames less 8 bytes) the master had played when frame n was presented.
        double soundLate = 0;
        uint32_t soundLateFrame = 0;
        const double bytesPerFrame = o.BytesPerSecond * o.Period / 1000.0;
        for (size_t n = 1; n < o.Presents.size() && o.BytesPerSecond; ++n) {
            if (o.Presents[n].Played < 0) continue;
            const double due = static_cast<double>(static_cast<uint64_t>(n * bytesPerFrame)) - 8;
            const double l = (static_cast<double>(o.Presents[n].Played) - due) * 1000.0 / o.BytesPerSecond;
            if (l > soundLate) soundLate = l, soundLateFrame = static_cast<uint32_t>(n);
        }
        const double length = frames * o.Period;
        std::printf("{\"mode\": \"realtime\", \"frames\": %zu, \"movie_ms\": %.1f, \"wall_ms\": %.1f, "
                    "\"first_to_last_present_ms\": %.1f, \"largest_lateness_ms\": %.2f, "
                    "\"latest_present\": %u, \"largest_lateness_vs_sound_clock_ms\": %.2f, "
                    "\"latest_present_vs_sound\": %u, \"sound_clock\": %s, \"cpu_s\": %.3f, \"cpu_percent_of_core\": %.2f}\n",
                    o.Presents.size(), length, wall,
                    o.Presents.empty() ? 0.0 : o.Presents.back().Ms - o.Presents[0].Ms, late,
                    lateFrame, soundLate, soundLateFrame,
                    !o.Presents.empty() && o.Presents.back().Played >= 0 ? "true" : "false", cpu, 100.0 * cpu * 1000.0 / wall);
        return 0;
    }
    // Memory: growth from the end of the first loop to the end of the last.
    const uint64_t first = o.LoopResident.empty() ? 0 : o.LoopResident.front();
    uint64_t peak = first;
    for (uint64_t r : o.LoopResident) peak = r > peak ? r : peak;
    uint64_t heapPeak = o.LoopHeap.empty() ? 0 : o.LoopHeap.front();
    for (uint64_t h : o.LoopHeap) heapPeak = h > heapPeak ? h : heapPeak;
    double driftFirst = o.LoopDriftMs.empty() ? 0 : o.LoopDriftMs.front();
    double driftLast = o.LoopDriftMs.empty() ? 0 : o.LoopDriftMs.back();
    double driftMin = driftFirst, driftMax = driftFirst;
    for (double d : o.LoopDriftMs) driftMin = d < driftMin ? d : driftMin, driftMax = d > driftMax ? d : driftMax;
    // Every hundredth loop, for the trend.
    std::string series;
    for (size_t i = 0; i < o.LoopResident.size(); i += 100) {
        char item[96];
        std::snprintf(item, sizeof item, "%s[%zu, %" PRIu64 ", %.2f]", series.empty() ? "" : ", ", i + 1,
                      o.LoopResident[i], i < o.LoopDriftMs.size() ? o.LoopDriftMs[i] : 0.0);
        series += item;
    }
    std::printf("{\"mode\": \"soak\", \"loops\": %u, \"presents\": %" PRIu64 ", \"loops_seen\": %zu, "
                "\"resident_after_first_loop\": %" PRIu64 ", \"resident_peak_after\": %" PRIu64
                ", \"resident_after_last_loop\": %" PRIu64 ", \"heap_in_use_after_first_loop\": %" PRIu64 ", \"heap_in_use_peak_after\": %" PRIu64
                ", \"heap_in_use_after_last_loop\": %" PRIu64 ", \"sound_clock_minus_shown_frames_sound_ms_first\": %.2f, "
                "\"sound_clock_minus_shown_frames_sound_ms_last\": %.2f, \"sound_clock_minus_shown_frames_sound_ms_range\": [%.2f, %.2f], "
                "\"wall_ms\": %.0f, \"cpu_s\": %.2f, \"every_100th_loop_resident_drift\": [%s]}\n",
                loops, o.Count, o.LoopResident.size(), first, peak,
                o.LoopResident.empty() ? 0 : o.LoopResident.back(),
                o.LoopHeap.empty() ? 0 : o.LoopHeap.front(), heapPeak,
                o.LoopHeap.empty() ? 0 : o.LoopHeap.back(), driftFirst, driftLast, driftMin,
                driftMax, wall, cpu, series.c_str());
    return 0;
}
