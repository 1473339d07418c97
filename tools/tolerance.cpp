/*
 * Simplifies a picture of palette indices block by block, in place. Apply first has Distances
 * tabulate how far apart any two palette entries look, then tries the three replacements on each 4
 * x 4 block and takes the first that keeps each pixel within the tolerance. The table is kept
 * between calls and rebuilt when the palette changes, while the count of changed blocks runs on
 * over all calls.
 */
#include "tools/tolerance.h"

#include <algorithm>

// Comparing palettes is far cheaper than 65536 distances, so pictures sharing a palette reuse the
// table.
void BlockTolerance::Distances(const Palette6& palette) {
    if (haveTable_ && palette == tablePalette_) return;
    distance_.resize(256 * 256);
    int c[256][3];
    for (int i = 0; i < 256; ++i)
        for (int k = 0; k < 3; ++k) c[i][k] = Widen6(palette[3 * i + k]);
    for (int a = 0; a < 256; ++a)
        for (int b = 0; b < 256; ++b) {
            const int dr = c[a][0] - c[b][0], dg = c[a][1] - c[b][1], db = c[a][2] - c[b][2];
            distance_[a * 256 + b] = uint32_t(dr * dr + dg * dg + db * db);
        }
    tablePalette_ = palette;
    haveTable_ = true;
}

// The previous picture's indices are looked up in the current palette, so they must be numbered
// for it. Pixels in an incomplete block at the right or bottom edge are left alone.
void BlockTolerance::Apply(std::vector<uint8_t>& picture, const std::vector<uint8_t>* previous,
                           const Palette6& palette, uint32_t width, uint32_t height) {
    if (tolerance_ == 0) return;
    Distances(palette);
    const uint32_t* d = distance_.data();
    const uint32_t n = tolerance_;
    for (uint32_t by = 0; by + 4 <= height; by += 4)
        for (uint32_t bx = 0; bx + 4 <= width; bx += 4) {
            uint8_t* rows[4];
            const uint8_t* prev[4] = {};
            uint8_t px[16];
            for (uint32_t r = 0; r < 4; ++r) {
                rows[r] = picture.data() + size_t(by + r) * width + bx;
                if (previous) prev[r] = previous->data() + size_t(by + r) * width + bx;
                // Tests read this copy, so rewriting the rows cannot disturb them.
                for (uint32_t c = 0; c < 4; ++c) px[4 * r + c] = rows[r][c];
            }
            // Unchanged, as the previous picture shows with this palette.
            if (previous) {
                bool same = true, near = true;
                for (uint32_t i = 0; i < 16 && near; ++i) {
                    const uint8_t q = prev[i / 4][i % 4];
                    same &= q == px[i];
                    // Stopping early cannot leave same wrongly true: a pixel beyond the tolerance
                    // has a distance above 0, so its index differs.
                    near = d[px[i] * 256 + q] <= n;
                }
                if (same) continue;
                if (near) {
                    for (uint32_t r = 0; r < 4; ++r) std::copy(prev[r], prev[r] + 4, rows[r]);
                    ++changed_;
                    continue;
                }
            }
            // Distinct indices are counted, not distinct colours; two entries that look alike
            // count as two and can merge at distance 0.
            uint8_t colours[16];
            uint32_t count = 0;
            for (uint32_t i = 0; i < 16; ++i)
                if (std::find(colours, colours + count, px[i]) == colours + count) colours[count++] = px[i];
            if (count <= 1) continue;
            // One colour: the block's colour that all its pixels are near, least error first.
            int best = -1;
            uint64_t bestError = ~0ull;
            for (uint32_t k = 0; k < count; ++k) {
                uint64_t error = 0;
                bool ok = true;
                for (uint32_t i = 0; i < 16 && ok; ++i) {
                    // With a tolerance of 48, take fifteen pixels of grey 40 and one of grey 44,
                    // which are 3 * 16 = 48 apart. Both colours pass, but 40 costs 48 in total and
                    // 44 costs 720, so 40 wins.
                    const uint32_t e = d[px[i] * 256 + colours[k]];
                    ok = e <= n;
                    error += e;
                }
                if (ok && error < bestError) best = int(k), bestError = error;
            }
            if (best >= 0) {
                for (uint32_t r = 0; r < 4; ++r) std::fill(rows[r], rows[r] + 4, colours[best]);
                ++changed_;
                continue;
            }
            // A block that already has two colours gains nothing from the pair search.
            if (count == 2) continue;
            // Two colours: the pair of the block's colours that leaves every pixel near one of them.
            int bestA = -1, bestB = -1;
            bestError = ~0ull;
            for (uint32_t a = 0; a < count; ++a)
                for (uint32_t b = a + 1; b < count; ++b) {
                    uint64_t error = 0;
                    bool ok = true;
                    for (uint32_t i = 0; i < 16 && ok; ++i) {
                        const uint32_t e = std::min(d[px[i] * 256 + colours[a]], d[px[i] * 256 + colours[b]]);
                        ok = e <= n;
                        error += e;
                    }
                    if (ok && error < bestError) bestA = int(a), bestB = int(b), bestError = error;
                }
            if (bestA >= 0) {
                const uint8_t a = colours[bestA], b = colours[bestB];
                // Each pixel takes the nearer of the two; a tie goes to the one met first in the
                // block.
                for (uint32_t i = 0; i < 16; ++i)
                    rows[i / 4][i % 4] = d[px[i] * 256 + a] <= d[px[i] * 256 + b] ? a : b;
                ++changed_;
            }
        }
}
