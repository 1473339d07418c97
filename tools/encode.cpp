// quap encode: makes a movie from picture files and sound files.
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "encoder/frame_timing.h"
#include "encoder/writer.h"
#include "tools/audio_input.h"
#include "tools/frame_list.h"
#include "tools/image_input.h"
#include "tools/ordered_pool.h"
#include "tools/output_file.h"
#include "tools/quantise.h"
#include "tools/tolerance.h"

extern const char* const kEncodeHelp;
const char* const kEncodeHelp =
    "usage: quap encode [options] -o MOVIE FRAMES...\n"
    "\n"
    "Makes a movie from pictures and sound. FRAMES are PNG, GIF or BMP files (an animated GIF\n"
    "gives all its images), folders (their PNG, GIF and BMP files in natural order: 2 before\n"
    "10) or printf-style patterns such as frame_%04d.png (from the first number that exists,\n"
    "0 to 9999, to the first one missing). All pictures must have the same size; a width or\n"
    "height that is no multiple of 4 is padded with colour 0 (or refused with --strict).\n"
    "Transparent pixels are shown over black.\n"
    "\n"
    "Colours: palettised and grey pictures keep their colours and indices, palette changes from\n"
    "picture to picture included; a palette colour that the movie cannot show exactly (it keeps\n"
    "64 levels per component) is snapped to the nearest one. Truecolour pictures are reduced to\n"
    "256 colours with libimagequant, by default to one palette for the whole movie.\n"
    "The movie is lossless: it shows exactly these pictures (unless --tolerance says otherwise).\n"
    "\n"
    "Sound: each --audio FILE is one track (0, 1, ... in order, at most seven), read with\n"
    "libsndfile (WAV, FLAC, Ogg, ...), with its sample rate and channels, 8-bit files as 8-bit\n"
    "and all others as 16-bit. Files with more than two channels need --mono. Sound that goes\n"
    "on after the last picture adds frames that repeat it until the sound ends. When a later\n"
    "track lasts longer than track 0, track 0 is completed with silence, since a player plays\n"
    "the other tracks only along with track 0.\n"
    "\n"
    "  -o, --output MOVIE     the movie to write (written under a temporary name, then renamed)\n"
    "  --fps N                frames per second, may be fractional (default 24)\n"
    "  --period-ms N          frame period in milliseconds instead, may be fractional; 0: no\n"
    "                         timing (shown as fast as possible; not with sound)\n"
    "  --palette MODE         truecolour pictures: 'global' (default) one palette for the whole\n"
    "                         movie, or 'per-frame' a palette of its own for every picture\n"
    "  --dither               dither truecolour pictures\n"
    "  --audio FILE           add a sound track (repeat for more tracks)\n"
    "  --audio-bits 8|16      store every track with this sample size\n"
    "  --mono                 mix every track down to one channel\n"
    "  --audio-rate N         resample every track to N samples per second\n"
    "  --raw-audio            store the sound uncompressed (default: DPCM compressed)\n"
    "  --cut-audio            drop sound that goes on after the last picture\n"
    "  --ring                 add the ring frame, so the movie loops seamlessly\n"
    "  --interlace            store every other line, shown interlaced\n"
    "  --double               store every other line, shown doubled\n"
    "  --tolerance N          let blocks count as unchanged, one-colour or two-colour when every\n"
    "                         pixel is within N of its colour (squared red, green, blue\n"
    "                         distance): smaller movies, no longer lossless (default 0)\n"
    "  --strict               refuse pictures whose size is no multiple of 4\n"
    "  --threads N            threads for reading and quantising pictures (default: all cores;\n"
    "                         the movie is the same for every count)\n"
    "  -q, --quiet            no progress bar and no summary\n"
    "\n"
    "Prints a summary (frames, file size, block types, palette chunks, sound) at the end.\n"
    "Exit status 0 when the movie was written, 1 on an error (one line on stderr; no movie is\n"
    "left behind), 2 for bad options.\n";

