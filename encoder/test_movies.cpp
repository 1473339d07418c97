#include "encoder/test_movies.h"

#include <cmath>
#include <cstring>

namespace quapenc {

namespace {

struct Picture {
    uint32_t W, H;
    std::vector<uint8_t>& P;
    void Solid(uint32_t bx, uint32_t by, uint8_t c) {
        for (uint32_t r = 0; r < 4; ++r)
            for (uint32_t x = 0; x < 4; ++x) P[(by * 4 + r) * W + bx * 4 + x] = c;
    }
    // Bit 4r + c of mask set: colour b, else colour a.
    void Two(uint32_t bx, uint32_t by, uint8_t a, uint8_t b, uint32_t mask) {
        for (uint32_t r = 0; r < 4; ++r)
            for (uint32_t x = 0; x < 4; ++x) P[(by * 4 + r) * W + bx * 4 + x] = (mask >> (4 * r + x)) & 1 ? b : a;
    }
    void Noise(uint32_t bx, uint32_t by, TestRandom& rnd) {
        for (uint32_t r = 0; r < 4; ++r)
            for (uint32_t x = 0; x < 4; ++x) P[(by * 4 + r) * W + bx * 4 + x] = uint8_t(rnd.Next());
        // Make sure the block has at least three colours.
        P[by * 4 * W + bx * 4] = 1;
        P[by * 4 * W + bx * 4 + 1] = 2;
        P[by * 4 * W + bx * 4 + 2] = 3;
    }
    // Block number b in raster order.
    uint32_t BX(uint32_t b) const { return b % (W / 4); }
    uint32_t BY(uint32_t b) const { return b / (W / 4); }
};

Frame NewFrame(uint32_t w, uint32_t h) {
    Frame f;
    f.Pixels.assign(size_t(w) * h, 0);
    return f;
}

std::vector<uint8_t> Tone(uint32_t bytes, uint32_t phase, bool bits16, bool stereo, double step) {
    std::vector<uint8_t> out;
    const uint32_t channels = stereo ? 2 : 1;
    const uint32_t frameBytes = channels * (bits16 ? 2 : 1);
    for (uint32_t i = 0; out.size() + frameBytes <= bytes; ++i) {
        for (uint32_t ch = 0; ch < channels; ++ch) {
            double v = std::sin((phase + i) * step * (ch + 1));
            if (bits16) {
                int s = int(v * 12000);
                out.push_back(uint8_t(s));
                out.push_back(uint8_t(uint32_t(s) >> 8));
            } else {
                out.push_back(uint8_t(128 + int(v * 90)));
            }
        }
    }
    while (out.size() < bytes) out.push_back(bits16 ? 0 : 0x80);
    return out;
}

Movie Tiny() {
    Movie m;
    m.Format.Width = 4;
    m.Format.Height = 4;
    m.Format.FramePeriod = 40;
    Frame f = NewFrame(4, 4);
    std::memset(f.Pixels.data(), 7, 16);
    f.Palette = TestPalette(1);
    m.Frames.push_back(f);
    return m;
}

Movie Basic(bool ring) {
    Movie m;
    const uint32_t W = 32, H = 16;
    m.Format.Width = W;
    m.Format.Height = H;
    m.Format.FramePeriod = 40;
    m.Format.RingFrame = ring;
    m.Format.Tracks[0] = {true, 11025, false, false, false};
    m.Format.Tracks[1] = {true, 22050, true, true, true};
    TestRandom rnd(7);

    Frame f = NewFrame(W, H);
    Picture p{W, H, f.Pixels};
    // Block row 0: solid 5, 5, 5; two-colour; two full; solid 5, 5 running on into row 1.
    for (uint32_t b : {0u, 1u, 2u, 6u, 7u, 8u, 9u}) p.Solid(p.BX(b), p.BY(b), 5);
    p.Two(3, 0, 7, 9, 0x5A5A);
    p.Noise(4, 0, rnd);
    p.Noise(5, 0, rnd);
    // Row 1: two-colour blocks 10 to 12, full 13 to 15.
    p.Two(2, 1, 20, 21, 0x0001);
    p.Two(3, 1, 20, 21, 0x8000);
    p.Two(4, 1, 22, 20, 0x0F0F);
    for (uint32_t b = 13; b < 16; ++b) p.Noise(p.BX(b), p.BY(b), rnd);
    // Row 2: solid 12 up to two two-colour blocks that run on into row 3.
    for (uint32_t b = 16; b < 22; ++b) p.Solid(p.BX(b), p.BY(b), 12);
    for (uint32_t b = 22; b < 27; ++b) p.Two(p.BX(b), p.BY(b), 30, 31, 0x1234 + b);
    for (uint32_t b = 27; b < 32; ++b) p.Noise(p.BX(b), p.BY(b), rnd);
    f.Palette = TestPalette(3);
    f.Audio[0] = Tone(441, 0, false, false, 0.05);
    f.Audio[1] = Tone(3528, 0, true, true, 0.01);
    m.Frames.push_back(f);

    // Frame 1: a few blocks change; skip runs cross the row ends.
    p.Solid(7, 0, 40);
    p.Noise(0, 2, rnd);
    p.Two(6, 3, 1, 2, 0x00FF);
    f.Palette.clear();
    f.Audio[0] = Tone(441, 441, false, false, 0.05);
    f.Audio[1] = Tone(3528, 882, true, true, 0.01);
    m.Frames.push_back(f);

    // Frame 2: new colours, copied and kept palette runs; row 1 becomes solid.
    {
        std::vector<uint8_t> pal = m.Frames[0].Palette;
        const std::vector<uint8_t> old = pal;
        std::memcpy(&pal[3 * 16], &old[3 * 100], 3 * 32);  // a copy run
        for (uint32_t i = 200; i < 204; ++i) pal[3 * i] = uint8_t(63 - i % 64), pal[3 * i + 1] = 1, pal[3 * i + 2] = 33;
        f.Palette = pal;
    }
    for (uint32_t x = 0; x < 8; ++x) p.Solid(x, 1, uint8_t(60 + x % 2));
    f.Audio[0] = Tone(441, 882, false, false, 0.05);
    f.Audio[1] = Tone(3528, 1764, true, true, 0.01);
    m.Frames.push_back(f);

    // Frame 3: the same picture: one skip run.
    f.Palette.clear();
    f.Audio[0] = Tone(441, 1323, false, false, 0.05);
    f.Audio[1] = Tone(3528, 2646, true, true, 0.01);
    m.Frames.push_back(f);

    // Frame 4: the palette rotates by one entry (copy runs); most blocks change.
    {
        std::vector<uint8_t> pal(768);
        const std::vector<uint8_t>& old = m.Frames[2].Palette;
        for (uint32_t i = 0; i < 256; ++i) std::memcpy(&pal[3 * i], &old[3 * ((i + 1) % 256)], 3);
        f.Palette = pal;
    }
    for (uint32_t b = 0; b < 32; ++b) {
        if (b % 5 == 0) p.Solid(p.BX(b), p.BY(b), uint8_t(b));
        else if (b % 5 == 1) p.Two(p.BX(b), p.BY(b), uint8_t(b), 100, b * 0x0801);
        else if (b % 5 == 2) p.Noise(p.BX(b), p.BY(b), rnd);
    }
    f.Audio[0] = Tone(441, 1764, false, false, 0.05);
    f.Audio[1].clear();  // no sound for track 1 in this frame
    m.Frames.push_back(f);

    // Frame 5: a small change; the last frame's palette differs from frame 0's.
    p.Two(0, 0, 3, 4, 0xF0F0);
    f.Palette.clear();
    f.Audio[0] = Tone(441, 2205, false, false, 0.05);
    f.Audio[1] = Tone(3528, 3528, true, true, 0.01);
    m.Frames.push_back(f);
    return m;
}

Movie AudioFormats() {
    Movie m;
    const uint32_t W = 16, H = 8;
    m.Format.Width = W;
    m.Format.Height = H;
    m.Format.FramePeriod = -4000;
    m.Format.Tracks[0] = {true, 8000, false, false, false};
    m.Format.Tracks[1] = {true, 11025, true, true, false};
    m.Format.Tracks[2] = {true, 22050, false, false, true};
    m.Format.Tracks[3] = {true, 22050, true, false, true};
    m.Format.Tracks[4] = {true, 44100, false, true, true};
    m.Format.Tracks[5] = {true, 44100, true, true, true};
    m.Format.Tracks[6] = {true, 16000, true, false, false};
    TestRandom rnd(11);
    for (uint32_t i = 0; i < 5; ++i) {
        Frame f = NewFrame(W, H);
        Picture p{W, H, f.Pixels};
        for (uint32_t b = 0; b < 8; ++b) p.Solid(p.BX(b), p.BY(b), uint8_t(i * 8 + b));
        if (i == 0) f.Palette = TestPalette(5);
        for (uint32_t k = 0; k < kTracks; ++k) {
            const TrackFormat& t = m.Format.Tracks[k];
            uint32_t frameBytes = (t.Stereo ? 2 : 1) * (t.Bits16 ? 2 : 1);
            uint32_t bytes = t.Rate / 25 * frameBytes;
            if (i == 2 && (k == 2 || k == 5 || k == 0)) bytes = 0;  // silent frames
            if (i == 3 && k >= 2 && k <= 5) bytes = frameBytes;     // a single sample frame
            if (i == 4 && k == 4) {
                // Pure silence: single-leaf trees.
                f.Audio[k].assign(bytes, 0);
                continue;
            }
            f.Audio[k] = Tone(bytes, i * 1000, t.Bits16, t.Stereo, 0.02 + 0.01 * k);
            if (i == 1 && !f.Audio[k].empty()) f.Audio[k][rnd.Below(bytes)] ^= 0x55;
        }
        m.Frames.push_back(f);
    }
    return m;
}

Movie LongRuns() {
    Movie m;
    const uint32_t W = 256, H = 128, blocks = 2048;
    m.Format.Width = W;
    m.Format.Height = H;
    m.Format.FramePeriod = 0;
    TestRandom rnd(5);
    Frame f = NewFrame(W, H);
    Picture p{W, H, f.Pixels};
    // Frame 0: one solid run of 2048 blocks.
    std::memset(f.Pixels.data(), 3, f.Pixels.size());
    f.Palette = TestPalette(9);
    m.Frames.push_back(f);

    // Frame 1: skip 1024, solid 512, two-colour 256, full 128, skip 128.
    for (uint32_t b = 1024; b < 1536; ++b) p.Solid(p.BX(b), p.BY(b), 4);
    for (uint32_t b = 1536; b < 1792; ++b) p.Two(p.BX(b), p.BY(b), 3, 9, b * 2654435761u >> 16);
    for (uint32_t b = 1792; b < 1920; ++b) p.Noise(p.BX(b), p.BY(b), rnd);
    f.Palette.clear();
    m.Frames.push_back(f);

    // Frame 2: solid runs of every length 1 to 59 in turn, then runs of 60, 127, 129 and the rest.
    {
        uint32_t b = 0;
        for (uint32_t len = 1; len <= 59; ++len)
            for (uint32_t i = 0; i < len; ++i, ++b) p.Solid(p.BX(b), p.BY(b), uint8_t(len * 3));
        for (uint32_t len : {60u, 127u})
            for (uint32_t i = 0; i < len; ++i, ++b) p.Solid(p.BX(b), p.BY(b), uint8_t(len));
        for (; b < blocks; ++b) p.Solid(p.BX(b), p.BY(b), 250);
    }
    m.Frames.push_back(f);

    // Frame 3: all skip but the last block.
    p.Noise(63, 31, rnd);
    m.Frames.push_back(f);
    return m;
}

Movie Noise() {
    Movie m;
    const uint32_t W = 64, H = 32;
    m.Format.Width = W;
    m.Format.Height = H;
    m.Format.FramePeriod = -4166;
    TestRandom rnd(99);
    for (uint32_t i = 0; i < 4; ++i) {
        Frame f = NewFrame(W, H);
        // Pixel pairs drawn from a skewed pool, with runs of repeats for the cache.
        uint32_t last = 0;
        for (size_t x = 0; x < f.Pixels.size(); x += 2) {
            uint32_t r = rnd.Next();
            uint32_t v;
            if (r % 4 == 0) v = last;
            else {
                uint32_t k = 0;
                while (k < 1200 && (rnd.Next() & 1)) k += 1 + rnd.Below(7);
                v = (k * 40503u) & 0xFFFF;
            }
            last = v;
            f.Pixels[x] = uint8_t(v);
            f.Pixels[x + 1] = uint8_t(v >> 8);
        }
        f.Palette = TestPalette(20 + i);
        m.Frames.push_back(f);
    }
    return m;
}

Movie Repeats() {
    Movie m;
    const uint32_t W = 64, H = 32;
    m.Format.Width = W;
    m.Format.Height = H;
    m.Format.FramePeriod = 40;
    Frame f = NewFrame(W, H);
    Picture p{W, H, f.Pixels};
    uint32_t fresh = 1;
    auto pairOf = [&]() {  // a new pixel pair of two different colours, never 0
        uint32_t v = (fresh * 0x9E37u) & 0xFFFF;
        ++fresh;
        if ((v & 0xFF) == (v >> 8)) v ^= 1;
        return v ? v : 0x0102;
    };
    // Block rows 0 to 3: full blocks whose eight values go P Q R P Q R P Q, P Q P Q ... or P P ...
    for (uint32_t b = 0; b < 64; ++b) {
        uint32_t v[3] = {pairOf(), pairOf(), pairOf()};
        const uint32_t period = 3 - b % 3;
        for (uint32_t r = 0; r < 4; ++r) {
            uint32_t a = v[(2 * r) % period], bb = v[(2 * r + 1) % period];
            uint8_t* d = &f.Pixels[(p.BY(b) * 4 + r) * W + p.BX(b) * 4];
            d[0] = uint8_t(bb), d[1] = uint8_t(bb >> 8), d[2] = uint8_t(a), d[3] = uint8_t(a >> 8);
        }
        // A third colour keeps the block from being two-colour.
        f.Pixels[(p.BY(b) * 4) * W + p.BX(b) * 4] = uint8_t(0xF0 + b % 8);
    }
    // Block rows 4 to 7: two-colour blocks whose pairs go a b c a b c or a a a b b b, and whose
    // masks go m n m n or m m m m.
    for (uint32_t b = 64; b < 128; ++b) {
        uint32_t group = (b - 64) / 6, step = (b - 64) % 6;
        uint32_t which = group % 2 ? step / 3 : step % 3;
        uint8_t lo = uint8_t(2 * (group * 3 + which) + 1), hi = uint8_t(lo + 1);
        uint32_t mgroup = (b - 64) / 4, alternate = mgroup % 2 ? 0 : (b - 64) % 2;
        uint32_t mask = ((mgroup * 40503u + alternate * 7919u) & 0x7FFE) | 0x0002;
        p.Two(p.BX(b), p.BY(b), lo, hi, mask);
    }
    f.Palette = TestPalette(13);
    m.Frames.push_back(f);

    // Frame 1: every other block changes: skip and full runs alternate (type words recur).
    TestRandom rnd(17);
    for (uint32_t b = 0; b < 128; b += 2) p.Noise(p.BX(b), p.BY(b), rnd);
    f.Palette.clear();
    m.Frames.push_back(f);

    // Frame 2: solid runs of colours 1, 2, 3, 1, 2, 3, ... one block each, then skip.
    for (uint32_t b = 0; b < 96; ++b) p.Solid(p.BX(b), p.BY(b), uint8_t(1 + b % 3));
    m.Frames.push_back(f);
    return m;
}

Movie OddSize() {
    Movie m;
    const uint32_t W = 22, H = 10;
    m.Format.Width = W;
    m.Format.Height = H;
    m.Format.FramePeriod = 100;
    TestRandom rnd(3);
    for (uint32_t i = 0; i < 3; ++i) {
        Frame f = NewFrame(W, H);
        for (auto& px : f.Pixels) px = uint8_t(rnd.Below(4) + i);
        if (i != 1) f.Palette = TestPalette(40 + i);
        m.Frames.push_back(f);
    }
    return m;
}

}  // namespace

Movie MakeTestMovie(TestMovie kind) {
    switch (kind) {
        case TestMovie::Tiny: return Tiny();
        case TestMovie::Basic: return Basic(true);
        case TestMovie::BasicNoRing: return Basic(false);
        case TestMovie::AudioFormats: return AudioFormats();
        case TestMovie::LongRuns: return LongRuns();
        case TestMovie::Noise: return Noise();
        case TestMovie::Repeats: return Repeats();
        case TestMovie::OddSize: return OddSize();
    }
    return Movie();
}

std::vector<TestMovie> AllTestMovies() {
    return {TestMovie::Tiny, TestMovie::Basic,  TestMovie::BasicNoRing, TestMovie::AudioFormats,
            TestMovie::LongRuns, TestMovie::Noise, TestMovie::Repeats, TestMovie::OddSize};
}

const char* TestMovieName(TestMovie kind) {
    switch (kind) {
        case TestMovie::Tiny: return "Tiny";
        case TestMovie::Basic: return "Basic";
        case TestMovie::BasicNoRing: return "BasicNoRing";
        case TestMovie::AudioFormats: return "AudioFormats";
        case TestMovie::LongRuns: return "LongRuns";
        case TestMovie::Noise: return "Noise";
        case TestMovie::Repeats: return "Repeats";
        case TestMovie::OddSize: return "OddSize";
    }
    return "?";
}

std::vector<uint8_t> TestPalette(uint32_t seed) {
    std::vector<uint8_t> p(768);
    for (uint32_t i = 0; i < 256; ++i) {
        p[3 * i] = uint8_t((i + seed) % 64);
        p[3 * i + 1] = uint8_t((i / 4 + seed * 7) % 64);
        p[3 * i + 2] = uint8_t((i / 16 * 5 + i % 3 + seed) % 64);
    }
    return p;
}

std::array<uint8_t, 768> WidenPalette(const std::vector<uint8_t>& palette6) {
    std::array<uint8_t, 768> out{};
    for (size_t i = 0; i < 768 && i < palette6.size(); ++i)
        out[i] = uint8_t(palette6[i] * 4 | palette6[i] / 16);
    return out;
}

std::vector<ExpectedFrame> ExpectedFrames(const Movie& movie) {
    std::vector<ExpectedFrame> out;
    const uint32_t w = movie.Format.Width / 4 * 4, h = movie.Format.Height / 4 * 4;
    std::vector<uint8_t> palette(768, 0);
    for (const Frame& f : movie.Frames) {
        if (!f.Palette.empty()) palette = f.Palette;
        ExpectedFrame e;
        e.Picture.resize(size_t(w) * h);
        for (uint32_t y = 0; y < h; ++y)
            std::memcpy(&e.Picture[size_t(y) * w], &f.Pixels[size_t(y) * movie.Format.Width], w);
        e.Palette = WidenPalette(palette);
        out.push_back(std::move(e));
    }
    if (movie.Format.RingFrame && !out.empty()) out.push_back(out.front());
    return out;
}

std::vector<uint8_t> ExpectedTrackPcm(const Movie& movie, uint32_t track) {
    std::vector<uint8_t> out;
    if (track >= kTracks) return out;
    const TrackFormat& t = movie.Format.Tracks[track];
    if (!t.Present) return out;
    for (const Frame& f : movie.Frames) out.insert(out.end(), f.Audio[track].begin(), f.Audio[track].end());
    const uint32_t unit = t.Compressed ? (t.Stereo ? 2 : 1) * (t.Bits16 ? 2 : 1) : 4;
    while (out.size() % unit) out.push_back(t.Bits16 ? 0 : 0x80);
    return out;
}

}  // namespace quapenc
