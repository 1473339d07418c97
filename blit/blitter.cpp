// Blitter contexts: the kind chosen by the flags, the palette copy and the tables built from it.
#include "blit/blitter.h"

#include <algorithm>
#include <cstring>

#include "audio/service.h"
#include "movie/internal.h"
#include "video/target.h"

namespace {

bool Is565(uint32_t flags) { return (flags & kBlitterFormatMask) == kBlitterFormatMask; }

uint16_t Pack555(uint32_t r, uint32_t g, uint32_t b) {
    return static_cast<uint16_t>((r >> 3) << 10 | (g >> 3) << 5 | (b >> 3));
}

uint16_t Pack565(uint32_t r, uint32_t g, uint32_t b) {
    return static_cast<uint16_t>((r >> 3) << 11 | (g >> 2) << 5 | (b >> 3));
}

// Kind 9: T[i][j] is the colour of the average of entries i and j, each component halved
// before the sum.
void BuildPairTable(uint16_t* table, const uint8_t* palette, bool is565) {
    uint8_t half[3][256];
    for (uint32_t i = 0; i < 256; ++i)
        for (uint32_t c = 0; c < 3; ++c) half[c][i] = palette[3 * i + c] >> 1;
    for (uint32_t i = 0; i < 256; ++i) {
        uint16_t* row = table + 256 * i;
        const uint32_t r = half[0][i], g = half[1][i], b = half[2][i];
        if (is565) {
            for (uint32_t j = 0; j < 256; ++j)
                row[j] = Pack565(r + half[0][j], g + half[1][j], b + half[2][j]);
        } else {
            for (uint32_t j = 0; j < 256; ++j)
                row[j] = Pack555(r + half[0][j], g + half[1][j], b + half[2][j]);
        }
    }
}

// Kind 3: T[i][j] is the palette entry nearest to the average of entries i and j, with the
// entries in order of red, then index, and equal distances won by the entry that comes first
// in that order. Each search starts where the target's red falls in that order and walks up,
// then down; a side stops as soon as the red difference alone rules out every entry beyond.
void BuildNearestTable(uint8_t* table, const uint8_t* palette) {
    uint32_t keys[256];
    for (uint32_t i = 0; i < 256; ++i) keys[i] = palette[3 * i] * 256u + i;
    std::sort(keys, keys + 256);

    int32_t sortedR[256], sortedG[256], sortedB[256];
    uint8_t sortedIndex[256];
    for (uint32_t k = 0; k < 256; ++k) {
        const uint32_t i = keys[k] & 0xFF;
        sortedIndex[k] = static_cast<uint8_t>(i);
        sortedR[k] = palette[3 * i];
        sortedG[k] = palette[3 * i + 1];
        sortedB[k] = palette[3 * i + 2];
    }
    // firstAtOrAbove[v]: the first position in the order whose red is at least v.
    int32_t firstAtOrAbove[256];
    for (int32_t v = 0, k = 0; v < 256; ++v) {
        while (k < 256 && sortedR[k] < v) ++k;
        firstAtOrAbove[v] = k;
    }

    for (uint32_t i = 0; i < 256; ++i) {
        const uint8_t* pi = palette + 3 * i;
        for (uint32_t j = i + 1; j < 256; ++j) {
            const uint8_t* pj = palette + 3 * j;
            const int32_t tr = (pi[0] + pj[0]) >> 1;
            const int32_t tg = (pi[1] + pj[1]) >> 1;
            const int32_t tb = (pi[2] + pj[2]) >> 1;
            int32_t best = 262144;  // above any squared distance (at most 3 x 255 x 255)
            int32_t found = 0;
            const int32_t start = firstAtOrAbove[tr];
            // Upwards: later entries win only by being strictly nearer.
            for (int32_t k = start; k < 256; ++k) {
                const int32_t dr = sortedR[k] - tr;
                const int32_t dr2 = dr * dr;
                if (dr2 >= best) break;
                const int32_t dg = tg - sortedG[k], db = tb - sortedB[k];
                const int32_t d = dr2 + dg * dg + db * db;
                if (d < best) best = d, found = k;
            }
            // Downwards: earlier entries win ties too.
            for (int32_t k = start - 1; k >= 0; --k) {
                const int32_t dr = tr - sortedR[k];
                const int32_t dr2 = dr * dr;
                if (dr2 > best) break;
                const int32_t dg = tg - sortedG[k], db = tb - sortedB[k];
                const int32_t d = dr2 + dg * dg + db * db;
                if (d <= best) best = d, found = k;
            }
            table[256 * i + j] = sortedIndex[found];
            table[256 * j + i] = sortedIndex[found];
        }
        table[257 * i] = static_cast<uint8_t>(i);
    }
}

}  // namespace

