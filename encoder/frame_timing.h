// Frame periods and the share of sound that falls into each frame.
//
// A movie's frame period is kept in units of 10 microseconds. Frame i covers the time from
// i * period to (i + 1) * period, so it carries the sample frames from SamplesBefore(i) up to
// SamplesBefore(i + 1): the fraction left over by one frame goes to the next, and the sound
// never drifts from the pictures however long the movie is.
#pragma once

#include <cstdint>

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
    return uint64_t((unsigned __int128)frame * rate * units / 100000u);
}

// The fewest frames whose periods hold `samples` sample frames (0 for no samples or no period).
inline uint64_t FramesForSamples(uint64_t samples, uint32_t rate, uint32_t units) {
    if (samples == 0 || rate == 0 || units == 0) return 0;
    const unsigned __int128 perFrame = (unsigned __int128)rate * units;
    uint64_t f = uint64_t(((unsigned __int128)samples * 100000u + perFrame - 1) / perFrame);
    while (f > 0 && SamplesBefore(f - 1, rate, units) >= samples) --f;
    while (SamplesBefore(f, rate, units) < samples) ++f;
    return f;
}

}  // namespace quapenc
