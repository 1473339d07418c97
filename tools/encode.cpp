// quap encode: makes a movie from pictures, video files and sound files.
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <numeric>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "encoder/frame_timing.h"
#include "encoder/writer.h"
#include "tools/audio_input.h"
#include "tools/frame_list.h"
#include "tools/image_input.h"
#include "tools/media_input.h"
#include "tools/ordered_pool.h"
#include "tools/output_file.h"
#include "tools/quantise.h"
#include "tools/tolerance.h"
#include "tools/tool_common.h"

// Needed for external linkage: without it the const pointer below would be local to this file and
// the command table could not refer to it.
extern const char* const kEncodeHelp;
const char* const kEncodeHelp =
    "usage: quap encode [options] -o MOVIE FRAMES...\n"
    "\n"
    "Makes a movie from pictures, video and sound. FRAMES are picture files (PNG, GIF and BMP,\n"
    "and JPEG, TIFF, WebP and the other still pictures FFmpeg's libraries read), video files\n"
    "(anything FFmpeg's libraries open: MKV, MP4, WebM, AVI, ...), folders (their picture files\n"
    "in natural order: 2 before 10; other files are left out, with their count said) or\n"
    "printf-style patterns such as frame_%04d.png (from the first number that exists, 0 to 9999,\n"
    "to the first one missing). An animated GIF gives all its images, a video all its frames.\n"
    "All pictures must have the same size, at most 16384 x 16384 and 64 million pixels whatever\n"
    "the format; a width or height that is no multiple of 4 is padded with colour 0 (or refused\n"
    "with --strict). Transparent pixels are shown over black; GIF images are composed as\n"
    "browsers show them (the canvas starts transparent, disposal clears to transparent).\n"
    "\n"
    "Timing: a video keeps its frame rate, and an animated GIF its delays (the movie's period is\n"
    "their common divisor when that is at least 20 ms, else the period nearest the shortest\n"
    "delay that keeps the total length; each picture repeats to hold its time). --fps or\n"
    "--period-ms set the period instead: a video is then converted on the movie's clock by\n"
    "dropping or repeating frames, and GIF images show one frame each. Other pictures show one\n"
    "frame each; the default is 24 frames per second.\n"
    "\n"
    "Colours: palettised and grey pictures keep their colours and indices, palette changes from\n"
    "picture to picture included; a palette colour that the movie cannot show exactly (it keeps\n"
    "64 levels per component) is snapped to the nearest one. Truecolour pictures are reduced to\n"
    "256 colours with libimagequant, each colour at its nearest level, by default to one palette\n"
    "for the whole movie, made from up to 240 pictures spread over it.\n"
    "The movie is lossless: it shows exactly these pictures (unless --tolerance says otherwise).\n"
    "\n"
    "Sound: a video given alone brings its first sound track (or the one --audio-stream names)\n"
    "as track 0. Each --audio FILE is one more track (at most seven in all), read with\n"
    "libsndfile (WAV, AIFF, FLAC, Ogg, ...) or FFmpeg's libraries (MP3, AAC, the sound of a\n"
    "video), with its sample rate and channels, 8-bit files as 8-bit and all others as 16-bit\n"
    "(every sample format at its own level, rounded, clipped at full scale). Files with more than\n"
    "two channels need --mono. Sound that goes on after the last picture adds frames that repeat\n"
    "it until the sound ends. When a later track lasts longer than track 0, track 0 is completed\n"
    "with silence, since a player plays the other tracks only along with track 0.\n"
    "\n"
    "  -o, --output MOVIE     the movie to write (written under a temporary name, then renamed)\n"
    "  --fps N                frames per second, may be fractional\n"
    "  --period-ms N          frame period in milliseconds instead, may be fractional; 0: no\n"
    "                         timing (shown as fast as possible; not with sound)\n"
    "  --start S              begin S seconds into the pictures (and the video's sound)\n"
    "  --duration S           take S seconds of them\n"
    "  --start-frame N        begin with picture N (counting from 0 over all FRAMES)\n"
    "  --frames N             take N pictures\n"
    "  --crop WxH+X+Y         keep this part of every picture\n"
    "  --scale WxH            scale every picture (after --crop) to this size; either may be -1\n"
    "                         to keep the aspect ratio (truecolour: Lanczos filter; palettised:\n"
    "                         nearest pixel, keeping the palette)\n"
    "  --palette MODE         truecolour pictures: 'global' (default) one palette for the whole\n"
    "                         movie, or 'per-frame' a palette of its own for every picture\n"
    "  --dither               dither truecolour pictures\n"
    "  --audio FILE           add a sound track (repeat for more tracks)\n"
    "  --audio-stream N|none  which sound stream of a video (0: the first); none: no sound from\n"
    "                         the video\n"
    "  --audio-bits 8|16      store every track with this sample size\n"
    "  --mono                 mix every track down to one channel\n"
    "  --audio-rate N         resample every track to N samples per second\n"
    "  --raw-audio            store the sound uncompressed (default: DPCM compressed)\n"
    "  --cut-audio            drop sound that goes on after the last picture\n"
    "  --audio-lead MS        sound that the first frame carries ahead of the pictures, so that\n"
    "                         a player always has some queued (default 500, whole frames; 0: none)\n"
    "  --ring                 add the ring frame, so the movie loops seamlessly\n"
    "  --interlace            store every other line, shown interlaced\n"
    "  --double               store every other line, shown doubled\n"
    "  --tolerance N          let blocks count as unchanged, one-colour or two-colour when every\n"
    "                         pixel is within N of its colour (squared red, green, blue\n"
    "                         distance): smaller movies, no longer lossless (default 0)\n"
    "  --strict               refuse pictures whose size is no multiple of 4\n"
    "  --threads N            threads for reading and quantising pictures (default: all cores,\n"
    "                         at most 16; the movie is the same for every count)\n"
    "  -q, --quiet            no progress bar and no summary\n"
    "\n"
    "Prints a summary (frames, file size, block types, palette chunks, sound) at the end, and\n"
    "before it one line for each conversion made without being asked (24-bit or float sound\n"
    "stored as 16-bit, files left out of a folder, a pattern that stopped at a gap).\n"
    "Exit status 0 when the movie was written, 1 on an error (one line on stderr; no movie is\n"
    "left behind), 2 for bad options.\n";

