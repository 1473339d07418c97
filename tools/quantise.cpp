/*
 * Turns truecolour pixels into palette indices in one of two ways. For a shared palette,
 * CountColours lists each picture's colours, ColourCounts adds the lists up, BuildMoviePalette
 * quantises the total, GridMap::Build tabulates the nearest entries and RemapToPalette looks the
 * pixels up. For a palette per picture, QuantisePicture does it all at once and MatchPalette can
 * then renumber the result after an earlier palette. Snap6 brings 8-bit components to the 6-bit
 * grid throughout, while distances are measured on the widened 8-bit values.
 */
#include "tools/quantise.h"

#include <libimagequant.h>

#include <algorithm>
#include <cstring>
#include <thread>

namespace {

// Nearest 6-bit level for each 8-bit value, found by trying all 64. The strict comparison gives
// ties to the lower level: 2 lies midway between 0 (level 0) and 4 (level 1) and becomes level 0.
struct SnapTable {
    uint8_t v[256];
    SnapTable() {
        for (int c = 0; c < 256; ++c) {
            int best = 0, bestError = 256;
            for (int s = 0; s < 64; ++s) {
                const int e = std::abs(Widen6(uint8_t(s)) - c);
                if (e < bestError) best = s, bestError = e;
            }
            v[c] = uint8_t(best);
        }
    }
};
const SnapTable kSnap;

// Owns the libimagequant objects of one run, so that each early return frees whatever was created
// so far, in reverse order of creation.
struct Liq {
    liq_attr* attr = nullptr;
    liq_histogram* histogram = nullptr;
    liq_image* image = nullptr;
    liq_result* result = nullptr;
    ~Liq() {
        if (result) liq_result_destroy(result);
        if (image) liq_image_destroy(image);
        if (histogram) liq_histogram_destroy(histogram);
        if (attr) liq_attr_destroy(attr);
    }
};

// libimagequant may run on OpenMP threads of its own, which keep spinning after their work and
// take the cores from ours: it runs on the calling thread (the tool parallelises around it).
extern "C" void omp_set_num_threads(int) __attribute__((weak));

// The weak symbol has a null address when no OpenMP runtime is linked, hence the test; the static
// initialiser makes the call once even if several threads arrive together.
void OneThreadForTheQuantiser() {
    static const bool once = [] {
        if (omp_set_num_threads) omp_set_num_threads(1);
        return true;
    }();
    (void)once;
}

// The quantiser is given colours of the grid (no posterization of its own, which would take
// the 6-bit level by truncation).
liq_attr* MakeAttr() {
    OneThreadForTheQuantiser();
    liq_attr* attr = liq_attr_create();
    if (!attr) return nullptr;
    liq_set_max_colors(attr, 256);
    // A minimum quality of 0 accepts any result, however coarse, instead of failing.
    liq_set_quality(attr, 0, 100);
    return attr;
}

// 8-bit component -> the 8-bit intensity of its nearest grid level.
struct OnGridTable {
    uint8_t v[256];
    OnGridTable() {
        for (int c = 0; c < 256; ++c) v[c] = Widen6(Snap6(uint8_t(c)));
    }
};

std::vector<uint8_t> ToRgbaOnGrid(const uint8_t* rgb, size_t pixels) {
    static const OnGridTable grid;
    std::vector<uint8_t> rgba(pixels * 4);
    for (size_t i = 0; i < pixels; ++i) {
        rgba[4 * i] = grid.v[rgb[3 * i]];
        rgba[4 * i + 1] = grid.v[rgb[3 * i + 1]];
        rgba[4 * i + 2] = grid.v[rgb[3 * i + 2]];
        rgba[4 * i + 3] = 255;
    }
    return rgba;
}

// The quantiser's entries are averages that may lie off the grid, so they are snapped again: 131
// becomes level 32, which is shown as 130.
void TakePalette(const liq_palette* p, Palette6& palette, uint32_t& colours) {
    palette.fill(0);
    colours = std::min<uint32_t>(p->count, 256);
    for (uint32_t i = 0; i < colours; ++i) {
        palette[3 * i] = Snap6(p->entries[i].r);
        palette[3 * i + 1] = Snap6(p->entries[i].g);
        palette[3 * i + 2] = Snap6(p->entries[i].b);
    }
}

const char* LiqText(liq_error e) {
    switch (e) {
        case LIQ_OUT_OF_MEMORY: return "out of memory";
        case LIQ_QUALITY_TOO_LOW: return "the colours cannot be reduced well enough";
        default: return "colour quantisation failed";
    }
}

}  // namespace

uint8_t Snap6(uint8_t c) { return kSnap.v[c]; }

// An entry counts as one miss however many of its components are off. 255 snaps to 63, which
// widens back to 255 and is exact; 128 snaps to 32, which widens to 130 and is a miss.
Palette6 SnapPalette(const std::array<uint8_t, 768>& palette8, uint32_t* inexact) {
    Palette6 out;
    uint32_t misses = 0;
    for (uint32_t i = 0; i < 256; ++i) {
        bool exact = true;
        for (uint32_t c = 0; c < 3; ++c) {
            out[3 * i + c] = Snap6(palette8[3 * i + c]);
            exact &= Widen6(out[3 * i + c]) == palette8[3 * i + c];
        }
        misses += !exact;
    }
    if (inexact) *inexact = misses;
    return out;
}

