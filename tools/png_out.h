// Writing 8-bit palettised PNG files.
#pragma once

#include <cstdint>
#include <string>

// Writes width x height indices (rows pitch bytes apart) with a palette of 256 red, green, blue
// entries as a colour-type-3 PNG holding all 256 entries. Answers false and sets error on failure.
bool WritePalettedPng(const std::string& path, const uint8_t* pixels, uint32_t width, uint32_t height,
                      uint32_t pitch, const uint8_t* palette, std::string& error);
