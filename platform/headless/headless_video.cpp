// The headless screen back end: the desktop model's pixels with no real window behind them.
// Message boxes are written on stderr; display-mode changes always succeed.
#include "platform/headless/headless_video.h"

#include <cstdio>
#include <string>

#include "platform/clock.h"
#include "platform/png_file.h"

namespace {

// A fixed size keeps results independent of the machine's real screen.
bool DesktopSize(int* width, int* height) {
    *width = 1024;
    *height = 768;
    return true;
}

bool WaitEvent(uint32_t ms) {
    // No event can arrive to end a wait, so 0xFFFFFFFF becomes a sleep of 0 ms instead of about 49
    // days.
    PlatformSleep(ms == 0xFFFFFFFF ? 0 : ms);
    return false;
}

// "Error - " marks a box with the error icon; line ends are written as "\n".
int MessageBox(desk::HWND, const char* text, const char* caption, desk::UINT type) {
    std::string body;
    for (const char* p = text; *p; p++)
        if (!(p[0] == '\r' && p[1] == '\n')) body += *p;
    fprintf(stderr, "%s%s\n%s\n", (type & desk::MB_ICONHAND) ? "Error - " : "", caption, body.c_str());
    fflush(stderr);
    // The low four bits select the buttons. The answer comes at once, Yes or OK, so a run without
    // a user does not hang.
    return (type & 0xF) == desk::MB_YESNO ? desk::IDYES : desk::IDOK;
}

const desk::DeskBackend kHeadless = {
    "headless", nullptr, nullptr, DesktopSize, nullptr, nullptr, nullptr, nullptr,
    nullptr,    nullptr, nullptr, nullptr,     WaitEvent, MessageBox,
};

}  // namespace

void RegisterHeadlessVideo() { desk::DeskRegisterBackend(&kHeadless); }

bool HeadlessWritePng(const char* path, const desk::DeskImage& image) {
    if (!path || image.width <= 0 || image.height <= 0 ||
        image.pixels.size() < static_cast<size_t>(image.width) * image.height)
        return false;
    return WritePngFile(path, image.pixels.data(), static_cast<uint32_t>(image.width),
                        static_cast<uint32_t>(image.height));
}

bool HeadlessSaveWindow(desk::HWND hwnd, const char* path) {
    desk::DeskImage image;
    // A null window saves the whole screen.
    bool read = hwnd ? desk::DeskReadClient(hwnd, &image) : desk::DeskReadFullScreen(&image);
    return read && HeadlessWritePng(path, image);
}
