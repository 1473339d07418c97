// Colours on the movie's grid: palettes of 6-bit components, and truecolour pictures reduced to
// at most 256 such colours with libimagequant. The quantiser works on the grid itself: every
// pixel is taken at its nearest grid colour, so pictures of at most 256 grid colours keep them
// exactly and every palette entry is the grid colour nearest to what the quantiser chose.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

// 256 entries of red, green, blue, each 0 to 63.
using Palette6 = std::array<uint8_t, 768>;

// The 8-bit intensity that a 6-bit component is shown as.
inline uint8_t Widen6(uint8_t v) { return uint8_t(v * 4 | v / 16); }
// The 6-bit component shown nearest to an 8-bit one (exact when the 8-bit one is a widening).
uint8_t Snap6(uint8_t c);
// Snaps every component of an 8-bit palette; counts the entries that did not fit exactly.
Palette6 SnapPalette(const std::array<uint8_t, 768>& palette8, uint32_t* inexact = nullptr);

// The colours of the 6-bit grid: index r << 12 | g << 6 | b of the 6-bit components.
inline constexpr uint32_t kGridColours = 1u << 18;
inline uint32_t GridIndex(uint8_t r, uint8_t g, uint8_t b) {
    return uint32_t(Snap6(r)) << 12 | uint32_t(Snap6(g)) << 6 | Snap6(b);
}

// The colours of some pixels with how often each occurs: (grid index, count) pairs.
using ColourList = std::vector<std::pair<uint32_t, uint32_t>>;
// The colours of a picture's pixels, each at its nearest grid colour (pixels < 2^32).
ColourList CountColours(const uint8_t* rgb, size_t pixels);

// How often each colour of the grid occurs in some pictures (each pixel counted at its nearest
// grid colour). Counts of separate pictures add up, in any order, to the same result.
struct ColourCounts {
    std::vector<uint64_t> Count = std::vector<uint64_t>(kGridColours, 0);
    void Add(const ColourList& list);
};

// One palette for a whole movie from the colours counted in its pictures; colours tells how many
// entries are in use (the others are black).
bool BuildMoviePalette(const ColourCounts& counts, Palette6& palette, uint32_t& colours, std::string& error);

// The nearest of a palette's entries to every colour of the grid (squared distance of the shown
// colours, lowest index on ties), built on `threads` threads.
class GridMap {
public:
    void Build(const Palette6& palette, uint32_t colours, unsigned threads);
    uint8_t Nearest(uint8_t r, uint8_t g, uint8_t b) const { return map_[GridIndex(r, g, b)]; }

private:
    std::vector<uint8_t> map_;
};

// Maps a truecolour picture onto a palette through its grid map: the nearest colour, or
// Floyd-Steinberg error diffusion with dither.
void RemapToPalette(const uint8_t* rgb, uint32_t width, uint32_t height, const Palette6& palette,
                    const GridMap& map, bool dither, uint8_t* indices);

// Quantises one truecolour picture on its own: its palette and its indices.
bool QuantisePicture(const uint8_t* rgb, uint32_t width, uint32_t height, bool dither, Palette6& palette,
                     uint32_t& colours, std::vector<uint8_t>& indices, std::string& error);

// Moves the colours entries of a new palette to the indices the same colours have in previous
// (else to indices that no such colour claims), keeping previous's colours in every entry it
// does not use, and renumbers the pixels to match. Pictures then change less from frame to frame
// and palette changes stay small.
void MatchPalette(const Palette6& previous, Palette6& palette, uint32_t colours, std::vector<uint8_t>& indices);
