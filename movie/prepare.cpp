// Locating a frame's chunks, applying its palette chunk, and passing the last frame.
#include <cstring>

#include "movie/internal.h"

namespace {

// Widens a 6-bit palette component to 8 bits by repeating its top bits.
constexpr uint8_t Widen(uint32_t v) { return static_cast<uint8_t>((v << 2) | (v >> 4)); }

struct WideTable {
    uint8_t t[64];
    constexpr WideTable() : t() {
        for (uint32_t v = 0; v < 64; ++v) t[v] = Widen(v);
    }
};
constexpr WideTable kWiden;

// Rebuilds the palette from the old one and the chunk's commands. The commands never run past
// the chunk or the 256 entries; a chunk that breaks the rules marks the movie and the entries
// it did not reach keep their old colours.
void DecodePalette(Quap* movie, const uint8_t* chunk, const uint8_t* chunkEnd) {
    uint8_t old[768];
    std::memcpy(old, movie->Palette, sizeof old);
    uint8_t* out = movie->Palette;
    const uint8_t* r = chunk + 1;
    uint32_t i = 0;
    bool bad = false;
    while (i < 256) {
        if (r >= chunkEnd) {
            bad = true;
            break;
        }
        uint32_t b = *r;
        if (b & 0x80) {
            uint32_t n = (b & 0x7F) + 1;
            if (n > 256 - i) bad = true, n = 256 - i;
            i += n;  // kept entries already hold their old values
            r += 1;
        } else if (b & 0x40) {
            if (chunkEnd - r < 2) {
                bad = true;
                break;
            }
            uint32_t n = (b & 0x3F) + 1;
            uint32_t s = r[1];
            if (n > 256 - i) bad = true, n = 256 - i;
            if (s + n > 256) bad = true;
            for (uint32_t j = 0; j < n; ++j, ++i)
                std::memcpy(out + 3 * i, old + 3 * ((s + j) & 0xFF), 3);
            r += 2;
        } else {
            if (chunkEnd - r < 3) {
                bad = true;
                break;
            }
            if ((r[1] | r[2]) > 63) bad = true;
            out[3 * i] = kWiden.t[b];
            out[3 * i + 1] = kWiden.t[r[1] & 63];
            out[3 * i + 2] = kWiden.t[r[2] & 63];
            ++i;
            r += 3;
        }
    }
    if (bad) MarkMalformed(movie);
}

uint32_t ReadWord(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

}  // namespace

void QuapPrepareFrame(Quap* movie) {
    movie->Released = 0;

    if (movie->FrameNum >= movie->Frames) {
        const bool ring = movie->HeaderFlags & kHeaderRingFrame;
        if (ring && movie->FrameNum == movie->Frames) {
            QuapReadFrame(movie);
        } else {
            movie->FrameNum = ring ? 1 : 0;
            QuapSeekFrame(movie);
        }
    }

    const uint32_t t = movie->FrameTypes[movie->FrameNum];
    uint8_t* p = movie->FrameData;
    uint8_t* end = p + movie->FrameSizes[movie->FrameNum];
    movie->FrameEnd = end;
    movie->PaletteChunk = p;
    uint8_t* c = p;
    bool fits = true;
    if (t & 1) {
        uint32_t length = 4u * *c;
        if (length == 0 || length > static_cast<uint32_t>(end - c))
            fits = false;
        else
            c += length;
    }
    for (uint32_t k = 0; k < kQuapMaxTracks; ++k) {
        movie->AudioChunk[k] = nullptr;
        if (!fits || !(t & (2u << k))) continue;
        uint32_t length = end - c >= 4 ? ReadWord(c) : 0;
        if (length < 4 || length > static_cast<uint32_t>(end - c)) {
            fits = false;
            continue;
        }
        movie->AudioChunk[k] = c;
        c += length;
    }
    if (!fits) {
        // A chunk runs past the frame: its palette and sound are dropped, and the video chunk
        // is what is left of the frame, nothing.
        MarkMalformed(movie);
        for (uint8_t*& chunk : movie->AudioChunk) chunk = nullptr;
        movie->VideoChunk = end;
        movie->NewPalette = 0;
        return;
    }
    movie->VideoChunk = c;

    if (!(t & 1)) {
        movie->NewPalette = 0;
        return;
    }
    DecodePalette(movie, p, p + 4u * *p);
    if (movie->PaletteFrame != static_cast<int32_t>(movie->FrameNum)) {
        movie->NewPalette = 1;
        movie->RebuildColours = 1;
    } else {
        movie->NewPalette = 0;
    }
}
