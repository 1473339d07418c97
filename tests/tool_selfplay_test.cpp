// quap selfplay: self-playing copies of QuapPly, run as a user starts them, and what is refused.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "encoder/test_movies.h"
#include "encoder/writer.h"
#include "player/selfplay_field.h"
#include "tests/recorded_playback.h"
#include "tests/tool_test_support.h"

namespace {

using Bytes = std::vector<uint8_t>;
namespace fs = std::filesystem;

Bytes ReadBytes(const std::string& path) {
    if (fs::is_directory(path)) return {};
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteBytes(const std::string& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// Runs a program as a user would, on the headless back ends and the virtual clock, recording
// into folder; answers its exit status (-1 when it did not exit normally). The time limit only
// keeps a broken player from hanging the suite.
int RunProgram(const std::string& program, const std::string& arguments, const std::string& folder) {
    const std::string command = "QUAPLEX_VIDEO=headless QUAPLEX_AUDIO=headless QUAPLEX_CLOCK=virtual "
                                "QUAPLEX_SCREEN=640x480x32 QUAPLEX_RECORD=" + Quote(folder) +
                                " timeout 300 " + Quote(program) + " " + arguments + " >/dev/null 2>&1";
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::vector<uint32_t> Passes(uint32_t passes, uint32_t frames) {
    std::vector<uint32_t> all;
    for (uint32_t p = 0; p < passes; ++p)
        for (uint32_t f = 0; f < frames; ++f) all.push_back(f);
    return all;
}

std::string FieldText(const Bytes& program) {
    const std::vector<size_t> fields = FindSelfPlayFields(program.data(), program.size());
    if (fields.size() != 1) return "(" + std::to_string(fields.size()) + " fields)";
    const char* field = reinterpret_cast<const char*>(&program[fields[0]]);
    return std::string(field, strnlen(field, kSelfPlayFieldSize));
}

class ToolSelfPlay : public ::testing::Test {
protected:
    void SetUp() override {
        static int n = 0;
        dir_ = ::testing::TempDir() + "quap_selfplay_" + std::to_string(::getpid()) + "_" + std::to_string(n++);
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        player_ = dir_ + "/QuapPly";
        fs::copy_file(QUAP_PLAYER_PATH, player_);
        playerBytes_ = ReadBytes(player_);
        ASSERT_GT(playerBytes_.size(), 4096u);
        movie_ = quapenc::MakeTestMovie(quapenc::TestMovie::BasicNoRing);
        ASSERT_TRUE(quapenc::WriteMovie(movie_, movieBytes_));
        moviePath_ = dir_ + "/movie.qpx";
        WriteBytes(moviePath_, movieBytes_);
    }
    void TearDown() override { fs::remove_all(dir_); }

    std::string Path(const std::string& name) const { return dir_ + "/" + name; }
    uint32_t Frames() const { return uint32_t(movie_.Frames.size()); }
    // Where the tool puts the movie: the first 4096-byte boundary at or past the player's end.
    uint64_t Offset() const { return (playerBytes_.size() + 4095) / 4096 * 4096; }

    std::string dir_, player_, moviePath_;
    Bytes playerBytes_, movieBytes_;
    quapenc::Movie movie_;
};

}  // namespace

TEST_F(ToolSelfPlay, CopiesPlayTheirMovieWithTheFieldsSwitches) {
    struct Case {
        const char* switches;   // --switches; null: none given
        const char* arguments;  // the copy's command line
        uint32_t passes;        // times the movie is shown
    };
    const Case cases[] = {
        {nullptr, "", 1},
        {"/L2", "", 2},
        // Blanks around the switches are dropped; the command line's /L replaces the field's.
        {"  /P /L3/T0 ", "/L2", 2},
        // A streamed movie (no /P) with the ring filled at open, at full speed.
        {"/G/F/E0", "", 1},
    };
    int number = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.switches ? c.switches : "(no switches)") + " | " + c.arguments);
        const std::string copy = Path("Movie" + std::to_string(++number));
        const std::string record = Path("rec" + std::to_string(number));
        ToolRun r = RunQuap("selfplay " + Quote(player_) + " " + Quote(moviePath_) + " -o " + Quote(copy) +
                            (c.switches ? " --switches " + Quote(c.switches) : ""));
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, "");

        // The player's bytes with the field filled, zeros to the offset, then the movie.
        const Bytes made = ReadBytes(copy);
        ASSERT_EQ(made.size(), Offset() + movieBytes_.size());
        std::string want = ":" + std::to_string(Offset());
        if (c.switches) {
            std::string s = c.switches;
            s = s.substr(s.find_first_not_of(' '));
            s = s.substr(0, s.find_last_not_of(' ') + 1);
            want += " " + s;
        }
        EXPECT_EQ(FieldText(made), want);
        Bytes player(made.begin(), made.begin() + playerBytes_.size());
        const size_t field = FindSelfPlayFields(player.data(), player.size()).at(0);
        std::fill(player.begin() + field, player.begin() + field + kSelfPlayFieldSize, 0);
        EXPECT_TRUE(player == playerBytes_);
        EXPECT_TRUE(std::all_of(made.begin() + playerBytes_.size(), made.begin() + Offset(),
                                [](uint8_t b) { return b == 0; }));
        EXPECT_TRUE(std::equal(movieBytes_.begin(), movieBytes_.end(), made.begin() + Offset()));
        struct stat st {};
        ASSERT_EQ(::stat(copy.c_str(), &st), 0);
        EXPECT_NE(st.st_mode & S_IXUSR, 0u) << "the copy is executable";

