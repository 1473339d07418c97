/*
 * Computes a looping animation with sound and feeds it frame by frame to the movie writer.
 * WriteDemoMovie drives it: each MakeDemoFrame call copies a background that is built once, draws
 * the moving shapes on the copy, computes the palette and appends the sound samples that fall to
 * that frame. Pictures and sound depend only on the frame or sample number, so frames can be made
 * in any order. Motion, colours and notes all complete whole cycles over kDemoFrames, which is
 * what hides the seam of the loop.
 */
#include "encoder/demo_movie.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "encoder/frame_timing.h"

namespace quapenc {

namespace {

constexpr double kPi = 3.14159265358979323846;

// Palette layout.
constexpr uint8_t kWhite = 1, kShadow = 2;
constexpr uint32_t kSkyFirst = 16, kSkyColours = 60;  // 16..75, turning one step per frame
constexpr uint32_t kBallFirst = 80;                   // 16 shades
constexpr uint32_t kSquareFirst = 96;                 // 16 shades
constexpr uint8_t kMortar = 112, kBrick = 113;        // three brick colours from 113

// The shapes are drawn only on these lines, so the panel below stays identical in all frames.
constexpr uint32_t kSkyLines = 176;  // the sky above, the still panel below
constexpr uint32_t kTrackRate0 = 22050, kTrackRate1 = 11025;

uint8_t Clamp6(double v) { return uint8_t(std::clamp(int(std::lround(v)), 0, 63)); }

// The sky and the panel never change their indices; they are drawn once.
struct Background {
    std::vector<uint8_t> Pixels = std::vector<uint8_t>(size_t(kDemoWidth) * kDemoHeight, 0);
    Background() {
        for (uint32_t y = 0; y < kSkyLines; ++y)
            for (uint32_t x = 0; x < kDemoWidth; ++x) {
                // Wavy rings around the sky's centre.
                const double dx = double(x) - 160.0, dy = double(y) - 88.0;
                const double r = std::sqrt(dx * dx + dy * dy), a = std::atan2(dy, dx);
                // The colour index moves on by one every 3 pixels outwards, and the sine shifts it
                // by up to 4 either way in five waves around the circle.
                int k = int(std::floor(r / 3.0 + 4.0 * std::sin(5.0 * a)));
                // Near the centre k can be negative, and % keeps the sign: -4 becomes -4 + 60 =
                // 56, a valid sky index.
                k = ((k % int(kSkyColours)) + int(kSkyColours)) % int(kSkyColours);
                Pixels[size_t(y) * kDemoWidth + x] = uint8_t(kSkyFirst + uint32_t(k));
            }
        // A brick wall: 32 x 12 bricks with 2-pixel mortar, every other course offset by half.
        for (uint32_t y = kSkyLines; y < kDemoHeight; ++y) {
            const uint32_t course = (y - kSkyLines) / 12, row = (y - kSkyLines) % 12;
            for (uint32_t x = 0; x < kDemoWidth; ++x) {
                // In odd courses x = 16 gives sx = 32, so brick 1 starts there with its mortar,
                // half a brick away from the joints of the course above.
                const uint32_t sx = x + (course % 2) * 16, col = sx % 32, brick = sx / 32;
                uint8_t c = kMortar;
                // 7 leaves 1 when divided by 3, so neighbours in a course differ: bricks 0, 1 and
                // 2 get 113, 114 and 115.
                if (row >= 2 && col >= 2) c = uint8_t(kBrick + (brick * 7 + course * 3) % 3);
                Pixels[size_t(y) * kDemoWidth + x] = c;
            }
        }
        // Must follow the wall, which would otherwise paint over the letters.
        DrawTitle();
    }

