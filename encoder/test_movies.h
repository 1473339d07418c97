// Small movies for tests, made by the movie writer's input types: every test that needs a real
// movie takes one of these (and the same input to compare the decoded result against).
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "encoder/writer.h"

namespace quapenc {

enum class TestMovie {
    // One 4 x 4 frame of one colour, no sound.
    Tiny,
    // 32 x 16 pixels (8 x 4 blocks), 6 frames at 40 ms, ring frame. Palette chunks in frames 0, 2
    // and 4 (new colours, keep and copy runs); all four block types; runs that cross block-row
    // ends; track 0 raw 8-bit mono at 11025 Hz, track 1 compressed 16-bit stereo at 22050 Hz.
    Basic,
    // Basic without the ring frame.
    BasicNoRing,
    // 16 x 8 pixels, 5 frames, seven tracks: every raw and compressed format (8/16-bit,
    // mono/stereo), and frames without sound for some tracks.
    AudioFormats,
    // 256 x 128 pixels (2048 blocks), 4 frames: runs of every length class up to 2048 blocks
    // (the first frame is one solid run of 2048), long skip and solid runs.
    LongRuns,
    // 64 x 32 pixels, 4 frames of random full blocks with repeats: long codes and the cache.
    Noise,
    // 64 x 32 pixels, 3 frames whose values recur after one and two others in every tree (full
    // lines, colour pairs, masks, type words), so that all three escape leaves of each tree pay.
    Repeats,
    // 20 x 10 pixels: a size that is no multiple of 4 (5 x 2 blocks are coded), 3 frames.
    OddSize,
};

// The movie's input.
Movie MakeTestMovie(TestMovie kind);

// All test movies, for tests that go over each of them.
std::vector<TestMovie> AllTestMovies();
const char* TestMovieName(TestMovie kind);

// A palette of 6-bit components made from a seed: every entry different.
std::vector<uint8_t> TestPalette(uint32_t seed);

// The 8-bit palette that a player shows for a 6-bit one: v * 4 | v / 16 per component.
std::array<uint8_t, 768> WidenPalette(const std::vector<uint8_t>& palette6);

// What a player should show for each stored frame of the written movie (the ring frame, when
// there is one, shows frame 0's picture and palette): the picture's coded area (Width / 4 * 4
// columns of Height / 4 * 4 lines, rows top first) and the 8-bit palette.
struct ExpectedFrame {
    std::vector<uint8_t> Picture;
    std::array<uint8_t, 768> Palette;
};
std::vector<ExpectedFrame> ExpectedFrames(const Movie& movie);

// The PCM a track plays from the start of the movie through its last frame (without the ring
// frame): all frames' bytes in order, with the silence the writer adds to complete the last unit.
std::vector<uint8_t> ExpectedTrackPcm(const Movie& movie, uint32_t track);

// A small deterministic random generator for test content.
struct TestRandom {
    uint64_t State;
    explicit TestRandom(uint64_t seed) : State(seed * 0x9E3779B97F4A7C15ull + 1) {}
    uint32_t Next() {
        State ^= State << 13;
        State ^= State >> 7;
        State ^= State << 17;
        return uint32_t(State >> 16);
    }
    uint32_t Below(uint32_t n) { return n ? Next() % n : 0; }
};

}  // namespace quapenc