        ASSERT_EQ(RunProgram(copy, c.arguments, record), 0);
        const std::vector<uint32_t> frames = recorded::RecordedFrames(record);
        EXPECT_EQ(frames, Passes(c.passes, Frames()));
        EXPECT_EQ(recorded::PicturesUnlikeTheMovie(record, movie_, frames), 0u);
    }
}

TEST_F(ToolSelfPlay, FieldTakesTextUpToItsLastByteLessTheTerminator) {
    // "/X" and a long number is one switch: the text is ":OFFSET /X1..1" of 207 and 208 bytes.
    const std::string head = ":" + std::to_string(Offset()) + " /X";
    for (size_t length : {size_t(kSelfPlayFieldSize - 1), size_t(kSelfPlayFieldSize)}) {
        SCOPED_TRACE(length);
        const std::string switches = "/X" + std::string(length - head.size(), '1');
        const std::string copy = Path("copy" + std::to_string(length));
        ToolRun r = RunQuap("selfplay " + Quote(player_) + " " + Quote(moviePath_) + " -o " + Quote(copy) +
                            " --switches " + Quote(switches));
        if (length < kSelfPlayFieldSize) {
            ASSERT_EQ(r.status, 0) << r.err;
            EXPECT_EQ(FieldText(ReadBytes(copy)).size(), length);
        } else {
            EXPECT_EQ(r.status, 1);
            EXPECT_NE(r.err.find("more than its 207"), std::string::npos) << r.err;
            EXPECT_FALSE(fs::exists(copy));
        }
    }
}

TEST_F(ToolSelfPlay, RefusesWithOneLineAndLeavesEveryFileAsItWas) {
    // Players that are no use: without the field, with two of them, with the field filled.
    Bytes twoFields = playerBytes_;
    twoFields.insert(twoFields.end(), kSelfPlayStartMarker, kSelfPlayStartMarker + 8);
    twoFields.insert(twoFields.end(), kSelfPlayFieldSize, 0);
    twoFields.insert(twoFields.end(), kSelfPlayEndMarker, kSelfPlayEndMarker + 8);
    WriteBytes(Path("two"), twoFields);
    ASSERT_EQ(RunQuap("selfplay " + Quote(player_) + " " + Quote(moviePath_) + " -o " + Quote(Path("filled")))
                  .status,
              0);
    WriteBytes(Path("notes.txt"), Bytes{'n', 'o', 't', ' ', 'a', ' ', 'm', 'o', 'v', 'i', 'e', '\n'});

    struct Case {
        std::string player, movie, output, switches;  // switches: null for none
        int status;
        const char* says;  // the one line on stderr holds this
    };
    const std::string out = Path("out");
    const Case cases[] = {
        {Path("missing"), moviePath_, out, "", 1, "missing: no such file"},
        {moviePath_, moviePath_, out, "", 1, "no SELFPLAY field"},
        {Path("two"), moviePath_, out, "", 1, "2 SELFPLAY fields"},
        {Path("filled"), moviePath_, out, "", 1, "filled already"},
        {player_, Path("notes.txt"), out, "", 1, "notes.txt: Wasn't a Quaplex file"},
        {player_, Path("none.qpx"), out, "", 1, "none.qpx: no such file"},
        {player_, dir_, out, "", 1, "is a folder"},
        // Switches the player's parser refuses, or text that would be a second movie name.
        {player_, moviePath_, out, "/P/P", 1, "'/P' is not a switch the player takes"},
        {player_, moviePath_, out, "/X", 1, "'/X' is not a switch the player takes"},
        {player_, moviePath_, out, "/#3", 1, "'/#3' is not a switch the player takes"},
        {player_, moviePath_, out, "/q /P b.qpx", 1, "'b.qpx' is not a switch"},
        // The output is never one of the inputs, nor written where no file can be made.
        {player_, moviePath_, player_, "", 1, "is PLAYER itself"},
        {player_, moviePath_, moviePath_, "/P", 1, "is MOVIE itself"},
        {player_, moviePath_, Path("no/such/folder/out"), "", 1, "cannot create the file"},
        {player_, moviePath_, "", "", 2, "--output is required"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.says);
        std::set<std::string> before;
        for (const auto& e : fs::directory_iterator(dir_)) before.insert(e.path().string());
        const Bytes playerBefore = ReadBytes(c.player), movieBefore = ReadBytes(c.movie);

        ToolRun r = RunQuap("selfplay " + Quote(c.player) + " " + Quote(c.movie) +
                            (c.output.empty() ? "" : " -o " + Quote(c.output)) +
                            (c.switches.empty() ? "" : " --switches " + Quote(c.switches)));
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err.rfind("quap selfplay: ", 0), 0u) << r.err;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;

        std::set<std::string> after;
        for (const auto& e : fs::directory_iterator(dir_)) after.insert(e.path().string());
        EXPECT_EQ(after, before) << "no file made, none removed";
        EXPECT_TRUE(ReadBytes(c.player) == playerBefore);
        EXPECT_TRUE(ReadBytes(c.movie) == movieBefore);
    }
}
