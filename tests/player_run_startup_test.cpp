// The player's start-up and its own program file: an appended movie, the SELFPLAY field, the
// front-end window handshake.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/file.h"
#include "platform/program_file.h"
#include "player/selfplay.h"
#include "tests/player_run_support.h"

using namespace playertest;
using quapenc::TestMovie;

namespace {

// A program file with a movie appended at an offset.
struct ProgramWithMovie {
    std::unique_ptr<testsupport::TempFile> File;
    ProgramWithMovie(TestMovie kind, uint32_t offset) {
        std::vector<uint8_t> movie;
        EXPECT_TRUE(quapenc::WriteMovie(quapenc::MakeTestMovie(kind), movie));
        std::vector<uint8_t> bytes(offset, 0x90);
        bytes.insert(bytes.end(), movie.begin(), movie.end());
        File = std::make_unique<testsupport::TempFile>(bytes, "QuapPly");
        PlatformSetProgramFile(File->path.c_str());
    }
    ~ProgramWithMovie() { PlatformSetProgramFile(nullptr); }
};

TEST(PlayerRunStartup, AppendedMovieComesFromTheProgramFileWhichIsClosedAfter) {
    ProgramWithMovie program(TestMovie::BasicNoRing, 94208);
    for (const char* switches : {"", "/Q"}) {
        const uint32_t filesBefore = PlatformOpenFileCount();
        uint32_t filesDuring = 0;
        PlayerRun run;
        run.OnPresent = [&](Quap*, uint32_t) { filesDuring = PlatformOpenFileCount(); };
        run.Run(switches, ":94208");
        EXPECT_EQ(run.Presents.size(), 6u) << switches;
        EXPECT_EQ(run.Counts.Opened, 1u);
        EXPECT_EQ(filesDuring, filesBefore + 1) << "the program file is open while it plays";
        EXPECT_EQ(PlatformOpenFileCount(), filesBefore) << "and closed after the movie";
    }
}

TEST(PlayerRunStartup, AppendedMovieAtAWrongOffsetIsAnOpenError) {
    ProgramWithMovie program(TestMovie::Tiny, 4096);
    const uint32_t filesBefore = PlatformOpenFileCount();
    PlayerRun run;
    run.Run("", ":4000");
    EXPECT_EQ(run.Counts.Opened, 0u);
    ASSERT_FALSE(run.Shown.empty());
    EXPECT_EQ(run.Shown[0].Text, " Error opening file: :4000.");
    EXPECT_EQ(PlatformOpenFileCount(), filesBefore);
}

TEST(PlayerRunStartup, RunningExecutableIsTheProgramFile) {
    // Without a replacement the program file is the running test program itself.
    const char* self = PlatformProgramFile();
    ASSERT_TRUE(self[0]);
    QuapFile f = PlatformOpenRead(self);
    ASSERT_NE(f, kInvalidFile);
    char magic[4] = {};
    EXPECT_EQ(PlatformRead(f, magic, 4), 4u);
    PlatformClose(f);
    EXPECT_EQ(std::memcmp(magic, "\x7f" "ELF", 4), 0);
}

TEST(PlayerRunStartup, SelfPlayFieldNamesTheAppendedMovieAndItsSwitches) {
    ProgramWithMovie program(TestMovie::BasicNoRing, 94208);
    std::memset(SelfPlay.Field, 0, kSelfPlayFieldSize);
    std::strcpy(SelfPlay.Field, ":94208 /L2");
    PlayerRun run;
    run.Run("", "");
    std::memset(SelfPlay.Field, 0, kSelfPlayFieldSize);
    EXPECT_EQ(run.Presents.size(), 12u);  // two passes of six frames
    EXPECT_EQ(run.Counts.Opened, 1u);
}

}  // namespace
