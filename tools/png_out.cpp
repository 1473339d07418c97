/*
 * Writes one picture of palette indices straight to the named file through libpng.
 * WritePalettedPng sets up the stream, header and palette, then sends the rows from top to bottom.
 * An error inside libpng reaches PngError, which jumps back to the setjmp in WritePalettedPng,
 * where everything is released.
 */
#include "tools/png_out.h"

#include <png.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

// libpng reports through these rather than on stderr, so a failure stays one line of ours.
void PngError(png_structp png, png_const_charp message) {
    auto* text = static_cast<std::string*>(png_get_error_ptr(png));
    if (text) *text = message;
    // libpng requires that its error handler does not return.
    png_longjmp(png, 1);
}
void PngWarning(png_structp, png_const_charp) {}

}  // namespace

bool WritePalettedPng(const std::string& path, const uint8_t* pixels, uint32_t width, uint32_t height,
                      uint32_t pitch, const uint8_t* palette, std::string& error) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) {
        error = path + ": " + std::strerror(errno);
        return false;
    }
    std::string reason;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &reason, PngError, PngWarning);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    // setjmp answers 0 at first and 1 when PngError jumps here, so this branch serves both a
    // failed set-up and an error in a later libpng call.
    if (!png || !info || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        std::fclose(f);
        const int failure = errno;
        error = path + ": could not write the PNG file" + (failure ? std::string(": ") + std::strerror(failure) : "");
        return false;
    }
    png_init_io(png, f);
    // Frames are many and alike: fast compression keeps exports quick.
    png_set_compression_level(png, 1);
    png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_PALETTE, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_color colours[256];
    for (int i = 0; i < 256; ++i) colours[i] = {palette[3 * i], palette[3 * i + 1], palette[3 * i + 2]};
    png_set_PLTE(png, info, colours, 256);
    png_write_info(png, info);
    for (uint32_t y = 0; y < height; ++y) png_write_row(png, pixels + static_cast<size_t>(y) * pitch);
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    // Closing flushes what stdio still buffers, so a full disk may show only here.
    if (std::fclose(f) != 0) {
        error = path + ": " + std::strerror(errno);
        return false;
    }
    return true;
}
