#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "display/message_box.h"
#include "platform/program_file.h"
#include "player/file_list.h"
#include "player/selfplay.h"
#include "player/settings.h"
#include "tests/global_state.h"

namespace {

// Global because the selector is a plain function; a test sets it to zero before counting.
int g_selectCalls = 0;
bool SelectAnswersTrue(void*) {
    ++g_selectCalls;
    return true;
}

// Fills the field as a tool would, and empties it again afterwards.
struct FieldWriter {
    explicit FieldWriter(const std::string& text) {
        std::memset(SelfPlay.Field, 0, kSelfPlayFieldSize);
        // Longer text is cut to the field's size. Text of exactly that size leaves no zero byte
        // behind it.
        std::memcpy(SelfPlay.Field, text.data(), std::min<size_t>(text.size(), kSelfPlayFieldSize));
    }
    ~FieldWriter() { std::memset(SelfPlay.Field, 0, kSelfPlayFieldSize); }
};

struct StartupRun {
    bool ok;
    std::vector<std::string> list;
    std::vector<ShownMessage> shown;
    StartupRun(PlayerSettings* s, const char* switches, const char* names) {
        // The buffer gets the size the player itself computes for these arguments.
        std::vector<char> buffer(StartupListSize(switches, names));
        {
            testsupport::GlobalState saved;
            CaptureMessageBoxes(&shown);
            ok = ParseStartupSwitches(s, switches, names, buffer.data(),
                                      static_cast<uint32_t>(buffer.size()));
        }
        char name[512];
        // Every call passes the same buffer, so NextFileName takes the name it returns out of it.
        // An empty name marks the end.
        for (NextFileName(name, sizeof name, buffer.data()); name[0];
             NextFileName(name, sizeof name, buffer.data()))
            list.push_back(name);
    }
};

using List = std::vector<std::string>;

}  // namespace

TEST(PlayerSelfPlay, FieldSitsBetweenItsMarkersInTheProgramFile) {
    std::ifstream in(PlatformProgramFile(), std::ios::binary);
    ASSERT_TRUE(in.good());
    std::string file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::string start = std::string("SELF") + "PLAY";
    std::string end = std::string("QUAP") + "LEX!";
    int found = 0;
    for (size_t at = file.find(start); at != std::string::npos; at = file.find(start, at + 1)) {
        if (at + 224 > file.size() || file.compare(at + 216, 8, end) != 0) continue;
        ++found;
        EXPECT_EQ(file.find_first_not_of('\0', at + 8), at + 216);  // an empty field
    }
    EXPECT_EQ(found, 1);
    EXPECT_EQ(std::string(SelfPlay.Start, 8), start);
    EXPECT_EQ(std::string(SelfPlay.End, 8), end);
}

TEST(PlayerSelfPlay, FieldSwitchesComeFirstAndTheCommandLineGoesOnTop) {
    testsupport::GlobalState saved;
    FieldWriter field(":94208 /P/I1/Z/T127");
    SetDirectSoundSelector(SelectAnswersTrue);
    g_selectCalls = 0;
    PlayerSettings s;
    s.OpenFlags = 0;  // tracks come from the field's /T127 alone
    StartupRun run(&s, "/L2", "");
    SetDirectSoundSelector(nullptr);
    ASSERT_TRUE(run.ok);
    EXPECT_EQ(run.list, List({":94208"}));
    // The track mask lies 13 bits up: 127 << 13 is 0xFE000, one bit for each of seven tracks.
    EXPECT_EQ(s.OpenFlags, 0x200u | 0xFE000u);
    EXPECT_EQ(s.DisplayFlags, 0xC000u);
    EXPECT_EQ(s.LoopCount, 2);
    EXPECT_EQ(g_selectCalls, 1);  // the field's /Z installed DirectSound...
    EXPECT_FALSE(s.DirectSound);  // ...but the command line's parse set the switch afresh
}