namespace {

using quapenc::kTracks;

struct Settings {
    std::string output;
    std::vector<std::string> frames;
    double fps = 0;
    std::optional<double> periodMs;
    std::string palette = "global";
    bool dither = false, ring = false, interlace = false, doubled = false, strict = false;
    bool rawAudio = false, cutAudio = false, mono = false, quiet = false;
    std::vector<std::string> audio;
    uint32_t audioBits = 0, audioRate = 0, tolerance = 0, threads = 0;
};

struct Failure {
    std::string message;
};

[[noreturn]] void Fail(const std::string& message) { throw Failure{message}; }

// A progress bar on stderr, drawn only for a terminal and only once an encode takes a while.
class Progress {
public:
    explicit Progress(bool enabled) : enabled_(enabled && isatty(2)), start_(Clock::now()) {}
    void Update(const char* stage, uint64_t done, uint64_t total) {
        if (!enabled_) return;
        const auto now = Clock::now();
        if (stage != stage_) stage_ = stage, stageStart_ = now;
        if (now - start_ < std::chrono::milliseconds(500) || now - last_ < std::chrono::milliseconds(100)) return;
        last_ = now;
        const int filled = total ? int(30 * done / total) : 0;
        const double seconds = std::chrono::duration<double>(now - stageStart_).count();
        std::fprintf(stderr, "\r%-9s [%-30s] %llu/%llu  %.1f/s ", stage, std::string(size_t(filled), '#').c_str(),
                     (unsigned long long)done, (unsigned long long)total, seconds > 0 ? done / seconds : 0.0);
        drawn_ = true;
    }
    void Clear() {
        if (drawn_) std::fprintf(stderr, "\r%70s\r", "");
        drawn_ = false;
    }

private:
    using Clock = std::chrono::steady_clock;
    bool enabled_;
    bool drawn_ = false;
    const char* stage_ = nullptr;
    Clock::time_point start_, last_{}, stageStart_{};
};

// The geometry of the stored pictures.
struct Geometry {
    uint32_t inWidth = 0, inHeight = 0;  // the input pictures
    uint32_t lines = 0;                  // input lines stored (every other one when interlaced or doubled)
    uint32_t width = 0, height = 0;      // stored, padded to multiples of 4
    bool everyOther = false;
};

// A picture ready for the writer, apart from matching its palette to the previous frame's.
struct Prepared {
    std::vector<uint8_t> pixels;  // width x height indices
    Palette6 palette{};
    uint32_t colours = 256;       // entries of the palette in use (per-frame quantisation)
    uint32_t inexact = 0;         // palette entries snapped to the movie's colours
};

struct FileResult {
    std::vector<Prepared> frames;
    std::unique_ptr<ColourCounts> counts;   // the first pass: the colours of the file's pictures
    size_t pictures = 0;
    std::string error;
};

// The stored lines of a picture (every other line when interlaced or doubled), as indices or
// as red, green, blue.
std::vector<uint8_t> StoredLines(const Picture& p, const Geometry& g, bool wantRgb) {
    const size_t bpp = wantRgb ? 3 : 1;
    std::vector<uint8_t> out(size_t(g.inWidth) * g.lines * bpp);
    for (uint32_t y = 0; y < g.lines; ++y) {
        const uint32_t from = g.everyOther ? 2 * y : y;
        uint8_t* o = out.data() + size_t(y) * g.inWidth * bpp;
        if (p.Indexed == !wantRgb) {
            const size_t n = size_t(g.inWidth) * bpp;
            std::memcpy(o, p.Pixels.data() + size_t(from) * n, n);
        } else {  // an indexed picture in a truecolour movie
            const uint8_t* in = p.Pixels.data() + size_t(from) * g.inWidth;
            for (uint32_t x = 0; x < g.inWidth; ++x) std::memcpy(o + 3 * x, &p.Palette[3 * in[x]], 3);
        }
    }
    return out;
}

// Indices of the stored size: the picture's lines, padded on the right and below with colour 0.
std::vector<uint8_t> Pad(const std::vector<uint8_t>& indices, const Geometry& g) {
    if (g.width == g.inWidth && g.height == g.lines) return indices;
    std::vector<uint8_t> out(size_t(g.width) * g.height, 0);
    for (uint32_t y = 0; y < g.lines; ++y)
        std::memcpy(out.data() + size_t(y) * g.width, indices.data() + size_t(y) * g.inWidth, g.inWidth);
    return out;
}

std::string SizeText(uint32_t w, uint32_t h) { return std::to_string(w) + " x " + std::to_string(h); }

// Decodes a file and checks its pictures against the movie's size and the count seen when probed.
bool Decode(const std::string& path, const Geometry& g, uint32_t expected, std::vector<Picture>& pictures,
            std::string& error) {
    if (!ReadPictures(path, pictures, error)) {
        error = path + ": " + error;
        return false;
    }
    if (pictures.size() != expected) {
        error = path + ": the file changed while it was read";
        return false;
    }
    for (const Picture& p : pictures)
        if (p.Width != g.inWidth || p.Height != g.inHeight) {
            error = path + ": the picture is " + SizeText(p.Width, p.Height) + ", the movie " +
                    SizeText(g.inWidth, g.inHeight);
            return false;
        }
    return true;
}

// Bytes of each track's audio chunks in a written movie.
void StoredAudioBytes(const std::vector<uint8_t>& movie, uint64_t bytes[kTracks]) {
    auto u32 = [&](size_t at) {
        return uint32_t(movie[at]) | uint32_t(movie[at + 1]) << 8 | uint32_t(movie[at + 2]) << 16 |
               uint32_t(movie[at + 3]) << 24;
    };
    const uint32_t stored = u32(12) + (u32(20) & 1);
    size_t frame = 104 + 5 * size_t(stored) + u32(52);
    for (uint32_t i = 0; i < stored; ++i) {
        const uint8_t type = movie[104 + 4 * size_t(stored) + i];
        size_t at = frame;
        if (type & 1) at += 4 * size_t(movie[at]);
        for (uint32_t k = 0; k < kTracks; ++k)
            if (type & (2u << k)) {
                const uint32_t length = u32(at);
                bytes[k] += length;
                at += length;
            }
        frame += u32(104 + 4 * size_t(i));
    }
}

int Encode(const Settings& s, Progress& progress) {
    const auto started = std::chrono::steady_clock::now();

    // Timing.
    uint64_t units = 0;
    if (s.periodMs) {
        if (!std::isfinite(*s.periodMs) || *s.periodMs < 0) Fail("--period-ms must be 0 or more");
        units = uint64_t(std::llround(*s.periodMs * 100));
        if (*s.periodMs > 0 && units == 0) Fail("--period-ms is too short (at least 0.01)");
    } else {
        const double fps = s.fps > 0 ? s.fps : 24;
        if (!std::isfinite(fps)) Fail("--fps must be more than 0");
        units = uint64_t(100000.0 / fps);
        if (units == 0) Fail("--fps is too high (at most 100000)");
    }
    if (units > 0x7FFFFFFFull) Fail("the frame period is too long");
    const int32_t framePeriod = quapenc::HeaderPeriod(units);
    if (s.audio.size() > kTracks) Fail("at most seven sound tracks (" + std::to_string(s.audio.size()) + " given)");
    if (!s.audio.empty() && units == 0) Fail("sound needs a frame period (--fps or --period-ms above 0)");

    // The pictures: their files, sizes and kinds.
    std::vector<std::string> files;
    std::string error;
    if (!ExpandFrameArguments(s.frames, files, error)) Fail(error);
    if (files.empty()) Fail("no frames");
    std::vector<uint32_t> pictureCounts(files.size());
    bool truecolour = false;
    uint64_t pictures = 0;
    Geometry g;
    for (size_t i = 0; i < files.size(); ++i) {
        PictureInfo info;
        if (!ProbePictures(files[i], info, error)) Fail(files[i] + ": " + error);
        if (i == 0) {
            g.inWidth = info.Width;
            g.inHeight = info.Height;
        } else if (info.Width != g.inWidth || info.Height != g.inHeight) {
            Fail(files[i] + ": the picture is " + SizeText(info.Width, info.Height) + ", but " + files[0] + " is " +
                 SizeText(g.inWidth, g.inHeight) + "; all frames must have the same size");
        }
        pictureCounts[i] = info.Count;
        truecolour |= !info.Indexed;
        pictures += info.Count;
    }
    g.everyOther = s.interlace || s.doubled;
    g.lines = g.everyOther ? (g.inHeight + 1) / 2 : g.inHeight;
    g.width = (g.inWidth + 3) & ~3u;
    g.height = (g.lines + 3) & ~3u;
    if (g.width != g.inWidth || g.height != g.lines) {
        const std::string what = g.everyOther ? "pictures of " + SizeText(g.inWidth, g.inHeight) + " store " +
                                                    SizeText(g.inWidth, g.lines)
                                              : "the pictures are " + SizeText(g.inWidth, g.inHeight);
        if (s.strict) Fail(what + ", which is no multiple of 4 (--strict)");
        std::fprintf(stderr, "quap encode: %s; padded with colour 0 to %s\n", what.c_str(),
                     SizeText(g.width, g.height).c_str());
    }

    // The sound.
    AudioOptions audioOptions;
    audioOptions.Bits = s.audioBits;
    audioOptions.Mono = s.mono;
    audioOptions.Rate = s.audioRate;
    std::vector<AudioTrack> tracks(s.audio.size());
    for (size_t k = 0; k < s.audio.size(); ++k)
        if (!ReadAudio(s.audio[k], audioOptions, tracks[k], error)) Fail(s.audio[k] + ": " + error);
    const uint32_t period = uint32_t(units);
    uint64_t frames = pictures;
    std::vector<uint64_t> trackFrames(tracks.size());
    for (size_t k = 0; k < tracks.size(); ++k) {
        AudioTrack& t = tracks[k];
        if (s.cutAudio) {
            const uint64_t keep = quapenc::SamplesBefore(pictures, t.Rate, period);
            if (t.Samples() > keep) t.Pcm.resize(keep * t.FrameBytes());
        }
        trackFrames[k] = quapenc::FramesForSamples(t.Samples(), t.Rate, period);
        frames = std::max(frames, trackFrames[k]);
    }
    // A player plays the other tracks only while track 0 has sound: complete it with silence.
    uint64_t silence0 = 0;
    for (size_t k = 1; k < tracks.size(); ++k)
        if (trackFrames[k] > trackFrames[0]) {
            AudioTrack& t = tracks[0];
            const uint64_t want = quapenc::SamplesBefore(trackFrames[k], t.Rate, period);
            if (want > t.Samples()) {
                silence0 += want - t.Samples();
                t.Pcm.resize(want * t.FrameBytes(), t.Bits16 ? 0 : 0x80);
            }
            trackFrames[0] = trackFrames[k];
        }
    if (frames > 0xFFFFFFF0ull) Fail("too many frames");

    quapenc::MovieFormat format;
    format.Width = g.width;
    format.Height = g.height;
    format.FramePeriod = framePeriod;
    format.RingFrame = s.ring;
    format.Interlaced = s.interlace;
    format.Doubled = s.doubled;
    for (size_t k = 0; k < tracks.size(); ++k)
        format.Tracks[k] = {true, tracks[k].Rate, tracks[k].Stereo, tracks[k].Bits16, !s.rawAudio};
    quapenc::MovieWriter writer;
    if (!writer.Begin(format)) Fail(writer.Report().Error);

    const unsigned threads = s.threads ? s.threads : std::max(1u, std::min(16u, std::thread::hardware_concurrency()));
    const bool perFrame = truecolour && s.palette == "per-frame";

    // Truecolour with one palette: a first pass over every picture for the palette.
    Palette6 moviePalette{};
    uint32_t movieColours = 0;
    GridMap gridMap;
    if (truecolour && !perFrame) {
        ColourCounts counts;
        OrderedPool<FileResult> pool(files.size(), threads, [&](size_t i) {
            FileResult r;
            std::vector<Picture> pics;
            if (!Decode(files[i], g, pictureCounts[i], pics, r.error)) return r;
            r.counts = std::make_unique<ColourCounts>();
            for (const Picture& p : pics) {
                const std::vector<uint8_t> rgb = StoredLines(p, g, true);
                r.counts->Add(rgb.data(), rgb.size() / 3);
            }
            r.pictures = pics.size();
            return r;
        });
        uint64_t done = 0;
        for (size_t i = 0; i < files.size(); ++i) {
            FileResult r = pool.Next();
            if (!r.error.empty()) Fail(r.error);
            counts.Add(*r.counts);
            done += r.pictures;
            progress.Update("palette", done, pictures);
        }
        if (!BuildMoviePalette(counts, moviePalette, movieColours, error)) Fail(error);
        gridMap.Build(moviePalette, movieColours, threads);
    }

    // Every picture: read, reduce to the movie's colours, pad.
    OrderedPool<FileResult> pool(files.size(), threads, [&](size_t i) {
        FileResult r;
        std::vector<Picture> pics;
        if (!Decode(files[i], g, pictureCounts[i], pics, r.error)) return r;
        for (const Picture& p : pics) {
            Prepared f;
            if (!truecolour) {
                f.palette = SnapPalette(p.Palette, &f.inexact);
                f.pixels = Pad(StoredLines(p, g, false), g);
            } else {
                const std::vector<uint8_t> rgb = StoredLines(p, g, true);
                std::vector<uint8_t> indices(size_t(g.inWidth) * g.lines);
                if (perFrame) {
                    if (!QuantisePicture(rgb.data(), g.inWidth, g.lines, s.dither, f.palette, f.colours, indices,
                                         r.error)) {
                        r.error = files[i] + ": " + r.error;
                        return r;
                    }
                } else {
                    f.palette = moviePalette;
                    RemapToPalette(rgb.data(), g.inWidth, g.lines, moviePalette, gridMap, s.dither, indices.data());
                }
                f.pixels = Pad(indices, g);
            }
            r.frames.push_back(std::move(f));
        }
        return r;
    });

    BlockTolerance tolerance(s.tolerance);
    std::vector<uint8_t> previous;
    Palette6 previousPalette{};
    uint64_t frame = 0, inexact = 0;
    quapenc::Frame out;
    auto addSound = [&](uint64_t i) {
        for (size_t k = 0; k < tracks.size(); ++k) {
            const AudioTrack& t = tracks[k];
            const uint64_t a = std::min(quapenc::SamplesBefore(i, t.Rate, period), t.Samples());
            const uint64_t b = std::min(quapenc::SamplesBefore(i + 1, t.Rate, period), t.Samples());
            out.Audio[k].assign(t.Pcm.begin() + ptrdiff_t(a * t.FrameBytes()), t.Pcm.begin() + ptrdiff_t(b * t.FrameBytes()));
        }
    };
    for (size_t i = 0; i < files.size(); ++i) {
        FileResult r = pool.Next();
        if (!r.error.empty()) Fail(r.error);
        for (Prepared& f : r.frames) {
            if (perFrame) MatchPalette(previousPalette, f.palette, f.colours, f.pixels);
            inexact = std::max<uint64_t>(inexact, f.inexact);
            tolerance.Apply(f.pixels, frame ? &previous : nullptr, f.palette, g.width, g.height);
            out.Pixels = std::move(f.pixels);
            out.Palette.assign(f.palette.begin(), f.palette.end());
            addSound(frame);
            if (!writer.AddFrame(out)) Fail(writer.Report().Error);
            previous = std::move(out.Pixels);
            previousPalette = f.palette;
            ++frame;
            progress.Update("encoding", frame, frames);
        }
    }
    // Frames that carry the rest of the sound and repeat the last picture.
    for (; frame < frames; ++frame) {
        out.Pixels = previous;
        out.Palette.clear();
        addSound(frame);
        if (!writer.AddFrame(out)) Fail(writer.Report().Error);
        progress.Update("encoding", frame + 1, frames);
    }

    std::vector<uint8_t> movie;
    if (!writer.Finish(movie)) Fail(writer.Report().Error);
    if (!WriteFileAtomically(s.output, movie, error)) Fail(error);
    progress.Clear();
    if (s.quiet) return 0;

    // The summary.
    const quapenc::WriteReport& report = writer.Report();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    std::printf("%s: %llu frames%s, %s", s.output.c_str(), (unsigned long long)frames,
                s.ring ? " and a ring frame" : "", SizeText(g.width, g.height).c_str());
    if (s.interlace || s.doubled) std::printf(" (shown %s: %s)", s.interlace ? "interlaced" : "doubled",
                                              SizeText(g.width, 2 * g.height).c_str());
    if (units) std::printf(", %.2f ms per frame (%.3f frames per second)\n", units / 100.0, 100000.0 / units);
    else std::printf(", no timing\n");
    std::printf("  pictures   %llu from %zu file%s", (unsigned long long)pictures, files.size(), files.size() == 1 ? "" : "s");
    if (frames > pictures) std::printf(", then %llu frames repeat the last one for the sound", (unsigned long long)(frames - pictures));
    std::printf("\n");
    if (!truecolour)
        std::printf("  colours    palettised, kept%s\n",
                    inexact ? (", " + std::to_string(inexact) + " palette entries snapped to the movie's colours").c_str()
                            : " exactly");
    else if (perFrame)
        std::printf("  colours    truecolour, a palette for every frame%s\n", s.dither ? ", dithered" : "");
    else
        std::printf("  colours    truecolour, one palette of %u colours%s\n", movieColours, s.dither ? ", dithered" : "");
    if (s.tolerance)
        std::printf("  tolerance  %u: %llu blocks made unchanged, one- or two-colour\n", s.tolerance,
                    (unsigned long long)tolerance.ChangedBlocks());
    const uint64_t stored = report.StoredFrames;
    std::printf("  file       %zu bytes, %llu bytes per frame\n", movie.size(),
                (unsigned long long)(stored ? movie.size() / stored : 0));
    const uint64_t blocks = report.Blocks[0] + report.Blocks[1] + report.Blocks[2] + report.Blocks[3];
    auto share = [&](uint32_t t) { return blocks ? 100.0 * report.Blocks[t] / blocks : 0.0; };
    std::printf("  blocks     skip %.1f%%, solid %.1f%%, two-colour %.1f%%, full %.1f%%\n", share(quapenc::kSkip),
                share(quapenc::kSolid), share(quapenc::kTwoColour), share(quapenc::kFull));
    uint64_t paletteChunks = 0;
    for (uint8_t t : report.FrameTypes) paletteChunks += t & 1;
    std::printf("  palette    %llu palette chunk%s\n", (unsigned long long)paletteChunks, paletteChunks == 1 ? "" : "s");
    uint64_t audioBytes[kTracks] = {};
    StoredAudioBytes(movie, audioBytes);
    if (tracks.empty()) std::printf("  sound      none\n");
    for (size_t k = 0; k < tracks.size(); ++k) {
        const AudioTrack& t = tracks[k];
        std::printf("  track %zu    %u Hz, %d-bit, %s, %s: %.2f s, %llu bytes in the movie from %zu bytes of PCM", k,
                    t.Rate, t.Bits16 ? 16 : 8, t.Stereo ? "stereo" : "mono", s.rawAudio ? "raw" : "compressed",
                    double(t.Samples()) / t.Rate, (unsigned long long)audioBytes[k], t.Pcm.size());
        if (k == 0 && silence0)
            std::printf(", of which %.2f s of silence added to last as long as the longest track",
                        double(silence0) / t.Rate);
        std::printf("\n");
    }
    std::printf("  took       %.2f s (%.0f frames per second)\n", seconds, seconds > 0 ? frames / seconds : 0.0);
    return 0;
}

}  // namespace

