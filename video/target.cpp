// The decode target, the 16-bit colour tables and the colour remap through the trees.
#include "video/target.h"

#include <cstring>
#include <initializer_list>
#include <utility>

#include "audio/service.h"
#include "movie/internal.h"
#include "video/fast_tables.h"
#include "video/trees.h"

namespace {

bool FitsInt32(int64_t v) { return v >= INT32_MIN && v <= INT32_MAX; }

}  // namespace

void QuapReleaseDecodeTarget(Quap* movie) {
    if (!movie) return;
    AlignedFree(movie->Target);
    movie->MemoryInUse -= movie->TargetSize;
    movie->Target = nullptr;
    movie->TargetSize = 0;
    movie->ColourTable = nullptr;
}

void QuapSetDecodeTarget(Quap* movie, uint32_t x, uint32_t y, uint32_t pitch, uint32_t height,
                         uint8_t* buffer, uint32_t mode) {
    if (!movie) return;
    if (!buffer) {
        QuapReleaseDecodeTarget(movie);
        return;
    }

    const bool interlaced = (movie->OpenFlags & kOpenInterlaced) != 0;
    const bool doubled = (movie->OpenFlags & kOpenDoubled) != 0;
    const uint32_t lines = interlaced || doubled ? movie->Height / 2 : movie->Height;
    const int64_t m = interlaced ? 2 * int64_t(pitch) : int64_t(pitch);  // line step
    const int64_t l = doubled ? 7 : 3;  // line steps from a block's first line to its last
    const bool wide = (mode & kTargetPixelMask) != 0;
    const int64_t p = wide ? 2 : 1;
    const uint32_t perRow = movie->Width / 4;
    const uint32_t rows = lines / 4;
    // Only whole blocks are decoded; the row step returns from the last decoded block.
    const int64_t rowBytes = int64_t(perRow) * 4 * p;
    const uint32_t size = DecodeTargetSize(kDecodeTargetFixed, movie->Width, lines, wide);
    const bool fits = size != 0 && FitsInt32((l + 1) * m + rowBytes) && FitsInt32(rowBytes);

    DecodeTarget* old = movie->Target;
    uint16_t* oldColours = movie->ColourTable;
    DecodeTarget* target = old;
    if (!fits || !old || old->LayoutKind != kLinearLayout || movie->TargetSize < size) {
        movie->MemoryInUse -= movie->TargetSize;
        movie->TargetSize = fits ? size : 0;
        target = fits ? static_cast<DecodeTarget*>(CountedAlloc(movie, size)) : nullptr;
        if (target) std::memset(target, 0, size);
    }
    movie->Target = target;
    movie->TargetX = x;
    movie->TargetY = y;

    uint16_t* colours =
        target && wide ? reinterpret_cast<uint16_t*>(reinterpret_cast<uint8_t*>(target) + size - 512)
                       : nullptr;
    // The colours survive a change of buffer; within a kept record the two tables may overlap.
    if (colours && oldColours) std::memmove(colours, oldColours, 512);
    movie->ColourTable = colours;
    if (old && old != target) AlignedFree(old);
    if (!target) return;

    const bool bottomUp = (mode & kTargetBottomUp) != 0;
    const int64_t line = bottomUp ? int64_t(height) - int64_t(y) - 1 : int64_t(y);
    target->LayoutKind = kLinearLayout;
    target->Doubled = doubled ? 1 : 0;
    target->ColourMode = wide ? uint8_t(mode >> 24) : 0;
    target->Reserved = 0;
    target->Destination = buffer + ptrdiff_t(int64_t(pitch) * line + int64_t(x) * p);
    target->BlocksPerRow = perRow;
    target->BlockRows = rows;
    if (bottomUp) {
        target->BlockStep = int32_t(-(l * m + 4 * p));
        target->FillStep = int32_t(-(l * m));
        target->LineStep = int32_t(-m);
        target->RowStep = int32_t(-(l + 1) * m - rowBytes);
    } else {
        target->BlockStep = int32_t(l * m - 4 * p);
        target->FillStep = int32_t(l * m);
        target->LineStep = int32_t(m);
        target->RowStep = int32_t((l + 1) * m - rowBytes);
    }
    // A new layout starts its reports afresh.
    target->SpanFinished = target->SplitPending = target->SpanStarted = target->SpanReserved = 0;
    target->Width = perRow * 4;
    target->Lines = rows * 4;
    target->SpanX = target->SpanY = 0;
    target->SpanCursor = target->ChangeMap();
}

