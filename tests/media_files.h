// Reading back what the tools write: palettised PNG files and WAV files.
#pragma once

#include <png.h>
#include <sndfile.h>

#include <cstdint>
#include <string>
#include <vector>

// The other fields count only when ok is true.
struct PalettedPng {
    bool ok = false;
    uint32_t width = 0, height = 0;
    int colourType = -1, bitDepth = 0, paletteEntries = 0;
    std::vector<uint8_t> palette;  // 3 bytes per entry
    std::vector<uint8_t> pixels;   // indices, rows top first
};

inline PalettedPng ReadPalettedPng(const std::string& path) {
    PalettedPng r;
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return r;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // libpng reports a decoding error by jumping back here, so this branch releases the read
    // structures and the file before returning.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        std::fclose(f);
        r.ok = false;
        return r;
    }
    png_init_io(png, f);
    png_read_info(png, info);
    r.width = png_get_image_width(png, info);
    r.height = png_get_image_height(png, info);
    r.colourType = png_get_color_type(png, info);
    r.bitDepth = png_get_bit_depth(png, info);
    png_colorp colours = nullptr;
    // Without a palette this leaves paletteEntries at 0 and the loop copies nothing. The colours
    // belong to info, so they are copied before it is destroyed.
    png_get_PLTE(png, info, &colours, &r.paletteEntries);
    for (int i = 0; i < r.paletteEntries; ++i) r.palette.insert(r.palette.end(), {colours[i].red, colours[i].green, colours[i].blue});
    r.pixels.resize(size_t(r.width) * r.height);
    // No transformation is requested, so an 8-bit palette image yields one index byte per pixel
    // and row y starts at y * width.
    for (uint32_t y = 0; y < r.height; ++y) png_read_row(png, r.pixels.data() + size_t(y) * r.width, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    std::fclose(f);
    r.ok = true;
    return r;
}

struct WavFile {
    bool ok = false;
    int rate = 0, channels = 0, format = 0;
    std::vector<uint8_t> bytes;  // the PCM as stored
};

inline WavFile ReadWav(const std::string& path) {
    WavFile w;
    SF_INFO info{};
    SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
    if (!f) return w;
    w.rate = info.samplerate;
    w.channels = info.channels;
    w.format = info.format;
    // Unsigned 8-bit PCM takes one byte per sample and other formats count as two: 100 stereo
    // 16-bit frames give 400 bytes.
    int bytesPerSample = (info.format & SF_FORMAT_SUBMASK) == SF_FORMAT_PCM_U8 ? 1 : 2;
    w.bytes.resize(size_t(info.frames) * info.channels * bytesPerSample);
    // sf_read_raw counts bytes, not frames; a short read leaves ok false.
    w.ok = sf_read_raw(f, w.bytes.data(), sf_count_t(w.bytes.size())) == sf_count_t(w.bytes.size());
    sf_close(f);
    return w;
}