uint32_t BlitterKind(uint32_t flags) {
    uint32_t kind = (flags & kBlitterFormatMask) ? kBlit16 : kBlit8;
    if (flags & kBlitterSmoothing)
        kind += 3;
    else if (flags & kBlitterInterlaced)
        kind += 2;
    else if (flags & kBlitter2x)
        kind += 1;
    return kind;
}

BlitterContext* CreateBlitter(uint32_t flags) {
    const uint32_t kind = BlitterKind(flags);
    const bool colour = kind >= kBlit16;
    const bool smoothing = kind == kBlit8Smooth || kind == kBlit16Smooth;
    const bool palette = colour || smoothing;

    // Record region first, then the smoothing table, colour table and palette copy: every part
    // starts on a 32-byte boundary.
    uint32_t size = kBlitterRecordRegion;
    const uint32_t smoothingAt = size;
    if (smoothing) size += kBlitterSmoothingSize;
    const uint32_t colourAt = size;
    if (colour) size += kBlitterColourTableSize;
    const uint32_t paletteAt = size;
    if (palette) size += kBlitterPaletteSize;

    uint8_t* block = static_cast<uint8_t*>(AlignedAlloc(size));
    if (!block) return nullptr;
    // The tables are cleared too, so a blit before the first palette writes black.
    std::memset(block, 0, size);

    BlitterContext* context = reinterpret_cast<BlitterContext*>(block);
    context->Flags = flags;
    context->Kind = kind;
    context->SmoothingTable = smoothing ? block + smoothingAt : nullptr;
    context->ColourTable = colour ? reinterpret_cast<uint16_t*>(block + colourAt) : nullptr;
    context->Palette = palette ? block + paletteAt : nullptr;
    context->PaletteUnset = 1;
    return context;
}

void SetBlitterPalette(BlitterContext* context, const void* entries, uint32_t layout) {
    if (!context || !context->Palette || !entries) return;

    uint32_t r = 0, g = 1, b = 2, length = 3;
    if (layout & kLayoutFourBytes) {
        length = 4;
        if (layout & kLayoutLeadingPad) r = 1, g = 2, b = 3;
    }
    if (layout & kLayoutBlueFirst) std::swap(r, b);
    if (layout & kLayoutWordComponents) r *= 2, g *= 2, b *= 2, length *= 2;

    const uint8_t* in = static_cast<const uint8_t*>(entries);
    uint8_t gathered[kBlitterPaletteSize];
    for (uint32_t i = 0; i < 256; ++i, in += length) {
        gathered[3 * i] = in[r];
        gathered[3 * i + 1] = in[g];
        gathered[3 * i + 2] = in[b];
    }

    if (!context->PaletteUnset && !std::memcmp(gathered, context->Palette, sizeof gathered))
        return;
    ++context->PaletteVersion;
    std::memcpy(context->Palette, gathered, sizeof gathered);
    RebuildBlitterTables(context);
    context->PaletteUnset = 0;
}

void RebuildBlitterTables(BlitterContext* context) {
    if (!context || !context->Palette) return;
    const bool is565 = Is565(context->Flags);
    if (context->ColourTable && context->ColourTableVersion != context->PaletteVersion) {
        if (is565)
            BuildColourTable565(context->ColourTable, context->Palette);
        else
            BuildColourTable555(context->ColourTable, context->Palette);
        context->ColourTableVersion = context->PaletteVersion;
    }
    if (context->SmoothingTable && context->SmoothingTableVersion != context->PaletteVersion) {
        QuapServiceSound();
        if (context->Kind == kBlit16Smooth)
            BuildPairTable(static_cast<uint16_t*>(context->SmoothingTable), context->Palette,
                           is565);
        else
            BuildNearestTable(static_cast<uint8_t*>(context->SmoothingTable), context->Palette);
        QuapServiceSound();
        context->SmoothingTableVersion = context->PaletteVersion;
    }
}

void DestroyBlitter(BlitterContext* context) {
    if (context) AlignedFree(context);
}