void BuildColourTable555(uint16_t* table, const uint8_t* palette) {
    for (uint32_t v = 0; v < 256; ++v, palette += 3)
        table[v] = uint16_t((palette[0] >> 3) << 10 | (palette[1] >> 3) << 5 | palette[2] >> 3);
}

void BuildColourTable565(uint16_t* table, const uint8_t* palette) {
    for (uint32_t v = 0; v < 256; ++v, palette += 3)
        table[v] = uint16_t((palette[0] >> 3) << 11 | (palette[1] >> 2) << 5 | palette[2] >> 3);
}

// ---------------------------------------------------------------------------------------------
// Walking the leaves of a value tree

namespace {

// The node words of a present tree (its spare words excluded): the last node in preorder is the
// leaf reached by always taking the second child.
uint32_t NodeWords(const TreeSet* trees, uint32_t tree) {
    const uint32_t offset = trees->NodesOffset(tree);
    const uint32_t words = trees->Sizes[tree] / 4;
    const uint32_t* nodes = reinterpret_cast<const uint32_t*>(
        reinterpret_cast<const uint8_t*>(trees) + offset);
    uint32_t at = 0;
    while (at < words && (nodes[at] & 0xFFFF) == trees->FreeValue) {
        uint32_t distance = (nodes[at] >> 16) * 2;
        if (distance == 0) return 0;
        at += distance;
    }
    return at < words ? at + 1 : 0;
}

// Calls leaf(word) for every leaf of a present tree, and escape(word) for the words of its
// cache entries (escape leaves and spare words).
template <class Leaf, class Escape>
void ForEachLeaf(TreeSet* trees, uint32_t tree, Leaf leaf, Escape escape, bool spares) {
    if (!trees->Present(tree)) return;
    const uint32_t offset = trees->NodesOffset(tree);
    const uint32_t words = NodeWords(trees, tree);
    const CacheDescriptor& cache = trees->Caches[tree];
    for (uint32_t w = 0; w < words; ++w) {
        uint32_t at = offset + 4 * w;
        uint32_t& word = *trees->WordAt(at);
        if ((word & 0xFFFF) == trees->FreeValue) continue;
        if (at == cache.Entry[0] || at == cache.Entry[1] || at == cache.Entry[2]) escape(word);
        else leaf(word);
    }
    // Cache entries of escape values without a leaf live in the spare words after the nodes.
    for (uint32_t e : cache.Entry)
        if (spares && e >= offset + 4 * words && e < offset + trees->Sizes[tree]) escape(*trees->WordAt(e));
}

}  // namespace

void CollectTreeColours(const TreeSet* constTrees, uint8_t* used) {
    TreeSet* trees = const_cast<TreeSet*>(constTrees);  // read only
    std::memset(used, 0, 256);
    bool escapes = false;
    for (uint32_t tree : {uint32_t(kMonoColourTree), uint32_t(kFullColourTree)})
        ForEachLeaf(
            trees, tree,
            [&](uint32_t& word) {
                used[word & 0xFF] = 1;
                used[word >> 8 & 0xFF] = 1;
            },
            [&](uint32_t&) { escapes = true; }, false);
    // Escape leaves of the colour trees deliver cached values, which start every frame at 0.
    if (escapes) used[0] = 1;
    // A type-tree escape counts as 0, a two-colour word: no solid colour.
    ForEachLeaf(
        trees, kTypeTree,
        [&](uint32_t& word) {
            if ((word & 3) == 3) used[word >> 8 & 0xFF] = 1;
        },
        [](uint32_t&) {}, false);
}

