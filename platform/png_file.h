// PNG pictures written with zlib: the recorder's frames and the headless screen's pictures.
#pragma once

#include <cstdint>

// Writes width x height pixels of 0x00RRGGBB (rows one after another) as an 8-bit RGB PNG file.
// The fastest compression: the recorder writes many flat pictures. False when the file cannot be
// written (a partial file may remain) or the size is zero or too large.
bool WritePngFile(const char* path, const uint32_t* pixels, uint32_t width, uint32_t height);
