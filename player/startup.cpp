// The program's start-up: the front-end window handshake around RunPlayer.
#include <cstdio>
#include <cstring>
#include <vector>

#include "display/message_box.h"
#include "display/surface.h"
#include "display/window.h"
#include "platform/desktop/winapi.h"
#include "player/file_list.h"
#include "player/run_player.h"
#include "player/settings.h"

namespace {

// The title a front-end window of the movie package has, and its handshake.
constexpr char kFrontEndTitle[] = "Quaplex for Windows";
constexpr uint32_t kFrontEndHello = 0x2723;
constexpr uint32_t kFrontEndAnswer = 0x2323;
constexpr uint32_t kReportCommand = 0x1234;
constexpr uint32_t kReportSpare = 16;

// The front-end window stays only when it is a window with the package's title that does not
// answer the handshake; either way, once it is a front end, the information box is left out.
desk::HWND AsWindow(uintptr_t window) { return reinterpret_cast<desk::HWND>(window); }

uintptr_t TakeFrontEndWindow(uintptr_t window, bool* informationBox) {
    // A number that names no window is no front end (and no parent for the main window).
    if (!window || !desk::IsWindow(AsWindow(window))) return 0;
    char title[32] = {};
    desk::GetWindowTextA(AsWindow(window), title, sizeof title);
    if (std::strncmp(title, kFrontEndTitle, 19) == 0) {
        if (desk::SendMessageA(AsWindow(window), kFrontEndHello, 0, 0) == kFrontEndAnswer) window = 0;
        *informationBox = false;
    }
    return window;
}

void ReportToFrontEnd(uintptr_t window) {
    if (!window || !desk::IsWindow(AsWindow(window))) return;
    static const char kNotice[] = "Plays Quaplex QPX2 movies.";
    std::vector<char> text(64 + sizeof kNotice + kReportSpare, 0);
    const int length = std::snprintf(text.data(), text.size() - kReportSpare, "%s - V%s  %s",
                                     kPlayerName, kPlayerVersion, kNotice);
    // The receiver is told the text's length plus 16 bytes, all within the buffer.
    SendCopyData(AsWindow(window), 0, kReportCommand, static_cast<uint32_t>(length) + kReportSpare,
                 text.data());
}

}  // namespace

int PlayerStartup(int argc, const char* const* argv) {
    // The arrow cursor and the instance are the window code's: it loads the cursor when it
    // opens the display for the first time.
    std::vector<char> switches(CommandLineBufferSize(argc, argv));
    std::vector<char> names(switches.size());
    switch (BuildCommandLine(argc, argv, switches.data(), static_cast<uint32_t>(switches.size()),
                             names.data(), static_cast<uint32_t>(names.size()))) {
#ifdef _WIN32
        // A windowed Windows program has no terminal to write to: it answers in message boxes.
        case kCommandLineHelp:
            ShowUsage();
            return 0;
        case kCommandLineVersion:
            ShowMessageBox(kPlayerName, PlayerVersionText(), nullptr, nullptr, 0);
            return 0;
        case kCommandLineTooLong:
            ShowMessageBox(kPlayerName, "  The command line is too long.", nullptr, nullptr,
                           kMessageBoxError);
            return 2;
        case kCommandLineBadName:
            ShowMessageBox(kPlayerName, "  A movie name the list cannot carry: ", names.data(), ".",
                           kMessageBoxError);
            return 2;
#else
        case kCommandLineHelp:
            PrintUsage(stdout);
            return 0;
        case kCommandLineVersion:
            std::printf("%s\n", PlayerVersionText());
            return 0;
        case kCommandLineTooLong:
            std::fprintf(stderr, "QuapPly: the command line is too long\n");
            return 2;
        case kCommandLineBadName:
            std::fprintf(stderr, "QuapPly: %s: a movie name the list cannot carry\n", names.data());
            return 2;
#endif
        case kCommandLinePlay:
            break;
    }

    PlayerSettings settings;
    ParseFrontEndWindow(switches.data(), &settings);
    bool informationBox = true;
    uintptr_t frontEnd = TakeFrontEndWindow(settings.FrontEndWindow, &informationBox);
    SetParentWindow(AsWindow(frontEnd));
    PumpMessages();
    RunPlayer(&settings, switches.data(), names.data(), informationBox);
    ReportToFrontEnd(frontEnd);
    return 0;
}
