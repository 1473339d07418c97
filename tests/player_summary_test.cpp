/*
 * Compares the text from BuildSummaryText with literal expectations. TypicalSummary supplies a
 * filled summary, a test changes the fields it is about, Build formats the result and checks the
 * returned length, and Field picks one value out of the report so that a case depends on a single
 * line. One test fixes the whole report byte for byte; the others cover time units, ratios, the
 * frame count and the buffer bound. Each test makes its own summary, so their order does not
 * matter.
 */
#include <gtest/gtest.h>

#include <string>

#include "player/summary_text.h"

namespace {

// 300 frames in a TotalTime of 12500 ms give 300 × 1000 / 12500 = 24.0 frames a second, and Period
// agrees with 100000 / 4166 = 24.0. Percentages are shares of TotalTime, so a DecodeTime of 5000
// shows as 40.0. A value changed here also changes the literals in the tests below.
QuapSummary TypicalSummary() {
    QuapSummary s{};
    s.TotalTime = 12500;
    s.Period = 4166;
    s.OpenTime = 61000;
    s.FramesPlayed = 300;
    s.FramesSkipped = 2;
    s.SoundSkips = 1;
    s.BlitTime = 1250;
    s.PlaybackReadTime = 625;
    s.DecodeTime = 5000;
    s.IdleReadTime = 1;
    s.DeviceSpeed = 1500000;
    s.SlowestTime = 56;
    s.SecondSlowestTime = 1000;
    s.SlowestFrame = 12;
    s.SecondSlowestFrame = 1;
    s.AverageFrame = 4321;
    s.PeakMemory = 1048576;
    s.RingSize = 262144;
    s.PeakRingFill = 131072;
    return s;
}

// The rate 180000, start frame 7 and 256 colors are fixed here and reappear in the whole-report
// literal. The length check shows that the returned count leaves out the terminator.
std::string Build(const QuapSummary& s, const char* description = "8-bit 1x") {
    char text[kSummaryTextSize];
    uint32_t length = BuildSummaryText(&s, 180000, 7, 256, description, text, sizeof text);
    EXPECT_EQ(length, std::string(text).size());
    return text;
}

// The value after a label, up to the end of its line.
std::string Field(const std::string& text, const std::string& label) {
    size_t at = text.find(label);
    if (at == std::string::npos) return "<missing>";
    at += label.size();
    // On the last line no line end follows: find_first_of gives npos, npos - at is still more than
    // what remains, and substr stops at the end of the text.
    return text.substr(at, text.find_first_of("\r\n", at) - at);
}

}  // namespace

// Blank lines count too: some are written "\r\n\r\n", others "\r\n\n". 1000 / 56 is 17.857 and
// shows as 17.8, because further digits are cut off, not rounded.
TEST(PlayerSummary, WholeReportInOrder) {
    EXPECT_EQ(Build(TypicalSummary()),
              "  Frame rate: 24.0"
              "\r\n  Frame rate obtained: 24.0"
              "\r\n  Total frames played: 300"
              "\r\n  Skipped frames: 2"
              "\r\n  Sound skips: 1"
              "\r\n  Total playback time: 12 seconds"
              "\r\n  Total open time: 1 minute 1 second"
              "\r\n\r\n  Average frame size: 4321"
              "\r\n  Highest one second data rate: 180000"
              "\r\n  Highest one second data rate start frame: 7"
              "\r\n  Speed of playback device: 1500000"
              "\r\n  Memory used for playback: 1048576"
              "\r\n  Total extra buffering memory: 262144"
              "\r\n  Highest extra buffering memory used: 131072"
              "\r\n\n  Percentage spent decompressing: 40.0"
              "\r\n  Percentage spent blitting: 10.0"
              "\r\n  Percentage spent reading: 5.0"
              "\r\n  Percentage spent background reading: 0.0 (when idle)"
              "\r\n\n  Slowest frame: 12  Frame rate: 17.8"
              "\r\n  Second slowest frame: 1  Frame rate: 1.0"
              "\r\n\r\n  Screen colors: 256"
              "\r\n  Display blitter: 8-bit 1x");
}

TEST(PlayerSummary, TimeForms) {
    struct Case {
        uint32_t ms;
        const char* text;
    };
    // At most two units appear and the remainder is dropped: 3661000 ms loses its last second.
    // From one minute up, the second unit is shown even when it is zero. The largest value is
    // 4294967 whole seconds, that is 1193 hours and 167 seconds, hence 2 minutes.
    const Case cases[] = {
        {0, "0 milliseconds"},
        {1, "1 millisecond"},
        {2, "2 milliseconds"},
        {999, "999 milliseconds"},
        {1000, "1 second"},
        {1500, "1 second"},
        {2000, "2 seconds"},
        {59999, "59 seconds"},
        {60000, "1 minute 0 seconds"},
        {61000, "1 minute 1 second"},
        {125000, "2 minutes 5 seconds"},
        {3599999, "59 minutes 59 seconds"},
        {3600000, "1 hour 0 minutes"},
        {3660000, "1 hour 1 minute"},
        {3661000, "1 hour 1 minute"},
        {7500000, "2 hours 5 minutes"},
        {0xFFFFFFFFu, "1193 hours 2 minutes"},
    };
    for (const Case& c : cases) {
        QuapSummary s = TypicalSummary();
        s.TotalTime = c.ms;
        s.OpenTime = c.ms;
        std::string text = Build(s);
        EXPECT_EQ(Field(text, "Total playback time: "), c.text) << c.ms;
        EXPECT_EQ(Field(text, "Total open time: "), c.text) << c.ms;
    }
}

