// The player's playback loop: lists, loops, keys, pause, step, the caption and the error boxes,
// played on the headless back ends with the virtual clock.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "display/surface.h"
#include "display/window.h"
#include "platform/desktop/backend.h"
#include "platform/desktop/winapi.h"
#include "audio/driver.h"
#include "platform/headless/headless_sound.h"
#include "player/recording.h"
#include "tests/global_state.h"
#include "tests/player_run_support.h"

using namespace playertest;
using quapenc::TestMovie;

namespace {

// Widths of the test movies, which tell them apart in a run.
const uint32_t kBasicWidth = quapenc::MakeTestMovie(TestMovie::Basic).Format.Width;
const uint32_t kTinyWidth = quapenc::MakeTestMovie(TestMovie::Tiny).Format.Width;
const uint32_t kOddWidth = quapenc::MakeTestMovie(TestMovie::OddSize).Format.Width;

// Neighbouring presents of one width fold into a single entry, so a movie that loops inside itself
// shows up once, while basic, odd, basic gives three. Movies that follow each other in a list must
// differ in width for this to tell them apart.
std::vector<uint32_t> Widths(const PlayerRun& run) {
    std::vector<uint32_t> out;
    for (const Present& p : run.Presents)
        if (out.empty() || out.back() != p.Width) out.push_back(p.Width);
    return out;
}

std::vector<uint32_t> Frames(const PlayerRun& run) {
    std::vector<uint32_t> out;
    for (const Present& p : run.Presents) out.push_back(p.FrameNum);
    return out;
}

// Ends a run that went on too long, so a fault shows as a failure instead of a hang.
void StopRunaway(PlayerRun& run, uint32_t presents) {
    // This takes the place of any OnPresent set before. With a limit of 100 the first failing call
    // is n = 99, and Escape then asks the run to end. The lambda refers to run, which must outlive
    // the playback.
    run.OnPresent = [presents, &run](Quap*, uint32_t n) {
        if (n + 1 >= presents) {
            ADD_FAILURE() << "the run did not end by itself";
            PressKey(kKeyEscape);
        }
        (void)run;
    };
}

TEST(PlayerRunLoop, OneMovieLoopsThroughItsRingFrame) {
    MovieFile basic(TestMovie::Basic);
    PlayerRun run;
    StopRunaway(run, 100);
    run.Run("/L3", Names({&basic}));
    // Frames 0 to 5, the ring frame (6), then 1 to 5 with the ring frame between passes.
    std::vector<uint32_t> expected = {0, 1, 2, 3, 4, 5, 6, 1, 2, 3, 4, 5, 6, 1, 2, 3, 4, 5};
    // 18 presents: 7 in the first pass, 6 in the second and 5 in the last, which has no pass after
    // it to lead into and so no ring frame. Later passes start at 1 since the ring frame takes the
    // place of frame 0.
    EXPECT_EQ(Frames(run), expected);
    // Looping a single movie keeps it open: three passes, one opening.
    EXPECT_EQ(run.Counts.Opened, 1u);
    EXPECT_EQ(run.Counts.Closed, 1u);
    ASSERT_EQ(run.Shown.size(), 1u);  // the information box
    EXPECT_EQ(run.Shown[0].Title, "QuapPlay - V3.2i");
}

TEST(PlayerRunLoop, ListLoopsPlayEveryMovieOncePerPass) {
    MovieFile basic(TestMovie::Basic), odd(TestMovie::OddSize);
    PlayerRun run;
    StopRunaway(run, 100);
    run.Run("/L2", Names({&basic, &odd}));
    EXPECT_EQ(Widths(run), (std::vector<uint32_t>{kBasicWidth, kOddWidth, kBasicWidth, kOddWidth}));
    // Each movie shows its own frames once per pass, without looping inside the movie.
    EXPECT_EQ(run.Presents.size(), 2u * (6 + 3));
    EXPECT_EQ(run.Counts.Opened, 4u);
    EXPECT_EQ(run.Counts.Closed, 4u);
}

// Keys pressed while frame 2 of the first of three movies is shown.
struct KeyCase {
    const char* Name;
    const char* Switches;
    std::vector<uint32_t> Keys;
    std::vector<uint32_t> Movies;  // widths, in the order they played
    // Serves for the closings too: a movie opened must also be closed, and those after an Escape
    // are never opened.
    uint32_t Opened;
};

class PlayerRunKeys : public ::testing::TestWithParam<KeyCase> {};

TEST_P(PlayerRunKeys, ActOnTheListAsTheSwitchesAllow) {
    const KeyCase& c = GetParam();
    MovieFile basic(TestMovie::BasicNoRing), tiny(TestMovie::Tiny), odd(TestMovie::OddSize);
    PlayerRun run;
    run.OnPresent = [&](Quap* movie, uint32_t n) {
        // The first movie is BasicNoRing but is recognised by the width of Basic, so the two must
        // stay equally wide.
        if (movie->Width == kBasicWidth && movie->FrameNum == 2)
            for (uint32_t k : c.Keys) PressKey(k);
        if (n > 200) PressKey(kKeyEscape);
    };
    run.Run(c.Switches, Names({&basic, &tiny, &odd}));
    EXPECT_EQ(Widths(run), c.Movies);
    EXPECT_EQ(run.Counts.Opened, c.Opened);
    EXPECT_EQ(run.Counts.Closed, c.Opened);
}

// The last argument names each case by its Name, which gtest wants unique and made of letters,
// digits and underscores. In the U4 case Escape is pressed first: were it obeyed, just one movie
// would have opened.
INSTANTIATE_TEST_SUITE_P(
    Keys, PlayerRunKeys,
    ::testing::Values(
        KeyCase{"EscapeEnds", "", {kKeyEscape}, {kBasicWidth}, 1},
        KeyCase{"CloseEnds", "", {kKeyClose}, {kBasicWidth}, 1},
        KeyCase{"DotSkips", "", {kKeySkip}, {kBasicWidth, kTinyWidth, kOddWidth}, 3},
        KeyCase{"OtherKeysIgnored", "", {'a', kKeyEnter, 0xD0}, {kBasicWidth, kTinyWidth, kOddWidth}, 3},
        KeyCase{"U7IgnoresAll", "/U7", {kKeyEscape, kKeySpace, kKeySkip},
                {kBasicWidth, kTinyWidth, kOddWidth}, 3},
        KeyCase{"U4KeepsSkip", "/U4", {kKeyEscape, kKeySkip}, {kBasicWidth, kTinyWidth, kOddWidth}, 3}),
    [](const auto& info) { return std::string(info.param.Name); });

// The widths of a run are the same whether a movie was skipped or played out, so this test looks
// at frame numbers: 0, 1, 2 and then the next movie's 0, 1, 2 mean that frames 3 to 5 were
// dropped.
TEST(PlayerRunLoop, DotLeavesTheRestOfTheMovieUnshown) {
    MovieFile basic(TestMovie::BasicNoRing), odd(TestMovie::OddSize);
    PlayerRun run;
    run.OnPresent = [](Quap* movie, uint32_t) {
        if (movie->Width == kBasicWidth && movie->FrameNum == 2) PressKey(kKeySkip);
    };
    run.Run("", Names({&basic, &odd}));
    EXPECT_EQ(Frames(run), (std::vector<uint32_t>{0, 1, 2, 0, 1, 2}));
}

TEST(PlayerRunLoop, EscapeThenSummaryDescribesTheFirstMovie) {
    MovieFile basic(TestMovie::BasicNoRing), tiny(TestMovie::Tiny), odd(TestMovie::OddSize);
    PlayerRun run;
    run.OnPresent = [](Quap* movie, uint32_t) {
        if (movie->FrameNum == 3) PressKey(kKeyEscape);
    };
    run.Run("/S", Names({&basic, &tiny, &odd}));
    // With /S the summary is the one box shown; no information box comes with it.
    ASSERT_EQ(run.Shown.size(), 1u);
    EXPECT_EQ(run.Shown[0].Title, "Quaplex Summary");
    // Escape came while frame 3 was shown, and frames 0 to 3 make 4.
    EXPECT_NE(run.Shown[0].Text.find("Total frames played: 4\r\n"), std::string::npos)
        << run.Shown[0].Text;
    // 40 ms per frame.
    EXPECT_NE(run.Shown[0].Text.find("Frame rate: 25.0\r\n"), std::string::npos);
}

TEST(PlayerRunLoop, MissingNameStopsTheList) {
    MovieFile tiny(TestMovie::Tiny), odd(TestMovie::OddSize);
    const std::string missing = ::testing::TempDir() + "no_such_movie";
    PlayerRun run;
    run.Run("", '"' + tiny.Path() + "\" \"" + missing + "\" \"" + odd.Path() + '"');
    EXPECT_EQ(Widths(run), (std::vector<uint32_t>{kTinyWidth}));
    EXPECT_EQ(run.Counts.Opened, 1u);
    ASSERT_EQ(run.Shown.size(), 2u);
    EXPECT_EQ(run.Shown[0].Text, " Error opening file: " + missing + ".Qpx.");
    EXPECT_EQ(run.Shown[0].Title, "QuapPlay");
    EXPECT_EQ(run.Shown[0].Icon, kMessageBoxError);
    EXPECT_EQ(run.Shown[1].Title, "QuapPlay - V3.2i");  // the information box as usual
}

TEST(PlayerRunLoop, UsageForAnEmptyListOrABadSwitch) {
    for (const char* switches : {"", "/P", "/P/P", "/X"}) {
        PlayerRun run;
        // "/P/P" is wrong twice, by its repeated switch and by the empty list, and still has to
        // give just one box.
        run.Run(switches, "");
        ASSERT_EQ(run.Shown.size(), 1u) << switches;
        EXPECT_EQ(run.Shown[0].Title, UsageCaption()) << switches;
        EXPECT_EQ(run.Counts.Opened, 0u);
    }
}

TEST(PlayerRunLoop, SpacePausesUntilPressedAgain) {
    MovieFile basic(TestMovie::BasicNoRing);
    PlayerRun run;
    uint32_t rounds = 0;
    bool paused = false;
    run.OnPresent = [&](Quap* movie, uint32_t) {
        if (movie->FrameNum == 2 && !paused) {
            PressKey(kKeySpace);
            paused = true;
        }
    };
    // Both start below zero, so a run whose OnWait never reaches round 1 fails the check against 0
    // instead of passing by chance.
    int64_t playedAtPause = -2, playedAtResume = -3;
    bool soundPausedThroughout = true;
    run.OnWait = [&](Quap* movie) {
        // Rounds before the pause and after the second Space are left out, since the sound may run
        // then and would clear soundPausedThroughout.
        if (!paused || rounds >= 1000) return;
        ++rounds;
        soundPausedThroughout &= movie->SoundPaused != 0;
        if (rounds == 1) playedAtPause = MasterPlayedBytes(movie);
        if (rounds == 1000) {
            playedAtResume = MasterPlayedBytes(movie);
            PressKey(kKeySpace);
        }
    };
    run.Run("", Names({&basic}));
    ASSERT_EQ(Frames(run), (std::vector<uint32_t>{0, 1, 2, 3, 4, 5}));
    // The sound stopped while paused: over a second, the sound clock moved on by less than the
    // span it had started before the pause (a second would be 11025 bytes).
    EXPECT_TRUE(soundPausedThroughout);
    EXPECT_GE(playedAtPause, 0);
    EXPECT_LT(playedAtResume - playedAtPause, 1000);
    // Frame 3 waited for the second Space, a thousand yielding rounds of a millisecond.
    EXPECT_GE(run.Presents[3].Clock - run.Presents[2].Clock, 1000u);
    EXPECT_LT(run.Presents[4].Clock - run.Presents[3].Clock, 100u);
}

TEST(PlayerRunLoop, EnterStepsOneFrameWhilePaused) {
    MovieFile basic(TestMovie::BasicNoRing);
    PlayerRun run;
    uint32_t rounds = 0;
    run.OnPresent = [&](Quap* movie, uint32_t) {
        if (movie->FrameNum == 1) PressKey(kKeySpace);
    };
    run.OnWait = [&](Quap*) {
        // Counts waits from the start of the run, including those before the pause. Round 500
        // therefore comes less than 500 rounds after frame 1, which is why the bound below is 400.
        ++rounds;
        if (rounds == 500 || rounds == 1000) PressKey(kKeyEnter);
        if (rounds == 2000) PressKey(kKeySpace);
    };
    run.Run("", Names({&basic}));
    ASSERT_EQ(Frames(run), (std::vector<uint32_t>{0, 1, 2, 3, 4, 5}));
    // Frames 2 and 3 came one at a time with Enter; frame 4 only after Space.
    const uint32_t start = run.Presents[1].Clock;
    EXPECT_GE(run.Presents[2].Clock - start, 400u);
    EXPECT_GE(run.Presents[3].Clock - run.Presents[2].Clock, 400u);
    EXPECT_GE(run.Presents[4].Clock - run.Presents[3].Clock, 900u);
}

TEST(PlayerRunLoop, ReadErrorMovieEndsWithoutAKey) {
    // The movie's file ends inside its fourth frame: reading stops, the loop runs on to the end.
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(quapenc::WriteMovie(quapenc::MakeTestMovie(TestMovie::BasicNoRing), bytes));
    MovieFile whole(TestMovie::BasicNoRing);
    bytes.resize(bytes.size() - 60);
    testsupport::TempFile cut(bytes);
    PlayerRun run;
    StopRunaway(run, 200);
    run.Run("/L3", '"' + cut.path + '"');
    // The movie is closed once even though its data ran out during the first of three passes.
    EXPECT_EQ(run.Counts.Closed, 1u);
    EXPECT_FALSE(run.Presents.empty());
}

std::string MainWindowTitle() {
    char title[64] = {};
    if (PlayerMainWindow()) desk::GetWindowTextA(PlayerMainWindow(), title, sizeof title);
    return title;
}

TEST(PlayerRunLoop, CaptionCountsFramesFromOneAndShowsTheRingFrame) {
    MovieFile basic(TestMovie::Basic);
    PlayerRun run;
    std::vector<std::string> titles;
    // The caption is set after the present: read it on the next wait round.
    bool fresh = false;
    run.OnPresent = [&](Quap*, uint32_t) { fresh = true; };
    run.OnWait = [&](Quap*) {
        // fresh lets one title through per present, so titles[i] belongs to present i as long as a
        // wait round follows each present.
        if (fresh) titles.push_back(MainWindowTitle());
        fresh = false;
    };
    run.Run("/Q/L2", Names({&basic}));
    // An ASSERT because titles[7] is read below; a shorter run would index past the end.
    ASSERT_GE(titles.size(), 8u);
    EXPECT_EQ(titles[0], "QuapPlay - Frame: 1");
    EXPECT_EQ(titles[5], "QuapPlay - Frame: 6");
    EXPECT_EQ(titles[6], "QuapPlay - Frame: 7");  // the ring frame: Frames + 1
    EXPECT_EQ(titles[7], "QuapPlay - Frame: 2");
}

// Focus taken away while frame 2 is shown and given back a second later.
struct FocusCase {
    const char* Switches;
    bool Pauses;
};

class PlayerRunFocus : public ::testing::TestWithParam<FocusCase> {};

TEST_P(PlayerRunFocus, LostFocusPausesUnlessJ) {
    MovieFile basic(TestMovie::BasicNoRing);
    PlayerRun run;
    uint32_t rounds = 0;
    bool lost = false, soundStopped = false;
    run.OnPresent = [&](Quap* movie, uint32_t) {
        if (movie->FrameNum == 2 && !lost) {
            desk::DeskFocusLost();
            lost = true;
        }
    };
    run.OnWait = [&](Quap* movie) {
        if (!lost || rounds > 1000) return;
        // One stopped round is enough to set it, so the /J case demands that none of the counted
        // rounds had the sound stopped.
        soundStopped |= movie->SoundPaused != 0;
        // Focus comes back at the 1000th round after it was lost, so a paused movie must show a
        // gap of at least 1000 ms between frames 2 and 3. With /J the movie may be over before
        // that round comes.
        if (++rounds == 1000) desk::DeskFocusGained(PlayerMainWindow());
    };
    run.Run(GetParam().Switches, Names({&basic}));
    ASSERT_EQ(Frames(run), (std::vector<uint32_t>{0, 1, 2, 3, 4, 5}));
    const uint32_t gap = run.Presents[3].Clock - run.Presents[2].Clock;
    if (GetParam().Pauses) {
        EXPECT_GE(gap, 1000u);
        EXPECT_TRUE(soundStopped);
    } else {
        EXPECT_LT(gap, 100u);
        EXPECT_FALSE(soundStopped);
    }
}

INSTANTIATE_TEST_SUITE_P(Focus, PlayerRunFocus,
                         ::testing::Values(FocusCase{"", true}, FocusCase{"/J", false}));

TEST(PlayerRunLoop, DirectSoundPlaysForTheMainWindow) {
    testsupport::GlobalState keep;
    ResetSoundDriverSlots();
    MovieFile basic(TestMovie::BasicNoRing);
    PlayerRun run;
    uintptr_t mainWindow = 0;
    uint32_t buffers = 0;
    std::vector<int64_t> played;
    run.OnPresent = [&](Quap* movie, uint32_t) {
        // Noted during playback and as a number, so it can be held against the output's Window
        // after the run has ended.
        mainWindow = reinterpret_cast<uintptr_t>(PlayerMainWindow());
        buffers = HeadlessSoundCount().LoopBuffers;
        played.push_back(MasterPlayedBytes(movie));
    };
    run.Run("/Z", Names({&basic}));
    ASSERT_EQ(played.size(), 6u);
    EXPECT_EQ(buffers, 2u) << "both tracks play through looping buffers";
    EXPECT_NE(mainWindow, 0u);
    EXPECT_EQ(HeadlessSoundCount().Window, mainWindow) << "the output serves the main window";
    EXPECT_GT(played.back(), played.front());
}

TEST(PlayerRunLoop, DisplayResolutionForEveryMovieAndBackAtTheEnd) {
    MovieFile basic(TestMovie::BasicNoRing), odd(TestMovie::OddSize);
    PlayerRun run;
    std::vector<int> widths;
    run.OnPresent = [&](Quap*, uint32_t) { widths.push_back(desk::GetSystemMetrics(desk::SM_CXSCREEN)); };
    run.Run("/D2", Names({&basic, &odd}));
    // 6 frames of the first movie and 3 of the second: the width is sampled in both, so a second
    // movie left at 1024 would show.
    ASSERT_EQ(widths.size(), 9u);
    for (int w : widths) EXPECT_EQ(w, 640);
    EXPECT_EQ(desk::GetSystemMetrics(desk::SM_CXSCREEN), 1024) << "the screen is given back";
}

TEST(PlayerRunLoop, DifferencesOnlyShowsTheChangedBlocksOnAClearedPicture) {
    const quapenc::Movie input = quapenc::MakeTestMovie(TestMovie::BasicNoRing);
    const std::vector<quapenc::ExpectedFrame> expected = quapenc::ExpectedFrames(input);
    MovieFile basic(TestMovie::BasicNoRing);
    PlayerRun run;
    // Sums over the whole run. wrongBlocks must stay 0, while the other two must rise above 0,
    // since a run that redrew everything or cleared everything would otherwise pass.
    uint32_t changedBlocks = 0, clearedBlocks = 0, wrongBlocks = 0;
    run.OnPresent = [&](Quap* movie, uint32_t) {
        const DisplaySurface* s = g_display.Surface;
        const uint32_t n = movie->FrameNum, width = input.Format.Width;
        for (uint32_t by = 0; by < input.Format.Height / 4; ++by)
            for (uint32_t bx = 0; bx < width / 4; ++bx) {
                // Both start true and a pixel can only turn them false. A block that is all 0 in
                // the frame as well ends with both set; it counts as right but not as changed,
                // because nothing shows that it was drawn. In frame 0 a block that differs is
                // wrong even if cleared, as no earlier frame could explain leaving it out.
                bool same = true, clear = true;
                for (uint32_t y = by * 4; y < by * 4 + 4; ++y) {
                    // Expected pictures run from the top row down. A bottom-up surface keeps its
                    // last row first, so with 8 rows picture row 0 is read from row 7.
                    const uint32_t row = s->BottomUp ? s->Height - 1 - y : y;
                    for (uint32_t x = bx * 4; x < bx * 4 + 4; ++x) {
                        // Surface rows lie Pitch bytes apart, expected rows just width, so the two
                        // indexes differ.
                        const uint8_t shown = s->FrameBuffer[row * s->Pitch + x];
                        same &= shown == expected[n].Picture[y * width + x];
                        clear &= shown == 0;
                    }
                }
                // A cleared block that the frame has in other colours: it was not redrawn.
                if (same)
                    changedBlocks += n > 0 && !clear;
                else if (clear && n > 0)
                    ++clearedBlocks;
                else
                    ++wrongBlocks;
            }
    };
    run.Run("/K", Names({&basic}));
    EXPECT_EQ(wrongBlocks, 0u) << "a block is either the frame's or cleared";
    EXPECT_GT(clearedBlocks, 0u) << "unchanged blocks stay cleared";
    EXPECT_GT(changedBlocks, 0u);
}

TEST(PlayerRunLoop, SoundOnlyShowsTheProgressLineWithSound) {
    MovieFile basic(TestMovie::BasicNoRing);
    PlayerRun run;
    std::vector<uint32_t> lineLengths;
    std::vector<int64_t> played;
    run.OnPresent = [&](Quap* movie, uint32_t) {
        const DisplaySurface* s = g_display.Surface;
        // A failed ASSERT leaves this lambda alone, not the test; the present it cuts short goes
        // missing from played, whose size is checked after the run.
        ASSERT_TRUE(s);
        EXPECT_EQ(s->Width, 160u);
        EXPECT_EQ(s->Height, 1u);
        uint32_t n = 0;
        while (n < 160 && s->FrameBuffer[n] == 9) ++n;
        // Expected lengths use whole-number division: frame 1 gives 160 / 6 = 26, plus 1 is 27,
        // and frame 5 gives 800 / 6 = 133, plus 1 is 134. The line never gets to 160 because frame
        // numbers stop at 5.
        lineLengths.push_back(n);
        // What the window shows: the static colour 9 (sky blue) on black, also on this 32-bit
        // screen where no palette is ever set.
        desk::DeskImage image;
        ASSERT_TRUE(desk::DeskReadClient(PlayerMainWindow(), &image));
        ASSERT_EQ(image.pixels.size(), 160u);
        for (uint32_t x = 0; x < 160; ++x)
            ASSERT_EQ(image.pixels[x] & 0xFFFFFF, x < n ? 0xA6CAF0u : 0u) << x;
        played.push_back(MasterPlayedBytes(movie));
    };
    run.Run("/O", Names({&basic}));
    // n = frame x 160 / 6 + 1 pixels of colour 9.
    EXPECT_EQ(lineLengths, (std::vector<uint32_t>{1, 27, 54, 81, 107, 134}));
    ASSERT_EQ(played.size(), 6u);
    EXPECT_GT(played.back(), played.front()) << "the sound played";
}

}  // namespace
