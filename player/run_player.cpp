#include "player/run_player.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "blit/cpu.h"
#include "display/keys.h"
#include "display/message_box.h"
#include "display/surface.h"
#include "display/window.h"
#include "movie/internal.h"
#include "movie/quap.h"
#include "platform/clock.h"
#include "platform/desktop/winapi.h"
#include "platform/file.h"
#include "platform/program_file.h"
#include "player/file_list.h"
#include "player/recording.h"
#include "player/selfplay.h"
#include "player/summary_text.h"

namespace {

// Longest movie name the player takes off its list.
constexpr uint32_t kNameSize = 1024;

PlayerObserver g_observer{};
PlayerCounts g_counts{};

// The state of one run of the player.
struct Player {
    PlayerSettings* Settings;
    Quap* Movie = nullptr;
    QuapFile OwnFile = kInvalidFile;  // the program file, while an appended movie plays
    char Name[kNameSize] = {};
    std::vector<char> List;      // the remaining names
    std::vector<char> FullList;  // the names as they were after parsing
    bool ListMode = false;
    int32_t LoopCount = 1;
    uint8_t Paused = 0;   // 0 or 0xFF
    bool Step = false;
    bool EndOfMovie = false;
    uint32_t SoundOn = 1;  // 0 while the sound is stopped for the lost focus
    QuapSummary Summary{};
    uint32_t PeakRate = 0;
    uint32_t PeakRateFrame = 0;
    uint32_t Presents = 0;
};

void EmptyList(std::vector<char>& list) {
    if (!list.empty()) list[0] = 0;
}

bool ListIsEmpty(const std::vector<char>& list) { return list.empty() || list[0] == 0; }

void TakeNextName(Player& p) {
    if (p.List.empty()) {
        p.Name[0] = 0;
        return;
    }
    NextFileName(p.Name, kNameSize, p.List.data());
}

// Opens the movie the current name gives: an appended movie from the program's own file at the
// offset after the colon, any other name as a file (".Qpx" added when it has no extension).
Quap* OpenMovie(Player& p) {
    const PlayerSettings& s = *p.Settings;
    if (p.Name[0] == ':') {
        const char* program = PlatformProgramFile();
        if (!program[0]) return nullptr;
        p.OwnFile = PlatformOpenRead(program);
        if (p.OwnFile == kInvalidFile) return nullptr;
        // The offset is a 32-bit decimal number, read as the system's conversion does: digits
        // up to the first other character.
        uint32_t offset = 0;
        for (const char* c = p.Name + 1; *c >= '0' && *c <= '9'; ++c)
            offset = offset * 10 + static_cast<uint32_t>(*c - '0');
        PlatformSeek(p.OwnFile, offset);
        Quap* movie = QuapOpen(reinterpret_cast<const void*>(static_cast<uintptr_t>(p.OwnFile)),
                               s.OpenFlags | kOpenByHandle, s.RingSize);
        if (!movie) {
            PlatformClose(p.OwnFile);
            p.OwnFile = kInvalidFile;
        }
        return movie;
    }
    // The name itself takes the extension, so that an error names the file that was tried.
    char file[kNameSize];
    const bool fits = MovieFileName(p.Name, file, sizeof file);
    std::memcpy(p.Name, file, sizeof file);
    if (!fits) return nullptr;
    return QuapOpen(p.Name, s.OpenFlags, s.RingSize);
}

void ShowFrameInCaption(const Quap* movie) {
    char title[64];
    std::snprintf(title, sizeof title, "QuapPlay - Frame: %u", movie->FrameNum + 1);
    if (PlayerMainWindow()) desk::SetWindowTextA(PlayerMainWindow(), title);
}

void NotePresent(Player& p) {
    RecordPresent(p.Movie, p.Presents);
    if (g_observer.Presented) g_observer.Presented(g_observer.Context, p.Movie, p.Presents);
    ++p.Presents;
}

// One yield of the wait: the display's event wait for at most a millisecond (it ends early when
// an event arrives), or exactly one millisecond of the virtual clock, which only moves so.
void YieldWait() {
    if (PlatformClockIsVirtual())
        PlatformSleep(1);
    else
        desk::MsgWaitForMultipleObjects(0, nullptr, desk::FALSE, 1, desk::QS_ALLINPUT);
}

// What a key does during the wait.
enum class KeyAction { None, Quit, NextMovie };

KeyAction ActOnKey(Player& p, uint32_t code) {
    const uint32_t disabled = static_cast<uint32_t>(p.Settings->DisabledControls);
    switch (code) {
        case kKeyEnter:
            if (p.Paused) p.Step = true;
            break;
        case kKeyEscape:
        case kKeyClose:
            if (!(disabled & 4)) return KeyAction::Quit;
            break;
        case kKeySpace:
            if (!(disabled & 1)) {
                QuapSetSoundActive(p.Movie, p.Paused);
                p.Paused = static_cast<uint8_t>(~p.Paused);
            }
            break;
        case kKeySkip:
            if (!(disabled & 2)) return KeyAction::NextMovie;
            break;
        default:
            break;
    }
    return KeyAction::None;
}

// The wait after a frame: keys, focus, and the movie's clock. Every round that does not end the
// wait yields for at most a millisecond to the display's event wait, so a waiting player takes
// no processor while keys, focus and the sound service keep their reaction time.
KeyAction WaitForNextFrame(Player& p) {
    p.Step = false;
    for (;;) {
        if (KeyPending()) {
            KeyAction action = ActOnKey(p, WaitForKey());
            if (action != KeyAction::None) return action;
        }
        if (p.Settings->IgnoreFocus || HasDisplayFocus(CurrentDisplaySurface()) == 1) {
            if (p.SoundOn == 0 && QuapSetSoundActive(p.Movie, 1)) p.SoundOn = 1;
        } else if (p.SoundOn == 1) {
            p.SoundOn = 0;
            QuapSetSoundActive(p.Movie, 0);
        }
        const uint32_t mustWait = QuapMustWait(p.Movie);
        if (mustWait == 0 && p.SoundOn == 1 && (p.Paused == 0 || p.Step)) return KeyAction::None;
        if (g_observer.Waiting) g_observer.Waiting(g_observer.Context, p.Movie);
        YieldWait();
    }
}

// Shows the frames of the open movie until it ends, a key ends it, or a key ends playback.
void PlayFrames(Player& p) {
    const PlayerSettings& s = *p.Settings;
    Quap* movie = p.Movie;
    const uint32_t last = movie->Frames - 1;
    p.EndOfMovie = false;
    while (!p.EndOfMovie) {
        if (movie->NewPalette == 1 && !s.SoundOnly) ApplyFramePalette(movie, static_cast<uint32_t>(s.Remap));
        if (s.DifferencesOnly) ClearDisplay(0);
        QuapDecodeFrame(movie);
        if (s.SoundOnly)
            ShowProgressLine(movie->FrameNum, movie->Frames);
        else
            PresentFrame(movie);
        NotePresent(p);
        if (s.FrameInCaption) ShowFrameInCaption(movie);

        if (movie->FrameNum == last) {
            if (p.ListMode) {
                p.EndOfMovie = true;
            } else if (--p.LoopCount != 0) {
                QuapAdvance(movie);
            } else {
                p.EndOfMovie = true;
            }
        } else if (movie->ReadError && movie->FrameNum > last) {
            // After a read error the frame number only counts up and never meets the last frame
            // again: the movie ends once it has passed it.
            p.EndOfMovie = true;
        } else {
            QuapAdvance(movie);
        }

        switch (WaitForNextFrame(p)) {
            case KeyAction::Quit:
                EmptyList(p.List);
                EmptyList(p.FullList);
                return;
            case KeyAction::NextMovie:
                return;
            case KeyAction::None:
                break;
        }
    }
}

void CloseMovie(Player& p) {
    QuapGetSummary(p.Movie, &p.Summary);
    p.PeakRate = p.Movie->PeakRate;
    p.PeakRateFrame = p.Movie->PeakRateFrame;
    QuapClose(p.Movie);
    p.Movie = nullptr;
    ++g_counts.Closed;
    if (p.OwnFile != kInvalidFile) {
        PlatformClose(p.OwnFile);
        p.OwnFile = kInvalidFile;
    }
}

void PlayOneMovie(Player& p) {
    const PlayerSettings& s = *p.Settings;
    QuapSetReadSpeed(static_cast<uint32_t>(s.ReadSpeed));
    QuapSetFrameRate(s.FrameRate);
    p.Movie = OpenMovie(p);
    if (!p.Movie) {
        ShowMessageBox(nullptr, "  Error opening file: ", p.Name, ".", kMessageBoxError);
        p.Name[0] = 0;
        return;
    }
    ++g_counts.Opened;
    if (s.DisplayResolution != 0) SetDisplayResolution(static_cast<uint32_t>(s.DisplayResolution));

    const uint32_t width = s.SoundOnly ? 160 : p.Movie->Width;
    const uint32_t height = s.SoundOnly ? 1 : p.Movie->Height;
    if (!OpenDisplay(width, height, s.WindowX, s.WindowY, s.DisplayFlags)) {
        ShowMessageBox(nullptr, "  Error opening graphics buffer.", nullptr, nullptr,
                       kMessageBoxError);
        EmptyList(p.List);
        EmptyList(p.FullList);
    } else {
        if (s.DirectSound) QuapSetSoundWindow(PlayerMainWindow());
        if (!s.SoundOnly) BindDecodeTarget(p.Movie, 0, 0);
        PlayFrames(p);
    }
    CloseMovie(p);

    if (p.ListMode && ListIsEmpty(p.List)) {
        if (--p.LoopCount != 0) p.List = p.FullList;
    }
    TakeNextName(p);
}

void ShowInformationBox() {
    ShowMessageBox("QuapPlay - V3.2i",
                   "  QuapPlay plays Quaplex QPX2 movies: palettised video with up to seven "
                   "sound tracks.\r\n\r\n  Movies are made with the quap command (quap encode, "
                   "quap demo); see README.md of the QuapPlay package for its switches and tools.",
                   nullptr, nullptr, 0);
}

void ShowSummary(const Player& p) {
    if (p.Summary.FramesPlayed == 0) return;
    char* text = static_cast<char*>(AlignedAlloc(kSummaryTextSize));
    if (!text) return;
    BuildSummaryText(&p.Summary, p.PeakRate, p.PeakRateFrame, ClosedDisplayColours(),
                     ClosedDisplayDescription(), text, kSummaryTextSize);
    ShowMessageBox("Quaplex Summary", text, nullptr, nullptr, 0);
    AlignedFree(text);
}

}  // namespace

