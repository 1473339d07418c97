// The decode target: where and how the block decoder writes a movie's pictures, the change map
// it leaves for the changed-rectangle reports, and the 16-bit colour tables.
#pragma once

#include <cstddef>
#include <cstdint>

#include "movie/quap.h"

struct TreeSet;

// Colour mode byte kept in the record for 16-bit pixels.
enum : uint8_t {
    kColourMode555 = 0x80,
    kColourMode565 = 0xC0,
};

inline constexpr uint8_t kLinearLayout = 1;

// One per movie. The fixed fields are followed by the change map (one byte per group of 16
// blocks plus a closing byte) and, for 16-bit pixels, by the colour table in the record's last
// 512 bytes.
struct DecodeTarget {
    uint8_t LayoutKind;  // kLinearLayout
    uint8_t Doubled;     // 1: every decoded line goes to two destination lines
    uint8_t ColourMode;  // 0 for 8-bit pixels, else the mode argument's top byte
    uint8_t Reserved;
    uint8_t* Destination;  // the picture's top-left pixel
    uint32_t BlocksPerRow;
    uint32_t BlockRows;
    int32_t BlockStep;  // subtracted after a block's last line to reach the next block
    int32_t FillStep;   // subtracted after the last line of a solid segment
    int32_t LineStep;   // between the destination lines of consecutive block lines
    int32_t RowStep;    // added after the last block of a block row
    // Span state of the changed-rectangle reports.
    uint8_t SpanFinished;
    uint8_t SplitPending;
    uint8_t SpanStarted;
    uint8_t SpanReserved;
    uint32_t Width;  // decoded pixels per line (whole blocks)
    uint32_t Lines;  // decoded lines (whole block rows)
    uint32_t SpanX;
    uint32_t SpanY;
    uint8_t* SpanCursor;

    uint8_t* ChangeMap() { return reinterpret_cast<uint8_t*>(this + 1); }
    const uint8_t* ChangeMap() const { return reinterpret_cast<const uint8_t*>(this + 1); }
};

// The fixed part holds two addresses, so its size depends on the build: 56 bytes with 32-bit
// addresses, 72 with 64-bit ones (padding included). The record size follows from it.
inline constexpr uint32_t kDecodeTargetFixed = sizeof(DecodeTarget);

// Size of the record for a picture of width x lines: the fixed part, one byte per 256 pixels,
// and eleven bytes of slack for the closing byte and the last partial group, rounded down to a
// multiple of 4; plus the colour table for 16-bit pixels. Answers 0 when the size does not fit
// in 32 bits. With a 56-byte fixed part this is ((W x H / 256 + 32) + 35) rounded down to 4.
constexpr uint32_t DecodeTargetSize(uint32_t fixed, uint32_t width, uint32_t lines, bool wide) {
    uint64_t size = (uint64_t(fixed) + uint64_t(width) * lines / 256 + 11) & ~uint64_t(3);
    if (wide) size += 512;
    return size > 0xFFFFFF00u ? 0 : uint32_t(size);
}

// QuapSetDecodeTarget (movie/quap.h) reuses the record when it is large enough and carries the
// 16-bit colour table over to a new one.

// Frees the movie's decode target, if any, and takes it off the movie's memory count.
void QuapReleaseDecodeTarget(Quap* movie);

// Fill a 256-entry 16-bit colour table from a 768-byte palette (red, green, blue per entry).
void BuildColourTable555(uint16_t* table, const uint8_t* palette);
void BuildColourTable565(uint16_t* table, const uint8_t* palette);

// Marks in used (256 bytes) every colour index the trees can produce: both bytes of every
// mono-colour and full-colour leaf, the solid colour of every solid type leaf; escape leaves
// count as 0.
void CollectTreeColours(const TreeSet* trees, uint8_t* used);

// Rewrites the delivered colours of the trees through map (256 bytes), always starting from the
// movie's own values, and sets the reset value of the colour caches to map[0] in both bytes.
void RemapTreeColours(TreeSet* trees, const uint8_t* map);
