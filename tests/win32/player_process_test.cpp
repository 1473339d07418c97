// QuapPly.exe as a user starts it, a process of its own on the real system (under Wine in CI):
// a self-playing copy with a movie appended and its SELFPLAY field filled, an appended movie
// named ":offset" on the command line, and the /# front-end window handshake. The player runs on
// the virtual clock with the headless sound output and records what its window showed
// (QUAPLEX_RECORD); the message boxes it shows are read and closed here. Every movie plays with
// /J: whether the system gives the player's window the focus is not what these tests look at.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "encoder/test_movies.h"
#include "player/selfplay_field.h"
#include "tests/recorded_playback.h"

namespace {

using Bytes = std::vector<uint8_t>;

std::string Folder(const std::string& path) { return path.substr(0, path.find_last_of("\\/") + 1); }

std::string ThisProgram() {
    char path[MAX_PATH] = {};
    GetModuleFileNameA(nullptr, path, sizeof path);
    return path;
}

// The player, built beside this test program.
std::string PlayerProgram() { return Folder(ThisProgram()) + "QuapPly.exe"; }

Bytes ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool WriteBytes(const std::string& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return bool(out);
}

// A folder of its own under the system's temporary folder, removed with what it holds.
struct TempFolder {
    std::string Path;
    explicit TempFolder(const char* name) {
        char temp[MAX_PATH] = {};
        GetTempPathA(sizeof temp, temp);
        Path = std::string(temp) + name + "_" + std::to_string(GetCurrentProcessId()) + "\\";
        Remove();
        CreateDirectoryA(Path.c_str(), nullptr);
    }
    ~TempFolder() { Remove(); }
    void Remove() const {
        WIN32_FIND_DATAA found;
        HANDLE search = FindFirstFileA((Path + "*").c_str(), &found);
        if (search != INVALID_HANDLE_VALUE) {
            do {
                if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
                    DeleteFileA((Path + found.cFileName).c_str());
            } while (FindNextFileA(search, &found));
            FindClose(search);
        }
        RemoveDirectoryA(Path.c_str());
    }
};

// A message box the player showed: its caption, its text and its owner window.
struct Box {
    std::string Caption, Text;
    HWND Owner = nullptr;
};

// What a front-end window received from the player.
struct FrontEndLog {
    LRESULT Answer = 0;
    int Hellos = 0;
    WPARAM HelloW = 1;
    LPARAM HelloL = 1;
    struct Report {
        WPARAM Sender;
        ULONG_PTR Command;
        Bytes Data;
    };
    std::vector<Report> Reports;
};
FrontEndLog* g_frontEnd = nullptr;

LRESULT CALLBACK FrontEndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == 0x2723 && g_frontEnd) {
        ++g_frontEnd->Hellos;
        g_frontEnd->HelloW = wParam;
        g_frontEnd->HelloL = lParam;
        return g_frontEnd->Answer;
    }
    if (message == WM_COPYDATA && g_frontEnd) {
        const auto* copy = reinterpret_cast<const COPYDATASTRUCT*>(lParam);
        const auto* data = static_cast<const uint8_t*>(copy->lpData);
        g_frontEnd->Reports.push_back({wParam, copy->dwData, Bytes(data, data + copy->cbData)});
        return TRUE;
    }
    return DefWindowProcA(window, message, wParam, lParam);
}

// A window of another program that starts the player with /# and its handle.
struct FrontEndWindow {
    HWND Window = nullptr;
    FrontEndLog Log;
    FrontEndWindow(const char* title, LRESULT answer) {
        Log.Answer = answer;
        g_frontEnd = &Log;
        WNDCLASSA wc{};
        wc.lpfnWndProc = FrontEndProc;
        wc.hInstance = GetModuleHandleA(nullptr);
        wc.lpszClassName = "QuapFrontEndTest";
        RegisterClassA(&wc);
        Window = CreateWindowExA(0, "QuapFrontEndTest", title, WS_POPUP, 0, 0, 40, 40, nullptr,
                                 nullptr, wc.hInstance, nullptr);
    }
    ~FrontEndWindow() {
        if (Window) DestroyWindow(Window);
        UnregisterClassA("QuapFrontEndTest", GetModuleHandleA(nullptr));
        g_frontEnd = nullptr;
    }
};