void RunPlayer(PlayerSettings* settings, const char* switches, const char* names,
               bool informationBox) {
    g_counts = {};
    SetWindowTitle(kPlayerName);

    Player p;
    p.Settings = settings;
    std::vector<char> list(StartupListSize(switches, names));
    if (!ParseStartupSwitches(settings, switches, names, list.data(),
                              static_cast<uint32_t>(list.size())))
        return;
    if (list[0] == 0) {
        ShowUsage();
        return;
    }
    SetStretchSize(settings->StretchWidth, settings->StretchHeight);
    if (settings->NoMMX) UseMMX(0);

    p.LoopCount = settings->LoopCount;
    p.List = list;
    p.FullList = list;
    TakeNextName(p);
    p.Summary.FramesPlayed = 0;
    p.ListMode = !ListIsEmpty(p.List);

    StartRecording();
    while (p.Name[0]) PlayOneMovie(p);

    CloseDisplay();
    StopRecording();
    if (settings->DisplayResolution != 0) SetDisplayResolution(0);

    if (settings->SummaryAtEnd)
        ShowSummary(p);
    else if (informationBox)
        ShowInformationBox();
}

void SetPlayerObserver(const PlayerObserver* observer) {
    g_observer = observer ? *observer : PlayerObserver{};
}

PlayerCounts LastPlayerCounts() { return g_counts; }
