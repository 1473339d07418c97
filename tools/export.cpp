// quap export: plays a movie through the library and writes every displayed frame as a PNG and
// every sound track as a WAV file.
#include <sndfile.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "audio/decompress.h"
#include "tools/commands.h"
#include "tools/png_out.h"
#include "tools/tool_common.h"
#include "video/rects.h"
#include "video/target.h"

// Runs one linear pass: RunExport opens the movie, clears or refuses the output folder, binds one
// picture buffer as the decode target, then decodes, saves and advances frame by frame. Pictures
// go to disk at once, while sound gathers in one TrackOut per track through DecodeChunk and
// reaches WriteWav only after the loop. The movie object's ReadError and Malformed fields carry
// damage between the steps, and the first damaged frame is remembered for the closing message and
// exit status.
extern const char* const kExportHelp;
// A const at namespace scope has internal linkage by default; the extern declaration above is what
// lets other source files link to this text.
const char* const kExportHelp =
    "usage: quap export [--offset N] [--loops K] [--overwrite] MOVIE OUTDIR\n"
    "\n"
    "Plays MOVIE through the movie library into an 8-bit picture of the movie's size and\n"
    "writes OUTDIR/frame_00000.png, frame_00001.png, ... (8-bit palettised, all 256 palette\n"
    "entries), one per displayed frame, and OUTDIR/track_K.wav for every sound track the file\n"
    "holds, with the decoded sound of every frame in order.\n"
    "\n"
    "  --offset N   the movie starts at byte N of the file\n"
    "  --loops K    play the movie K times, looping as the player does (default 1)\n"
    "  --overwrite  replace an earlier export: the folder's frame_*.png and track_*.wav files\n"
    "               are removed first (without it, a folder that holds such files is refused)\n"
    "\n"
    "Exit status 1 when the movie does not open, an output file cannot be written, or the\n"
    "movie is damaged (a read error or malformed data; every frame that could be decoded is\n"
    "written first, and the message names the first frame concerned).\n";

namespace {

// One exported track, filled frame by frame and written once at the end.
struct TrackOut {
    // Number of the track in the movie, which also names its file: if only tracks 0 and 2 are
    // exported, the files are track_0.wav and track_2.wav.
    uint32_t index;
    uint32_t desc;
    // Sample bytes exactly as they will stand in the WAV data, since WriteWav copies them without
    // conversion.
    std::vector<uint8_t> pcm;
};

bool WriteWav(const std::string& path, const TrackOut& t, std::string& error) {
    SF_INFO info{};
    info.samplerate = static_cast<int>(t.desc & kTrackRateMask);
    info.channels = (t.desc & kTrackStereo) ? 2 : 1;
    info.format = SF_FORMAT_WAV | ((t.desc & kTrack16Bit) ? SF_FORMAT_PCM_16 : SF_FORMAT_PCM_U8);
    SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
    if (!f) {
        error = path + ": cannot write the sound file";
        return false;
    }
    // A track that never received sound skips the write, as an empty vector's data pointer may be
    // null, and still gets a valid WAV without samples.
    sf_count_t written = t.pcm.empty() ? 0 : sf_write_raw(f, t.pcm.data(), static_cast<sf_count_t>(t.pcm.size()));
    bool ok = written == static_cast<sf_count_t>(t.pcm.size());
    // Closing can fail too, for instance when the header is completed, so its result counts
    // towards success.
    if (sf_close(f) != 0) ok = false;
    if (!ok) error = path + ": could not write the sound file";
    return ok;
}

// The files of an earlier export in a folder: frame_*.png and track_*.wav.
std::vector<std::filesystem::path> EarlierExport(const std::string& dir) {
    std::vector<std::filesystem::path> found;
    std::error_code ec;
    for (std::filesystem::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        auto is = [&](const char* prefix, const char* suffix) {
            const size_t p = std::strlen(prefix), q = std::strlen(suffix);
            // The strict comparison demands at least one character between prefix and suffix:
            // "frame_.png" has 10 characters, 6 + 4, and does not match.
            return name.size() > p + q && !name.compare(0, p, prefix) && !name.compare(name.size() - q, q, suffix);
        };
        std::error_code fe;
        if ((is("frame_", ".png") || is("track_", ".wav")) && !it->is_directory(fe)) found.push_back(it->path());
    }
    return found;
}

// Decodes a frame's audio chunk of a track the way a sound track would take it.
bool DecodeChunk(const Quap* q, uint32_t k, const uint8_t* chunk, std::vector<uint8_t>& out,
                 std::vector<uint32_t>& workspace) {
    // The little-endian length counts from the start of the chunk, its own four bytes included.
    // Bytes 10 01 00 00 give 272, so an uncompressed chunk holds 268 bytes of sound.
    uint32_t length = uint32_t(chunk[0]) | uint32_t(chunk[1]) << 8 | uint32_t(chunk[2]) << 16 |
                      uint32_t(chunk[3]) << 24;
    if (q->TrackDesc[k] & kTrackCompressed) {
        // A compressed chunk carries a second four-byte field, the unpacked size, so its data
        // starts at byte 8.
        if (length < 8) return false;
        uint32_t unpacked = uint32_t(chunk[4]) | uint32_t(chunk[5]) << 8 | uint32_t(chunk[6]) << 16 |
                            uint32_t(chunk[7]) << 24;
        // The header gives the largest chunk of the track; a chunk claiming more is damaged.
        if (unpacked > q->AudioSize[k]) return false;
        std::vector<uint8_t> pcm(unpacked);
        if (unpacked == 0) return true;
        bool ok = DecompressAudio(chunk + 8, unpacked, workspace.data(), pcm.data(),
                                  pcm.data() + unpacked, pcm.data(), chunk + length);
        // Cuts the sound to whole sample frames so that later chunks stay aligned. With 16-bit
        // stereo a frame is 4 bytes, and 1003 unpacked bytes become 1000.
        uint32_t frame = ((q->TrackDesc[k] & kTrackStereo) ? 2 : 1) * ((q->TrackDesc[k] & kTrack16Bit) ? 2 : 1);
        pcm.resize(unpacked - unpacked % frame);
        // The buffer is appended even when decompression failed; only the return value tells the
        // caller about the damage.
        out.insert(out.end(), pcm.begin(), pcm.end());
        return ok;
    }
    out.insert(out.end(), chunk + 4, chunk + length);
    return true;
}

}  // namespace

