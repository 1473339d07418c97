// The built-in demo movie: five seconds of made-up animation at 320 x 240, 24 frames per second,
// that loops seamlessly through its ring frame.
//
// A sky of rings whose colours cycle (palette animation: the sky's pixels never change, only its
// palette entries turn), a shaded ball on a figure-of-eight path and a spinning square over it,
// and a still panel with a brick wall and a title below, which after frame 0 is all skip blocks.
// Two sound tracks: track 0 a tune (22050 Hz, 16-bit mono), track 1 a second voice with bass on
// the left and an arpeggio on the right (11025 Hz, 8-bit stereo); both compressed, both periodic
// over the movie's length so that the loop is seamless too.
#pragma once

#include <cstdint>
#include <vector>

#include "encoder/writer.h"

namespace quapenc {

inline constexpr uint32_t kDemoWidth = 320;
inline constexpr uint32_t kDemoHeight = 240;
inline constexpr uint32_t kDemoFrames = 120;
inline constexpr int32_t kDemoFramePeriod = -4166;  // 41.66 ms: 24 frames per second

// The demo's header format: size, period, ring frame and the two tracks.
MovieFormat DemoFormat();

// Frame `index` (0 to kDemoFrames - 1) of the demo: its picture, its whole palette (6-bit) and
// the PCM of both tracks it carries: frame 0 its own period's and the sound lead, later frames
// the period one lead further on (the last frames less or none).
Frame MakeDemoFrame(uint32_t index);

// Makes the demo movie with the movie writer. The report (optional) tells what was written.
bool WriteDemoMovie(std::vector<uint8_t>& out, WriteReport* report = nullptr);

}  // namespace quapenc