void ColourCounts::Add(const ColourList& list) {
    for (const auto& [colour, n] : list) Count[colour] += n;
}

// The first pass counts in the table and notes each colour when its count leaves 0, so the list is
// in order of first appearance. The second pass moves the counts over and zeroes those cells
// again, which the next call on this thread relies on.
ColourList CountColours(const uint8_t* rgb, size_t pixels) {
    // A table per thread, used again and again: only the colours met are cleared.
    thread_local std::vector<uint32_t> table(kGridColours, 0);
    ColourList list;
    for (size_t i = 0; i < pixels; ++i, rgb += 3) {
        const uint32_t c = GridIndex(rgb[0], rgb[1], rgb[2]);
        if (table[c]++ == 0) list.emplace_back(c, 0);
    }
    for (auto& [colour, n] : list) n = table[colour], table[colour] = 0;
    return list;
}

bool BuildMoviePalette(const ColourCounts& counts, Palette6& palette, uint32_t& colours, std::string& error) {
    Liq q;
    q.attr = MakeAttr();
    if (!q.attr || !(q.histogram = liq_histogram_create(q.attr))) {
        error = "out of memory";
        return false;
    }
    std::vector<liq_histogram_entry> entries;
    for (uint32_t i = 0; i < kGridColours; ++i)
        if (const uint64_t n = counts.Count[i]) {
            liq_histogram_entry e;
            // Undoes GridIndex: index 258048 is 63 << 12, so red 63 with green and blue 0, given
            // to the quantiser as 255, 0, 0.
            e.color = {Widen6(uint8_t(i >> 12)), Widen6(uint8_t((i >> 6) & 63)), Widen6(uint8_t(i & 63)), 255};
            // The library's counts are narrower than ours, so a huge count stops at the maximum
            // instead of wrapping to a small one.
            e.count = unsigned(std::min<uint64_t>(n, 0xFFFFFFFFu));
            entries.push_back(e);
        }
    if (entries.empty()) {
        error = "no colours to make a palette of";
        return false;
    }
    liq_error e = liq_histogram_add_colors(q.histogram, q.attr, entries.data(), int(entries.size()), 0);
    if (e == LIQ_OK) e = liq_histogram_quantize(q.histogram, q.attr, &q.result);
    if (e != LIQ_OK || !q.result) {
        error = LiqText(e);
        return false;
    }
    TakePalette(liq_get_palette(q.result), palette, colours);
    return true;
}

// Compares every grid colour with every entry in use. At least one entry is taken, so each cell
// gets a valid index, and the starting distance of 1 << 30 exceeds the largest possible one, 3 *
// 255 * 255 = 195075.
void GridMap::Build(const Palette6& palette, uint32_t colours, unsigned threads) {
    colours = std::clamp<uint32_t>(colours, 1, 256);
    int entry[256][3];
    for (uint32_t i = 0; i < colours; ++i)
        for (int c = 0; c < 3; ++c) entry[i][c] = Widen6(palette[3 * i + c]);
    map_.assign(kGridColours, 0);
    // Each thread fills its own share of the grid (a whole red level at a time).
    auto fill = [&](uint32_t r0, uint32_t r1) {
        for (uint32_t r = r0; r < r1; ++r)
            for (uint32_t g = 0; g < 64; ++g)
                for (uint32_t b = 0; b < 64; ++b) {
                    const int R = Widen6(uint8_t(r)), G = Widen6(uint8_t(g)), B = Widen6(uint8_t(b));
                    int best = 0, bestDistance = 1 << 30;
                    for (uint32_t i = 0; i < colours; ++i) {
                        const int dr = R - entry[i][0], dg = G - entry[i][1], db = B - entry[i][2];
                        const int d = dr * dr + dg * dg + db * db;
                        if (d < bestDistance) best = int(i), bestDistance = d;
                    }
                    map_[r << 12 | g << 6 | b] = uint8_t(best);
                }
    };
    threads = std::clamp(threads, 1u, 64u);
    std::vector<std::thread> workers;
    // Each share ends where the next begins, with the calling thread taking the first: 3 threads
    // get red levels 0-20, 21-41 and 42-63. The shares write separate cells of a table already at
    // full size, so no lock is needed.
    for (unsigned t = 1; t < threads; ++t) workers.emplace_back(fill, 64 * t / threads, 64 * (t + 1) / threads);
    fill(0, 64 / threads);
    for (std::thread& w : workers) w.join();
}