struct BoxSearch {
    DWORD Process;
    std::vector<HWND>* Found;
};

BOOL CALLBACK FindBox(HWND window, LPARAM context) {
    auto* search = reinterpret_cast<BoxSearch*>(context);
    DWORD process = 0;
    GetWindowThreadProcessId(window, &process);
    char name[16] = {};
    GetClassNameA(window, name, sizeof name);
    if (process == search->Process && IsWindowVisible(window) && std::strcmp(name, "#32770") == 0)
        search->Found->push_back(window);
    return TRUE;
}

BOOL CALLBACK ReadStaticText(HWND window, LPARAM context) {
    char name[16] = {}, text[2048] = {};
    GetClassNameA(window, name, sizeof name);
    if (_stricmp(name, "Static") == 0 && GetWindowTextA(window, text, sizeof text) > 0)
        *reinterpret_cast<std::string*>(context) += text;
    return TRUE;
}

// One run of the player: its exit code and the message boxes it showed, in order (each read,
// then answered with OK). The run is bounded: a player that does not end is stopped.
struct PlayerRun {
    DWORD ExitCode = 0xFFFFFFFFu;
    bool Ended = false;
    std::vector<Box> Boxes;
};

PlayerRun RunPlayer(const std::string& program, const std::string& arguments,
                    const std::string& recordFolder) {
    PlayerRun run;
    SetEnvironmentVariableA("QUAPLEX_CLOCK", "virtual");
    SetEnvironmentVariableA("QUAPLEX_AUDIO", "headless");
    SetEnvironmentVariableA("QUAPLEX_RECORD", recordFolder.c_str());
    std::string line = "\"" + program + "\"" + (arguments.empty() ? "" : " " + arguments);
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    const BOOL started = CreateProcessA(program.c_str(), line.data(), nullptr, nullptr, FALSE, 0,
                                        nullptr, nullptr, &startup, &process);
    SetEnvironmentVariableA("QUAPLEX_CLOCK", nullptr);
    SetEnvironmentVariableA("QUAPLEX_AUDIO", nullptr);
    SetEnvironmentVariableA("QUAPLEX_RECORD", nullptr);
    if (!started) return run;

    std::set<HWND> answered;
    for (int round = 0; round < 1200 && !run.Ended; ++round) {
        // Messages of this thread (the front-end window's) are handled while the player runs.
        const DWORD woke = MsgWaitForMultipleObjects(1, &process.hProcess, FALSE, 50, QS_ALLINPUT);
        MSG msg;
        while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageA(&msg);
        }
        run.Ended = woke == WAIT_OBJECT_0;
        std::vector<HWND> boxes;
        BoxSearch search{process.dwProcessId, &boxes};
        EnumWindows(FindBox, reinterpret_cast<LPARAM>(&search));
        for (HWND box : boxes) {
            if (!answered.insert(box).second) continue;
            Box shown;
            char caption[256] = {};
            GetWindowTextA(box, caption, sizeof caption);
            shown.Caption = caption;
            EnumChildWindows(box, ReadStaticText, reinterpret_cast<LPARAM>(&shown.Text));
            shown.Owner = GetWindow(box, GW_OWNER);
            run.Boxes.push_back(shown);
            PostMessageA(box, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
        }
    }
    if (!run.Ended) TerminateProcess(process.hProcess, 1);
    WaitForSingleObject(process.hProcess, 5000);
    GetExitCodeProcess(process.hProcess, &run.ExitCode);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return run;
}

bool TrueColourScreen() {
    HDC screen = GetDC(nullptr);
    const int bits = GetDeviceCaps(screen, BITSPIXEL) * GetDeviceCaps(screen, PLANES);
    ReleaseDC(nullptr, screen);
    return bits > 16;
}

constexpr char kInformationCaption[] = "QuapPlay - V3.2i";

std::vector<uint32_t> Frames(std::initializer_list<std::vector<uint32_t>> passes) {
    std::vector<uint32_t> all;
    for (const auto& pass : passes) all.insert(all.end(), pass.begin(), pass.end());
    return all;
}

