// quap info: a movie's header, frame statistics, and the buffering an automatic open chooses.
#include <CLI/CLI.hpp>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <string>

#include "tools/commands.h"
#include "tools/tool_common.h"

// A const object at namespace scope has internal linkage by default. This declaration gives the
// definition below external linkage, so that code in other source files can link to it.
extern const char* const kInfoHelp;
// Keep the first line in the form "usage: quap ...": Usage() in tools/main.cpp cuts a command's
// help at the first newline and drops those 12 leading characters.
const char* const kInfoHelp =
    "usage: quap info MOVIE [--offset N] [--json]\n"
    "\n"
    "Opens MOVIE through the movie library and prints its header (size, frames, frame period\n"
    "and rate, ring frame, layout, sound tracks), its frame-size statistics, the buffering that\n"
    "an automatic open chooses (preload or read-ahead ring) and the memory in use after the open.\n"
    "\n"
    "  --offset N   the movie starts at byte N of the file (a movie appended to another file)\n"
    "  --json       print one JSON object instead of text\n"
    "\n"
    "Exit status 0 when the movie opens, 1 when it does not (the reason goes to stderr).\n";

namespace {

struct Track {
    uint32_t index, rate, bits, channels, audioSize;
    bool compressed;
};

// A slot counts as a track when its present bit is set and its rate is not zero. The slot number
// is kept as the index, so a movie with sound in slots 0 and 2 lists tracks 0 and 2, not 0 and 1.
std::vector<Track> Tracks(const Quap* q) {
    std::vector<Track> tracks;
    for (uint32_t k = 0; k < kQuapMaxTracks; ++k) {
        uint32_t d = q->TrackDesc[k];
        if (!(d & kTrackPresent) || !(d & kTrackRateMask)) continue;
        tracks.push_back({k, d & kTrackRateMask, (d & kTrack16Bit) ? 16u : 8u,
                          (d & kTrackStereo) ? 2u : 1u, q->AudioSize[k], bool(d & kTrackCompressed)});
    }
    return tracks;
}

// The period is in 10-microsecond units, 100000 to the second: 4000 gives "40.00 ms, 25.000 frames
// per second". Zero is answered first because it would divide by zero below.
std::string FrameRate(uint32_t period) {
    if (period == 0) return "as fast as possible";
    char text[64];
    std::snprintf(text, sizeof text, "%.2f ms, %.3f frames per second", period / 100.0,
                  100000.0 / period);
    return text;
}

}  // namespace

int RunInfo(int argc, char** argv) {
    CLI::App app{"quap info"};
    std::string path;
    uint32_t offset = 0;
    bool json = false;
    app.add_option("MOVIE", path)->required();
    app.add_option("--offset", offset);
    app.add_flag("--json", json);
    // A status of 0 or more ends the command with that status; a negative one means that the
    // options were read and the work goes on.
    if (int status = ParseToolOptions(app, argc, argv, "info", kInfoHelp); status >= 0) return status;

    ToolMovie tm;
    std::string error;
    if (!tm.Open(path, offset, 0, -1, error)) {
        std::fprintf(stderr, "quap info: %s: %s\n", path.c_str(), error.c_str());
        return 1;
    }
    const Quap* q = tm.movie;
    // The height comes from the open flags: with either bit set the movie's Height is twice the
    // stored one, so 480 lines shown are 240 stored. The words interlaced and doubled, in the text
    // and in the JSON, come from the header flags instead.
    const bool layout = q->OpenFlags & (kOpenInterlaced | kOpenDoubled);
    const uint32_t storedHeight = layout ? q->Height / 2 : q->Height;
    const bool ring = q->HeaderFlags & kHeaderRingFrame;
    const bool interlaced = q->HeaderFlags & kHeaderInterlaced;
    const bool doubled = q->HeaderFlags & kHeaderDoubled;
    const bool preload = q->OpenFlags & kOpenPreload;
    const std::vector<Track> tracks = Tracks(q);

    if (json) {
        // The ordered kind keeps the keys in the order they are set here; the plain json type
        // would sort them by name.
        nlohmann::ordered_json j;
        j["width"] = q->Width;
        j["height"] = storedHeight;
        j["frames"] = q->Frames;
        j["frame_period"] = q->FramePeriod;
        j["period"] = q->Period;
        j["ring_frame"] = ring;
        j["interlaced"] = interlaced;
        j["doubled"] = doubled;
        j["trees_size"] = q->TreesSize;
        j["tree_sizes"] = {q->TreeSize[0], q->TreeSize[1], q->TreeSize[2], q->TreeSize[3]};
        // Set before the loop so that a movie without sound prints an empty array; otherwise the
        // key would be missing.
        j["tracks"] = nlohmann::ordered_json::array();
        for (const Track& t : tracks)
            j["tracks"].push_back({{"track", t.index}, {"rate", t.rate}, {"bits", t.bits},
                                   {"channels", t.channels}, {"compressed", t.compressed},
                                   {"audio_size", t.audioSize}});
        j["largest_frame"] = q->LargestFrame;
        j["average_frame"] = q->AverageFrame;
        j["peak_rate"] = q->PeakRate;
        j["peak_rate_frame"] = q->PeakRateFrame;
        j["buffering"] = preload ? "preload" : "ring";
        j["ring_size"] = q->RingSize;
        j["memory_in_use"] = q->MemoryInUse;
        std::printf("%s\n", j.dump().c_str());
        return 0;
    }

    // The joined offset string is a temporary that lives until the end of this whole statement, so
    // its c_str() is still valid while printf runs.
    std::printf("%s%s\n", path.c_str(), offset ? (" at offset " + std::to_string(offset)).c_str() : "");
    std::printf("  picture      %u x %u", q->Width, storedHeight);
    if (layout) std::printf(" (shown %s: %u x %u)", interlaced ? "interlaced" : "doubled", q->Width, q->Height);
    std::printf("\n  frames       %u%s\n", q->Frames, ring ? " and a ring frame (loops seamlessly)" : "");
    // FramePeriod is printed as a signed number, while the text in brackets is worked out from the
    // unsigned Period.
    std::printf("  frame period %d (%s)\n", q->FramePeriod, FrameRate(q->Period).c_str());
    std::printf("  trees        %u bytes; node storage %u, %u, %u, %u\n", q->TreesSize, q->TreeSize[0],
                q->TreeSize[1], q->TreeSize[2], q->TreeSize[3]);
    if (tracks.empty()) std::printf("  sound        none\n");
    for (const Track& t : tracks)
        std::printf("  track %u      %u Hz, %u-bit, %s, %s, largest chunk %u bytes\n", t.index, t.rate,
                    t.bits, t.channels == 2 ? "stereo" : "mono", t.compressed ? "compressed" : "raw",
                    t.audioSize);
    std::printf("  frame sizes  largest %u, average %u bytes\n", q->LargestFrame, q->AverageFrame);
    std::printf("  peak rate    %u bytes in one second from frame %u\n", q->PeakRate, q->PeakRateFrame);
    // IOBufferSize has two readings: the frame data held in memory for a preloaded movie, and the
    // I/O buffer beside the ring otherwise.
    if (preload)
        std::printf("  buffering    preloaded (%u bytes of frame data)\n", q->IOBufferSize);
    else
        std::printf("  buffering    read-ahead ring of %u bytes, I/O buffer %u bytes\n", q->RingSize,
                    q->IOBufferSize);
    std::printf("  memory       %u bytes in use after the open\n", q->MemoryInUse);
    return 0;
}