TEST(PlayerSummary, RatiosAndIntegers) {
    struct Case {
        const char* what;
        void (*set)(QuapSummary&);
        const char* label;
        const char* text;
    };
    // A TotalTime of 0 divides as 1: 300 × 1000 gives 300000.0 and 7 × 100 gives 700.0. In the
    // wrapping case the whole part comes from the first product and the tenth is the last digit of
    // the second. Counts print as signed 32-bit numbers.
    const Case cases[] = {
        {"period 0", [](QuapSummary& s) { s.Period = 0; }, "  Frame rate: ",
         "As fast as possible."},
        {"period 6666", [](QuapSummary& s) { s.Period = 6666; }, "  Frame rate: ", "15.0"},
        {"period 1", [](QuapSummary& s) { s.Period = 1; }, "  Frame rate: ", "100000.0"},
        {"total 0", [](QuapSummary& s) { s.TotalTime = 0; }, "Frame rate obtained: ",
         "300000.0"},
        {"total 0 percent", [](QuapSummary& s) { s.TotalTime = 0; s.DecodeTime = 7; },
         "decompressing: ", "700.0"},
        // 5,000,000 × 1000 wraps to 705,032,704; × 10 again wraps to 2,755,359,744.
        {"wrapping product", [](QuapSummary& s) { s.FramesPlayed = 5000000; s.TotalTime = 1; },
         "Frame rate obtained: ", "705032704.4"},
        // A slowest frame of 0 ms comes as 1000 ms from the summary.
        {"slowest 0 ms", [](QuapSummary& s) { s.SlowestTime = 1000; },
         "Slowest frame: 12  Frame rate: ", "1.0"},
        {"slowest 3 ms", [](QuapSummary& s) { s.SlowestTime = 3; },
         "Slowest frame: 12  Frame rate: ", "333.3"},
        {"signed", [](QuapSummary& s) { s.FramesSkipped = 0xFFFFFFFFu; }, "Skipped frames: ", "-1"},
        {"lowest", [](QuapSummary& s) { s.SoundSkips = 0x80000000u; }, "Sound skips: ",
         "-2147483648"},
        {"highest", [](QuapSummary& s) { s.AverageFrame = 0x7FFFFFFFu; }, "Average frame size: ",
         "2147483647"},
        {"signed frames", [](QuapSummary& s) { s.FramesPlayed = 0xFFFFFFFEu; },
         "Total frames played: ", "-2"},
    };
    for (const Case& c : cases) {
        QuapSummary s = TypicalSummary();
        c.set(s);
        // Field takes the first match, so "  Frame rate: " finds the opening line and not the
        // rates printed after the slowest frames.
        EXPECT_EQ(Field(Build(s), c.label), c.text) << c.what;
    }
}

TEST(PlayerSummary, FramesPlayedDecidesWhatIsShown) {
    QuapSummary s = TypicalSummary();
    s.FramesPlayed = 1;
    std::string one = Build(s);
    EXPECT_EQ(one.find("Second slowest"), std::string::npos);
    // With one frame the second slowest line is gone, and the screen section follows the slowest
    // frame directly.
    EXPECT_NE(one.find("Frame rate: 17.8\r\n\r\n  Screen colors: 256"), std::string::npos);

    s.FramesPlayed = 2;
    EXPECT_EQ(Field(Build(s), "Second slowest frame: "), "1  Frame rate: 1.0");

    s.FramesPlayed = 0;
    // The old content makes the check below meaningful: a call that reports no frames must still
    // empty the buffer.
    char text[kSummaryTextSize] = "old";
    EXPECT_EQ(BuildSummaryText(&s, 1, 1, 256, "x", text, sizeof text), 0u);
    EXPECT_STREQ(text, "");
    EXPECT_EQ(BuildSummaryText(nullptr, 1, 1, 256, "x", text, sizeof text), 0u);
}

TEST(PlayerSummary, DisplayPiecesAndBounds) {
    QuapSummary s = TypicalSummary();
    char text[kSummaryTextSize];
    // A null description leaves the blitter label as the end of the text.
    uint32_t length = BuildSummaryText(&s, 0, 0, 65536, nullptr, text, sizeof text);
    std::string full = text;
    const std::string kEnd = "\r\n\r\n  Screen colors: 65536\r\n  Display blitter: ";
    EXPECT_EQ(full.substr(full.size() - kEnd.size()), kEnd);
    EXPECT_EQ(length, full.size());

    // Sixteen bytes hold 15 characters and the terminator. The different color count does not
    // disturb the comparison, as it stands far behind the cut.
    char small[16];
    EXPECT_EQ(BuildSummaryText(&s, 0, 0, 256, "x", small, sizeof small), 15u);
    EXPECT_EQ(std::string(small), full.substr(0, 15));

    // The result counts the characters stored, not the length the full text would have had.
    std::string longDescription(4000, 'd');
    length = BuildSummaryText(&s, 0, 0, 256, longDescription.c_str(), text, sizeof text);
    EXPECT_EQ(length, kSummaryTextSize - 1);
}