// A movie of whole 4 x 4 blocks (its coded area is all of it), no ring frame, sound on two tracks.
const quapenc::TestMovie kMovie = quapenc::TestMovie::BasicNoRing;
const std::vector<uint32_t> kOnePass = {0, 1, 2, 3, 4, 5};

class PlayerProcess : public ::testing::Test {
protected:
    void SetUp() override {
        program_ = ReadBytes(PlayerProgram());
        ASSERT_GT(program_.size(), 4096u) << PlayerProgram();
        movie_ = quapenc::MakeTestMovie(kMovie);
        ASSERT_TRUE(quapenc::WriteMovie(movie_, movieBytes_));
    }
    // A copy of the player with the movie appended at a 4096-byte boundary past its end.
    Bytes WithMovie(uint32_t* offset) const {
        Bytes copy = program_;
        copy.resize((copy.size() + 4095) / 4096 * 4096, 0);
        *offset = uint32_t(copy.size());
        copy.insert(copy.end(), movieBytes_.begin(), movieBytes_.end());
        return copy;
    }

    Bytes program_;
    quapenc::Movie movie_;
    Bytes movieBytes_;
};

TEST_F(PlayerProcess, SelfPlayingCopiesAndAppendedMoviesPlayFromTheProgramFile) {
    struct Case {
        const char* field;      // "@" stands for the appended movie's offset; null: field left empty
        const char* arguments;  // the same
        std::vector<uint32_t> frames;
        std::vector<std::string> boxTexts;  // in order; the last is the information box
    };
    const Case cases[] = {
        // Started without arguments, the copy plays what its field names.
        {":@ /L2/J", "", Frames({kOnePass, kOnePass}), {""}},
        // The command line's switches go on top of the field's.
        {":@ /P/J", "/L2", Frames({kOnePass, kOnePass}), {""}},
        // A plain player with a movie appended, named on the command line.
        {nullptr, "/J :@", kOnePass, {""}},
        // An offset where no movie starts is a file that cannot be opened (the box shows the
        // text with its first blank dropped).
        {nullptr, ":12", {}, {" Error opening file: :12.", ""}},
    };
    TempFolder folder("quap_selfplay");
    int number = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.field ? c.field : "(empty field)") + " | " + c.arguments);
        uint32_t offset = 0;
        Bytes copy = WithMovie(&offset);
        auto withOffset = [offset](std::string text) {
            const size_t at = text.find('@');
            if (at != std::string::npos) text.replace(at, 1, std::to_string(offset));
            return text;
        };
        if (c.field) {
            ASSERT_TRUE(FillSelfPlayField(copy, withOffset(c.field)) == SelfPlayFill::Filled);
        }
        const std::string program = folder.Path + "Movie" + std::to_string(++number) + ".exe";
        ASSERT_TRUE(WriteBytes(program, copy));
        const std::string record = folder.Path + "rec" + std::to_string(number) + "\\";

        const PlayerRun run = RunPlayer(program, withOffset(c.arguments), record);
        ASSERT_TRUE(run.Ended) << "the player did not end";
        EXPECT_EQ(run.ExitCode, 0u);
        const std::vector<uint32_t> frames = recorded::RecordedFrames(record);
        EXPECT_EQ(frames, c.frames);
        if (TrueColourScreen()) {
            EXPECT_EQ(recorded::PicturesUnlikeTheMovie(record, movie_, frames), 0u);
        }
        ASSERT_EQ(run.Boxes.size(), c.boxTexts.size());
        for (size_t i = 0; i + 1 < c.boxTexts.size(); ++i)
            EXPECT_EQ(run.Boxes[i].Text, c.boxTexts[i]);
        EXPECT_EQ(run.Boxes.back().Caption, kInformationCaption);
        EXPECT_EQ(run.Boxes.back().Owner, nullptr) << "no main window and no front end own it";
        // The copy's own file is closed again: it can be removed.
        EXPECT_TRUE(DeleteFileA(program.c_str()));
    }
}