int RunExport(int argc, char** argv) {
    CLI::App app{"quap export"};
    std::string path, outdir;
    uint32_t offset = 0, loops = 1;
    bool overwrite = false;
    app.add_option("MOVIE", path)->required();
    app.add_flag("--overwrite", overwrite);
    app.add_option("OUTDIR", outdir)->required();
    app.add_option("--offset", offset);
    app.add_option("--loops", loops)->check(CLI::PositiveNumber);
    // A negative status means carry on; zero or above is the exit status to return at once.
    if (int status = ParseToolOptions(app, argc, argv, "export", kExportHelp); status >= 0) return status;

    ToolMovie tm;
    std::string error;
    if (!tm.Open(path, offset, 0, -1, error)) {
        std::fprintf(stderr, "quap export: %s: %s\n", path.c_str(), error.c_str());
        return 1;
    }
    Quap* q = tm.movie;
    std::error_code ec;
    std::filesystem::create_directories(outdir, ec);
    // The folder's existence decides, not the return value of create_directories, which is also
    // false when the folder was already there.
    if (!std::filesystem::is_directory(outdir)) {
        std::fprintf(stderr, "quap export: %s: cannot create the folder%s%s\n", outdir.c_str(),
                     ec ? ": " : "", ec ? ec.message().c_str() : "");
        return 1;
    }

    // A folder that holds an earlier export would describe two movies at once.
    const std::vector<std::filesystem::path> earlier = EarlierExport(outdir);
    // This comes after the movie has opened, so a wrong MOVIE path leaves an earlier export
    // untouched even with --overwrite.
    if (!earlier.empty() && !overwrite) {
        std::fprintf(stderr, "quap export: %s holds an earlier export (%zu frame_*.png or track_*.wav file%s); "
                     "--overwrite replaces it\n", outdir.c_str(), earlier.size(), earlier.size() == 1 ? "" : "s");
        return 1;
    }
    // remove returns false without an error when the file is already gone, so only a set error
    // code stops the export.
    for (const std::filesystem::path& p : earlier)
        if (!std::filesystem::remove(p, ec) && ec) {
            std::fprintf(stderr, "quap export: %s: cannot remove it: %s\n", p.c_str(), ec.message().c_str());
            return 1;
        }

    const uint32_t width = q->Width, height = q->Height;
    // Rounds the row length up to a multiple of 8: a width of 317 gives 320, and 320 stays 320.
    // The PNG writer gets both width and pitch.
    const uint32_t pitch = (width + 7) & ~7u;
    // The decoder draws into this memory throughout the loop, so the vector must not be resized or
    // destroyed before the last frame.
    std::vector<uint8_t> picture(static_cast<size_t>(pitch) * height, 0);
    QuapSetDecodeTarget(q, 0, 0, pitch, height, picture.data(), 0);
    if (!q->Target) {
        std::fprintf(stderr, "quap export: %s: out of memory for the picture\n", path.c_str());
        return 1;
    }

    // A track with a zero rate is left out, because the rate goes straight into the WAV header.
    std::vector<TrackOut> tracks;
    for (uint32_t k = 0; k < kQuapMaxTracks; ++k)
        if ((q->TrackDesc[k] & kTrackPresent) && (q->TrackDesc[k] & kTrackRateMask))
            tracks.push_back({k, q->TrackDesc[k], {}});
    std::vector<uint32_t> workspace(kAudioTreeWorkspaceSize / 4);

    const bool bar = isatty(2);
    const uint64_t total = static_cast<uint64_t>(q->Frames) * loops;
    // Set together with damage, and meaningful only while damage is not null.
    int64_t firstDamaged = -1;
    const char* damage = nullptr;
    uint64_t written = 0;
    for (uint64_t n = 0; n < total; ++n) {
        // Tested before decoding, so a read error raised by the previous advance ends the loop
        // without writing a picture for this frame.
        if (q->ReadError) {
            if (!damage) firstDamaged = static_cast<int64_t>(n), damage = "read error";
            break;
        }
        const uint32_t before = q->Malformed;
        QuapDecodeFrame(q);
        // The rectangles are fetched until none is left and then ignored, since the whole picture
        // is written for every frame.
        while (QuapChangedRect(q, kRectsMerged)) {
        }
        bool audioOk = true;
        for (TrackOut& t : tracks)
            if (const uint8_t* chunk = q->AudioChunk[t.index])
                audioOk &= DecodeChunk(q, t.index, chunk, t.pcm, workspace);
        if (!audioOk) q->Malformed = 1;
        // Only the change from clear to set is recorded, which pins the damage to the frame where
        // it first appeared; decoding goes on afterwards.
        if (q->Malformed && !before && !damage) firstDamaged = static_cast<int64_t>(n), damage = "malformed data";
        // Fits the largest 64-bit number exactly: 7 characters, 20 digits, 4 for the suffix and
        // the terminator make 32.
        char name[32];
        std::snprintf(name, sizeof name, "/frame_%05llu.png", static_cast<unsigned long long>(n));
        if (!WritePalettedPng(outdir + name, picture.data(), width, height, pitch, q->Palette, error)) {
            std::fprintf(stderr, "quap export: %s\n", error.c_str());
            return 1;
        }
        ++written;
        // Sampled again so that damage raised by QuapAdvance can be told from damage of the frame
        // just written. After the last frame there is no next one to blame, so it is not reported.
        const uint32_t beforeAdvance = q->Malformed;
        QuapAdvance(q);
        // Damage met while preparing the next frame belongs to that frame.
        if (q->Malformed && !beforeAdvance && !damage && n + 1 < total)
            firstDamaged = static_cast<int64_t>(n + 1), damage = "malformed data";
        if (bar && (n % 16 == 0 || n + 1 == total)) {
            // Scales progress to 40 cells: 50 of 200 frames fill 10.
            int filled = static_cast<int>(40 * (n + 1) / total);
            std::fprintf(stderr, "\r[%-40s] %llu/%llu frames", std::string(filled, '#').c_str(),
                         static_cast<unsigned long long>(n + 1), static_cast<unsigned long long>(total));
        }
    }
    if (bar) std::fputc('\n', stderr);

    // Reached after damage as well, so the sound decoded up to that point is kept; a failed PNG
    // write returns earlier and leaves no WAV files.
    for (const TrackOut& t : tracks) {
        if (!WriteWav(outdir + "/track_" + std::to_string(t.index) + ".wav", t, error)) {
            std::fprintf(stderr, "quap export: %s\n", error.c_str());
            return 1;
        }
    }
    if (damage) {
        std::fprintf(stderr, "quap export: %s: %s at frame %lld (%llu frames written)\n", path.c_str(),
                     damage, static_cast<long long>(firstDamaged), static_cast<unsigned long long>(written));
        return 1;
    }
    return 0;
}