    // "QUAP DEMO" in a 5 x 7 font at four times its size, with a shadow.
    void DrawTitle() {
        static const char kText[] = "QUAP DEMO";
        struct Glyph {
            char c;
            uint8_t rows[7];
        };
        static const Glyph kFont[] = {
            {'Q', {0x0E, 0x11, 0x11, 0x11, 0x15, 0x12, 0x0D}}, {'U', {0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x0E}},
            {'A', {0x0E, 0x11, 0x11, 0x1F, 0x11, 0x11, 0x11}}, {'P', {0x1E, 0x11, 0x11, 0x1E, 0x10, 0x10, 0x10}},
            {'D', {0x1E, 0x11, 0x11, 0x11, 0x11, 0x11, 0x1E}}, {'E', {0x1F, 0x10, 0x10, 0x1E, 0x10, 0x10, 0x1F}},
            {'M', {0x11, 0x1B, 0x15, 0x15, 0x11, 0x11, 0x11}}, {'O', {0x0E, 0x11, 0x11, 0x11, 0x11, 0x11, 0x0E}},
        };
        const uint32_t scale = 4, advance = 24, top = 194;
        // sizeof counts the terminating zero, hence the - 1: nine characters of 24 pixels take
        // 216, which leaves 52 on either side.
        const uint32_t left = (kDemoWidth - advance * (sizeof kText - 1)) / 2;
        // The shadow of the whole text is drawn before the white letters, so that no shadow covers
        // a neighbouring letter.
        for (int pass = 0; pass < 2; ++pass) {
            const uint32_t shift = pass == 0 ? 2 : 0;
            const uint8_t colour = pass == 0 ? kShadow : kWhite;
            for (uint32_t i = 0; kText[i]; ++i)
                for (const Glyph& g : kFont) {
                    // The space has no glyph, so it matches nothing and simply leaves a gap of one
                    // advance.
                    if (g.c != kText[i]) continue;
                    for (uint32_t gy = 0; gy < 7 * scale; ++gy)
                        for (uint32_t gx = 0; gx < 5 * scale; ++gx)
                            if (g.rows[gy / scale] & (0x10 >> (gx / scale)))
                                Pixels[size_t(top + gy + shift) * kDemoWidth + left + i * advance + gx + shift] =
                                    colour;
                }
        }
    }
};

// The background is built on the first call and shared from then on; callers must copy the pixels
// before drawing on them.
const Background& TheBackground() {
    static const Background background;
    return background;
}

std::vector<uint8_t> DemoPalette(uint32_t frame) {
    std::vector<uint8_t> p(768, 0);
    auto set = [&](uint32_t i, uint8_t r, uint8_t g, uint8_t b) {
        p[3 * i] = r;
        p[3 * i + 1] = g;
        p[3 * i + 2] = b;
    };
    set(kWhite, 63, 63, 63);
    set(kShadow, 8, 8, 12);
    // Entry j takes the colour that entry j + 1 had one frame earlier. The cycle is 60 frames
    // long, so 120 frames turn it exactly twice and frame 0 follows the last frame without a jump.
    for (uint32_t j = 0; j < kSkyColours; ++j) {
        const double h = double((j + frame) % kSkyColours) / kSkyColours;
        set(kSkyFirst + j, Clamp6(30 + 26 * std::cos(2 * kPi * h)), Clamp6(22 + 18 * std::cos(2 * kPi * (h - 1.0 / 3))),
            Clamp6(36 + 26 * std::cos(2 * kPi * (h - 2.0 / 3))));
    }
    for (uint32_t i = 0; i < 16; ++i) {
        // Dividing by 15 rather than 16 makes the last shade reach t = 1, so the ball runs from
        // 63, 60, 30 to 43, 8, 0.
        const double t = i / 15.0;
        set(kBallFirst + i, Clamp6(63 - 20 * t * t), Clamp6(60 - 52 * t), Clamp6(30 - 30 * t));
        set(kSquareFirst + i, Clamp6(10 + 10 * t), Clamp6(40 + 20 * t), Clamp6(63 - 10 * t));
    }
    set(kMortar, 22, 20, 18);
    set(kBrick, 40, 14, 10);
    set(kBrick + 1, 46, 19, 12);
    set(kBrick + 2, 34, 11, 8);
    return p;
}

void DrawShapes(uint32_t frame, std::vector<uint8_t>& pixels) {
    // Frame 120 would give a full turn, the same position as frame 0.
    const double phase = 2 * kPi * frame / kDemoFrames;
    // The ball: a figure of eight over the sky, shaded from a highlight at its upper left.
    const double bx = 160 + 110 * std::cos(phase), by = 70 + 40 * std::sin(2 * phase), br = 20;
    // The square: to and fro below it, spinning three times a loop.
    const double sx = 160 - 125 * std::cos(phase), sy = 150;
    const double angle = 3 * phase, ca = std::cos(angle), sa = std::sin(angle), half = 17;
    for (uint32_t y = 0; y < kSkyLines; ++y)
        for (uint32_t x = 0; x < kDemoWidth; ++x) {
            uint8_t& px = pixels[size_t(y) * kDemoWidth + x];
            const double qx = x + 0.5 - sx, qy = y + 0.5 - sy;
            // Turns the pixel centre into the square's own axes, where the inside test is a plain
            // comparison of each coordinate with half.
            const double u = qx * ca + qy * sa, v = -qx * sa + qy * ca;
            if (std::fabs(u) <= half && std::fabs(v) <= half) {
                const bool edge = std::fabs(u) > half - 3 || std::fabs(v) > half - 3;
                // u + half lies between 0 and 34 here, so the cast never sees a negative number;
                // stripes are 6 pixels wide.
                const uint32_t stripe = uint32_t((u + half) / 6) % 2;
                px = uint8_t(kSquareFirst + (edge ? 15 : stripe ? 4 : 9));
            }
            const double dx = x + 0.5 - bx, dy = y + 0.5 - by;
            if (dx * dx + dy * dy <= br * br) {
                const double hx = dx + 7, hy = dy + 7;
                // The far rim is about 29.9 pixels from the highlight, so d stays just below 1 and
                // the shade below 16; the min guards the ball's palette range.
                const double d = std::sqrt(hx * hx + hy * hy) / (br * 1.5);
                px = uint8_t(kBallFirst + std::min(15u, uint32_t(d * 16)));
            }
        }
}

// The tune: sixteen notes per loop, each with a quick attack, a decay and a short release.
int16_t TuneSample(uint64_t s, uint64_t total) {
    static const int kNotes[16] = {0, 3, 5, 7, 10, 7, 5, 3, 0, 5, 7, 12, 10, 7, 5, 3};
    // Needs s < total, which keeps n below 16. Borders are computed from n rather than from a
    // fixed note length, because total need not divide by 16 and rounding errors would otherwise
    // add up.
    const uint64_t n = s * 16 / total, start = n * total / 16, end = (n + 1) * total / 16;
    const double t = double(s - start) / kTrackRate0, length = double(end - start) / kTrackRate0;
    const double f = 220.0 * std::pow(2.0, kNotes[n] / 12.0);
    // The level is 0 at the start of a note and falls to 0 at its end, so neither the change of
    // note nor the loop's seam clicks.
    const double env = std::exp(-3.0 * t / length) * std::min(1.0, t / 0.005) * std::min(1.0, (length - t) / 0.01);
    // The peak stays below 9000 * 1.35 = 12150, well inside 16 bits.
    const double v = 9000 * env * (std::sin(2 * kPi * f * t) + 0.35 * std::sin(4 * kPi * f * t));
    return int16_t(std::clamp<long>(std::lround(v), -32768, 32767));
}

// The second voice: a soft square bass on the left (four notes a loop) and an arpeggio on the
// right (thirty-two notes a loop), 8-bit unsigned.
void VoiceSample(uint64_t s, uint64_t total, uint8_t out[2]) {
    static const int kBass[4] = {-24, -19, -17, -22};
    static const int kArp[4] = {0, 4, 7, 12};
    // Splits the loop into count equal notes and gives the index of the one holding s, with the
    // time since its start and its length in seconds.
    auto note = [&](uint64_t count, double& t, double& length) {
        const uint64_t n = s * count / total, start = n * total / count, end = (n + 1) * total / count;
        t = double(s - start) / kTrackRate1;
        length = double(end - start) / kTrackRate1;
        return n;
    };
    double t, length;
    const uint64_t b = note(4, t, length);
    double f = 440.0 * std::pow(2.0, kBass[b] / 12.0);
    double env = std::min(1.0, t / 0.01) * std::min(1.0, (length - t) / 0.02);
    double w = 2 * kPi * f * t;
    // The first three odd harmonics approximate a square wave. This must be computed before the
    // next call of note, which overwrites t and length.
    const double left = 44 * env * (std::sin(w) + std::sin(3 * w) / 3 + std::sin(5 * w) / 5);
    const uint64_t a = note(32, t, length);
    // Eight arpeggio notes fall on each bass note, so a / 8 picks the bass note sounding at that
    // time; + 24 lifts the chord two octaves above it, from 110 to 440 Hz at the start.
    f = 440.0 * std::pow(2.0, (kArp[a % 4] + kBass[a / 8] + 24) / 12.0);
    env = std::exp(-5.0 * t / length) * std::min(1.0, t / 0.003) * std::min(1.0, (length - t) / 0.005);
    w = 2 * kPi * f * t;
    const double right = 36 * env * std::sin(w);
    // 128 is silence in unsigned 8-bit sound.
    out[0] = uint8_t(std::clamp<long>(128 + std::lround(left), 0, 255));
    out[1] = uint8_t(std::clamp<long>(128 + std::lround(right), 0, 255));
}

}  // namespace

MovieFormat DemoFormat() {
    MovieFormat f;
    f.Width = kDemoWidth;
    f.Height = kDemoHeight;
    f.FramePeriod = kDemoFramePeriod;
    f.RingFrame = true;
    // These layouts must agree with the bytes MakeDemoFrame appends: two bytes for each sample in
    // track 0, a left and a right byte in track 1.
    f.Tracks[0] = {true, kTrackRate0, false, true, true};
    f.Tracks[1] = {true, kTrackRate1, true, false, true};
    return f;
}

Frame MakeDemoFrame(uint32_t index) {
    // Index 120 gives frame 0 again.
    const uint32_t frame = index % kDemoFrames;
    Frame f;
    f.Pixels = TheBackground().Pixels;
    DrawShapes(frame, f.Pixels);
    f.Palette = DemoPalette(frame);

    const uint32_t units = PeriodUnits(kDemoFramePeriod);
    // 500 ms at 4166 units per frame gives a lead of 12 frames. Frame 0 thus carries 13 periods of
    // sound, later frames one each, and frames 108 to 119 none, because the end is cut at the
    // total.
    const uint64_t lead = LeadFrames(kDefaultSoundLeadMs, units);
    const uint64_t total0 = SamplesBefore(kDemoFrames, kTrackRate0, units);
    const uint64_t end0 = SoundEnd(frame, kTrackRate0, units, lead, total0);
    for (uint64_t s = SoundStart(frame, kTrackRate0, units, lead, total0); s < end0; ++s) {
        // The conversion keeps the two's complement bits, which are then stored low byte first.
        const uint16_t v = uint16_t(TuneSample(s, total0));
        f.Audio[0].push_back(uint8_t(v));
        f.Audio[0].push_back(uint8_t(v >> 8));
    }
    // Each track has its own total, as the sample rates differ; the note borders are fractions of
    // it.
    const uint64_t total1 = SamplesBefore(kDemoFrames, kTrackRate1, units);
    const uint64_t end1 = SoundEnd(frame, kTrackRate1, units, lead, total1);
    for (uint64_t s = SoundStart(frame, kTrackRate1, units, lead, total1); s < end1; ++s) {
        uint8_t lr[2];
        VoiceSample(s, total1, lr);
        f.Audio[1].insert(f.Audio[1].end(), lr, lr + 2);
    }
    return f;
}

bool WriteDemoMovie(std::vector<uint8_t>& out, WriteReport* report) {
    MovieWriter writer;
    bool ok = writer.Begin(DemoFormat());
    // The first failure ends the loop and skips Finish, but the report is still filled in.
    for (uint32_t i = 0; ok && i < kDemoFrames; ++i) ok = writer.AddFrame(MakeDemoFrame(i));
    ok = ok && writer.Finish(out);
    if (report) *report = writer.Report();
    return ok;
}

}  // namespace quapenc
