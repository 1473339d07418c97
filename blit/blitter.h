// Blitters: copy rectangles of the 8-bit frame buffer to a surface at 1x or 2x, plain,
// interlaced or smoothed, into 8-bit palette indices or 16-bit colours.
#pragma once

#include <cstddef>
#include <cstdint>

// Blitter flags (the argument of CreateBlitter).
enum : uint32_t {
    kBlitter1x = 0x1,           // set by the display code for unscaled blitters; not read here
    kBlitter2x = 0x2,
    kBlitterSmoothing = 0x4,    // implies 2x
    kBlitterInterlaced = 0x8,   // implies 2x
    kBlitter16Bit = 0x80000000u,  // 16-bit destination, 5-5-5 alone
    kBlitter565 = 0x40000000u,    // with kBlitter16Bit: 5-6-5
    kBlitterFormatMask = 0xC0000000u,
};

// Blitter kinds. 4 and 5 do not exist.
enum : uint32_t {
    kBlit8 = 0,
    kBlit8Double = 1,
    kBlit8Interlaced = 2,
    kBlit8Smooth = 3,
    kBlit16 = 6,
    kBlit16Double = 7,
    kBlit16Interlaced = 8,
    kBlit16Smooth = 9,
};

// Palette layout flags: how the 256 entries handed to SetBlitterPalette are laid out. Without
// flags an entry is red, green, blue in 3 bytes. Applied in the order 4 (and 8), 2, 1.
enum : uint32_t {
    kLayoutWordComponents = 1,  // every component is 2 bytes, the first one is used
    kLayoutBlueFirst = 2,       // red and blue exchanged
    kLayoutFourBytes = 4,       // entries are 4 bytes
    kLayoutLeadingPad = 8,      // with 4 only: components at 1, 2, 3
};

// Sizes of the parts of a context's single allocation.
inline constexpr uint32_t kBlitterRecordRegion = 256;
inline constexpr uint32_t kBlitterColourTableSize = 512;
inline constexpr uint32_t kBlitterPaletteSize = 768;
inline constexpr uint32_t kBlitterSmoothingSize = 131072;

struct BlitterContext {
    uint32_t Flags;
    uint8_t* Palette;         // 256 x red, green, blue; null for kinds 0, 1, 2
    void* SmoothingTable;     // kind 3: 65536 bytes, kind 9: 65536 colours; else null
    uint16_t* ColourTable;    // kinds 6 to 9: 256 colours; else null
    uint32_t Kind;
    uint32_t PaletteVersion;  // grows by one whenever the palette copy changes
    uint32_t ColourTableVersion;
    uint32_t SmoothingTableVersion;
    uint32_t PaletteUnset;    // 1 until the first palette has been taken
};
static_assert(sizeof(BlitterContext) <= kBlitterRecordRegion);

// The kind a set of flags selects.
uint32_t BlitterKind(uint32_t flags);

// One allocation for the record and its tables; null when memory is short.
BlitterContext* CreateBlitter(uint32_t flags);
// Takes a new palette in the given layout; rebuilds the tables only when it really changed.
void SetBlitterPalette(BlitterContext* context, const void* entries, uint32_t layout);
// Brings every table of the context up to the current palette version.
void RebuildBlitterTables(BlitterContext* context);
// Frees the context and its tables; null is ignored.
void DestroyBlitter(BlitterContext* context);

// Copies a width x height rectangle of 8-bit indices to the destination, converted by the
// context's kind. Coordinates are in source pixels on both sides; pitches are signed byte
// distances. Nothing is clipped: both rectangles must lie inside their surfaces.
void BlitRect(const BlitterContext* context, void* destination, int32_t destinationPitch,
              int32_t destinationX, int32_t destinationY, const void* source,
              int32_t sourcePitch, int32_t sourceX, int32_t sourceY, int32_t width,
              int32_t height);

// Longest name with its suffix, terminator included.
inline constexpr uint32_t kBlitterNameSize = 31;
// Writes the kind's name (with " using MMX" when its vector path is in use); returns text.
char* BlitterName(const BlitterContext* context, char* text);