namespace {

using quapenc::kTracks;

// The options as Encode takes them. RunEncode fills them in and checks their form; Encode checks
// what depends on the pictures, such as whether the crop fits. Values outside an option's valid
// range (0, a negative number, an empty optional) mean that it was not given.
struct Settings {
    std::string output;
    std::vector<std::string> frames;
    double fps = 0;
    // Optional, because 0 is a valid request here (a movie without timing) and must differ from
    // the option being absent.
    std::optional<double> periodMs;
    std::string palette = "global";
    bool dither = false, ring = false, interlace = false, doubled = false, strict = false;
    bool rawAudio = false, cutAudio = false, mono = false, quiet = false;
    std::vector<std::string> audio;
    // 0 means: keep the sound's own sample size, keep its own rate, change no pixels, and choose
    // the thread count from the number of cores.
    uint32_t audioBits = 0, audioRate = 0, tolerance = 0, threads = 0;
    uint32_t audioLeadMs = quapenc::kDefaultSoundLeadMs;
    int audioStream = 0;  // -1: none
    // Tells an explicit stream 0 from the default 0. When the user named a stream, a video without
    // sound is an error instead of a silent movie.
    bool audioStreamGiven = false;
    // A negative duration means up to the end of the pictures.
    double start = 0, duration = -1;
    uint64_t startFrame = 0;
    std::optional<uint64_t> frameCount;
    // Crop (x, y, width, height; width 0: none), then scale (0: none; -1 keeps the aspect ratio).
    uint32_t cropX = 0, cropY = 0, cropW = 0, cropH = 0;
    int64_t scaleW = 0, scaleH = 0;
};

// Thrown by Fail and caught in RunEncode, which prints the message and returns 1. It does not
// derive from std::exception, so a handler for that type would miss it.
struct Failure {
    std::string message;
};

[[noreturn]] void Fail(const std::string& message) { throw Failure{message}; }

// For conversions made without being asked; --quiet silences them, but not errors, which go
// through Fail.
void Note(const Settings& s, const std::string& text) {
    if (!s.quiet) std::fprintf(stderr, "quap encode: %s\n", text.c_str());
}

// A progress bar on stderr, drawn only for a terminal and only once an encode takes a while.
class Progress {
public:
    explicit Progress(bool enabled) : enabled_(enabled && isatty(2)), start_(Clock::now()) {}
    void Update(const char* stage, uint64_t done, uint64_t total) {
        if (!enabled_) return;
        const auto now = Clock::now();
        // Stages are told apart by the address of the text, not its characters, so callers pass
        // string literals. A new stage restarts the clock behind the rate, but not the half second
        // of silence at the start.
        if (stage != stage_) stage_ = stage, stageStart_ = now;
        // Nothing is drawn in the first 500 ms of the run, and after that at most one update in
        // 100 ms, so calling this for every frame costs little.
        if (now - start_ < std::chrono::milliseconds(500) || now - last_ < std::chrono::milliseconds(100)) return;
        last_ = now;
        // The bar is 30 characters wide and rounds down: 60 of 240 gives 7 marks. A total of 0
        // leaves it empty instead of dividing by zero.
        const int filled = total ? int(30 * done / total) : 0;
        const double seconds = std::chrono::duration<double>(now - stageStart_).count();
        std::fprintf(stderr, "\r%-9s [%-30s] %llu/%llu  %.1f/s ", stage, std::string(size_t(filled), '#').c_str(),
                     (unsigned long long)done, (unsigned long long)total, seconds > 0 ? done / seconds : 0.0);
        drawn_ = true;
    }
    // Blanks the line and returns the cursor to its start, so that the next message does not run
    // into the bar. Does nothing when no bar is on screen, which keeps redirected output free of
    // stray characters.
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
    uint32_t inWidth = 0, inHeight = 0;  // the pictures, cropped and scaled
    uint32_t lines = 0;                  // input lines stored (every other one when interlaced or doubled)
    uint32_t width = 0, height = 0;      // stored, padded to multiples of 4
    bool everyOther = false;
};

// What happens to every picture before it is stored: a crop, then a scale.
struct Shape {
    // The size that every picture must have before the crop; readJob refuses others, because the
    // copies below rely on it.
    uint32_t sourceWidth = 0, sourceHeight = 0;
    bool crop = false;
    // The crop rectangle in source pixels. Encode has checked that it lies inside the source size.
    uint32_t x = 0, y = 0, w = 0, h = 0;
    bool scale = false;
    uint32_t toW = 0, toH = 0;
};

// Crops first, so crop coordinates refer to the original picture and the scale to the cropped one.
// When scaling fails it sets the error and returns the picture unscaled, so a caller has to test
// the error and not the result. The error must be empty on entry.
Picture ShapePicture(Picture p, const Shape& shape, std::string& error) {
    const size_t bpp = p.Indexed ? 1 : 3;
    if (shape.crop) {
        Picture c;
        c.Width = shape.w;
        c.Height = shape.h;
        c.Indexed = p.Indexed;
        c.Palette = p.Palette;
        c.Pixels.resize(size_t(shape.w) * shape.h * bpp);
        for (uint32_t y = 0; y < shape.h; ++y)
            std::memcpy(c.Pixels.data() + size_t(y) * shape.w * bpp,
                        p.Pixels.data() + ((size_t(shape.y) + y) * p.Width + shape.x) * bpp, size_t(shape.w) * bpp);
        p = std::move(c);
    }
    if (shape.scale && (shape.toW != p.Width || shape.toH != p.Height)) {
        std::vector<uint8_t> out(size_t(shape.toW) * shape.toH * bpp);
        if (p.Indexed) {
            // Nearest pixel: the indices (and so the palette) stay as they are.
            std::vector<uint32_t> column(shape.toW);
            // Takes the source column under the centre of each output column, in whole numbers.
            // From 4 columns to 2, outputs 0 and 1 read columns 1 and 3; from 2 to 4, they read 0,
            // 0, 1, 1. The result stays below the source width, since 2x + 1 is less than twice
            // the output width.
            for (uint32_t x = 0; x < shape.toW; ++x) column[x] = uint32_t((uint64_t(2 * x + 1) * p.Width) / (2 * uint64_t(shape.toW)));
            for (uint32_t y = 0; y < shape.toH; ++y) {
                // The same centre rule for lines.
                const uint32_t from = uint32_t((uint64_t(2 * y + 1) * p.Height) / (2 * uint64_t(shape.toH)));
                const uint8_t* in = p.Pixels.data() + size_t(from) * p.Width;
                uint8_t* o = out.data() + size_t(y) * shape.toW;
                for (uint32_t x = 0; x < shape.toW; ++x) o[x] = in[column[x]];
            }
        } else if (!ScaleRgb(p.Pixels.data(), p.Width, p.Height, out.data(), shape.toW, shape.toH)) {
            error = "the picture cannot be scaled to " + std::to_string(shape.toW) + " x " + std::to_string(shape.toH);
            return p;
        }
        p.Pixels = std::move(out);
        p.Width = shape.toW;
        p.Height = shape.toH;
    }
    return p;
}

// A picture ready for the writer, apart from matching its palette to the previous frame's.
struct Prepared {
    // Indices at the stored size, padding included, so their number is the stored width times the
    // stored height.
    std::vector<uint8_t> pixels;  // width x height indices
    Palette6 palette{};
    // MatchPalette is told this count in per-frame mode; the other modes leave it at 256.
    uint32_t colours = 256;       // entries of the palette in use (per-frame quantisation)
    uint32_t inexact = 0;         // palette entries snapped to the movie's colours
};

// The stored lines of a picture (every other line when interlaced or doubled), as indices or
// as red, green, blue.
std::vector<uint8_t> StoredLines(const Picture& p, const Geometry& g, bool wantRgb) {
    // The format is the caller's choice: a truecolour movie asks for RGB even from indexed
    // pictures, and indices are asked for only when the selected files were all probed as indexed.
    const size_t bpp = wantRgb ? 3 : 1;
    std::vector<uint8_t> out(size_t(g.inWidth) * g.lines * bpp);
    for (uint32_t y = 0; y < g.lines; ++y) {
        const uint32_t from = g.everyOther ? 2 * y : y;
        uint8_t* o = out.data() + size_t(y) * g.inWidth * bpp;
        // The picture already has the wanted format, so whole lines are copied; otherwise its
        // indices are looked up in its own palette.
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
    // The buffer starts as zeros, so only the input lines need copying and the padding is already
    // colour 0.
    std::vector<uint8_t> out(size_t(g.width) * g.height, 0);
    for (uint32_t y = 0; y < g.lines; ++y)
        std::memcpy(out.data() + size_t(y) * g.width, indices.data() + size_t(y) * g.inWidth, g.inWidth);
    return out;
}

std::string SizeText(uint32_t w, uint32_t h) { return std::to_string(w) + " x " + std::to_string(h); }


// One unit of work: the pictures of a file, read at once, or one picture of a video.
struct Job {
    // Index into the list of files. For a video first is the picture wanted and count is 1; for
    // other files first is 0 and count covers the whole file, used pictures or not.
    size_t file = 0;
    uint32_t first = 0, count = 0;  // pictures of the file
};

struct JobResult {
    // Filled by the second pass; the colours and the kept pictures belong to the palette pass. A
    // non-empty error makes the rest meaningless, and the consumer fails with it on the main
    // thread.
    std::vector<std::pair<uint64_t, Prepared>> frames;  // by the picture's number in the selection
    ColourList colours;                                  // the palette pass: the pictures' colours
    std::vector<std::pair<uint64_t, Picture>> pictures;  // the palette pass: its pictures, kept
    std::string error;
};

// A video's pictures for jobs on several threads: decoded in order under a lock, each kept until
// the job that wants it takes it (jobs are claimed in order, so only a few wait at a time).
class VideoFeed {
public:
    VideoFeed(std::string path, unsigned threads, std::vector<bool> wanted)
        : path_(std::move(path)), threads_(threads), wanted_(std::move(wanted)) {}

    // Gives out picture k, decoding as far as needed. The lock is held while decoding, because the
    // reader goes forward through one stream and its pictures must be numbered in order. A picture
    // is moved out to its taker, so the same k cannot be asked for twice.
    bool Get(uint32_t k, Picture& out, std::string& error) {
        std::lock_guard<std::mutex> lock(mutex_);
        // Looked up before the failure flag, so a picture decoded ahead of a later error still
        // reaches its job.
        if (const auto it = ready_.find(k); it != ready_.end()) {
            out = std::move(it->second);
            ready_.erase(it);
            return true;
        }
        // The file is opened by the first job that needs it, and just once: a failure is
        // remembered and returned to later callers.
        if (!opened_) {
            opened_ = true;
            failed_ = !reader_.Open(path_, threads_, error_);
        }
        // Pictures on the way to k are decoded too. Those another job wants are parked for it, the
        // rest are dropped, so memory holds only what will be collected.
        while (!failed_ && next_ <= k) {
            Picture p;
            if (!reader_.Next(p, error_)) {
                // Fewer pictures than the file's packets promised: the last one holds.
                if (error_.empty() && haveLast_) p = last_;
                else {
                    if (error_.empty()) error_ = "the video holds no picture that can be decoded";
                    failed_ = true;
                    break;
                }
            }
            // Copied before the picture is moved away below, because it may have to stand in for
            // missing ones at the end.
            last_ = p;
            haveLast_ = true;
            if (next_ == k) out = std::move(p);
            else if (next_ < wanted_.size() && wanted_[next_]) ready_.emplace(next_, std::move(p));
            ++next_;
        }
        if (failed_) error = error_;
        return !failed_;
    }

private:
    std::mutex mutex_;
    std::string path_;
    unsigned threads_;
    std::vector<bool> wanted_;
    MediaReader reader_;
    bool opened_ = false, failed_ = false, haveLast_ = false;
    std::string error_;
    uint32_t next_ = 0;
    Picture last_;
    std::map<uint32_t, Picture> ready_;
};

// Bytes of each track's audio chunks in a written movie.
void StoredAudioBytes(const std::vector<uint8_t>& movie, uint64_t bytes[kTracks]) {
    // Adds to the caller's counters, which must start at zero. It walks the finished movie by its
    // own tables, and so reports what was really stored and not what was planned.
    auto u32 = [&](size_t at) {
        return uint32_t(movie[at]) | uint32_t(movie[at + 1]) << 8 | uint32_t(movie[at + 2]) << 16 |
               uint32_t(movie[at + 3]) << 24;
    };
    const uint32_t stored = u32(12) + (u32(20) & 1);
    // After 104 bytes come a 4-byte size for each stored frame, then a type byte for each, then as
    // many bytes as the field at 52 says, then the frames. With 10 stored frames the types begin
    // at 144 and the frames at 154 plus that field.
    size_t frame = 104 + 5 * size_t(stored) + u32(52);
    for (uint32_t i = 0; i < stored; ++i) {
        const uint8_t type = movie[104 + 4 * size_t(stored) + i];
        size_t at = frame;
        // Bit 0 of the type marks a palette chunk, whose first byte gives its length in units of 4
        // bytes. It comes before the sound and has to be stepped over.
        if (type & 1) at += 4 * size_t(movie[at]);
        // Bit k + 1 of the type says that track k has a chunk in this frame. The chunk starts with
        // its length, which counts the length field as well, so the totals include those 4 bytes.
        for (uint32_t k = 0; k < kTracks; ++k)
            if (type & (2u << k)) {
                const uint32_t length = u32(at);
                bytes[k] += length;
                at += length;
            }
        // Moves on by the frame's size from the table, so the picture data behind the sound need
        // not be parsed.
        frame += u32(104 + 4 * size_t(i));
    }
}


// The shortest period an animation's delays may give the movie (20 ms, 50 frames per second).
constexpr uint64_t kShortestPeriod = 2000;
// Truecolour pictures that the one palette is made from, spread evenly over the movie.
constexpr size_t kPaletteSamples = 240;
// When the palette is made from every picture, they are kept for the second pass (not read
// and decoded again) if they take no more memory than this.
constexpr uint64_t kKeptPictureBytes = 1ull << 30;

// The movie's period for pictures with these durations: their common divisor when it is not too
// short, else the period nearest the shortest duration (at least kShortestPeriod) that divides
// the total length into whole frames.
uint64_t PeriodFromDurations(const std::vector<uint64_t>& durations) {
    // Times are in units of 10 microseconds. Delays of 100 and 40 ms (10000 and 4000) share 2000,
    // which is just long enough. Delays of 30 and 50 ms share only 1000, so the target becomes
    // 3000, the total of 8000 makes 3 frames, and the period is 2667.
    uint64_t divisor = 0, total = 0, shortest = UINT64_MAX;
    // Durations of 0 are left out, since they would pull the shortest one to 0. If nothing else
    // remains the result is 0 and the caller uses its default.
    for (uint64_t d : durations)
        if (d) divisor = std::gcd(divisor, d), total += d, shortest = std::min(shortest, d);
    if (!divisor) return 0;
    if (divisor >= kShortestPeriod) return divisor;
    const uint64_t target = std::max(kShortestPeriod, shortest);
    const uint64_t frames = std::max<uint64_t>(1, (total + target / 2) / target);
    // Rounded up so that the frames cover the total. With 3 frames for 8000 units, 2667 gives 3
    // frames when Encode divides again; 2666 would leave 2 units over and give a fourth.
    return (total + frames - 1) / frames;
}

// Converts units of 10 microseconds to seconds for messages: 150000 becomes "1.50".
std::string Seconds(uint64_t units) {
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", double(units) / 100000);
    return text;
}

// Settles everything that can fail cheaply first (timing, sizes, crop, sound), then reads and
// reduces pictures on a pool of threads, and feeds the writer frame by frame on this thread.
// Errors leave through Fail. The output file is written as the last step, so a failed encode
// creates none.
int Encode(const Settings& s, Progress& progress) {
    const auto started = std::chrono::steady_clock::now();

    // The frame period asked for.
    uint64_t units = 0;
    // Also true for --period-ms 0, which must stay "no timing" and not be replaced by a period
    // taken from the files.
    const bool periodGiven = s.periodMs || s.fps > 0;
    if (s.periodMs) {
        if (!std::isfinite(*s.periodMs) || *s.periodMs < 0) Fail("--period-ms must be 0 or more");
        units = uint64_t(std::llround(*s.periodMs * 100));
        // 0.004 ms would round to 0 units, which means no timing, so it is refused instead of
        // silently changing its meaning.
        if (*s.periodMs > 0 && units == 0) Fail("--period-ms is too short (at least 0.01)");
    } else if (s.fps > 0) {
        if (!std::isfinite(s.fps)) Fail("--fps must be more than 0");
        // In units of 10 microseconds and rounded down: 24 frames per second gives 4166, the same
        // as the default further down.
        units = uint64_t(100000.0 / s.fps);
        if (units == 0) Fail("--fps is too high (at most 100000)");
    }
    // The period is later held in 32 bits, signed for the header and unsigned for the sound
    // arithmetic; this limit fits both.
    if (units > 0x7FFFFFFFull) Fail("the frame period is too long");
    if (s.audio.size() > kTracks) Fail("at most seven sound tracks (" + std::to_string(s.audio.size()) + " given)");

    // The pictures: their files, sizes, kinds and timing.
    std::vector<std::string> files, notes;
    std::string error;
    if (!ExpandFrameArguments(s.frames, files, error, &notes)) Fail(error);
    for (const std::string& n : notes) Note(s, n);
    if (files.empty()) Fail("no frames");
    std::vector<PictureInfo> infos(files.size());
    // Running totals: entry i is the number of file i's first picture, the extra last entry the
    // count of them all. Files with 1, 10 and 1 pictures give 0, 1, 11, 12.
    std::vector<uint64_t> firstPicture(files.size() + 1, 0);
    Shape shape;
    for (size_t i = 0; i < files.size(); ++i) {
        PictureInfo& info = infos[i];
        // Files outside the selection are probed as well, since the numbering counts pictures over
        // all FRAMES.
        if (!ProbePictures(files[i], info, error)) Fail(files[i] + ": " + error);
        if (i == 0) {
            shape.sourceWidth = info.Width;
            shape.sourceHeight = info.Height;
        } else if (info.Width != shape.sourceWidth || info.Height != shape.sourceHeight) {
            Fail(files[i] + ": the picture is " + SizeText(info.Width, info.Height) + ", but " + files[0] + " is " +
                 SizeText(shape.sourceWidth, shape.sourceHeight) + "; all frames must have the same size");
        }
        firstPicture[i + 1] = firstPicture[i] + info.Count;
    }
    const uint64_t allPictures = firstPicture.back();
    // The pictures selected: [first, first + count) of all of them.
    const uint64_t first = s.startFrame;
    // Must come before the subtraction below, which would wrap around. It also leaves at least one
    // picture selected, which the later uses of first + count - 1 need.
    if (first >= allPictures)
        Fail("--start-frame " + std::to_string(first) + ": there are only " + std::to_string(allPictures) + " pictures");
    const uint64_t count = std::min(allPictures - first, s.frameCount.value_or(allPictures));
    // Finds the last file that starts at or before the picture. With starts 0, 1, 11, 12, picture
    // 5 belongs to file 1. Where files without pictures share a start, the search lands on the one
    // that holds the picture.
    auto fileOf = [&](uint64_t picture) {
        return size_t(std::upper_bound(firstPicture.begin(), firstPicture.end(), picture) - firstPicture.begin() - 1);
    };

    // The period: as asked, else a video's frame rate, else from an animation's delays.
    if (!periodGiven) {
        // The first video in the selection with a known frame rate decides, even when other files
        // come before it.
        for (size_t i = fileOf(first); i <= fileOf(first + count - 1) && !units; ++i)
            if (infos[i].Video && infos[i].FrameRate > 0)  // else its pictures' durations decide
                units = uint64_t(std::llround(100000 / infos[i].FrameRate));
        if (!units) {
            // Only the selected pictures' delays count, so a short delay outside the selection
            // does not shorten the period.
            std::vector<uint64_t> delays;
            for (uint64_t p = first; p < first + count; ++p) {
                const size_t f = fileOf(p);
                if (!infos[f].Durations.empty()) delays.push_back(infos[f].Durations[p - firstPicture[f]]);
            }
            units = PeriodFromDurations(delays);
        }
        // Whole-number division gives 4166 units, 24 frames per second, for pictures that carry no
        // timing.
        if (!units) units = 100000 / 24;
    }
    // Checked again, because the period may since have come from the files.
    if (units > 0x7FFFFFFFull) Fail("the frame period is too long");
    const int32_t framePeriod = quapenc::HeaderPeriod(units);
    if (!s.audio.empty() && units == 0) Fail("sound needs a frame period (--fps or --period-ms above 0)");

    // Which picture every frame shows. Videos keep their times and GIF images theirs unless a
    // period was given; other pictures last one period. Frame n shows the picture that is showing
    // in the middle of its period.
    std::vector<uint64_t> plan;  // picture numbers in the selection
    uint64_t skippedTime = 0;    // the time of the pictures before the selection's first (a video's)
    if (units == 0) {
        if (s.start > 0 || s.duration >= 0) Fail("--start and --duration need a frame period");
        for (uint64_t k = 0; k < count; ++k) plan.push_back(k);
    } else {
        // How long a picture shows, in units. A video keeps its times even under a given period
        // and is converted by dropping or repeating; GIF delays yield to a given period, and then
        // every image lasts one period, as still pictures do.
        auto duration = [&](uint64_t p) -> uint64_t {
            const size_t f = fileOf(p);
            const bool timed = infos[f].Video || (!periodGiven && !infos[f].Durations.empty());
            return timed ? infos[f].Durations[p - firstPicture[f]] : units;
        };
        // Starts at the first picture of the file that holds the selection's start, not at the
        // first of all files. This is the position inside that file, which the video's sound
        // needs.
        for (uint64_t p = firstPicture[fileOf(first)]; p < first; ++p) skippedTime += duration(p);
        std::vector<uint64_t> begins(count);
        uint64_t total = 0;
        // The start time of every selected picture on a clock that begins at 0 with the first of
        // them.
        for (uint64_t k = 0; k < count; ++k) begins[k] = total, total += duration(first + k);
        const uint64_t t0 = uint64_t(std::llround(s.start * 100000));
        if (t0 >= total)
            Fail("--start " + Seconds(t0) + " s lies at or after the end of the pictures (" + Seconds(total) + " s)");
        uint64_t t1 = total;
        if (s.duration >= 0) t1 = std::min(total, t0 + uint64_t(std::llround(s.duration * 100000)));
        if (t1 <= t0) Fail("--duration is too short for one frame");
        // Rounded up, so a last partial period still gets a frame: 10000 units at a period of 4166
        // make 3 frames.
        const uint64_t frames = (t1 - t0 + units - 1) / units;
        if (frames > 0xFFFFFFF0ull) Fail("too many frames");
        plan.reserve(frames);
        for (uint64_t n = 0; n < frames; ++n) {
            // The middle of frame n. The search finds the first picture that begins later, and the
            // one before it is showing. With pictures beginning at 0, 10000 and 14000, a total of
            // 20000 and a period of 4000, the frames show 0, 0, 1, 2, 2. A time past the end finds
            // the last picture.
            const uint64_t t = t0 + n * units + units / 2;
            const uint64_t k = uint64_t(std::upper_bound(begins.begin(), begins.end(), t) - begins.begin());
            plan.push_back(k ? k - 1 : 0);
        }
        // Now the full distance from the start of the file to the first frame, --start included.
        skippedTime += t0;
    }
    std::vector<bool> used(count, false);
    uint64_t usedPictures = 0;
    // A picture may appear in the plan many times but is counted once. Pictures the timing dropped
    // stay unmarked and are not converted later.
    for (uint64_t k : plan) usedPictures += !used[k], used[k] = true;

    // Crop and scale, then the stored geometry.
    Geometry g;
    uint32_t w = shape.sourceWidth, h = shape.sourceHeight;
    if (s.cropW) {
        // Added in 64 bits, since the sum of two large 32-bit options could wrap around and pass
        // the test.
        if (uint64_t(s.cropX) + s.cropW > w || uint64_t(s.cropY) + s.cropH > h)
            Fail("--crop " + SizeText(s.cropW, s.cropH) + "+" + std::to_string(s.cropX) + "+" + std::to_string(s.cropY) +
                 " does not lie within the pictures (" + SizeText(w, h) + ")");
        shape.crop = true;
        // w and h follow the crop, so that the scale below takes its aspect ratio from the cropped
        // size.
        shape.x = s.cropX, shape.y = s.cropY, shape.w = w = s.cropW, shape.h = h = s.cropH;
    }
    if (s.scaleW || s.scaleH) {
        // A side of -1 is worked out from the other: 640 x 480 scaled to 320x-1 gives 320 x 240.
        // RunEncode refuses -1 for both, so one side is known, and the minimum of 1 keeps very
        // flat pictures from vanishing.
        const int64_t sw = s.scaleW > 0 ? s.scaleW : std::max<int64_t>(1, std::llround(double(s.scaleH) * w / h));
        const int64_t sh = s.scaleH > 0 ? s.scaleH : std::max<int64_t>(1, std::llround(double(sw) * h / w));
        // The sides are tested before the product, which therefore cannot overflow when it is
        // reached.
        if (sw > kMaxPictureSide || sh > kMaxPictureSide || uint64_t(sw) * uint64_t(sh) > kMaxPicturePixels)
            Fail("--scale: " + SizeText(uint32_t(std::min<int64_t>(sw, 0xFFFFFFFF)), uint32_t(std::min<int64_t>(sh, 0xFFFFFFFF))) +
                 " is too large (at most 16384 x 16384 and 64 million pixels)");
        shape.scale = true;
        shape.toW = w = uint32_t(sw), shape.toH = h = uint32_t(sh);
    }
    g.inWidth = w;
    g.inHeight = h;
    g.everyOther = s.interlace || s.doubled;
    // An odd line count rounds up so that the last even line is kept. A picture of 321 x 241 shown
    // interlaced stores 121 lines and is padded to 324 x 124.
    g.lines = g.everyOther ? (g.inHeight + 1) / 2 : g.inHeight;
    g.width = (g.inWidth + 3) & ~3u;
    g.height = (g.lines + 3) & ~3u;
    if (g.width != g.inWidth || g.height != g.lines) {
        const std::string what = g.everyOther ? "pictures of " + SizeText(g.inWidth, g.inHeight) + " store " +
                                                    SizeText(g.inWidth, g.lines)
                                              : "the pictures are " + SizeText(g.inWidth, g.inHeight);
        if (s.strict) Fail(what + ", which is no multiple of 4 (--strict)");
        // Printed directly and not through Note, so it appears even with --quiet: padding changes
        // the size of the movie.
        std::fprintf(stderr, "quap encode: %s; padded with colour 0 to %s\n", what.c_str(),
                     SizeText(g.width, g.height).c_str());
    }
    bool truecolour = false;
    // One truecolour file makes the whole movie truecolour; indexed pictures are then expanded and
    // reduced along with the rest.
    for (size_t i = fileOf(first); i <= fileOf(first + count - 1); ++i) truecolour |= !infos[i].Indexed;

    // The sound: a video given alone brings its own, then the sound files.
    AudioOptions audioOptions;
    audioOptions.Bits = s.audioBits;
    audioOptions.Mono = s.mono;
    audioOptions.Rate = s.audioRate;
    std::vector<AudioTrack> tracks;
    std::vector<std::string> trackSources;
    // The condition on HasSound lets a silent video pass quietly, unless a stream was named: then
    // the read goes ahead and reports its own error.
    const bool videoSound = files.size() == 1 && infos[0].Video && s.audioStream >= 0 && units > 0 &&
                            (infos[0].HasSound || s.audioStreamGiven);
    if (videoSound) {
        if (s.audio.size() + 1 > kTracks) Fail("at most seven sound tracks (the video's and " + std::to_string(s.audio.size()) + " given)");
        MediaSelection sel;
        sel.AudioStream = s.audioStream;
        // The sound is cut to the same stretch as the planned frames: it starts where the first
        // shown picture lies in the file and lasts for the whole plan.
        sel.Start = double(skippedTime) / 100000;
        sel.Duration = double(plan.size() * units) / 100000;
        SoundSamples sound;
        AudioTrack t;
        if (!ReadMediaSound(files[0], sel, sound, error) || !MakeTrack(std::move(sound), audioOptions, t, error))
            Fail(files[0] + ": " + error);
        // Added before the --audio files, which makes the video's sound track 0.
        tracks.push_back(std::move(t));
        trackSources.push_back(files[0]);
    } else if (s.audioStreamGiven && s.audioStream >= 0) {
        Fail("--audio-stream takes the sound of a video given alone as FRAMES");
    }
    for (const std::string& a : s.audio) {
        AudioTrack t;
        if (!ReadAudio(a, audioOptions, t, error)) Fail(a + ": " + error);
        tracks.push_back(std::move(t));
        trackSources.push_back(a);
    }
    for (size_t k = 0; k < tracks.size(); ++k)
        if (!tracks[k].Note.empty()) Note(s, trackSources[k] + ": " + tracks[k].Note);
    const uint32_t period = uint32_t(units);
    uint64_t frames = plan.size();
    std::vector<uint64_t> trackFrames(tracks.size());
    for (size_t k = 0; k < tracks.size(); ++k) {
        AudioTrack& t = tracks[k];
        // Trimmed before the track lengths are turned into frames, so that sound cut here no
        // longer adds any. Lengths are cut at whole samples across the channels.
        if (s.cutAudio) {
            const uint64_t keep = quapenc::SamplesBefore(plan.size(), t.Rate, period);
            if (t.Samples() > keep) t.Pcm.resize(keep * t.FrameBytes());
        }
        trackFrames[k] = quapenc::FramesForSamples(t.Samples(), t.Rate, period);
        // The movie lasts as long as its pictures or its longest track, whichever is longer; the
        // extra frames repeat the last picture.
        frames = std::max(frames, trackFrames[k]);
    }
    // A player plays the other tracks only while track 0 has sound: complete it with silence.
    uint64_t silence0 = 0;
    for (size_t k = 1; k < tracks.size(); ++k)
        if (trackFrames[k] > trackFrames[0]) {
            AudioTrack& t = tracks[0];
            // As many samples as track 0 needs to fill the longer track's frames. A later track
            // that is longer still extends it again, and the silence adds up for the summary.
            const uint64_t want = quapenc::SamplesBefore(trackFrames[k], t.Rate, period);
            if (want > t.Samples()) {
                silence0 += want - t.Samples();
                // Silence is 0 for signed 16-bit samples, but the middle value 0x80 for 8-bit
                // ones, which are unsigned; zeros there would be a full-scale offset.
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
    // hardware_concurrency may return 0 when the number is unknown, hence the minimum of 1.
    const unsigned threads = s.threads ? s.threads : std::max(1u, std::min(16u, std::thread::hardware_concurrency()));
    quapenc::MovieWriter writer;
    quapenc::WriterOptions writerOptions;
    writerOptions.Threads = threads;
    if (!writer.Begin(format, writerOptions)) Fail(writer.Report().Error);

    const bool perFrame = truecolour && s.palette == "per-frame";

    // The work: a job for every file with pictures in use, for a video one for every picture.
    std::vector<Job> jobs;
    // Jobs are listed in picture order. The frame loop takes results in this order and relies on
    // it, so they must not be sorted or grouped otherwise.
    for (size_t i = fileOf(first); i <= fileOf(first + count - 1); ++i) {
        const uint64_t lo = std::max(first, firstPicture[i]), hi = std::min(first + count, firstPicture[i + 1]);
        bool any = false;
        for (uint64_t p = lo; p < hi; ++p)
            if (used[p - first]) {
                any = true;
                // A job for each used picture lets the reduction of a long video spread over the
                // threads, although its decoding is serial.
                if (infos[i].Video) jobs.push_back({i, uint32_t(p - firstPicture[i]), 1});
            }
        // Other files are read whole by a single job, so an animated GIF is one job however many
        // images it has.
        if (any && !infos[i].Video) jobs.push_back({i, 0, infos[i].Count});
    }
    auto isUsed = [&](size_t file, uint32_t j) {
        const uint64_t p = firstPicture[file] + j;
        return p >= first && p < first + count && used[p - first];
    };
    // The video feeds of one pass over the jobs (selected: the jobs the pass runs).
    auto makeFeeds = [&](const std::vector<bool>& selected) {
        std::vector<std::unique_ptr<VideoFeed>> feeds(files.size());
        for (size_t i = 0; i < files.size(); ++i)
            if (infos[i].Video) {
                std::vector<bool> wanted(infos[i].Count, false);
                // Marks only this pass's pictures. Others would be parked in the feed with no job
                // to collect them. Each pass needs new feeds, because a feed reads forward and
                // cannot go back.
                for (size_t j = 0; j < jobs.size(); ++j)
                    if (jobs[j].file == i && selected[j]) wanted[jobs[j].first] = true;
                feeds[i] = std::make_unique<VideoFeed>(files[i], threads, std::move(wanted));
            }
        return feeds;
    };
    // A job's pictures in use, cropped and scaled, with their numbers in the selection.
    auto readJob = [&](const Job& job, std::vector<std::unique_ptr<VideoFeed>>& feeds,
                       std::vector<std::pair<uint64_t, Picture>>& out, std::string& err) {
        std::vector<Picture> pics;
        const std::string& path = files[job.file];
        if (infos[job.file].Video) {
            pics.emplace_back();
            if (!feeds[job.file]->Get(job.first, pics.back(), err)) {
                err = path + ": " + err;
                return false;
            }
        } else {
            if (!ReadPictures(path, pics, err)) {
                err = path + ": " + err;
                return false;
            }
            // The numbering rests on the counts found while probing; with a different count the
            // pictures of this and later files would be matched to the wrong frames.
            if (pics.size() != infos[job.file].Count) {
                err = path + ": the file changed while it was read";
                return false;
            }
        }
        for (size_t j = 0; j < pics.size(); ++j) {
            const uint32_t index = job.first + uint32_t(j);
            // Images outside the selection or dropped by the timing are read with the file but
            // take no further work.
            if (!isUsed(job.file, index)) continue;
            Picture& p = pics[j];
            // Checked on the decoded picture too: the crop and the line copies compute offsets
            // from the expected size and would read past the end of a smaller one.
            if (p.Width != shape.sourceWidth || p.Height != shape.sourceHeight) {
                err = path + ": a picture is " + SizeText(p.Width, p.Height) + ", the movie " +
                      SizeText(shape.sourceWidth, shape.sourceHeight);
                return false;
            }
            Picture shaped = ShapePicture(std::move(p), shape, err);
            if (!err.empty()) {
                err = path + ": " + err;
                return false;
            }
            out.emplace_back(firstPicture[job.file] + index - first, std::move(shaped));
        }
        return true;
    };

    // Truecolour with one palette: the colours of pictures spread over the movie, counted in
    // parallel, make the palette.
    Palette6 moviePalette{};
    uint32_t movieColours = 0;
    GridMap gridMap;
    std::vector<std::vector<std::pair<uint64_t, Picture>>> kept;  // by job, when kept
    if (truecolour && !perFrame) {
        // With up to 240 jobs all are sampled. Beyond that they are spread evenly: of 1000 jobs,
        // numbers 0, 4, 8, 12, 16, 20, 25 and so on to 995. The limit counts jobs, so an animated
        // GIF that is sampled gives the colours of all its used images.
        std::vector<bool> sampled(jobs.size(), jobs.size() <= kPaletteSamples);
        if (jobs.size() > kPaletteSamples)
            for (size_t n = 0; n < kPaletteSamples; ++n) sampled[n * jobs.size() / kPaletteSamples] = true;
        std::vector<size_t> pass;
        for (size_t j = 0; j < jobs.size(); ++j)
            if (sampled[j]) pass.push_back(j);
        // Keeping needs every job sampled, because the second pass then takes all its pictures
        // from here. At 3 bytes per pixel the limit allows 172 pictures of 1920 x 1080.
        const bool keep = pass.size() == jobs.size() &&
                          usedPictures * uint64_t(g.inWidth) * g.inHeight * 3 <= kKeptPictureBytes;
        if (keep) kept.resize(jobs.size());
        auto feeds = makeFeeds(sampled);
        // Declared after the feeds its jobs use, so it is destroyed before them, also when Fail
        // throws out of this block.
        OrderedPool<JobResult> pool(pass.size(), threads, [&](size_t i) {
            JobResult r;
            std::vector<std::pair<uint64_t, Picture>> pics;
            if (!readJob(jobs[pass[i]], feeds, pics, r.error)) return r;
            for (const auto& [k, p] : pics) {
                // Counts only the lines that are stored, so the palette spends nothing on the
                // lines an interlaced or doubled movie drops.
                const std::vector<uint8_t> rgb = StoredLines(p, g, true);
                ColourList c = CountColours(rgb.data(), rgb.size() / 3);
                if (r.colours.empty()) r.colours = std::move(c);
                else r.colours.insert(r.colours.end(), c.begin(), c.end());
            }
            if (keep) r.pictures = std::move(pics);
            return r;
        });
        ColourCounts counts;
        for (size_t i = 0; i < pass.size(); ++i) {
            // Results are gathered here on one thread, so the shared counts need no lock. Errors
            // from the jobs become a Fail here, too.
            JobResult r = pool.Next();
            if (!r.error.empty()) Fail(r.error);
            counts.Add(r.colours);
            if (keep) kept[pass[i]] = std::move(r.pictures);
            progress.Update("palette", i + 1, pass.size());
        }
        if (!BuildMoviePalette(counts, moviePalette, movieColours, error)) Fail(error);
        // Built completely before the second pass starts, since all its jobs share it.
        gridMap.Build(moviePalette, movieColours, threads);
    }

    // Every picture in use: read, reduce to the movie's colours, pad.
    auto feeds = makeFeeds(std::vector<bool>(jobs.size(), true));
    // Everything that needs just one picture is done in these jobs. Steps that depend on the
    // previous frame (palette matching, tolerance, writing) are left to the loop below, which sees
    // the results in order.
    OrderedPool<JobResult> pool(jobs.size(), threads, [&](size_t i) {
        JobResult r;
        std::vector<std::pair<uint64_t, Picture>> pics;
        // kept is empty unless the palette pass held on to its pictures, and then it has an entry
        // for every job. Moving them out frees the memory as the pass advances.
        if (i < kept.size()) pics = std::move(kept[i]);  // each job runs once, on one thread
        else if (!readJob(jobs[i], feeds, pics, r.error)) return r;
        for (const auto& [k, p] : pics) {
            Prepared f;
            if (!truecolour) {
                // Indices stay as they were and only the palette is fitted to the movie's levels,
                // which is why palettised pictures keep their indices.
                f.palette = SnapPalette(p.Palette, &f.inexact);
                f.pixels = Pad(StoredLines(p, g, false), g);
            } else {
                const std::vector<uint8_t> rgb = StoredLines(p, g, true);
                std::vector<uint8_t> indices(size_t(g.inWidth) * g.lines);
                if (perFrame) {
                    if (!QuantisePicture(rgb.data(), g.inWidth, g.lines, s.dither, f.palette, f.colours, indices,
                                         r.error)) {
                        r.error = files[jobs[i].file] + ": " + r.error;
                        return r;
                    }
                } else {
                    f.palette = moviePalette;
                    RemapToPalette(rgb.data(), g.inWidth, g.lines, moviePalette, gridMap, s.dither, indices.data());
                }
                f.pixels = Pad(indices, g);
            }
            r.frames.emplace_back(k, std::move(f));
        }
        return r;
    });

    BlockTolerance tolerance(s.tolerance);
    // The pixels of the last frame as they were stored, after palette matching and tolerance.
    // Comparing with these, and not with the source pictures, keeps the comparison on what the
    // movie shows.
    std::vector<uint8_t> previous;
    Palette6 previousPalette{};
    uint64_t frame = 0, inexact = 0;
    quapenc::Frame out;
    const uint64_t lead = quapenc::LeadFrames(s.audioLeadMs, period);
    // Gives frame i its slice of every track. The lead moves sound to earlier frames, and the
    // start and end are limited by the track's length. Positions are in samples, so they are
    // scaled by the bytes of one sample across the channels.
    auto addSound = [&](uint64_t i) {
        for (size_t k = 0; k < tracks.size(); ++k) {
            const AudioTrack& t = tracks[k];
            const uint64_t a = quapenc::SoundStart(i, t.Rate, period, lead, t.Samples());
            const uint64_t b = quapenc::SoundEnd(i, t.Rate, period, lead, t.Samples());
            out.Audio[k].assign(t.Pcm.begin() + ptrdiff_t(a * t.FrameBytes()), t.Pcm.begin() + ptrdiff_t(b * t.FrameBytes()));
        }
    };
    JobResult current;
    size_t nextJob = 0, nextInJob = 0;
    uint64_t shown = UINT64_MAX;  // the picture of the previous frame
    for (; frame < plan.size(); ++frame) {
        // An empty palette means that the previous one stays in force. The pixels come from the
        // last frame, because the result's own buffer was moved out when the picture was first
        // shown.
        if (plan[frame] == shown) {  // the picture shows on: nothing changes
            out.Pixels = previous;
            out.Palette.clear();
        } else {
            // Steps through the job results until the planned picture comes up, passing over
            // others. Skipped results are gone for good, which works because picture numbers in
            // the plan do not decrease and jobs are in the same order.
            while (nextInJob >= current.frames.size() || current.frames[nextInJob].first != plan[frame]) {
                if (nextInJob < current.frames.size()) {
                    ++nextInJob;
                    continue;
                }
                if (nextJob >= jobs.size()) Fail("internal error: a picture is missing");
                current = pool.Next();
                ++nextJob;
                nextInJob = 0;
                if (!current.error.empty()) Fail(current.error);
            }
            Prepared& f = current.frames[nextInJob].second;
            shown = plan[frame];
            // Fits the picture's palette and indices to those of the frame before, so it has to
            // run here in frame order. The first frame is matched against a palette of zeros.
            if (perFrame) MatchPalette(previousPalette, f.palette, f.colours, f.pixels);
            // The largest number for a single picture and not a sum, so a palette shared by a
            // thousand pictures is not counted a thousand times.
            inexact = std::max<uint64_t>(inexact, f.inexact);
            // Runs after the palette matching, since it judges pixels by their final indices and
            // colours. The first frame has nothing to be compared with and passes null.
            tolerance.Apply(f.pixels, frame ? &previous : nullptr, f.palette, g.width, g.height);
            out.Pixels = std::move(f.pixels);
            out.Palette.assign(f.palette.begin(), f.palette.end());
            previousPalette = f.palette;
        }
        addSound(frame);
        if (!writer.AddFrame(out)) Fail(writer.Report().Error);
        // Takes the buffer back once the writer has read it, which saves a copy of every picture.
        previous = std::move(out.Pixels);
        progress.Update("encoding", frame + 1, frames);
    }
    // Frames that carry the rest of the sound and repeat the last picture.
    for (; frame < frames; ++frame) {
        out.Pixels = previous;
        out.Palette.clear();
        addSound(frame);
        if (!writer.AddFrame(out)) Fail(writer.Report().Error);
        previous = std::move(out.Pixels);
        progress.Update("encoding", frame + 1, frames);
    }

    std::vector<uint8_t> movie;
    if (!writer.Finish(movie)) Fail(writer.Report().Error);
    // The output appears only after the movie was finished without an error.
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
    size_t fromFiles = 0;
    // Counts where the file changes from one job to the next; jobs are grouped by file, so this is
    // the number of files in use. Files whose pictures were all dropped have no job and are not
    // counted.
    for (size_t j = 0; j < jobs.size(); ++j) fromFiles += j == 0 || jobs[j].file != jobs[j - 1].file;
    std::printf("  pictures   %llu from %zu file%s", (unsigned long long)usedPictures, fromFiles, fromFiles == 1 ? "" : "s");
    if (plan.size() != usedPictures) std::printf(", shown over %zu frames as timed", plan.size());
    if (frames > plan.size())
        std::printf(", then %llu frames repeat the last one for the sound", (unsigned long long)(frames - plan.size()));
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
    // Starts at zero because StoredAudioBytes adds to it. The PCM sizes printed below include
    // silence added to track 0 and exclude what --cut-audio removed.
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

// Parses and checks the options, then runs Encode. Returns 2 for options that are wrong in
// themselves and 1 for an encode that failed, including values that turn out not to fit the
// pictures.
int RunEncode(int argc, char** argv) {
    CLI::App app{"quap encode"};
    Settings s;
    // Parsed into locals and copied only if the option was given, so Settings keeps its "not
    // given" values otherwise.
    double fps = 0, periodMs = 0;
    app.add_option("-o,--output", s.output)->required();
    app.add_option("FRAMES", s.frames);
    auto* fpsOption = app.add_option("--fps", fps);
    auto* periodOption = app.add_option("--period-ms", periodMs);
    fpsOption->excludes(periodOption);
    app.add_option("--palette", s.palette)->check(CLI::IsMember({"global", "per-frame"}));
    app.add_flag("--dither", s.dither);
    // One value for each --audio. By default CLI11 lets a list option take all the values that
    // follow, and it would swallow the FRAMES arguments.
    app.add_option("--audio", s.audio)->allow_extra_args(false);
    app.add_option("--audio-bits", s.audioBits)->check(CLI::IsMember({8, 16}));
    app.add_flag("--mono", s.mono);
    // Starts at 1 because 0 in Settings means that the sound keeps its own rate.
    app.add_option("--audio-rate", s.audioRate)->check(CLI::Range(1u, 0xFFFFFFu));
    app.add_flag("--raw-audio", s.rawAudio);
    app.add_flag("--cut-audio", s.cutAudio);
    app.add_option("--audio-lead", s.audioLeadMs)->check(CLI::Range(0u, 1000u));
    app.add_flag("--ring", s.ring);
    auto* interlace = app.add_flag("--interlace", s.interlace);
    auto* doubled = app.add_flag("--double", s.doubled);
    interlace->excludes(doubled);
    app.add_option("--tolerance", s.tolerance);
    app.add_flag("--strict", s.strict);
    app.add_option("--threads", s.threads)->check(CLI::Range(1u, 256u));
    std::string audioStream, crop, scale;
    double start = 0, duration = 0;
    uint64_t frameCount = 0;
    auto* audioStreamOption = app.add_option("--audio-stream", audioStream);
    app.add_option("--crop", crop);
    app.add_option("--scale", scale);
    auto* startOption = app.add_option("--start", start);
    auto* durationOption = app.add_option("--duration", duration);
    app.add_option("--start-frame", s.startFrame);
    auto* framesOption = app.add_option("--frames", frameCount);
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
        // Written as a negation so that NaN, for which every comparison is false, is refused as
        // well.
        if (!(fps > 0)) {
            std::fprintf(stderr, "quap encode: --fps must be more than 0\n");
            return 2;
        }
        s.fps = fps;
    }
    if (periodOption->count()) s.periodMs = periodMs;
    // Returns the exit status for bad options, so a check can print its message and leave in one
    // statement.
    auto usage = [](const std::string& text) {
        std::fprintf(stderr, "quap encode: %s (try 'quap help encode')\n", text.c_str());
        return 2;
    };
    if (audioStreamOption->count()) {
        s.audioStreamGiven = true;
        if (audioStream == "none") s.audioStream = -1;
        else if (uint32_t n; ParseUint32(audioStream, n) && n < 1000) s.audioStream = int(n);
        else return usage("--audio-stream takes a stream number (0 for the first) or 'none'");
    }
    if (!crop.empty()) {
        unsigned cw, ch, cx, cy;
        char end;
        // The final %c catches trailing text: "320x200+16+8" converts 4 fields, "320x200+16+8z"
        // converts 5 and is refused.
        if (std::sscanf(crop.c_str(), "%ux%u+%u+%u%c", &cw, &ch, &cx, &cy, &end) != 4 || !cw || !ch)
            return usage("--crop takes WxH+X+Y, such as 320x200+16+8");
        s.cropW = cw, s.cropH = ch, s.cropX = cx, s.cropY = cy;
    }
    if (!scale.empty()) {
        long long sw, sh;
        char end;
        // Exactly 2 conversions again rule out trailing text. A side of 0 is refused because
        // Settings uses 0 for no scaling. Sizes that are too large are left to Encode, which also
        // knows the side worked out for -1.
        if (std::sscanf(scale.c_str(), "%lldx%lld%c", &sw, &sh, &end) != 2 || (sw < 1 && sw != -1) ||
            (sh < 1 && sh != -1) || (sw == -1 && sh == -1))
            return usage("--scale takes WxH, either of them -1 to keep the aspect ratio, such as 320x-1");
        s.scaleW = sw, s.scaleH = sh;
    }
    if (startOption->count()) {
        if (!(start >= 0) || !std::isfinite(start)) return usage("--start must be 0 or more seconds");
        s.start = start;
    }
    if (durationOption->count()) {
        if (!(duration > 0) || !std::isfinite(duration)) return usage("--duration must be more than 0 seconds");
        s.duration = duration;
    }
    if (framesOption->count()) {
        if (frameCount == 0) return usage("--frames must be 1 or more");
        s.frameCount = frameCount;
    }
    // Created outside the try block so that the handlers can still clear the bar before they print
    // their message.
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
