#include "tools/quantise.h"

#include <libimagequant.h>

#include <algorithm>
#include <cstring>

namespace {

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

// The quantiser works on the movie's grid of 64 levels per component.
liq_attr* MakeAttr() {
    liq_attr* attr = liq_attr_create();
    if (!attr) return nullptr;
    liq_set_max_colors(attr, 256);
    liq_set_min_posterization(attr, 2);
    liq_set_quality(attr, 0, 100);
    return attr;
}

std::vector<uint8_t> ToRgba(const uint8_t* rgb, size_t pixels) {
    std::vector<uint8_t> rgba(pixels * 4);
    for (size_t i = 0; i < pixels; ++i) {
        rgba[4 * i] = rgb[3 * i];
        rgba[4 * i + 1] = rgb[3 * i + 1];
        rgba[4 * i + 2] = rgb[3 * i + 2];
        rgba[4 * i + 3] = 255;
    }
    return rgba;
}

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

struct MoviePalette::State {
    Liq liq;
};

MoviePalette::MoviePalette() : state_(new State) {
    state_->liq.attr = MakeAttr();
    if (state_->liq.attr) state_->liq.histogram = liq_histogram_create(state_->liq.attr);
}
MoviePalette::~MoviePalette() = default;

bool MoviePalette::Add(const uint8_t* rgb, uint32_t width, uint32_t height, std::string& error) {
    Liq& q = state_->liq;
    if (!q.histogram) {
        error = "out of memory";
        return false;
    }
    const std::vector<uint8_t> rgba = ToRgba(rgb, size_t(width) * height);
    liq_image* image = liq_image_create_rgba(q.attr, rgba.data(), int(width), int(height), 0);
    if (!image) {
        error = "out of memory";
        return false;
    }
    const liq_error e = liq_histogram_add_image(q.histogram, q.attr, image);
    liq_image_destroy(image);
    if (e != LIQ_OK) {
        error = LiqText(e);
        return false;
    }
    return true;
}

bool MoviePalette::Build(Palette6& palette, uint32_t& colours, std::string& error) {
    Liq& q = state_->liq;
    if (!q.histogram) {
        error = "out of memory";
        return false;
    }
    const liq_error e = liq_histogram_quantize(q.histogram, q.attr, &q.result);
    if (e != LIQ_OK || !q.result) {
        error = LiqText(e);
        return false;
    }
    TakePalette(liq_get_palette(q.result), palette, colours);
    return true;
}

void RemapToPalette(const uint8_t* rgb, uint32_t width, uint32_t height, const Palette6& palette,
                    uint32_t colours, bool dither, uint8_t* indices) {
    colours = std::clamp<uint32_t>(colours, 1, 256);
    int entry[256][3];
    for (uint32_t i = 0; i < colours; ++i)
        for (int c = 0; c < 3; ++c) entry[i][c] = Widen6(palette[3 * i + c]);
    // Nearest entry by squared distance, lowest index on ties, remembered per colour.
    struct Slot {
        uint32_t key = 0;  // colour | 1 << 24 once filled
        uint8_t index = 0;
    };
    std::vector<Slot> cache(1 << 16);
    auto nearest = [&](int r, int g, int b) -> uint8_t {
        const uint32_t key = uint32_t(r) << 16 | uint32_t(g) << 8 | uint32_t(b) | 1u << 24;
        Slot& s = cache[(key * 2654435761u) >> 16];
        if (s.key == key) return s.index;
        int best = 0, bestDistance = 1 << 30;
        for (uint32_t i = 0; i < colours; ++i) {
            const int dr = r - entry[i][0], dg = g - entry[i][1], db = b - entry[i][2];
            const int d = dr * dr + dg * dg + db * db;
            if (d < bestDistance) best = int(i), bestDistance = d;
        }
        s.key = key;
        s.index = uint8_t(best);
        return s.index;
    };
    if (!dither) {
        const size_t pixels = size_t(width) * height;
        for (size_t i = 0; i < pixels; ++i) indices[i] = nearest(rgb[3 * i], rgb[3 * i + 1], rgb[3 * i + 2]);
        return;
    }
    // Floyd-Steinberg in 1/16 units, serpentine, with the error of two lines kept.
    std::vector<int> current(3 * (size_t(width) + 2), 0), next(3 * (size_t(width) + 2), 0);
    for (uint32_t y = 0; y < height; ++y) {
        std::fill(next.begin(), next.end(), 0);
        const bool forward = y % 2 == 0;
        for (uint32_t n = 0; n < width; ++n) {
            const uint32_t x = forward ? n : width - 1 - n;
            const size_t at = size_t(y) * width + x;
            int* e = &current[3 * (x + 1)];
            int want[3];
            for (int c = 0; c < 3; ++c) want[c] = std::clamp(rgb[3 * at + c] + e[c] / 16, 0, 255);
            const uint8_t index = nearest(want[0], want[1], want[2]);
            indices[at] = index;
            const int step = forward ? 3 : -3;
            for (int c = 0; c < 3; ++c) {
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
    const std::vector<uint8_t> rgba = ToRgba(rgb, size_t(width) * height);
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
    TakePalette(liq_get_palette(q.result), palette, colours);
    return true;
}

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
    for (uint8_t& px : indices) px = px < colours ? to[px] : to[0];
}
