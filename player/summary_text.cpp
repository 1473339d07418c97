/*
 * Turns playback counters into a readable report in a buffer the caller owns. BuildSummaryText
 * checks its input, then sends fixed labels and formatted values in order through one TextWriter.
 * Its formatting methods all end in Put, which alone writes the characters and advances the shared
 * length, so a full buffer cuts the report short without any check at the call sites.
 */
#include "player/summary_text.h"

#include <cstring>

namespace {

// Appends to a bounded, zero-terminated text; what does not fit is dropped.
struct TextWriter {
    char* Text;
    uint32_t Size;
    uint32_t Length;

    void Put(const char* piece) {
        if (!piece || Size == 0) return;
        size_t n = std::strlen(piece);
        // Length stays at or below Size - 1, so this cannot wrap once the zero Size is ruled out,
        // and a byte is left for the terminator.
        size_t room = Size - 1 - Length;
        if (n > room) n = room;
        std::memcpy(Text + Length, piece, n);
        Length += static_cast<uint32_t>(n);
        Text[Length] = 0;
    }

    void Unsigned(uint32_t value) {
        // Ten digits for 4294967295 and the terminating zero; digits are filled in from the end.
        char digits[11];
        char* p = digits + sizeof digits;
        *--p = 0;
        // The body runs before the test so that 0 still gives one digit.
        do {
            *--p = static_cast<char>('0' + value % 10);
            value /= 10;
        } while (value);
        Put(p);
    }

    // The value taken as a signed 32-bit number.
    void Integer(uint32_t value) {
        if (value & 0x80000000u) {
            Put("-");
            // Unsigned negation is also defined for 0x80000000, which prints as -2147483648.
            value = 0u - value;
        }
        Unsigned(value);
    }

    // a / b with one decimal, truncated; a zero divisor counts as 1 and a × 10 wraps.
    void Ratio(uint32_t a, uint32_t b) {
        if (b == 0) b = 1;
        Unsigned(a / b);
        Put(".");
        // The tenth is the last digit of the tenfold quotient: 100000 / 6667 gives 14, then 149 %
        // 10 = 9, so "14.9".
        Unsigned((a * 10u / b) % 10u);
    }

    void Plural(uint32_t count, const char* unit, bool blankAfter) {
        Unsigned(count);
        Put(unit);
        if (count != 1) Put("s");
        if (blankAfter) Put(" ");
    }

    // Milliseconds, seconds, minutes and seconds, or hours and minutes.
    void Time(uint32_t t) {
        if (t < 1000) {
            Plural(t, " millisecond", false);
        } else if (t < 60000) {
            Plural(t / 1000, " second", false);
        } else if (t < 3600000) {
            // 125000 ms gives "2 minutes 5 seconds".
            Plural(t / 60000, " minute", true);
            Plural(t % 60000 / 1000, " second", false);
        } else {
            Plural(t / 3600000, " hour", true);
            // Seconds are dropped from here on: 3725000 ms gives "1 hour 2 minutes".
            Plural(t % 3600000 / 60000, " minute", false);
        }
    }
};

}  // namespace

uint32_t BuildSummaryText(const QuapSummary* summary, uint32_t peakRate, uint32_t peakRateFrame,
                          uint32_t screenColours, const char* description, char* text,
                          uint32_t textSize) {
    // Done before the early return, so the caller has a terminated text even when there is no
    // report.
    if (textSize) text[0] = 0;
    if (!summary || summary->FramesPlayed == 0 || textSize == 0) return 0;
    const QuapSummary& s = *summary;
    TextWriter w{text, textSize, 0};

    w.Put("  Frame rate: ");
    // A zero period needs its own words, since Ratio would take it as 1 and print 100000.0.
    if (s.Period != 0)
        w.Ratio(100000, s.Period);
    else
        w.Put("As fast as possible.");
    w.Put("\r\n  Frame rate obtained: ");
    w.Ratio(s.FramesPlayed * 1000u, s.TotalTime);
    w.Put("\r\n  Total frames played: ");
    w.Integer(s.FramesPlayed);
    w.Put("\r\n  Skipped frames: ");
    w.Integer(s.FramesSkipped);
    w.Put("\r\n  Sound skips: ");
    w.Integer(s.SoundSkips);
    w.Put("\r\n  Total playback time: ");
    w.Time(s.TotalTime);
    w.Put("\r\n  Total open time: ");
    w.Time(s.OpenTime);

    w.Put("\r\n\r\n  Average frame size: ");
    w.Integer(s.AverageFrame);
    w.Put("\r\n  Highest one second data rate: ");
    w.Integer(peakRate);
    w.Put("\r\n  Highest one second data rate start frame: ");
    w.Integer(peakRateFrame);
    w.Put("\r\n  Speed of playback device: ");
    w.Integer(s.DeviceSpeed);
    w.Put("\r\n  Memory used for playback: ");
    w.Integer(s.PeakMemory);
    w.Put("\r\n  Total extra buffering memory: ");
    w.Integer(s.RingSize);
    w.Put("\r\n  Highest extra buffering memory used: ");
    w.Integer(s.PeakRingFill);

    w.Put("\r\n\n  Percentage spent decompressing: ");
    // Scaling by 100 first makes the quotient a percentage: 500 ms of 8000 ms gives "6.2".
    w.Ratio(s.DecodeTime * 100u, s.TotalTime);
    w.Put("\r\n  Percentage spent blitting: ");
    w.Ratio(s.BlitTime * 100u, s.TotalTime);
    w.Put("\r\n  Percentage spent reading: ");
    w.Ratio(s.PlaybackReadTime * 100u, s.TotalTime);
    w.Put("\r\n  Percentage spent background reading: ");
    w.Ratio(s.IdleReadTime * 100u, s.TotalTime);

    w.Put(" (when idle)\r\n\n  Slowest frame: ");
    w.Integer(s.SlowestFrame);
    w.Put("  Frame rate: ");
    // Milliseconds for one frame become frames per second: 40 gives "25.0".
    w.Ratio(1000, s.SlowestTime);
    // With a single frame played there is no second slowest one to report.
    if (s.FramesPlayed > 1) {
        w.Put("\r\n  Second slowest frame: ");
        w.Integer(s.SecondSlowestFrame);
        w.Put("  Frame rate: ");
        w.Ratio(1000, s.SecondSlowestTime);
    }

    w.Put("\r\n\r\n  Screen colors: ");
    w.Integer(screenColours);
    w.Put("\r\n  Display blitter: ");
    // A null description adds nothing, as Put returns at once.
    w.Put(description);
    return w.Length;
}
