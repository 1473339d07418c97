// The player's start-up and its own program file: an appended movie, the SELFPLAY field, the
// front-end window handshake.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/desktop/backend.h"
#include "platform/desktop/winapi.h"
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
    // The first offset bytes are 0x90 filler, so the movie's first byte lies exactly at that
    // offset. The file then stands in for the running program until the destructor, which is why
    // File has to stay a member: the temporary file must exist as long as its path is registered.
    ProgramWithMovie(TestMovie kind, uint32_t offset) {
        std::vector<uint8_t> movie;
        EXPECT_TRUE(quapenc::WriteMovie(quapenc::MakeTestMovie(kind), movie));
        std::vector<uint8_t> bytes(offset, 0x90);
        bytes.insert(bytes.end(), movie.begin(), movie.end());
        File = std::make_unique<testsupport::TempFile>(bytes, "QuapPly");
        PlatformSetProgramFile(File->path.c_str());
    }
    // The replacement is withdrawn in the destructor body, and members are destroyed after it, so
    // the path is no longer registered when File goes.
    ~ProgramWithMovie() { PlatformSetProgramFile(nullptr); }
};

TEST(PlayerRunStartup, AppendedMovieComesFromTheProgramFileWhichIsClosedAfter) {
    ProgramWithMovie program(TestMovie::BasicNoRing, 94208);
    for (const char* switches : {"", "/Q"}) {
        // The count before the run is the base line, so files the test process holds open for
        // other reasons do not matter.
        const uint32_t filesBefore = PlatformOpenFileCount();
        uint32_t filesDuring = 0;
        PlayerRun run;
        // Each present overwrites the value, so what remains is the count at the last present.
        run.OnPresent = [&](Quap*, uint32_t) { filesDuring = PlatformOpenFileCount(); };
        run.Run(switches, ":94208");
        EXPECT_EQ(run.Presents.size(), 6u) << switches;
        EXPECT_EQ(run.Counts.Opened, 1u);
        EXPECT_EQ(filesDuring, filesBefore + 1) << "the program file is open while it plays";
        EXPECT_EQ(PlatformOpenFileCount(), filesBefore) << "and closed after the movie";
    }
}

TEST(PlayerRunStartup, AppendedMovieAtAWrongOffsetIsAnOpenError) {
    // The movie begins at 4096 but the run asks for 4000, so reading starts in the 96 bytes of
    // filler before it.
    ProgramWithMovie program(TestMovie::Tiny, 4096);
    const uint32_t filesBefore = PlatformOpenFileCount();
    PlayerRun run;
    run.Run("", ":4000");
    EXPECT_EQ(run.Counts.Opened, 0u);
    ASSERT_FALSE(run.Shown.empty());
    EXPECT_EQ(run.Shown[0].Text, " Error opening file: :4000.");
    // A failed open has to give the program file back as well.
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
#ifdef _WIN32
    EXPECT_EQ(std::memcmp(magic, "MZ", 2), 0);
#else
    EXPECT_EQ(std::memcmp(magic, "\x7f" "ELF", 4), 0);
#endif
}

TEST(PlayerRunStartup, SelfPlayFieldNamesTheAppendedMovieAndItsSwitches) {
    ProgramWithMovie program(TestMovie::BasicNoRing, 94208);
    // Zeroing first guarantees that only zeros follow the copied text, whatever the field held
    // before.
    std::memset(SelfPlay.Field, 0, kSelfPlayFieldSize);
    std::strcpy(SelfPlay.Field, ":94208 /L2");
    PlayerRun run;
    // Both arguments are empty, so the movie and the loop count can only come from the field.
    run.Run("", "");
    // The field is global to the process, so it is emptied before the checks and cannot reach a
    // later run.
    std::memset(SelfPlay.Field, 0, kSelfPlayFieldSize);
    EXPECT_EQ(run.Presents.size(), 12u);  // two passes of six frames
    EXPECT_EQ(run.Counts.Opened, 1u);
}

// A window of another program that launched the player: its title, its answer to the
// handshake, and the reports it received.
struct FrontEnd {
    // Proc is a plain callback with no object of its own and finds its FrontEnd here, so only one
    // may exist at a time.
    static inline FrontEnd* current = nullptr;
    desk::HWND Window = nullptr;
    desk::LRESULT Answer = 0;
    uint32_t Hellos = 0;
    std::vector<std::pair<uint32_t, std::string>> Reports;  // byte count, text

