// The per-frame sequence: decode, advance, wait; frame pacing and the timing statistics.
#include <algorithm>

#include "audio/service.h"
#include "audio/track.h"
#include "movie/internal.h"
#include "platform/clock.h"

int32_t RateOverride = 0;

// A positive rate is stored negated, as a period in hundredths of a millisecond: 15 gives -(100000
// / 15) = -6666. Zero and negative values are kept unchanged.
void QuapSetFrameRate(int32_t rate) { RateOverride = rate > 0 ? -(100000 / rate) : rate; }

uint8_t QuapDecodeFrame(Quap* movie) {
    if (!movie || movie->ReadError) return 0;
    const uint32_t c = PlatformClock();
    movie->DecodeStart = movie->FrameStart = c;
    if (movie->FirstDecode == 0) movie->FirstDecode = c;
    if (movie->NewPalette == 1) movie->PaletteFrame = static_cast<int32_t>(movie->FrameNum);
    movie->FramesDecoded += 1;

    DeliverFrameSound(movie);
    const uint8_t late = movie->Period != 0 && ShouldSkipVideo(movie);
    // The flag keeps the picture from being skipped, but the function still returns late, so the
    // caller gets the same answer either way.
    bool skip = late && !(movie->OpenFlags & kOpenNeverSkip);

    if (movie->Target) {
        if (skip) {
            movie->FramesSkipped += 1;
        } else {
            QuapDecodePicture(movie);
        }
    }
    QuapServiceSound();
    return late;
}

void QuapAdvance(Quap* movie) {
    if (!movie) return;
    if (movie->ReadError) {
        movie->FrameNum += 1;
        return;
    }
    QuapServiceSound();
    // Must run before FrameNum moves on, because the slowest-frame records are filed under the
    // current number.
    QuapCloseTimings(movie);
    movie->FrameData += movie->FrameSizes[movie->FrameNum];
    movie->FrameNum += 1;
    if (movie->FrameNum < movie->Frames) QuapReadFrame(movie);
    QuapPrepareFrame(movie);
    QuapServiceSound();
}

void QuapCloseTimings(Quap* movie) {
    uint32_t now = 0;
    bool haveClock = false;
    // Reads the clock at most once, and only if a span is open, so all spans closed in one call
    // end at the same instant.
    auto clock = [&] {
        if (!haveClock) now = PlatformClock(), haveClock = true;
        return now;
    };
    if (movie->FrameStart != 0) {
        uint32_t d = clock() - movie->FrameStart;
        movie->FrameStart = 0;
        if (d > movie->SlowestTime) {
            // A frame can be timed more than once. With 40 ms at frame 3 on record, 60 ms at frame
            // 7 moves frame 3 to second place; a further 70 ms at frame 7 only raises its own
            // time, so it does not take both places.
            if (movie->SlowestFrame != movie->FrameNum) {
                movie->SecondSlowestTime = movie->SlowestTime;
                movie->SecondSlowestFrame = movie->SlowestFrame;
                movie->SlowestFrame = movie->FrameNum;
            }
            movie->SlowestTime = d;
        } else if (d > movie->SecondSlowestTime && movie->SlowestFrame != movie->FrameNum) {
            movie->SecondSlowestTime = d;
            movie->SecondSlowestFrame = movie->FrameNum;
        }
    }
    if (movie->BlitStart != 0) {
        movie->BlitTime += clock() - movie->BlitStart;
        movie->BlitStart = 0;
    }
    if (movie->DecodeStart != 0) {
        movie->DecodeTime += clock() - movie->DecodeStart;
        movie->DecodeStart = 0;
    }
}

uint32_t QuapMustWait(Quap* movie) {
    if (!movie || movie->ReadError) return 0;
    QuapServiceSound();
    if (movie->MasterTrack != -1) return SoundClockWait(movie);
    if (movie->Released) return 0;
    // Scaled to hundredths of a millisecond, the unit of Period; the product wraps modulo 2^32,
    // which the unsigned differences below allow for.
    const uint32_t now = PlatformClock() * 100;
    // This value marks a schedule not yet begun: the first poll sets the due time one period ahead
    // and answers 1.
    if (movie->NextDue == 0xFFFFFFFFu) {
        movie->NextDue = now + movie->Period;
        QuapReadIdle(movie);
        return 1;
    }
    // Due times are compared on the wrapping scale. A real due time never lies more than about
    // one period ahead of the clock, so one that seems to lie more than two periods and 100 ms
    // ahead belongs to a frame polled long after it fell due (a suspended machine, a stopped
    // process): it is due now rather than hours from now.
    const uint32_t ahead = movie->NextDue - now;
    // With Period 6666 the limit is 23332. A due time 100 units in the past makes ahead wrap to
    // 4294967196, which exceeds it, so the frame counts as due.
    const uint64_t mostAhead = std::min<uint64_t>(2ull * movie->Period + 10000, 0x7FFFFFFF);
    if (ahead != 0 && ahead <= mostAhead) {
        QuapReadIdle(movie);
        return 1;
    }
    const uint32_t n = movie->NextDue + movie->Period;
    const uint32_t late = now - n;
    movie->NextDue = late <= movie->Period ? n : now + movie->Period;
    if (movie->Period != 0) movie->Released = 1;
    return 0;
}

void QuapGetSummary(Quap* movie, QuapSummary* summary) {
    if (!movie || !summary) return;
    // Closes the spans still open so the current frame is counted; a later QuapAdvance finds them
    // at 0 and adds nothing twice.
    QuapCloseTimings(movie);
    QuapSummary& s = *summary;
    s.TotalTime = PlatformClock() - movie->FirstDecode;
    s.Period = movie->Period;
    s.OpenTime = movie->OpenTime;
    s.FramesPlayed = movie->FramesDecoded;
    s.FramesSkipped = movie->FramesSkipped;
    s.SoundSkips = movie->MasterTrack != -1 ? movie->Tracks[movie->MasterTrack]->SoundSkips : 0;
    s.BlitTime = movie->BlitTime;
    s.PlaybackReadTime = movie->ReadTime - movie->OpenReadTime;
    s.DecodeTime = movie->DecodeTime;
    s.IdleReadTime = movie->IdleReadTime;
    const uint32_t time = movie->ReadTime + movie->IdleReadTime;
    const uint64_t bytes = static_cast<uint64_t>(movie->ReadBytes + movie->IdleReadBytes);
    // Bytes per millisecond times 1000: 300000 bytes in 1500 ms give 200000 bytes per second.
    s.DeviceSpeed = time ? static_cast<uint32_t>(bytes * 1000 / time) : 0;
    s.SlowestTime = movie->SlowestTime ? movie->SlowestTime : 1000;
    s.SecondSlowestTime = movie->SecondSlowestTime ? movie->SecondSlowestTime : 1000;
    s.SlowestFrame = movie->SlowestFrame + 1;
    s.SecondSlowestFrame = movie->SecondSlowestFrame + 1;
    s.AverageFrame = movie->AverageFrame;
    s.PeakMemory = movie->PeakMemory;
    s.RingSize = movie->RingSize;
    s.PeakRingFill = movie->PeakRingFill;
}
