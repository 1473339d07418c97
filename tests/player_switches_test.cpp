/*
 * Runs the player's switch parser, front-end window parser, usage text and message boxes and
 * compares their results with literal expectations. Parse hands ParseSwitches a writable copy of
 * each text and keeps three results: the answer, the text left over and the message boxes shown.
 * The table tests build a second PlayerSettings by hand and compare the two through Describe, so a
 * switch that disturbs an unrelated setting fails too. The DirectSound selector is replaced by
 * stubs that share a call counter, and a test that reads the counter has to zero it first.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "display/message_box.h"
#include "tests/global_state.h"
#include "player/settings.h"

namespace {

// Flattens the settings into one line, so that a failed comparison prints them side by side. A
// setting left out here would go unnoticed by the table tests.
std::string Describe(const PlayerSettings& s) {
    char text[512];
    // FrontEndWindow is pointer-wide and is cast so that %llu fits on 32-bit and 64-bit builds
    // alike; the bool settings reach %d promoted to int.
    std::snprintf(text, sizeof text,
                  "X=%d Y=%d Display=0x%X Open=0x%X M=%d E=%d L=%d F=%d U=%d R=%d W=%d H=%d D=%d "
                  "#=%llu O=%d @=%d S=%d K=%d Q=%d Z=%d J=%d",
                  s.WindowX, s.WindowY, s.DisplayFlags, s.OpenFlags, s.ReadSpeed, s.RingSize,
                  s.LoopCount, s.FrameRate, s.DisabledControls, s.Remap, s.StretchWidth,
                  s.StretchHeight, s.DisplayResolution, static_cast<unsigned long long>(s.FrontEndWindow), s.SoundOnly, s.NoMMX,
                  s.SummaryAtEnd, s.DifferencesOnly, s.FrameInCaption, s.DirectSound,
                  s.IgnoreFocus);
    return text;
}

// Parses text into settings, collecting any message box; answers the parse's result.
struct Parse {
    std::vector<ShownMessage> shown;
    // What the parser leaves in the buffer once the switches are cut out of it.
    std::string rest;
    bool ok;
    Parse(const char* text, PlayerSettings* s) {
        // The parser edits its text in place, so a string literal cannot be passed; the + 1 copies
        // the terminating zero as well.
        std::vector<char> buffer(text, text + std::strlen(text) + 1);
        {
            testsupport::GlobalState saved;
            CaptureMessageBoxes(&shown);
            ok = ParseSwitches(buffer.data(), s);
        }
        rest = buffer.data();
    }
};

int g_selectCalls = 0;
// Starts as a non-null value, so that a null seen later proves the selector was called with null.
void* g_selectObject = reinterpret_cast<void*>(1);
bool SelectAnswersFalse(void*) {
    ++g_selectCalls;
    return false;
}
// Unlike SelectAnswersFalse, this one also records its argument.
bool SelectAnswersTrue(void* object) {
    ++g_selectCalls;
    g_selectObject = object;
    return true;
}

struct SwitchCase {
    const char* text;
    // Applied to default settings, so a case names only what changes; an empty body means the
    // switch is accepted but alters nothing.
    std::function<void(PlayerSettings&)> expect;  // the change from the defaults
};

}  // namespace

TEST(PlayerSwitches, DefaultsMatchTheSwitchTable) {
    PlayerSettings s;
    // Open=0xFE000 is bits 13 to 19 all set, which means all seven tracks are on until a /T
    // narrows them.
    EXPECT_EQ(Describe(s),
              "X=-1 Y=-1 Display=0x0 Open=0xFE000 M=0 E=-1 L=1 F=-1 U=0 R=0 W=0 H=0 D=0 #=0 O=0 "
              "@=0 S=0 K=0 Q=0 Z=0 J=0");
}

TEST(PlayerSwitches, EachSwitchSetsItsSetting) {
    testsupport::GlobalState saved;
    // Some values are worked out before they are stored. /T keeps the low seven bits: 129 & 0x7F =
    // 1, stored as 1 << 13 = 0x2000. /F from -2 down to -1500 is multiplied by 100, so -40 gives
    // -4000, while -1501 and below are stored unchanged. /V adds 21 to types 1 to 4 and turns the
    // added 128, 256 or 384 into 0x80, 0x40 or 0x20: 388 = 384 + 4 gives 0x20 | 25. In /O/V1/I1
    // the 0x18 of /O replaces the type of /V1 and joins 0xC000 to make 0xC018.
    const SwitchCase cases[] = {
        {"", [](PlayerSettings&) {}},
        {"/X10 /Y-5", [](PlayerSettings& s) { s.WindowX = 10; s.WindowY = -5; }},
        {"/B", [](PlayerSettings& s) { s.DisplayFlags = 0x100; }},
        {"/C", [](PlayerSettings& s) { s.DisplayFlags = 0x1000; }},
        {"/O", [](PlayerSettings& s) { s.SoundOnly = true; s.DisplayFlags = 0x18; }},
        {"/O/V1/I1", [](PlayerSettings& s) { s.SoundOnly = true; s.DisplayFlags = 0xC018; }},
        {"/M1000", [](PlayerSettings& s) { s.ReadSpeed = 1000; s.OpenFlags |= 0x800; }},
        {"/M0", [](PlayerSettings&) {}},
        {"/E65536", [](PlayerSettings& s) { s.RingSize = 65536; }},
        // Loop counts.
        {"/L", [](PlayerSettings& s) { s.LoopCount = -1; }},
        {"/L3", [](PlayerSettings& s) { s.LoopCount = 3; }},
        {"/L0", [](PlayerSettings&) {}},
        {"/l", [](PlayerSettings& s) { s.LoopCount = -1; }},
        {"/L-2", [](PlayerSettings& s) { s.LoopCount = -2; }},
        {"/P", [](PlayerSettings& s) { s.OpenFlags |= 0x200; }},
        {"/N", [](PlayerSettings& s) { s.OpenFlags |= 0x400; }},
        {"/@", [](PlayerSettings& s) { s.NoMMX = true; }},
        {"/G", [](PlayerSettings& s) { s.OpenFlags |= 0x100; }},
        // Tracks replace bits 13 to 19.
        {"/t3", [](PlayerSettings& s) { s.OpenFlags = 0x6000; }},
        {"/T127", [](PlayerSettings&) {}},
        {"/T0", [](PlayerSettings& s) { s.OpenFlags = 0; }},
        {"/T129", [](PlayerSettings& s) { s.OpenFlags = 0x2000; }},
        {"/T-1", [](PlayerSettings&) {}},
        // Height scaling.
        {"/A1", [](PlayerSettings& s) { s.OpenFlags |= 0x100000; }},
        {"/A2", [](PlayerSettings& s) { s.OpenFlags |= 0x200000; }},
        {"/A3", [](PlayerSettings& s) { s.OpenFlags |= 0x300000; }},
        {"/A0", [](PlayerSettings&) {}},
        // Frame rates.
        {"/F", [](PlayerSettings& s) { s.FrameRate = 0; s.OpenFlags |= 0x80; }},
        {"/F15", [](PlayerSettings& s) { s.FrameRate = 15; s.OpenFlags |= 0x80; }},
        {"/F-40", [](PlayerSettings& s) { s.FrameRate = -4000; s.OpenFlags |= 0x80; }},
        {"/F-2", [](PlayerSettings& s) { s.FrameRate = -200; s.OpenFlags |= 0x80; }},
        {"/F-1500", [](PlayerSettings& s) { s.FrameRate = -150000; s.OpenFlags |= 0x80; }},
        {"/F-1501", [](PlayerSettings& s) { s.FrameRate = -1501; s.OpenFlags |= 0x80; }},
        {"/F-1", [](PlayerSettings&) {}},
        {"/F-2000", [](PlayerSettings& s) { s.FrameRate = -2000; s.OpenFlags |= 0x80; }},
        {"/F0", [](PlayerSettings& s) { s.FrameRate = 0; s.OpenFlags |= 0x80; }},
        {"/F15 /F", [](PlayerSettings& s) { s.FrameRate = 0; s.OpenFlags |= 0x80; }},
        {"/U7", [](PlayerSettings& s) { s.DisabledControls = 7; }},
        {"/S", [](PlayerSettings& s) { s.SummaryAtEnd = true; }},
        {"/K", [](PlayerSettings& s) { s.DifferencesOnly = true; }},
        {"/Q", [](PlayerSettings& s) { s.FrameInCaption = true; }},
        {"/Z", [](PlayerSettings&) {}},  // DirectSound cannot be used
        // Window styles.
        {"/I1", [](PlayerSettings& s) { s.DisplayFlags = 0xC000; }},
        {"/I2", [](PlayerSettings& s) { s.DisplayFlags = 0xC200; }},
        {"/I3", [](PlayerSettings& s) { s.DisplayFlags = 0x200; }},
        {"/I4", [](PlayerSettings& s) { s.DisplayFlags = 0x4200; }},
        {"/I9", [](PlayerSettings&) {}},
        {"/R1", [](PlayerSettings& s) { s.Remap = 1; }},
        // Video types.
        {"/V1", [](PlayerSettings& s) { s.DisplayFlags = 22; }},
        {"/V2/B", [](PlayerSettings& s) { s.DisplayFlags = 0x100 | 23; }},
        {"/V3", [](PlayerSettings& s) { s.DisplayFlags = 24; }},
        {"/V388", [](PlayerSettings& s) { s.DisplayFlags = 0x20 | 25; }},
        {"/V384", [](PlayerSettings& s) { s.DisplayFlags = 0x20; }},
        {"/V257", [](PlayerSettings& s) { s.DisplayFlags = 0x40 | 22; }},
        {"/V130", [](PlayerSettings& s) { s.DisplayFlags = 0x80 | 23; }},
        {"/V0", [](PlayerSettings&) {}},
        {"/V5", [](PlayerSettings&) {}},
        {"/V1024", [](PlayerSettings&) {}},
        {"/J", [](PlayerSettings& s) { s.IgnoreFocus = true; }},
        {"/W640 /H480", [](PlayerSettings& s) { s.StretchWidth = 640; s.StretchHeight = 480; }},
        {"/D2", [](PlayerSettings& s) { s.DisplayResolution = 2; }},
        // Several in one word; the slash of /I1 ends /P.
        {"/P/I1", [](PlayerSettings& s) { s.OpenFlags |= 0x200; s.DisplayFlags = 0xC000; }},
        {"/p/i1/z/t127/l2",
         [](PlayerSettings& s) { s.OpenFlags |= 0x200; s.DisplayFlags = 0xC000; s.LoopCount = 2; }},
        {"  /s\t/q  ", [](PlayerSettings& s) { s.SummaryAtEnd = true; s.FrameInCaption = true; }},
    };
    // With this answer /Z is accepted but leaves DirectSound false, which the cases holding /Z or
    // /z rely on.
    SetDirectSoundSelector(SelectAnswersFalse);
    for (const SwitchCase& c : cases) {
        PlayerSettings got, want;
        c.expect(want);
        Parse p(c.text, &got);
        EXPECT_TRUE(p.ok) << c.text;
        EXPECT_TRUE(p.shown.empty()) << c.text;
        EXPECT_EQ(Describe(got), Describe(want)) << c.text;
        // Blanks and tabs around a removed switch may stay behind, so only other characters count
        // as leftovers.
        EXPECT_EQ(p.rest.find_first_not_of(" \t"), std::string::npos) << c.text << ": " << p.rest;
    }
}

TEST(PlayerSwitches, LeftoversAndFailures) {
    struct Case {
        const char* text;
        bool ok;
        const char* rest;
    };
    // A switch that needs a number fails without one (/X, /Y, /A), and one that takes none fails
    // when a digit follows (/B5). A number ends at its first non-digit, so /L3x leaves "x", yet
    // /Lx with no number at all fails. The backquote is 0x60 and '@' is 0x40: folding case by
    // clearing bit 0x20 would make them equal.
    const Case cases[] = {
        {"a /P b", true, "a  b"},
        {"  a.qpx /S  ", true, "a.qpx "},
        {"/L3x movie", true, "x movie"},
        {"/F-x", true, "-x"},
        {"/P/P", false, nullptr},
        {"/L2 /L3", false, nullptr},
        {"/X", false, nullptr},
        {"/Y", false, nullptr},
        {"/Lx", false, nullptr},
        {"/B5", false, nullptr},
        {"/A", false, nullptr},
        {"/P/", false, nullptr},
        {"/#5", false, nullptr},   // only start-up takes /#
        {"/`", false, nullptr},    // '@' is compared as it is
        {"a/x", false, nullptr},
        {"a/b", true, "a"},   // "/b" is a switch wherever it stands
        {"/L-", true, "-"},   // /L alone: the minus sign is no number
    };
    for (const Case& c : cases) {
        PlayerSettings s;
        Parse p(c.text, &s);
        EXPECT_EQ(p.ok, c.ok) << c.text;
        // The failing cases have a null rest, which must not be compared with a std::string, so
        // the text is checked only on success.
        if (c.ok) {
            EXPECT_EQ(p.rest, c.rest) << c.text;
            EXPECT_TRUE(p.shown.empty()) << c.text;
        } else {
            // Has to stop the test when it fails, because the next lines index shown[0].
            ASSERT_EQ(p.shown.size(), 1u) << c.text;
            EXPECT_EQ(p.shown[0].Title, UsageCaption());
            // The text begins with two blanks and the message box drops one, hence the + 1.
            EXPECT_EQ(p.shown[0].Text, std::string(UsageText() + 1));
            EXPECT_EQ(p.shown[0].Icon, 0u);
        }
    }
}

TEST(PlayerSwitches, UsageMessageText) {
    std::string caption = UsageCaption();
    // rfind with position 0 can match only at the start, so this tests for a prefix without
    // searching the whole text.
    EXPECT_EQ(caption.rfind("QuapPlay  V 3.2i - ", 0), 0u) << caption;
    EXPECT_GT(caption.size(), std::strlen("QuapPlay  V 3.2i - "));
    std::string text = UsageText();
    EXPECT_EQ(text.rfind("  SYNTAX: QuapPly <Quap1 Quap2...> [/Switches]\r\n  Switches:\r\n"
                         "    /P  \t- Preload the entire Quaplex animation.\r\n",
                         0),
              0u);
    const char kEnd[] =
        "    /V##\t- Video type: 1=320x240, 2=320x200, 3=Standard, 4=DIBSection.\r\n"
        "        \t    Add 128 for interlaced, 256 for smoothing, or 384 for no DirectDraw.";
    // Guards the subtraction below, which would wrap around as size_t if the text were shorter
    // than its expected end.
    ASSERT_GE(text.size(), sizeof kEnd - 1);
    EXPECT_EQ(text.substr(text.size() - (sizeof kEnd - 1)), kEnd);
    // One line for the syntax, one heading, 27 switches and a continuation line.
    size_t lines = 1;
    // Counting starts at 1 because the last line has no line break: 29 breaks make 30 lines. The +
    // 2 steps over the pair just found.
    for (size_t at = text.find("\r\n"); at != std::string::npos; at = text.find("\r\n", at + 2))
        ++lines;
    EXPECT_EQ(lines, 30u);
    // Pins the exact length, so a change of wording anywhere in the middle is caught; an intended
    // change has to update this number.
    EXPECT_EQ(text.size(), 1694u);
    EXPECT_STREQ(PlayerVersionText(), "QuapPlay 3.2i");
}

TEST(PlayerSwitches, PrintUsageWritesTerminalLines) {
    // The temporary file is removed when it is closed, so nothing needs cleaning up.
    FILE* out = std::tmpfile();
    ASSERT_NE(out, nullptr);
    PrintUsage(out);
    std::rewind(out);
    std::string printed;
    // c is an int because EOF must stay distinct from a byte of 0xFF.
    for (int c; (c = std::fgetc(out)) != EOF;) printed.push_back(static_cast<char>(c));
    std::fclose(out);
    // The caption comes first on a line of its own, and the text loses one of its two leading
    // blanks, as it does in the message box.
    EXPECT_EQ(printed.rfind(std::string(UsageCaption()) + "\n SYNTAX: QuapPly", 0), 0u);
    EXPECT_EQ(printed.find('\r'), std::string::npos);
    // The usage text has no line break at its end, so this one is added by the printing.
    EXPECT_EQ(printed.back(), '\n');
}

// Parses twice into the same settings. DirectSound, NoMMX and Remap go back to their defaults with
// the second parse, while settings it does not name keep their values.
TEST(PlayerSwitches, LaterParseKeepsEarlierSettingsButResetsThree) {
    testsupport::GlobalState saved;
    SetDirectSoundSelector(SelectAnswersTrue);
    g_selectCalls = 0;
    PlayerSettings s;
    // Sets up what the second parse must keep or undo: /F-15 stores -15 * 100 = -1500 and /T5
    // stores 5 << 13 = 0xA000.
    ASSERT_TRUE(Parse("/P/L3/X5/R2/@/Z/A1/I1/F-15/M500/O/S/T5", &s).ok);
    EXPECT_TRUE(s.DirectSound);
    EXPECT_EQ(g_selectCalls, 1);
    EXPECT_EQ(g_selectObject, nullptr);  // no window yet
    EXPECT_EQ(s.Remap, 2);
    EXPECT_TRUE(s.NoMMX);

    ASSERT_TRUE(Parse("/X7/A255/I3/M0/V1", &s).ok);
    // The second text has no /Z, so the count stays at 1 and DirectSound is false by the reset,
    // not by a selector's answer.
    EXPECT_EQ(g_selectCalls, 1);
    EXPECT_FALSE(s.DirectSound);
    EXPECT_FALSE(s.NoMMX);
    EXPECT_EQ(s.Remap, 0);
    EXPECT_EQ(s.WindowX, 7);
    EXPECT_EQ(s.LoopCount, 3);
    EXPECT_TRUE(s.SummaryAtEnd);
    EXPECT_EQ(s.FrameRate, -1500);  // kept as it was, not scaled again
    EXPECT_EQ(s.ReadSpeed, 0);
    // /A255 leaves the interlace flag; /M0 takes the speed flag away; tracks 0 and 2 stay.
    EXPECT_EQ(s.OpenFlags, 0x200u | 0x100000u | 0x80u | (5u << 13));
    // /I3 replaced /I1's bits; /O forces the display type again after /V1.
    EXPECT_EQ(s.DisplayFlags, 0x200u | 0x18u);

    EXPECT_FALSE(Parse("/A9/A-1", &s).ok);  // /A twice
    // Fresh settings, so that the failed parse above has no influence on the height bits checked
    // here.
    PlayerSettings t;
    ASSERT_TRUE(Parse("/A2", &t).ok);
    // /A-1 is accepted and keeps the 0x200000 of /A2, just as /A255 kept the earlier flag, whereas
    // /A9 below clears both height bits.
    ASSERT_TRUE(Parse("/A-1", &t).ok);
    EXPECT_EQ(t.OpenFlags & 0x300000u, 0x200000u);
    ASSERT_TRUE(Parse("/A9", &t).ok);
    EXPECT_EQ(t.OpenFlags & 0x300000u, 0u);
}

TEST(PlayerSwitches, DirectSoundSettingIsTheSelectionsAnswer) {
    testsupport::GlobalState saved;
    g_selectCalls = 0;
    PlayerSettings s;
    SetDirectSoundSelector(SelectAnswersTrue);
    ASSERT_TRUE(Parse("/Z", &s).ok);
    EXPECT_TRUE(s.DirectSound);
    SetDirectSoundSelector(SelectAnswersFalse);
    ASSERT_TRUE(Parse("/Z", &s).ok);
    EXPECT_FALSE(s.DirectSound);  // sound goes through waveOut then
    ASSERT_TRUE(Parse("/S", &s).ok);
    // Two parses held /Z, so two calls; the /S parse changes DirectSound without asking the
    // selector.
    EXPECT_EQ(g_selectCalls, 2);  // only a /Z selects
}

// Numbers wrap as 32-bit integers before each switch's own rule applies to them; every setting
// is compared, so a wrapped number that reaches the wrong setting shows too.
TEST(PlayerSwitches, NumbersWrapAsThirtyTwoBits) {
    // The expected values are the numbers modulo 2^32, read as signed. 4294967295 becomes -1,
    // 4294967299 becomes 3 and 4294967395 becomes 99. 4294966296 becomes -1000, which /F then
    // multiplies by 100 to give -100000. Clamping large numbers to the limit instead of wrapping
    // them would fail these cases.
    const SwitchCase cases[] = {
        {"/X4294967295 /Y99999999999999999999 /E-2147483648",
         [](PlayerSettings& s) { s.WindowX = -1; s.WindowY = 1661992959; s.RingSize = INT32_MIN; }},
        {"/E-4294967298", [](PlayerSettings& s) { s.RingSize = -2; }},
        {"/L4294967296", [](PlayerSettings&) {}},  // 0: the count stays
        {"/L4294967299", [](PlayerSettings& s) { s.LoopCount = 3; }},
        {"/M4294967296", [](PlayerSettings&) {}},  // 0: no simulated speed
        {"/M4294967395", [](PlayerSettings& s) { s.ReadSpeed = 99; s.OpenFlags |= 0x800; }},
        // -1000 after wrapping: milliseconds per frame.
        {"/F4294966296", [](PlayerSettings& s) { s.FrameRate = -100000; s.OpenFlags |= 0x80; }},
        {"/T4294967297", [](PlayerSettings& s) { s.OpenFlags = (s.OpenFlags & ~0xFE000u) | 0x2000; }},
        {"/T-1", [](PlayerSettings&) {}},  // all seven tracks
        {"/A4294967297", [](PlayerSettings& s) { s.OpenFlags |= 0x100000; }},
        {"/U4294967300", [](PlayerSettings& s) { s.DisabledControls = 4; }},
    };
    for (const SwitchCase& c : cases) {
        PlayerSettings got, want;
        c.expect(want);
        Parse p(c.text, &got);
        EXPECT_TRUE(p.ok) << c.text;
        EXPECT_EQ(Describe(got), Describe(want)) << c.text;
    }
}

TEST(PlayerSwitches, FrontEndWindowIsTakenFirst) {
    struct Case {
        const char* text;
        uintptr_t window;
        const char* rest;
    };
    // Only /# and its number are cut out; /P stays for ParseSwitches, which itself refuses /#. In
    // "/#12/#" both are removed and the bare second one does not reset the 12. On a 32-bit build
    // 94001234567890 wraps to 1580327634.
    const Case cases[] = {
        {"/#1234 movie /P", 1234, " movie /P"},
        // Handles are pointer-wide: the number wraps at the pointer width of the build.
        {"/#94001234567890 movie", static_cast<uintptr_t>(94001234567890ull), " movie"},
        {"/# movie", 0, " movie"},
        {"/#", 0, ""},
        {"/#12/#", 12, ""},
        {"movie", 0, "movie"},
    };
    for (const Case& c : cases) {
        PlayerSettings s;
        // A value no case expects, so that a 0 proves the window was written even when the text
        // has no /#.
        s.FrontEndWindow = 99;
        std::vector<char> buffer(c.text, c.text + std::strlen(c.text) + 1);
        ParseFrontEndWindow(buffer.data(), &s);
        EXPECT_EQ(s.FrontEndWindow, c.window) << c.text;
        EXPECT_STREQ(buffer.data(), c.rest) << c.text;
    }
}

TEST(PlayerMessageBox, BuildsTextFromThreePieces) {
    // Declared before the saved state, so it is destroyed after it and the capture's pointer stays
    // valid throughout.
    std::vector<ShownMessage> shown;
    testsupport::GlobalState saved;
    CaptureMessageBoxes(&shown);
    // A null caption is replaced by "QuapPlay", and one of the two leading blanks is dropped.
    ShowMessageBox(nullptr, "  Error opening file: ", "movie.Qpx", ".", kMessageBoxError);
    ShowMessageBox("Caption", "x", nullptr, " y", 0);
    ShowMessageBox("Caption", nullptr, nullptr, nullptr, 0);
    // Long enough to fill the whole buffer: the text is cut at kMessageBoxSize - 1 characters and
    // nothing of "tail" gets in.
    std::string longText(3000, 'a');
    ShowMessageBox("Long", longText.c_str(), "tail", nullptr, 0);
    CaptureMessageBoxes(nullptr);  // the rest of the test sees nothing more
    ASSERT_EQ(shown.size(), 4u);
    EXPECT_EQ(shown[0].Title, "QuapPlay");
    EXPECT_EQ(shown[0].Text, " Error opening file: movie.Qpx.");
    EXPECT_EQ(shown[0].Icon, 1u);
    EXPECT_EQ(shown[1].Text, "x y");  // only the first text loses a blank
    EXPECT_EQ(shown[2].Text, "");
    EXPECT_EQ(shown[3].Text, std::string(kMessageBoxSize - 1, 'a'));
}

TEST(PlayerMessageBox, WritesToErrorStreamWhenNotCaptured) {
    testing::internal::CaptureStderr();
    ShowMessageBox("Quaplex Summary", "  line 1\r\n  line 2", nullptr, nullptr, 0);
    std::string err = testing::internal::GetCapturedStderr();
    // The title gets its own line, \r\n becomes \n and a final line break is added. Only the very
    // first blank is dropped, so the second line keeps both of its own.
    EXPECT_EQ(err, "Quaplex Summary\n line 1\n  line 2\n");
}
