// The player's settings and the slash switches that set them.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

// Default open flags: all seven sound tracks.
inline constexpr uint32_t kDefaultPlayerOpenFlags = 0xFE000;

// Every setting of the command line, with its default. One record lives for the whole run; a
// later parse keeps what an earlier one set, except for Remap, NoMMX and DirectSound.
struct PlayerSettings {
    int32_t WindowX = -1;                        // /X: window x position, -1 centred
    int32_t WindowY = -1;                        // /Y: window y position, -1 centred
    uint32_t DisplayFlags = 0;                   // /B /C /O /I /V: the word for OpenDisplay
    uint32_t OpenFlags = kDefaultPlayerOpenFlags;  // /M /P /N /G /T /A /F: flags for QuapOpen
    int32_t ReadSpeed = 0;                       // /M: simulated read speed, bytes per second
    int32_t RingSize = -1;                       // /E: read-ahead ring size, -1 automatic
    int32_t LoopCount = 1;                       // /L: loop count, -1 endless
    int32_t FrameRate = -1;                      // /F: frame rate, -1 the file's, 0 fastest
    int32_t DisabledControls = 0;                // /U: 1 pause, 2 skip, 4 quit
    int32_t Remap = 0;                           // /R: 1 system palette, 2 no remapping
    int32_t StretchWidth = 0;                    // /W
    int32_t StretchHeight = 0;                   // /H
    int32_t DisplayResolution = 0;               // /D: 0 leaves the screen alone
    uintptr_t FrontEndWindow = 0;                // /#: the window that launched the player
    bool SoundOnly = false;                      // /O
    bool NoMMX = false;                          // /@
    bool SummaryAtEnd = false;                   // /S
    bool DifferencesOnly = false;                // /K
    bool FrameInCaption = false;                 // /Q
    bool DirectSound = false;                    // /Z: DirectSound was selected
    bool IgnoreFocus = false;                    // /J
};

// Parses and removes the switches from a modifiable, zero-terminated text, updating the settings.
// What remains is the list of movie names. Answers false, after showing the usage message, when
// a slash is left over.
bool ParseSwitches(char* text, PlayerSettings* settings);

// Whether ParseSwitches takes every switch of text, found on a copy and on default settings with
// no effect beyond the answer (no usage message, no DirectSound selection). names gets what the
// parse leaves, trimmed: the list of movie names.
bool SwitchesAccepted(const char* text, std::string* names);

// Takes the front-end window from a /# with a number and removes a /# without one; done on the
// command line before everything else.
void ParseFrontEndWindow(char* text, PlayerSettings* settings);

// The DirectSound selection that /Z makes during parsing (QuapSelectDirectSound); tests replace
// it, null puts the real one back.
void SetDirectSoundSelector(bool (*select)(void* directSoundObject));
// The selection in use.
bool (*DirectSoundSelector())(void* directSoundObject);

// The usage message: its text and its caption.
const char* UsageText();
const char* UsageCaption();
// Shows the usage message in a message box.
void ShowUsage();
// Writes the caption and the usage text to a terminal stream (--help).
void PrintUsage(FILE* out);

// "QuapPlay 3.2i".
const char* PlayerVersionText();
