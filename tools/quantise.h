// Colours on the movie's grid: palettes of 6-bit components, and truecolour pictures reduced to
// at most 256 such colours with libimagequant.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// 256 entries of red, green, blue, each 0 to 63.
using Palette6 = std::array<uint8_t, 768>;

// The 8-bit intensity that a 6-bit component is shown as.
inline uint8_t Widen6(uint8_t v) { return uint8_t(v * 4 | v / 16); }
// The 6-bit component shown nearest to an 8-bit one (exact when the 8-bit one is a widening).
uint8_t Snap6(uint8_t c);
// Snaps every component of an 8-bit palette; counts the entries that did not fit exactly.
Palette6 SnapPalette(const std::array<uint8_t, 768>& palette8, uint32_t* inexact = nullptr);

// One palette for a whole movie, from the colours of all its pictures.
class MoviePalette {
public:
    MoviePalette();
    ~MoviePalette();
    // Adds a truecolour picture's colours.
    bool Add(const uint8_t* rgb, uint32_t width, uint32_t height, std::string& error);
    // Builds the palette; colours tells how many entries are in use (the others are black).
    bool Build(Palette6& palette, uint32_t& colours, std::string& error);

private:
    struct State;
    std::unique_ptr<State> state_;
};

// Maps a truecolour picture onto entries 0 to colours - 1 of a palette: the nearest colour, or
// Floyd-Steinberg error diffusion with dither.
void RemapToPalette(const uint8_t* rgb, uint32_t width, uint32_t height, const Palette6& palette,
                    uint32_t colours, bool dither, uint8_t* indices);

// Quantises one truecolour picture on its own: its palette and its indices.
bool QuantisePicture(const uint8_t* rgb, uint32_t width, uint32_t height, bool dither, Palette6& palette,
                     uint32_t& colours, std::vector<uint8_t>& indices, std::string& error);

// Moves the colours entries of a new palette to the indices the same colours have in previous
// (else to indices that no such colour claims), keeping previous's colours in every entry it
// does not use, and renumbers the pixels to match. Pictures then change less from frame to frame
// and palette changes stay small.
void MatchPalette(const Palette6& previous, Palette6& palette, uint32_t colours, std::vector<uint8_t>& indices);