TEST(PlayerSelfPlay, CommandLineReplacesNumbersAndAddsFlags) {
    FieldWriter field(":4096 /L3/F-15/S");
    PlayerSettings s;
    StartupRun run(&s, "/L5 /P", "second third");
    ASSERT_TRUE(run.ok);
    EXPECT_EQ(run.list, List({":4096", "second", "third"}));
    // The field's /L3 gives way to the command line's /L5, while its /F and /S, which the command
    // line does not repeat, stay in force.
    EXPECT_EQ(s.LoopCount, 5);
    // The rate is held in hundredths, so -15 becomes -1500.
    EXPECT_EQ(s.FrameRate, -1500);
    EXPECT_TRUE(s.SummaryAtEnd);
    // No /T is given here, so the track bits are the ones new settings start with.
    EXPECT_EQ(s.OpenFlags, 0xFE000u | 0x200u | 0x80u);
}

TEST(PlayerSelfPlay, ListOrder) {
    struct Case {
        const char* field;
        const char* switches;
        const char* names;
        List list;
    };
    // In /L3x the number ends at the x, which becomes a name of its own and comes after the
    // field's name but before m1 and m2. Quotes keep "b c" one name.
    const Case cases[] = {
        {"", "", "", {}},
        {"", "/S", "a \"b c\"", {"a", "b c"}},
        {":10", "/L3x /P", "m1 m2", {":10", "x", "m1", "m2"}},
        {":10 /S", "", "", {":10"}},
    };
    for (const Case& c : cases) {
        FieldWriter field(c.field);
        PlayerSettings s;
        StartupRun run(&s, c.switches, c.names);
        EXPECT_TRUE(run.ok) << c.field << "|" << c.switches;
        EXPECT_EQ(run.list, c.list) << c.field << "|" << c.switches;
    }
}

TEST(PlayerSelfPlay, FailuresShowTheUsageMessage) {
    {
        FieldWriter field(":10 /X");
        PlayerSettings s;
        StartupRun run(&s, "/L2", "");
        EXPECT_FALSE(run.ok);
        ASSERT_EQ(run.shown.size(), 1u);
        // The loop count is still the default 1 and not the 2 of /L2, which shows that a failure
        // in the field ends the parse.
        EXPECT_EQ(s.LoopCount, 1);  // the command line was never parsed
    }
    {
        // This field is valid, as the next block shows, so the failure comes from the command
        // line's text.
        FieldWriter field(":10 /P");
        PlayerSettings s;
        StartupRun run(&s, "/P/N/N", "");
        EXPECT_FALSE(run.ok);
        EXPECT_EQ(run.shown.size(), 1u);
    }
    {
        // Each parse takes its own /P: the field's and the command line's are one each.
        FieldWriter field(":10 /P");
        PlayerSettings s;
        StartupRun run(&s, "/P", "");
        EXPECT_TRUE(run.ok);
        EXPECT_TRUE(run.shown.empty());
    }
}

TEST(PlayerSelfPlay, FullFieldWithoutTerminator) {
    // With every byte used there is no zero to end the name. It has to stop at the field's size
    // and not run on into the end marker.
    FieldWriter field(std::string(kSelfPlayFieldSize, 'm'));
    PlayerSettings s;
    StartupRun run(&s, "", "next");
    ASSERT_TRUE(run.ok);
    EXPECT_EQ(run.list, List({std::string(kSelfPlayFieldSize, 'm'), "next"}));
}

TEST(PlayerSelfPlay, SmallListBufferIsRefused) {
    PlayerSettings s;
    // Four bytes hold abc and its zero exactly, while movie would need six. A refusal leaves an
    // empty string in the buffer.
    char list[4];
    EXPECT_FALSE(ParseStartupSwitches(&s, "", "movie", list, sizeof list));
    EXPECT_STREQ(list, "");
    EXPECT_TRUE(ParseStartupSwitches(&s, "", "abc", list, sizeof list));
    EXPECT_STREQ(list, "abc");
}