// The palette must be the one the map was built from, since the errors are measured against its
// entries. Input and output rows follow each other without padding.
void RemapToPalette(const uint8_t* rgb, uint32_t width, uint32_t height, const Palette6& palette,
                    const GridMap& map, bool dither, uint8_t* indices) {
    if (!dither) {
        const size_t pixels = size_t(width) * height;
        for (size_t i = 0; i < pixels; ++i) indices[i] = map.Nearest(rgb[3 * i], rgb[3 * i + 1], rgb[3 * i + 2]);
        return;
    }
    int entry[256][3];
    for (uint32_t i = 0; i < 256; ++i)
        for (int c = 0; c < 3; ++c) entry[i][c] = Widen6(palette[3 * i + c]);
    // Floyd-Steinberg in 1/16 units, serpentine, with the error of two lines kept.
    std::vector<int> current(3 * (size_t(width) + 2), 0), next(3 * (size_t(width) + 2), 0);
    for (uint32_t y = 0; y < height; ++y) {
        // After the swap this line buffer still holds the errors of the line just finished, so it
        // is cleared before it collects new ones.
        std::fill(next.begin(), next.end(), 0);
        const bool forward = y % 2 == 0;
        for (uint32_t n = 0; n < width; ++n) {
            const uint32_t x = forward ? n : width - 1 - n;
            const size_t at = size_t(y) * width + x;
            // The buffers have one spare pixel at each end, so errors pushed past the picture's
            // edge land there and need no test.
            int* e = &current[3 * (x + 1)];
            int want[3];
            for (int c = 0; c < 3; ++c) want[c] = std::clamp(rgb[3 * at + c] + e[c] / 16, 0, 255);
            const uint8_t index = map.Nearest(uint8_t(want[0]), uint8_t(want[1]), uint8_t(want[2]));
            indices[at] = index;
            const int step = forward ? 3 : -3;
            for (int c = 0; c < 3; ++c) {
                // The weights 7, 3, 5 and 1 add up to 16, so sixteenths are stored and divided on
                // use. Where 105 is wanted and 97 is shown, the error is 8: the next pixel gets
                // 56, which adds 3. Negating step mirrors the pattern on lines that run right to
                // left.
                const int err = want[c] - entry[index][c];
                e[step + c] += err * 7;
                next[3 * (x + 1) - step + c] += err * 3;
                next[3 * (x + 1) + c] += err * 5;
                next[3 * (x + 1) + step + c] += err;
            }
        }
        current.swap(next);
    }
}

bool QuantisePicture(const uint8_t* rgb, uint32_t width, uint32_t height, bool dither, Palette6& palette,
                     uint32_t& colours, std::vector<uint8_t>& indices, std::string& error) {
    Liq q;
    q.attr = MakeAttr();
    if (!q.attr) {
        error = "out of memory";
        return false;
    }
    // The image refers to these pixels without copying them, so they must live until the remapping
    // is done.
    const std::vector<uint8_t> rgba = ToRgbaOnGrid(rgb, size_t(width) * height);
    q.image = liq_image_create_rgba(q.attr, rgba.data(), int(width), int(height), 0);
    if (!q.image) {
        error = "out of memory";
        return false;
    }
    liq_error e = liq_image_quantize(q.image, q.attr, &q.result);
    if (e == LIQ_OK) e = liq_set_dithering_level(q.result, dither ? 1.0f : 0.0f);
    indices.resize(size_t(width) * height);
    if (e == LIQ_OK) e = liq_write_remapped_image(q.result, q.image, indices.data(), indices.size());
    if (e != LIQ_OK) {
        error = LiqText(e);
        return false;
    }
    // Read after the remapping, because that step may still refine the palette.
    TakePalette(liq_get_palette(q.result), palette, colours);
    return true;
}

// Works in two passes so that entries with a match claim their places before the others fill gaps.
// With previous B, C and new A, B, new entry 1 goes to 0, then entry 0 to 1, where A replaces C.
// Equal colours in the new palette each get a place of their own.
void MatchPalette(const Palette6& previous, Palette6& palette, uint32_t colours, std::vector<uint8_t>& indices) {
    colours = std::min<uint32_t>(colours, 256);
    uint8_t to[256];
    bool taken[256] = {}, placed[256] = {};
    // Colours the previous palette has: the first free index holding the same colour.
    for (uint32_t i = 0; i < colours; ++i)
        for (uint32_t j = 0; j < 256; ++j)
            if (!taken[j] && !std::memcmp(&previous[3 * j], &palette[3 * i], 3)) {
                to[i] = uint8_t(j);
                taken[j] = placed[i] = true;
                break;
            }
    // Places are never given back, so the search only moves upwards; with at most 256 entries to
    // place, one is still free for each.
    uint32_t free = 0;
    for (uint32_t i = 0; i < colours; ++i) {
        if (placed[i]) continue;
        while (taken[free]) ++free;
        to[i] = uint8_t(free);
        taken[free] = true;
    }
    Palette6 out = previous;
    for (uint32_t i = 0; i < colours; ++i) std::memcpy(&out[3 * to[i]], &palette[3 * i], 3);
    palette = out;
    // An index beyond the entries in use has no new place, so it follows entry 0.
    for (uint8_t& px : indices) px = px < colours ? to[px] : to[0];
}
