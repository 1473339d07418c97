// Message boxes: the only way the player speaks to the user (usage, errors, information, the
// playback summary).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

enum : uint32_t {
    kMessageBoxSize = 2048,  // the built message, terminator included, never exceeds this
    kMessageBoxError = 1,    // icon flag: the error icon
};

// Shows text 1 without its first character when that is a blank, followed by texts 2 and 3; any
// text may be null. A null title stands for the window title. The box belongs to the main window,
// or to the front-end window while there is none; icon flag 1 shows the error icon. The message is
// cut short to fit kMessageBoxSize bytes.
void ShowMessageBox(const char* title, const char* text1, const char* text2, const char* text3,
                    uint32_t icon);

// What one ShowMessageBox call showed.
struct ShownMessage {
    std::string Title;
    std::string Text;
    uint32_t Icon;
};

// Collects the messages instead of showing them, for tests; null stops collecting.
void CaptureMessageBoxes(std::vector<ShownMessage>* sink);
// The sink in use, or null.
std::vector<ShownMessage>* MessageBoxCapture();