void RemapTreeColours(TreeSet* trees, const uint8_t* map) {
    auto colours = [&](uint32_t& word) {
        uint32_t own = word & 0xFFFF;
        word = own | uint32_t(map[own & 0xFF] | map[own >> 8] << 8) << 16;
    };
    for (uint32_t tree : {uint32_t(kMonoColourTree), uint32_t(kFullColourTree)}) {
        ForEachLeaf(trees, tree, colours, colours, true);
        if (trees->Present(tree)) trees->Caches[tree].ResetWord = uint32_t(map[0] * 0x101u) << 16;
    }
    auto types = [&](uint32_t& word) {
        uint32_t own = word & 0xFFFF;
        uint32_t delivered = (own & 3) == 3 ? (own & 0xFF) | uint32_t(map[own >> 8]) << 8 : own;
        word = own | delivered << 16;
    };
    ForEachLeaf(trees, kTypeTree, types, types, true);
}

void QuapRemapColours(Quap* movie, const void* entries, uint32_t count, uint32_t layout,
                      uint32_t keep) {
    if (!movie) return;
    QuapServiceSound();
    if (count > 256) count = 256;
    if (!entries) count = 0;

    // Where the colour bytes of an entry stand.
    uint32_t size = 3, red = 0, green = 1, blue = 2;
    if (layout & 0x4) {
        size = 4;
        if (layout & 0x8) red = 1, green = 2, blue = 3;
    }
    if (layout & 0x2) std::swap(red, blue);
    if (layout & 0x1) size *= 2, red *= 2, green *= 2, blue *= 2;
    const uint8_t* base = static_cast<const uint8_t*>(entries);
    auto entry = [&](uint32_t j) { return base + size_t(j) * size; };

    uint8_t map[256];
    for (uint32_t i = 0; i < 256; ++i) {
        const uint8_t* own = movie->Palette + 3 * i;
        map[i] = uint8_t(i);
        // Without entries there is nothing to map to: the movie keeps its own colours.
        if (i == keep || count == 0) continue;
        const uint32_t start = i < count ? i : 0;
        const uint8_t* e = entry(start);
        if (e[red] >> 2 == own[0] >> 2 && e[green] >> 2 == own[1] >> 2 &&
            e[blue] >> 2 == own[2] >> 2) {
            map[i] = uint8_t(start);
            continue;
        }
        uint32_t best = start, bestDistance = UINT32_MAX;
        for (uint32_t n = 0, j = start; n < count; ++n, j = j + 1 == count ? 0 : j + 1) {
            e = entry(j);
            int dr = int(e[red]) - own[0], dg = int(e[green]) - own[1], db = int(e[blue]) - own[2];
            uint32_t distance = uint32_t(dr * dr + dg * dg + db * db);
            if (distance < bestDistance && j != keep) {
                best = j;
                bestDistance = distance;
            }
            if (distance == 0) break;
        }
        map[i] = uint8_t(best);
    }

    // The tree remap.
    QuapServiceSound();
    TreeSet* trees = movie->Trees;
    if (!trees) return;
    if (!movie->UsedColoursKnown) {
        CollectTreeColours(trees, movie->UsedColours);
        movie->UsedColoursKnown = 1;
        QuapServiceSound();
    }
    bool changes = false;
    for (uint32_t i = 0; i < 256; ++i)
        if (movie->UsedColours[i] && map[i] != i) changes = true;
    if (!changes && !movie->TreesRemapped) return;
    RemapTreeColours(trees, map);
    // The fast tables keep copies of the leaf words beside their entries.
    if (movie->FastTables) RefreshFastTables(trees, movie->FastTables, movie->FastTablesSize);
    movie->TreesRemapped = changes ? 1 : 0;
    QuapServiceSound();
}
