// Frame periods and the share of sound that falls into each frame.
//
// A movie's frame period is kept in units of 10 microseconds. Frame i covers the time from
// i * period to (i + 1) * period, so it carries the sample frames from SamplesBefore(i) up to
// SamplesBefore(i + 1): the fraction left over by one frame goes to the next, and the sound
// never drifts from the pictures however long the movie is.
#pragma once

#include <cstdint>

#include "movie/wide_math.h"

namespace quapenc {

// The period in 10-microsecond units of a header frame period (> 0 ms, < 0 minus 10 us units).
inline uint32_t PeriodUnits(int32_t framePeriod) {
    if (framePeriod > 0) return uint32_t(framePeriod) * 100u;
    return framePeriod < 0 ? uint32_t(-int64_t(framePeriod)) : 0u;
}

// The header frame period for a period in 10-microsecond units: whole milliseconds as a positive
// number where that is exact, else the negated units. Units above 2^31 - 1 do not fit: 0.
inline int32_t HeaderPeriod(uint64_t units) {
    if (units == 0 || units > 0x7FFFFFFFull) return 0;
    if (units % 100 == 0) return int32_t(units / 100);
    return -int32_t(units);
}

// Sample frames (one sample per channel) that the frames before `frame` carry, at `rate` samples
// per second and `units` 10-microsecond units per frame.
inline uint64_t SamplesBefore(uint64_t frame, uint32_t rate, uint32_t units) {
    return quapmath::MulDiv64(frame, uint64_t(rate) * units, 100000u);
}

// Sound lead: frame 0 carries, beyond its own sound, that of the next few frames, so that the
// sound output always has a cushion queued while each picture waits for the sound of its own
// frame to play. Without it the output runs dry between every two frames. Half a second keeps
// the output's two blocks of a quarter second each (or the looping buffer of half a second)
// nearly full between the services of either sound driver. The lead is whole frames, at least
// one for periods under half a second, none for slower movies (one frame's sound is then a
// cushion of its own) or movies without a period.
inline constexpr uint32_t kDefaultSoundLeadMs = 500;
inline uint64_t LeadFrames(uint32_t leadMs, uint32_t units) {
    if (units == 0 || leadMs == 0 || units >= 50000u) return 0;
    const uint64_t frames = uint64_t(leadMs) * 100u / units;
    return frames ? frames : 1;
}

// The sample frames [SoundStart, SoundEnd) that frame `frame` carries with `lead` frames of
// lead, cut at `total`.
inline uint64_t SoundEnd(uint64_t frame, uint32_t rate, uint32_t units, uint64_t lead, uint64_t total) {
    const uint64_t end = SamplesBefore(frame + 1 + lead, rate, units);
    return end < total ? end : total;
}
inline uint64_t SoundStart(uint64_t frame, uint32_t rate, uint32_t units, uint64_t lead, uint64_t total) {
    return frame == 0 ? 0 : SoundEnd(frame - 1, rate, units, lead, total);
}

// The fewest frames whose periods hold `samples` sample frames (0 for no samples or no period).
inline uint64_t FramesForSamples(uint64_t samples, uint32_t rate, uint32_t units) {
    if (samples == 0 || rate == 0 || units == 0) return 0;
    const uint64_t perFrame = uint64_t(rate) * units;
    uint64_t f = quapmath::Div64(quapmath::Add64(quapmath::Mul64(samples, 100000u), perFrame - 1), perFrame);
    while (f > 0 && SamplesBefore(f - 1, rate, units) >= samples) --f;
    while (SamplesBefore(f, rate, units) < samples) ++f;
    return f;
}

}  // namespace quapenc