    static desk::LRESULT DESK_CALLBACK Proc(desk::HWND w, desk::UINT m, desk::WPARAM wp, desk::LPARAM lp) {
        if (m == 0x2723) {
            ++current->Hellos;
            return current->Answer;
        }
        if (m == desk::WM_COPYDATA) {
            const auto* data = reinterpret_cast<const desk::COPYDATASTRUCT*>(lp);
            EXPECT_EQ(data->dwData, 0x1234u);
            current->Reports.push_back({data->cbData, static_cast<const char*>(data->lpData)});
            return 1;
        }
        return desk::DefWindowProcA(w, m, wp, lp);
    }
    FrontEnd(const char* title, desk::LRESULT answer) : Answer(answer) {
        current = this;
        desk::WNDCLASSA wc{};
        wc.lpfnWndProc = Proc;
        wc.lpszClassName = "TestFrontEnd";
        desk::RegisterClassA(&wc);
        Window = desk::CreateWindowExA(0, "TestFrontEnd", title, desk::WS_POPUP, 0, 0, 100, 100,
                                       nullptr, nullptr, nullptr, nullptr);
    }
    ~FrontEnd() {
        desk::DestroyWindow(Window);
        desk::UnregisterClassA("TestFrontEnd", nullptr);
        current = nullptr;
    }
    std::string Switch() const { return "/#" + std::to_string(reinterpret_cast<uintptr_t>(Window)); }
};

struct FrontEndCase {
    const char* Name;
    const char* Title;
    desk::LRESULT Answer;
    uint32_t Hellos;       // handshakes sent
    // Whether a message box with the player's title is expected.
    bool InformationBox;
    uint32_t Reports;      // reports received at the end
};

class PlayerRunFrontEnd : public ::testing::TestWithParam<FrontEndCase> {};

TEST_P(PlayerRunFrontEnd, HandshakeDecidesTheReportAndTheInformationBox) {
    const FrontEndCase& c = GetParam();
    // The desktop is made here, before the front end's window, because making one forgets every
    // window.
    FreshScreen(32);
    MovieFile tiny(TestMovie::Tiny);
    FrontEnd front(c.Title, c.Answer);
    ASSERT_TRUE(front.Window);
    PlayerRun run;
    // Without this the run would make its own fresh desktop and the window named by the switch
    // would be gone.
    run.FreshDesktop = false;
    EXPECT_EQ(run.Startup({front.Switch(), tiny.Path()}), 0);
    EXPECT_EQ(run.Presents.size(), 1u);
    EXPECT_EQ(front.Hellos, c.Hellos);
    bool box = false;
    // Any message with this title counts, wherever it stands among those shown.
    for (const ShownMessage& m : run.Shown) box |= m.Title == "QuapPlay - V3.2i";
    EXPECT_EQ(box, c.InformationBox);
    ASSERT_EQ(front.Reports.size(), c.Reports);
    if (c.Reports) {
        const std::string& text = front.Reports[0].second;
        // rfind with position 0 can only match at the beginning, so this tests how the report
        // starts.
        EXPECT_EQ(text.rfind("QuapPlay - V3.2i  ", 0), 0u) << text;
        // The sent size is 16 bytes more than the text up to its zero: a text of 100 characters
        // arrives as 116 bytes.
        EXPECT_EQ(front.Reports[0].first, text.size() + 16);
    }
}

// Only the two windows whose titles begin with Quaplex for Windows are sent the handshake, and for
// both the information box stays away. An answer of 0x2323 also suppresses the report, while 0
// still brings one. The other window would answer 0x2323 too, but is never asked, so it gets the
// report and the box is shown.
INSTANTIATE_TEST_SUITE_P(
    Windows, PlayerRunFrontEnd,
    ::testing::Values(FrontEndCase{"AnsweringFrontEnd", "Quaplex for Windows", 0x2323, 1, false, 0},
                      FrontEndCase{"SilentFrontEnd", "Quaplex for Windows 2.0", 0, 1, false, 1},
                      FrontEndCase{"OtherWindow", "Some other program", 0x2323, 0, true, 1}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST(PlayerRunStartup, FrontEndNumberNamingNoWindowIsIgnored) {
    MovieFile tiny(TestMovie::Tiny);
    PlayerRun run;
    EXPECT_EQ(run.Startup({"/#12345", tiny.Path()}), 0);
    EXPECT_EQ(run.Presents.size(), 1u);
    // The information box is the only message, so the unusable number caused no error message.
    ASSERT_EQ(run.Shown.size(), 1u);
    EXPECT_EQ(run.Shown[0].Title, "QuapPlay - V3.2i");
}

}  // namespace