TEST_F(PlayerProcess, WithoutAMovieItAnswersInAMessageBox) {
    // A windowed program has no terminal: what it says reaches the user in a box.
    struct Case {
        const char* arguments;
        const char* caption;
        const char* text;  // the box's text begins so
        DWORD exitCode;
    };
    const char* usageCaption = "QuapPlay  V 3.2i - A player for Quaplex QPX2 movies";
    const Case cases[] = {
        {"", usageCaption, " SYNTAX: QuapPly <Quap1 Quap2...> [/Switches]", 0},
        {"/P/P movie", usageCaption, " SYNTAX: QuapPly", 0},
        {"--help", usageCaption, " SYNTAX: QuapPly", 0},
        {"--version", "QuapPlay", "QuapPlay 3.2i", 0},
    };
    TempFolder folder("quap_answers");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments);
        const PlayerRun run = RunPlayer(PlayerProgram(), c.arguments, folder.Path + "rec\\");
        ASSERT_TRUE(run.Ended) << "the player did not end";
        EXPECT_EQ(run.ExitCode, c.exitCode);
        ASSERT_EQ(run.Boxes.size(), 1u);
        EXPECT_EQ(run.Boxes[0].Caption, c.caption);
        EXPECT_EQ(run.Boxes[0].Text.rfind(c.text, 0), 0u) << run.Boxes[0].Text;
    }
}

TEST_F(PlayerProcess, FrontEndWindowHandshakeAndReport) {
    struct Case {
        const char* title;
        LRESULT answer;
        int hellos;         // messages 0x2723 received
        bool report;        // the closing report received
        bool informationBox;
    };
    const Case cases[] = {
        // The package's front end that answers the handshake: neither box nor report.
        {"Quaplex for Windows", 0x2323, 1, false, false},
        // One that does not answer: no box, but the report at the end.
        {"Quaplex for Windows", 0, 1, true, false},
        // Only the first 19 characters of the title count.
        {"Quaplex for Windows 95 (front end)", 1, 1, true, false},
        // Any other window is no front end: no handshake, the box as usual (the window owns it,
        // the main window being gone by then), and still the report.
        {"Quaplex for Window", 0x2323, 0, true, true},
    };
    TempFolder folder("quap_frontend");
    const std::string movie = folder.Path + "movie.qpx";
    ASSERT_TRUE(WriteBytes(movie, movieBytes_));
    int number = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        FrontEndWindow frontEnd(c.title, c.answer);
        ASSERT_NE(frontEnd.Window, nullptr);
        const std::string record = folder.Path + "rec" + std::to_string(++number) + "\\";
        const std::string arguments =
            "/J /#" + std::to_string(reinterpret_cast<uintptr_t>(frontEnd.Window)) + " \"" + movie + "\"";
        const PlayerRun run = RunPlayer(PlayerProgram(), arguments, record);
        ASSERT_TRUE(run.Ended) << "the player did not end";
        EXPECT_EQ(run.ExitCode, 0u);
        EXPECT_EQ(recorded::RecordedFrames(record), kOnePass);

        const FrontEndLog& log = frontEnd.Log;
        EXPECT_EQ(log.Hellos, c.hellos);
        if (c.hellos) {
            EXPECT_EQ(log.HelloW, 0u);
            EXPECT_EQ(log.HelloL, 0);
        }
        ASSERT_EQ(run.Boxes.size(), c.informationBox ? 1u : 0u);
        if (c.informationBox) {
            EXPECT_EQ(run.Boxes[0].Caption, kInformationCaption);
            EXPECT_EQ(run.Boxes[0].Owner, frontEnd.Window);
        }
        ASSERT_EQ(log.Reports.size(), c.report ? 1u : 0u);
        if (!c.report) continue;
        // The report: sender 0, command word 0x1234, the text "QuapPlay - V3.2i  " and a notice,
        // its byte count the text's length plus 16 (bytes that travel after the text).
        const FrontEndLog::Report& report = log.Reports[0];
        EXPECT_EQ(report.Sender, 0u);
        EXPECT_EQ(report.Command, 0x1234u);
        const std::string text(reinterpret_cast<const char*>(report.Data.data()),
                               strnlen(reinterpret_cast<const char*>(report.Data.data()), report.Data.size()));
        EXPECT_EQ(report.Data.size(), text.size() + 16);
        EXPECT_EQ(text.rfind("QuapPlay - V3.2i  ", 0), 0u) << text;
        EXPECT_GT(text.size(), std::strlen("QuapPlay - V3.2i  ")) << "a notice follows";
    }
}

}  // namespace