int RunEncode(int argc, char** argv) {
    CLI::App app{"quap encode"};
    Settings s;
    double fps = 0, periodMs = 0;
    app.add_option("-o,--output", s.output)->required();
    app.add_option("FRAMES", s.frames);
    auto* fpsOption = app.add_option("--fps", fps);
    auto* periodOption = app.add_option("--period-ms", periodMs);
    fpsOption->excludes(periodOption);
    app.add_option("--palette", s.palette)->check(CLI::IsMember({"global", "per-frame"}));
    app.add_flag("--dither", s.dither);
    app.add_option("--audio", s.audio)->allow_extra_args(false);
    app.add_option("--audio-bits", s.audioBits)->check(CLI::IsMember({8, 16}));
    app.add_flag("--mono", s.mono);
    app.add_option("--audio-rate", s.audioRate)->check(CLI::Range(1u, 0xFFFFFFu));
    app.add_flag("--raw-audio", s.rawAudio);
    app.add_flag("--cut-audio", s.cutAudio);
    app.add_flag("--ring", s.ring);
    auto* interlace = app.add_flag("--interlace", s.interlace);
    auto* doubled = app.add_flag("--double", s.doubled);
    interlace->excludes(doubled);
    app.add_option("--tolerance", s.tolerance);
    app.add_flag("--strict", s.strict);
    app.add_option("--threads", s.threads)->check(CLI::Range(1u, 256u));
    app.add_flag("-q,--quiet", s.quiet);
    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp&) {
        std::fputs(kEncodeHelp, stdout);
        return 0;
    } catch (const CLI::ParseError& e) {
        std::fprintf(stderr, "quap encode: %s (try 'quap help encode')\n", e.what());
        return 2;
    }
    if (fpsOption->count()) {
        if (!(fps > 0)) {
            std::fprintf(stderr, "quap encode: --fps must be more than 0\n");
            return 2;
        }
        s.fps = fps;
    }
    if (periodOption->count()) s.periodMs = periodMs;
    Progress progress(!s.quiet);
    try {
        return Encode(s, progress);
    } catch (const Failure& f) {
        progress.Clear();
        std::fprintf(stderr, "quap encode: %s\n", f.message.c_str());
        return 1;
    } catch (const std::bad_alloc&) {
        progress.Clear();
        std::fprintf(stderr, "quap encode: out of memory\n");
        return 1;
    }
}
