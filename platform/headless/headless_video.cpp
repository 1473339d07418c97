// The headless screen back end: the desktop model's pixels with no real window behind them.
// Message boxes are written on stderr; display-mode changes always succeed.
#include "platform/headless/headless_video.h"

#include <png.h>

#include <cstdio>
#include <string>

#include "platform/clock.h"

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
    // The product is taken as size_t, since two large int sizes could overflow.
    if (!path || image.width <= 0 || image.height <= 0 ||
        image.pixels.size() < static_cast<size_t>(image.width) * image.height)
        return false;
    FILE* file = fopen(path, "wb");
    if (!file) return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    std::vector<png_byte> row(static_cast<size_t>(image.width) * 3);
    bool ok = false;
    // libpng reports errors by jumping back here with a nonzero value, which skips the block and
    // leaves ok false. The row vector is made before this point so that no jump passes over its
    // construction.
    if (png && info && !setjmp(png_jmpbuf(png))) {
        png_init_io(png, file);
        png_set_IHDR(png, info, static_cast<png_uint_32>(image.width), static_cast<png_uint_32>(image.height), 8,
                     PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
        png_write_info(png, info);
        for (int y = 0; y < image.height; y++) {
            const uint32_t* src = image.pixels.data() + static_cast<size_t>(y) * image.width;
            for (int x = 0; x < image.width; x++) {
                // Pixels hold red, green and blue from bit 16 down, and the top byte is dropped:
                // 0x00FF8040 becomes FF 80 40.
                row[3 * x] = static_cast<png_byte>(src[x] >> 16);
                row[3 * x + 1] = static_cast<png_byte>(src[x] >> 8);
                row[3 * x + 2] = static_cast<png_byte>(src[x]);
            }
            png_write_row(png, row.data());
        }
        png_write_end(png, nullptr);
        ok = true;
    }
    png_destroy_write_struct(png ? &png : nullptr, info ? &info : nullptr);
    // fclose comes first so that the file is closed even when ok is false; a failed final flush
    // also counts as failure.
    return fclose(file) == 0 && ok;
}

bool HeadlessSaveWindow(desk::HWND hwnd, const char* path) {
    desk::DeskImage image;
    // A null window saves the whole screen.
    bool read = hwnd ? desk::DeskReadClient(hwnd, &image) : desk::DeskReadFullScreen(&image);
    return read && HeadlessWritePng(path, image);
}
