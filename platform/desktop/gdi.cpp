// Drawing in the desktop model: device contexts, the system palette and logical palettes, DIB
// sections, the blits (nearest-pixel stretching, every rectangle clipped to the bitmap, the window's
// visible client area and the screen), pixels, and the software cursor drawn into the screen.
#include <cstdlib>
#include <cstring>
#include <new>
#include <tuple>
#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "platform/desktop/internal.h"

namespace desk {

namespace {

// DIB section pixels start on a cache line.
constexpr std::align_val_t kBitsAlignment{64};

// The 20 static colours of a 256-colour desktop: ten at each end of the system palette.
constexpr BYTE kLowStatic[10][3] = {{0, 0, 0},       {128, 0, 0},   {0, 128, 0},     {128, 128, 0},
                                    {0, 0, 128},     {128, 0, 128}, {0, 128, 128},   {192, 192, 192},
                                    {192, 220, 192}, {166, 202, 240}};
// Entry 0 belongs to system index 246 and entry 9 to index 255, so a lookup has to subtract 246
// from the index.
constexpr BYTE kHighStatic[10][3] = {{255, 251, 240}, {160, 160, 164}, {128, 128, 128}, {255, 0, 0},
                                     {0, 255, 0},     {255, 255, 0},   {0, 0, 255},     {255, 0, 255},
                                     {0, 255, 255},   {255, 255, 255}};
// Its address, not its value, marks a system entry as held by the static colours. No palette can
// share that address, so one owner pointer tells free, static and palette-owned entries apart.
char staticOwner;

// The arrow cursor: X black, o white, everything else transparent.
const char* const kArrow[] = {
    "X",           "XX",          "XoX",        "XooX",        "XoooX",      "XooooX",     "XoooooX",
    "XooooooX",    "XoooooooX",   "XooooooooX", "XoooooXXXXX", "XooXooX",    "XoX XooX",   "XX  XooX",
    "X    XooX",   "     XooX",   "      XooX", "      XooX",  "       XX"};

// Valid for indices 0 to 9 and 246 to 255; the ones between would read outside both tables, so
// callers test the range first. Index 250 takes kHighStatic[4], which is pure green.
PALETTEENTRY StaticColour(int i) {
    const BYTE* c = i < 10 ? kLowStatic[i] : kHighStatic[i - 246];
    return PALETTEENTRY{c[0], c[1], c[2], 0};
}

// Works out afresh which system entries are static under m.paletteUse, so that field must be set
// before the call. Non-static entries lose their owner here, which frees them for the next
// Realize, but their colours stay until something overwrites them.
void ApplyPaletteUse() {
    Model& m = M();
    for (int i = 0; i < 256; i++) {
        bool isStatic;
        switch (m.paletteUse) {
        case SYSPAL_NOSTATIC: isStatic = i == 0 || i == 255; break;
        case SYSPAL_NOSTATIC256: isStatic = false; break;
        default: isStatic = i < 10 || i >= 246; break;
        }
        // An entry that has just become static may hold a palette's colour, so its fixed colour is
        // put back. The test needs the old systemStatic value and must therefore come before the
        // assignment below.
        if (isStatic && !m.systemStatic[i]) {
            m.system[i] = m.paletteUse == SYSPAL_STATIC ? StaticColour(i)
                                                        : (i == 0 ? PALETTEENTRY{0, 0, 0, 0} : PALETTEENTRY{255, 255, 255, 0});
        }
        m.systemStatic[i] = isStatic;
        m.systemOwner[i] = isStatic ? &staticOwner : nullptr;
    }
}

// The owner is looked up through Live, so an entry whose palette has been deleted counts as free
// again. That is why DeleteObject does not have to clear systemOwner.
bool InUse(int i) {
    Model& m = M();
    const void* o = m.systemOwner[i];
    return o == &staticOwner || (o && Live<HPALETTE__>(o, OBJ_PALETTE));
}

// The largest result is 3 * 255 * 255 = 195075, which fits an int and stays below the starting
// distance used in Nearest.
inline int Distance(BYTE r1, BYTE g1, BYTE b1, BYTE r2, BYTE g2, BYTE b2) {
    int dr = r1 - r2, dg = g1 - g2, db = b1 - b2;
    return dr * dr + dg * dg + db * db;
}

// The entry of a colour table nearest to a colour (squared distance; the lowest index on ties).
template <class T, class Colour>
int Nearest(const T* table, int count, BYTE r, BYTE g, BYTE b, const bool* usable, Colour colour) {
    // The start value exceeds the largest possible distance, so the first usable entry replaces
    // it. If the mask rules out every entry, or count is zero, the answer is 0.
    int best = 0, bestDistance = 1 << 30;
    for (int i = 0; i < count; i++) {
        if (usable && !usable[i]) continue;
        auto [tr, tg, tb] = colour(table[i]);
        int d = Distance(tr, tg, tb, r, g, b);
        if (d < bestDistance) {
            bestDistance = d;
            best = i;
            if (!d) break;
        }
    }
    return best;
}

// A null mask makes every entry a candidate.
int NearestEntry(const PALETTEENTRY* entries, int count, BYTE r, BYTE g, BYTE b, const bool* usable) {
    return Nearest(entries, count, r, g, b, usable,
                   [](const PALETTEENTRY& e) { return std::tuple{e.peRed, e.peGreen, e.peBlue}; });
}

int NearestQuad(const RGBQUAD* table, int count, BYTE r, BYTE g, BYTE b) {
    return Nearest(table, count, r, g, b, nullptr,
                   [](const RGBQUAD& q) { return std::tuple{q.rgbRed, q.rgbGreen, q.rgbBlue}; });
}

// Only entries in use are candidates, as a free one may be overwritten by the next palette
// realized. With SYSPAL_NOSTATIC256 and no realized palette nothing is in use, and the search then
// falls back to all 256 entries.
int NearestSystem(BYTE r, BYTE g, BYTE b) {
    bool usable[256];
    bool any = false;
    // The inner assignment fills the mask while the outer one records whether at least one entry
    // was usable.
    for (int i = 0; i < 256; i++) any |= usable[i] = InUse(i);
    return NearestEntry(M().system, 256, r, g, b, any ? usable : nullptr);
}

// The DC keeps a palette handle that can outlive its palette, in which case the default palette
// stands in. Callers use the result without a null test, so the default palette must exist before
// drawing; DeleteObject does not retire it because it is stock.
HPALETTE__* PaletteOf(HDC__* d) {
    if (auto* p = Live<HPALETTE__>(d->palette, OBJ_PALETTE)) return p;
    return Live<HPALETTE__>(M().defaultPalette, OBJ_PALETTE);
}

// The system index of each logical entry: as realized, or the nearest colour in use.
std::vector<uint8_t> MapOf(HPALETTE__* p) {
    // A stored map counts only while it has one element per entry. Otherwise a temporary map is
    // computed and returned without being stored, so drawing with an unrealized palette changes
    // neither that palette nor the system palette.
    if (p->realized && p->map.size() == p->entries.size()) return p->map;
    std::vector<uint8_t> map(p->entries.size());
    for (size_t i = 0; i < map.size(); i++)
        map[i] = static_cast<uint8_t>(NearestSystem(p->entries[i].peRed, p->entries[i].peGreen, p->entries[i].peBlue));
    return map;
}

// Realizes a logical palette into the system palette; answers how many system entries changed.
UINT Realize(HPALETTE__* p, bool foreground) {
    // Each entry is settled in order: an explicit index, an equal colour already in use, a free
    // system entry, and last the nearest colour. With 20 static entries and a 256-colour
    // foreground palette of distinct colours that matches none of them, the first 236 get entries
    // of their own and the last 20 share the nearest.
    Model& m = M();
    // A foreground palette first takes the non-static entries away from every palette, itself
    // included. A background one may fill only what is free. Palettes that lose entries keep their
    // maps and realized flags, so their indices can show other colours until they are realized
    // again.
    if (foreground)
        for (int i = 0; i < 256; i++)
            if (!m.systemStatic[i]) m.systemOwner[i] = nullptr;
    UINT changed = 0;
    p->map.assign(p->entries.size(), 0);
    for (size_t k = 0; k < p->entries.size(); k++) {
        const PALETTEENTRY& e = p->entries[k];
        // Here peRed is not a colour but the system index itself: an entry with peRed 12 maps to
        // 12 whatever colour stands there, and it takes no ownership.
        if (e.peFlags & PC_EXPLICIT) {
            p->map[k] = static_cast<uint8_t>(e.peRed);
            continue;
        }
        int found = -1;
        // Equal colours share one system entry, so black normally maps to static index 0 and uses
        // up nothing. Entries flagged PC_NOCOLLAPSE or PC_RESERVED skip this step to get a place
        // of their own.
        if (!(e.peFlags & (PC_NOCOLLAPSE | PC_RESERVED))) {
            for (int i = 0; i < 256 && found < 0; i++)
                if (InUse(i) && m.system[i].peRed == e.peRed && m.system[i].peGreen == e.peGreen &&
                    m.system[i].peBlue == e.peBlue)
                    found = i;
        }
        // Takes the lowest free index. As the loop tests found, it stops after the first one.
        if (found < 0)
            for (int i = 0; i < 256 && found < 0; i++)
                if (!InUse(i)) {
                    found = i;
                    PALETTEENTRY& s = m.system[i];
                    // Only a real change of colour counts. Realizing the same foreground palette
                    // twice in a row frees and retakes the same entries with the same colours, so
                    // the second call answers 0 and RealizePalette sends no message.
                    if (s.peRed != e.peRed || s.peGreen != e.peGreen || s.peBlue != e.peBlue) changed++;
                    s = PALETTEENTRY{e.peRed, e.peGreen, e.peBlue, 0};
                    m.systemOwner[i] = p;
                }
        // Reached when the system palette is full. Entries claimed earlier in this loop are
        // candidates too.
        if (found < 0) found = NearestSystem(e.peRed, e.peGreen, e.peBlue);
        p->map[k] = static_cast<uint8_t>(found);
    }
    p->realized = true;
    return changed;
}

// A drawing destination: the screen through a window's visible client area, the whole screen, or
// an 8-bit DIB section.
struct Target {
    uint8_t* base = nullptr;  // the row of target y = 0
    // Bytes from one row to the row below it; negative for a bottom-up bitmap.
    ptrdiff_t pitch = 0;
    // Bytes per pixel and colour depth in bits; a memory DC leaves both at these defaults.
    int bytes = 1, depth = 8;
    int ox = 0, oy = 0;       // where the DC's (0, 0) is, in target coordinates
    std::vector<RECT> clip;   // target coordinates
    bool screen = false;
    // Set only for a DIB section, whose own colour table then decides the pixel values.
    HBITMAP__* bitmap = nullptr;
    // Needed to find the logical palette when colours are translated for an 8-bit screen.
    HDC__* dc = nullptr;
};

// Null means there are no pixels to work on: the DC is not a memory DC, its bitmap is gone, or the
// bitmap has no memory, as with the stock bitmap.
HBITMAP__* BitmapOf(HDC__* d) {
    if (d->dcKind != DC_MEMORY) return nullptr;
    auto* b = Live<HBITMAP__>(d->bitmap, OBJ_BITMAP);
    return b && b->bits ? b : nullptr;
}

// Gives the address of the picture's top row and the step to the row below, so that callers can
// ignore the storage order. A bottom-up bitmap of 3 rows with stride 8 gives bits + 16 and a pitch
// of -8, and row 2 then lands on bits.
void BitmapRows(HBITMAP__* b, uint8_t** top, ptrdiff_t* pitch) {
    if (b->topDown) {
        *top = b->bits;
        *pitch = b->stride;
    } else {
        *top = b->bits + static_cast<ptrdiff_t>(b->height - 1) * b->stride;
        *pitch = -static_cast<ptrdiff_t>(b->stride);
    }
}

// Describes where drawing through a DC ends up. Having nothing to draw on is not an error here: a
// memory DC without pixels gives a null base, and a vanished window gives an empty clip. Callers
// test base, and an empty clip makes the drawing loops do nothing.
Target TargetOf(HDC__* d) {
    Model& m = M();
    Target t;
    t.dc = d;
    if (d->dcKind == DC_MEMORY) {
        if (HBITMAP__* b = BitmapOf(d)) {
            t.bitmap = b;
            BitmapRows(b, &t.base, &t.pitch);
            t.clip.push_back(RECT{0, 0, b->width, b->height});
        }
        return t;
    }
    t.screen = true;
    t.base = m.screen.memory.data();
    t.pitch = m.screen.pitch;
    t.bytes = m.screen.bytes;
    t.depth = m.screen.depth;
    HWND__* w = W(d->hwnd);
    // The desktop window is treated as the whole screen, with its origin at (0, 0) and no clipping
    // against other windows.
    if (d->dcKind == DC_SCREEN || w == m.desktop) {
        t.clip.push_back(RECT{0, 0, m.screen.width, m.screen.height});
        return t;
    }
    if (!w) return t;
    RECT c = ClientScreenRect(w);
    t.ox = c.left;
    t.oy = c.top;
    t.clip = VisibleRegion(w);
    // The paint rectangle is in client coordinates and has to be moved to screen coordinates
    // before it can be intersected with the visible region. Pieces that become empty are dropped.
    if (d->hasPaintClip) {
        RECT pc = Offset(d->paintClip, c.left, c.top);
        for (RECT& r : t.clip) r = Intersect(r, pc);
        t.clip.erase(std::remove_if(t.clip.begin(), t.clip.end(), [](const RECT& r) { return Empty(r); }), t.clip.end());
    }
    return t;
}

// The software cursor stays out of every drawing on the screen: taken off first, put back after.
struct CursorOff {
    // Records whether this object found the cursor drawn, which makes nesting work. SetPixel holds
    // one while calling GetPixel; the inner object sees cursorDrawn false, does nothing, and
    // leaves the redraw to the outer one.
    bool was;
    CursorOff() : was(M().cursorDrawn) {
        if (was) CursorUndraw();
    }
    ~CursorOff() {
        if (was) CursorRedraw();
    }
};

// Target pixel values for the 256 colours of a source whose colours are known as RGB.
void ColoursToTarget(const Target& t, const RGBQUAD* colours, int count, uint32_t* out) {
    // On an 8-bit screen a colour passes through two steps: to an entry of the DC's logical
    // palette, then through that palette's map to a system index. All 256 outputs are filled;
    // source indices from count upwards are treated as black.
    if (t.screen && t.depth == 8) {
        HPALETTE__* p = PaletteOf(t.dc);
        std::vector<uint8_t> map = MapOf(p);
        int n = static_cast<int>(p->entries.size());
        // When the colour table equals the start of the palette, index i goes straight to entry i.
        // This saves 256 searches and also keeps equal colours apart: if entries 5 and 9 hold the
        // same colour, a search would send both to 5.
        bool identity = n >= count;
        for (int i = 0; i < count && identity; i++)
            identity = colours[i].rgbRed == p->entries[i].peRed && colours[i].rgbGreen == p->entries[i].peGreen &&
                       colours[i].rgbBlue == p->entries[i].peBlue;
        for (int i = 0; i < 256; i++) {
            RGBQUAD c = i < count ? colours[i] : RGBQUAD{0, 0, 0, 0};
            int k = identity && i < count ? i : NearestEntry(p->entries.data(), n, c.rgbRed, c.rgbGreen, c.rgbBlue, nullptr);
            out[i] = map[static_cast<size_t>(k)];
        }
        return;
    }
    // Other screen depths pack the RGB value directly. A DIB section gets the nearest index in its
    // own colour table, so the logical palette plays no part there.
    for (int i = 0; i < 256; i++) {
        RGBQUAD c = i < count ? colours[i] : RGBQUAD{0, 0, 0, 0};
        if (t.screen) out[i] = PackColour(t.depth, c.rgbRed, c.rgbGreen, c.rgbBlue);
        else if (t.bitmap) out[i] = static_cast<uint32_t>(NearestQuad(t.bitmap->colours, 256, c.rgbRed, c.rgbGreen, c.rgbBlue));
        else out[i] = 0;
    }
}

// Target pixel values for colours given as indices into the DC's logical palette.
void PaletteIndicesToTarget(const Target& t, const WORD* indices, int count, uint32_t* out) {
    // Indices past the end of the palette, and source values from count upwards, use entry 0. That
    // entry exists because CreatePalette refuses empty palettes.
    HPALETTE__* p = PaletteOf(t.dc);
    size_t n = p->entries.size();
    // The indices go through the palette's map with no colour matching, so two entries of equal
    // colour can still reach different system indices.
    if (t.screen && t.depth == 8) {
        std::vector<uint8_t> map = MapOf(p);
        for (int i = 0; i < 256; i++) {
            size_t k = i < count ? indices[i] : 0;
            out[i] = map[k < n ? k : 0];
        }
        return;
    }
    // Other targets have no use for a logical index, so it is resolved to RGB first and then
    // converted like an ordinary colour table.
    RGBQUAD colours[256];
    for (int i = 0; i < 256; i++) {
        size_t k = i < count ? indices[i] : 0;
        const PALETTEENTRY& e = p->entries[k < n ? k : 0];
        colours[i] = RGBQUAD{e.peBlue, e.peGreen, e.peRed, 0};
    }
    Target plain = t;
    plain.depth = t.screen ? t.depth : 8;
    if (t.screen) {
        for (int i = 0; i < 256; i++) out[i] = PackColour(t.depth, colours[i].rgbRed, colours[i].rgbGreen, colours[i].rgbBlue);
    } else {
        ColoursToTarget(plain, colours, 256, out);
    }
}

// Writes the low N bytes of a pixel value, lowest byte first: 0x112233 with N = 3 is stored as 33
// 22 11. The three-byte form must not write a fourth byte, which would belong to the next pixel.
template <int N> inline void Store(uint8_t* p, uint32_t v) {
    if constexpr (N == 1) *p = static_cast<uint8_t>(v);
    else if constexpr (N == 2) memcpy(p, &v, 2);
    else if constexpr (N == 3) {
        p[0] = static_cast<uint8_t>(v);
        p[1] = static_cast<uint8_t>(v >> 8);
        p[2] = static_cast<uint8_t>(v >> 16);
    } else memcpy(p, &v, 4);
}

#if defined(__x86_64__)
// Eight pixels per step through a gather of their 32-bit values (16-bit values packed in pairs).
__attribute__((target("avx2"))) void RowGather(uint8_t* dst, const uint8_t* src, int count, int bytes,
                                               const uint32_t* xlat) {
    // Handles 4-byte pixels and, in the other branch, 2-byte ones. The loop bounds keep the vector
    // loads and stores inside the row, and the pixels left over are written one at a time.
    int i = 0;
    const int* table = reinterpret_cast<const int*>(xlat);
    if (bytes == 4) {
        for (; i + 8 <= count; i += 8) {
            __m256i index = _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(src + i)));
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + 4 * i), _mm256_i32gather_epi32(table, index, 4));
        }
        for (; i < count; i++) memcpy(dst + 4 * i, &xlat[src[i]], 4);
    } else {
        // With 37 pixels this loop runs twice and leaves 5 for the loop after it. The table values
        // must fit in 16 bits, because the packing step clamps larger ones to 65535.
        for (; i + 16 <= count; i += 16) {
            __m256i a = _mm256_i32gather_epi32(table, _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(src + i))), 4);
            __m256i b = _mm256_i32gather_epi32(table, _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(src + i + 8))), 4);
            // The pack works within each 128-bit half and yields a0-3, b0-3, a4-7, b4-7. The
            // permutation 0xD8 swaps the two middle quarters, which restores the pixel order.
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + 2 * i), _mm256_permute4x64_epi64(_mm256_packus_epi32(a, b), 0xD8));
        }
        for (; i < count; i++) memcpy(dst + 2 * i, &xlat[src[i]], 2);
    }
}
// Tested once at start-up. RowGather is compiled for AVX2 regardless of the processor, so it may
// be called only when this is true.
const bool kGather = __builtin_cpu_supports("avx2");
#endif

// Translates one row of indices through xlat. With direct set, src already points at the first
// pixel wanted and the rest follow one by one. Otherwise src is the start of the source row and
// columns holds the source x of each destination pixel. The two rows must not overlap, as the
// restrict qualifiers promise.
template <int N>
void CopyRow(uint8_t* __restrict dst, const uint8_t* __restrict src, const int* columns, int count, bool direct,
             const uint32_t* __restrict xlat) {
#if defined(__x86_64__)
    if constexpr (N == 2 || N == 4) {
        if (direct && kGather) {
            RowGather(dst, src, count, N, xlat);
            return;
        }
    }
#endif
    // The 4-byte path without AVX2, four pixels per round, with the remainder finished singly.
    if (direct && N == 4) {
        int i = 0;
        for (; i + 4 <= count; i += 4) {
            uint32_t a = xlat[src[i]], b = xlat[src[i + 1]], c = xlat[src[i + 2]], d = xlat[src[i + 3]];
            memcpy(dst + 4 * i, &a, 4);
            memcpy(dst + 4 * i + 4, &b, 4);
            memcpy(dst + 4 * i + 8, &c, 4);
            memcpy(dst + 4 * i + 12, &d, 4);
        }
        for (; i < count; i++) Store<N>(dst + static_cast<ptrdiff_t>(i) * N, xlat[src[i]]);
    } else if (direct) {
        for (int i = 0; i < count; i++) Store<N>(dst + static_cast<ptrdiff_t>(i) * N, xlat[src[i]]);
    } else {
        for (int i = 0; i < count; i++) Store<N>(dst + static_cast<ptrdiff_t>(i) * N, xlat[src[columns[i]]]);
    }
}

// Copies (and stretches by the nearest-pixel rule) a rectangle of 8-bit indices to the target.
// Destination pixels outside the clip, and those whose source pixel lies outside the source
// bitmap, are left alone.
void BlitIndices(const Target& t, int dx, int dy, int dw, int dh, const uint8_t* srcTop, ptrdiff_t srcPitch,
                 int srcWidth, int srcHeight, int sx, int sy, int sw, int sh, const uint32_t* xlat) {
    // A null base is a memory DC without pixels; such a blit draws nothing.
    if (dw <= 0 || dh <= 0 || sw <= 0 || sh <= 0 || !t.base) return;
    // The sums are made in 64 bits, so extreme destination coordinates cannot overflow before they
    // are clipped.
    int64_t x0 = static_cast<int64_t>(dx) + t.ox, y0 = static_cast<int64_t>(dy) + t.oy;
    // When one-byte pixels translate to themselves, an unstretched row can be moved as it is
    // without looking up each pixel.
    bool identity = t.bytes == 1;
    for (int i = 0; i < 256 && identity; i++) identity = xlat[i] == static_cast<uint32_t>(i);
    std::vector<int> columns;
    for (const RECT& c : t.clip) {
        int64_t left = std::max<int64_t>(c.left, x0), right = std::min<int64_t>(c.right, x0 + dw);
        int64_t top = std::max<int64_t>(c.top, y0), bottom = std::min<int64_t>(c.bottom, y0 + dh);
        if (left >= right || top >= bottom) continue;
        // Columns whose source pixel exists.
        int64_t first = -1, last = -1;
        columns.clear();
        // The source columns are worked out once per clip rectangle and reused for its rows. With
        // sx = -2, equal widths of 10, a source 5 wide and the destination at 0, x = 0 and 1 are
        // skipped, x = 2 to 6 take columns 0 to 4, and x = 7 ends the loop.
        for (int64_t x = left; x < right; x++) {
            int64_t i = x - x0;
            int64_t s = sx + (sw == dw ? i : DeskStretchSource(static_cast<int>(i), sw, dw));
            if (s < 0 || s >= srcWidth) {
                // Source positions do not go backwards as x grows, so the first one outside after
                // a valid run ends it. The drawn columns are therefore contiguous, and columns[k]
                // belongs to destination x = first + k.
                if (first >= 0) break;
                continue;
            }
            if (first < 0) first = x;
            last = x;
            columns.push_back(static_cast<int>(s));
        }
        if (first < 0) continue;
        int count = static_cast<int>(last - first + 1);
        bool direct = sw == dw;
        // Reset for each clip rectangle, because a row drawn for another one covers different
        // columns and cannot be reused. The value -1 matches no valid source row.
        int64_t previous = -1;
        const uint8_t* previousRow = nullptr;
        for (int64_t y = top; y < bottom; y++) {
            int64_t j = y - y0;
            int64_t s = sy + (sh == dh ? j : DeskStretchSource(static_cast<int>(j), sh, dh));
            if (s < 0 || s >= srcHeight) continue;
            const uint8_t* src = srcTop + s * srcPitch;
            uint8_t* dst = t.base + y * t.pitch + first * t.bytes;
            if (s == previous) {  // a row repeated by the stretch: copy the row just drawn
                memcpy(dst, previousRow, static_cast<size_t>(count) * t.bytes);
                continue;
            }
            previous = s;
            previousRow = dst;
            // Without horizontal stretching the source columns are consecutive, so the first one
            // is enough to place the pointer. A stretched row keeps the pointer at the row start,
            // since its columns are absolute.
            if (direct) src += columns[0];
            if (direct && identity) {
                memmove(dst, src, static_cast<size_t>(count));
                continue;
            }
            switch (t.bytes) {
            case 1: CopyRow<1>(dst, src, columns.data(), count, direct, xlat); break;
            case 2: CopyRow<2>(dst, src, columns.data(), count, direct, xlat); break;
            case 3: CopyRow<3>(dst, src, columns.data(), count, direct, xlat); break;
            default: CopyRow<4>(dst, src, columns.data(), count, direct, xlat); break;
            }
        }
        // Covers the drawn columns but the full clipped height, so it may include rows that were
        // skipped for want of a source row.
        if (t.screen) MarkScreenDirty(RECT{static_cast<LONG>(first), static_cast<LONG>(top), static_cast<LONG>(last + 1), static_cast<LONG>(bottom)});
    }
}

// Expects BLACKNESS, WHITENESS or DSTINVERT, which PatBlt checks. Sizes that are zero or negative
// leave an empty rectangle, and nothing is drawn.
void FillTarget(const Target& t, int x, int y, int w, int h, DWORD rop) {
    if (!t.base) return;
    // Zero serves BLACKNESS. White at depth 8 is index 255, not a colour search, so what it looks
    // like depends on the palette or colour table. Deeper formats set all their colour bits.
    uint32_t value = 0;
    if (rop == WHITENESS) {
        switch (t.depth) {
        case 8: value = 0xFF; break;
        case 15: value = 0x7FFF; break;
        case 16: value = 0xFFFF; break;
        default: value = 0xFFFFFF; break;
        }
    }
    int64_t x0 = static_cast<int64_t>(x) + t.ox, y0 = static_cast<int64_t>(y) + t.oy;
    for (const RECT& c : t.clip) {
        int64_t left = std::max<int64_t>(c.left, x0), right = std::min<int64_t>(c.right, x0 + w);
        int64_t top = std::max<int64_t>(c.top, y0), bottom = std::min<int64_t>(c.bottom, y0 + h);
        if (left >= right || top >= bottom) continue;
        for (int64_t row = top; row < bottom; row++) {
            uint8_t* p = t.base + row * t.pitch + left * t.bytes;
            for (int64_t i = 0; i < right - left; i++, p += t.bytes) {
                // Inverts the raw bytes, which at depth 8 means the index and not the colour: 3
                // becomes 252. A second inversion restores the pixel, so the clip rectangles must
                // not overlap.
                if (rop == DSTINVERT) {
                    for (int k = 0; k < t.bytes; k++) p[k] = static_cast<uint8_t>(~p[k]);
                } else {
                    for (int k = 0; k < t.bytes; k++) p[k] = static_cast<uint8_t>(value >> (8 * k));
                }
            }
        }
        if (t.screen) MarkScreenDirty(RECT{static_cast<LONG>(left), static_cast<LONG>(top), static_cast<LONG>(right), static_cast<LONG>(bottom)});
    }
}

// Right and bottom edges are exclusive, matching the loops in the blits and fills.
bool PointInClip(const Target& t, int64_t x, int64_t y) {
    for (const RECT& c : t.clip)
        if (x >= c.left && x < c.right && y >= c.top && y < c.bottom) return true;
    return false;
}

// Copies the entries, so the caller's array may go away afterwards. The stock flag keeps
// DeleteObject from retiring the palette.
HPALETTE__* MakePalette(const PALETTEENTRY* entries, size_t count, bool stock) {
    auto* p = Track(new HPALETTE__);
    p->entries.assign(entries, entries + count);
    p->stock = stock;
    return p;
}

// Saves the pixels under a 32 by 32 square, cut to the screen, and then paints the arrow over
// them. The cursor must not be on the screen already, or its own pixels would be saved as
// background and CursorUndraw would put them back.
void DrawCursor() {
    Model& m = M();
    RECT r = Intersect(RECT{m.cursorPos.x, m.cursorPos.y, m.cursorPos.x + 32, m.cursorPos.y + 32},
                       RECT{0, 0, m.screen.width, m.screen.height});
    // Recorded even when the square lies wholly off the screen, so the cursor counts as drawn;
    // CursorUndraw recognizes the empty rectangle and restores nothing.
    m.cursorRect = r;
    m.cursorDrawn = true;
    if (Empty(r)) return;
    size_t rowBytes = static_cast<size_t>(r.right - r.left) * m.screen.bytes;
    // The saved rows are packed without the screen's padding; CursorUndraw computes the same row
    // size to read them back.
    m.cursorSaved.resize(rowBytes * static_cast<size_t>(r.bottom - r.top));
    uint32_t black = PackColour(m.screen.depth, 0, 0, 0);
    // At depth 8 white is index 255 directly, while black comes from a search of the system
    // palette.
    uint32_t white = m.screen.depth == 8 ? 255 : PackColour(m.screen.depth, 255, 255, 255);
    for (int y = r.top; y < r.bottom; y++) {
        uint8_t* row = m.screen.memory.data() + static_cast<size_t>(y) * m.screen.pitch;
        memcpy(m.cursorSaved.data() + static_cast<size_t>(y - r.top) * rowBytes,
               row + static_cast<size_t>(r.left) * m.screen.bytes, rowBytes);
        int line = y - m.cursorPos.y;
        if (line >= static_cast<int>(sizeof kArrow / sizeof kArrow[0])) continue;
        const char* shape = kArrow[line];
        for (int i = 0; shape[i]; i++) {
            int x = m.cursorPos.x + i;
            // Blanks in the shape are transparent, and columns beyond the screen edges must be
            // skipped since the row was saved only between left and right.
            if (x < r.left || x >= r.right || (shape[i] != 'X' && shape[i] != 'o')) continue;
            uint32_t v = shape[i] == 'X' ? black : white;
            uint8_t* p = row + static_cast<size_t>(x) * m.screen.bytes;
            for (int k = 0; k < m.screen.bytes; k++) p[k] = static_cast<uint8_t>(v >> (8 * k));
        }
    }
    MarkScreenDirty(r);
}

// A negative cursorCount hides the cursor, as does a missing mouse or cursor.
bool CursorWanted() {
    Model& m = M();
    return m.softwareCursor && m.mousePresent && m.cursorCount >= 0 && m.cursor;
}

}  // namespace

// CreateDIBSection allocates with an explicit alignment, so the memory must be released with the
// same alignment. A null pointer is allowed and does nothing.
HBITMAP__::~HBITMAP__() { ::operator delete(bits, kBitsAlignment); }

// Sets the system palette to the static colours and creates the default palette and the stock
// bitmap. It has to run before DCs are made, because GetDC and CreateCompatibleDC copy those
// handles into each new DC.
void ResetSystemPalette() {
    Model& m = M();
    for (int i = 0; i < 256; i++) {
        m.system[i] = (i < 10 || i >= 246) ? StaticColour(i) : PALETTEENTRY{0, 0, 0, 0};
        m.systemStatic[i] = i < 10 || i >= 246;
        m.systemOwner[i] = m.systemStatic[i] ? &staticOwner : nullptr;
    }
    m.paletteUse = SYSPAL_STATIC;
    PALETTEENTRY defaults[20];
    // The second ten colours sit at the top of the system palette: i = 10 gives index 246 and i =
    // 19 gives 255.
    for (int i = 0; i < 20; i++) defaults[i] = StaticColour(i < 10 ? i : 236 + i);
    HPALETTE__* p = MakePalette(defaults, 20, true);
    // RealizePalette leaves stock palettes alone, so the map is written here by hand and flagged
    // as realized for MapOf to use.
    p->map.resize(20);
    for (int i = 0; i < 20; i++) p->map[static_cast<size_t>(i)] = static_cast<uint8_t>(i < 10 ? i : 236 + i);
    p->realized = true;
    m.defaultPalette = p;
    // Gets no pixel memory, so BitmapOf treats a DC holding it as having nothing to draw on.
    auto* b = Track(new HBITMAP__);
    b->stock = true;
    m.stockBitmap = b;
}

// Turns an RGB colour into a screen pixel value. At depth 16, (255, 128, 0) becomes 31 << 11 | 32
// << 5 | 0 = 0xFC00; at depth 15 it becomes 31 << 10 | 16 << 5 | 0 = 0x7E00. Depth 8 searches the
// whole system palette, so it costs far more than the others.
uint32_t PackColour(int depth, BYTE r, BYTE g, BYTE b) {
    switch (depth) {
    case 8: return static_cast<uint32_t>(NearestSystem(r, g, b));
    case 15: return static_cast<uint32_t>((r >> 3) << 10 | (g >> 3) << 5 | (b >> 3));
    case 16: return static_cast<uint32_t>((r >> 3) << 11 | (g >> 2) << 5 | (b >> 3));
    default: return static_cast<uint32_t>(r) << 16 | static_cast<uint32_t>(g) << 8 | b;
    }
}

// The reverse of PackColour, up to the low bits lost in packing. At depth 8 the colour depends on
// the palette passed in, so the same pixel can read differently after a palette change.
void ReadPixelColour(int depth, const uint8_t* p, const PALETTEENTRY* system, BYTE* r, BYTE* g, BYTE* b) {
    switch (depth) {
    case 8:
        *r = system[*p].peRed;
        *g = system[*p].peGreen;
        *b = system[*p].peBlue;
        return;
    case 15: {
        // Putting the value together from two bytes works at odd addresses. The shift binds
        // tighter than the mask, so each field is moved down first and then cut to its width.
        uint32_t v = static_cast<uint32_t>(p[0] | p[1] << 8);
        *r = static_cast<BYTE>(DeskExpand(v >> 10 & 31, 5));
        *g = static_cast<BYTE>(DeskExpand(v >> 5 & 31, 5));
        *b = static_cast<BYTE>(DeskExpand(v & 31, 5));
        return;
    }
    case 16: {
        uint32_t v = static_cast<uint32_t>(p[0] | p[1] << 8);
        *r = static_cast<BYTE>(DeskExpand(v >> 11 & 31, 5));
        *g = static_cast<BYTE>(DeskExpand(v >> 5 & 63, 6));
        *b = static_cast<BYTE>(DeskExpand(v & 31, 5));
        return;
    }
    // Bytes lie in the order blue, green, red; the fourth byte of a 32-bit pixel is not read.
    default:
        *b = p[0];
        *g = p[1];
        *r = p[2];
    }
}

// Only sets flags; the pixels are shown later by FlushPixels. The test uses the client rectangle
// and not the visible region, so a window covered by another one may be marked as well.
void MarkScreenDirty(const RECT& area) {
    for (HWND h : M().top)
        if (HWND__* w = W(h); w && Shown(w) && !Empty(Intersect(ClientScreenRect(w), area))) w->dirty = true;
}

void FlushPixels() {
    Model& m = M();
    bool show = m.backend && m.backend->ShowPixels;
    // Runs over a copy of the window list and looks each handle up again, so the loop stays valid
    // if showing one window changes the list or destroys another.
    for (HWND h : std::vector<HWND>(m.top)) {
        HWND__* w = W(h);
        if (!w || !w->dirty) continue;
        // Cleared before the pixels are shown, so drawing that happens during the call marks the
        // window again. A hidden window loses its mark without being shown.
        w->dirty = false;
        if (show && Shown(w)) m.backend->ShowPixels(h);
    }
    // Direct display memory changes without a call: show it when it differs from what was shown.
    FullScreenState& f = m.full;
    if (f.mode && f.shown && W(f.window) && memcmp(f.memory, f.lastShown, sizeof f.memory)) {
        // The copy is updated even when no backend can show pixels, so the same change is not
        // detected again on the next flush.
        memcpy(f.lastShown, f.memory, sizeof f.memory);
        if (show) m.backend->ShowPixels(f.window);
    }
}

// The value is a pixel already packed for the screen's depth, not an RGB colour; its low bytes are
// written lowest first.
void FillScreen(const RECT& area, uint32_t value) {
    Model& m = M();
    CursorOff off;
    RECT r = Intersect(area, RECT{0, 0, m.screen.width, m.screen.height});
    for (int y = r.top; y < r.bottom; y++) {
        uint8_t* p = m.screen.memory.data() + static_cast<size_t>(y) * m.screen.pitch + static_cast<size_t>(r.left) * m.screen.bytes;
        for (int x = r.left; x < r.right; x++, p += m.screen.bytes)
            for (int k = 0; k < m.screen.bytes; k++) p[k] = static_cast<uint8_t>(value >> (8 * k));
    }
}

// Puts back what DrawCursor saved. The flag is cleared before the early returns, so the cursor
// counts as off even when there was nothing to restore.
void CursorUndraw() {
    Model& m = M();
    if (!m.cursorDrawn) return;
    m.cursorDrawn = false;
    RECT r = m.cursorRect;
    if (Empty(r) || m.cursorSaved.empty()) return;
    size_t rowBytes = static_cast<size_t>(r.right - r.left) * m.screen.bytes;
    // If the screen's pixel size has grown since the save, the buffer is too short for this
    // rectangle and is left unused, which avoids reading past its end.
    if (m.cursorSaved.size() < rowBytes * static_cast<size_t>(r.bottom - r.top)) return;
    for (int y = r.top; y < r.bottom; y++)
        memcpy(m.screen.memory.data() + static_cast<size_t>(y) * m.screen.pitch + static_cast<size_t>(r.left) * m.screen.bytes,
               m.cursorSaved.data() + static_cast<size_t>(y - r.top) * rowBytes, rowBytes);
    MarkScreenDirty(r);
}

// Asks again whether a cursor is wanted and uses the current position, so one hidden or moved
// during a drawing comes back in its new state or not at all.
void CursorRedraw() {
    if (CursorWanted() && !M().cursorDrawn) DrawCursor();
}

void CursorUpdate() {
    Model& m = M();
    bool want = CursorWanted();
    if (m.cursorDrawn && (!want || m.cursorRect.left != std::max<LONG>(0, m.cursorPos.x) ||
                          m.cursorRect.top != std::max<LONG>(0, m.cursorPos.y)))
        CursorUndraw();
    // Drawing comes after the removal above, as DrawCursor has to save a background free of the
    // old arrow. The backend is told afterwards even if nothing on the screen changed.
    if (want && !m.cursorDrawn) DrawCursor();
    if (m.backend && m.backend->CursorChanged) m.backend->CursorChanged();
}

// ---- Device contexts ----
HDC GetDC(HWND hwnd) {
    Model& m = M();
    HWND__* w = nullptr;
    // A null handle asks for the whole screen, while a handle that names no window fails.
    if (hwnd) {
        w = W(hwnd);
        if (!w) return nullptr;
    }
    auto* d = Track(new HDC__);
    d->dcKind = !w || w == m.desktop ? DC_SCREEN : DC_WINDOW;
    d->hwnd = hwnd;
    d->palette = m.defaultPalette;
    return d;
}

// Refuses memory DCs, which end through DeleteDC. The flush makes whatever was drawn through the
// DC visible at this point.
int ReleaseDC(HWND, HDC dc) {
    HDC__* d = D(dc);
    if (!d || d->dcKind == DC_MEMORY) return 0;
    Retire(d);
    FlushPixels();
    return 1;
}

// The given DC is only checked and lends nothing to the new one. The result holds the stock
// bitmap, so drawing on it has no effect until SelectObject brings in a DIB section.
HDC CreateCompatibleDC(HDC dc) {
    if (dc && !D(dc)) return nullptr;
    Model& m = M();
    auto* d = Track(new HDC__);
    d->dcKind = DC_MEMORY;
    d->bitmap = m.stockBitmap;
    d->palette = m.defaultPalette;
    return d;
}

BOOL DeleteDC(HDC dc) {
    HDC__* d = D(dc);
    if (!d) return FALSE;
    // Unties the bitmap from the dying DC, so it can be deleted or selected into another one.
    if (auto* b = Live<HBITMAP__>(d->bitmap, OBJ_BITMAP); b && b->selected == dc) b->selected = nullptr;
    Retire(d);
    FlushPixels();
    return TRUE;
}

HGDIOBJ SelectObject(HDC dc, HGDIOBJ object) {
    HDC__* d = D(dc);
    auto* b = Live<HBITMAP__>(object, OBJ_BITMAP);
    if (!d || !b || d->dcKind != DC_MEMORY) return nullptr;
    // A bitmap belongs to one DC at a time. A link to a DC that no longer exists does not count,
    // and the stock bitmap may sit in several at once.
    if (b->selected && b->selected != dc && D(b->selected) && !b->stock) return nullptr;
    HGDIOBJ previous = d->bitmap;
    // The old link is cleared before the new one is set. In the other order, selecting the same
    // bitmap again would leave it marked as unselected.
    if (auto* old = Live<HBITMAP__>(d->bitmap, OBJ_BITMAP); old && old->selected == dc) old->selected = nullptr;
    d->bitmap = b;
    if (!b->stock) b->selected = dc;
    return previous;
}

// A bitmap selected into a DC cannot be deleted; a deleted palette leaves its DCs with the default.
BOOL DeleteObject(HGDIOBJ object) {
    // Deleting a stock object reports success but keeps it, since the model goes on using it for
    // new DCs.
    if (auto* b = Live<HBITMAP__>(object, OBJ_BITMAP)) {
        if (b->stock) return TRUE;
        if (b->selected && D(b->selected)) return FALSE;
        Retire(b);
        return TRUE;
    }
    if (auto* p = Live<HPALETTE__>(object, OBJ_PALETTE)) {
        if (!p->stock) Retire(p);
        return TRUE;
    }
    return FALSE;
}

int GetDeviceCaps(HDC dc, int index) {
    Model& m = M();
    if (!D(dc)) return 0;
    bool palette = m.screen.depth == 8;
    switch (index) {
    case HORZRES: return m.screen.width;
    case VERTRES: return m.screen.height;
    // Depth 15 reports 16, the storage size of its pixels, so callers cannot tell the two formats
    // apart here.
    case BITSPIXEL: return m.screen.depth == 15 ? 16 : m.screen.depth;
    case PLANES: return 1;
    // A palette screen answers the 20 static colours, unless numColoursUnknown makes it answer -1
    // like the deeper screens.
    case NUMCOLORS: return palette && !m.numColoursUnknown ? 20 : -1;
    case RASTERCAPS: return RC_BITBLT | RC_DI_BITMAP | RC_DIBTODEV | RC_STRETCHBLT | RC_STRETCHDIB | (palette ? RC_PALETTE : 0);
    case SIZEPALETTE: return palette ? 256 : 0;
    case NUMRESERVED: return palette ? 20 : 0;
    case COLORRES: return palette ? 24 : 0;
    }
    return 0;
}

BOOL GdiFlush() {
    FlushPixels();
    return TRUE;
}

// ---- Palettes ----
HPALETTE CreatePalette(const LOGPALETTE* palette) {
    // The limits bound the copy made below, and refusing zero entries lets the drawing code rely
    // on entry 0.
    if (!palette || palette->palVersion != 0x300 || palette->palNumEntries == 0 || palette->palNumEntries > 4096)
        return nullptr;
    M();
    return MakePalette(palette->palPalEntry, palette->palNumEntries, false);
}

// Only records the choice; system colours change when RealizePalette runs. If the previous palette
// has been deleted, the default one is returned, so the caller still gets a handle it can select
// back.
HPALETTE SelectPalette(HDC dc, HPALETTE palette, BOOL forceBackground) {
    HDC__* d = D(dc);
    if (!d || !Live<HPALETTE__>(palette, OBJ_PALETTE)) return nullptr;
    HPALETTE previous = Live<HPALETTE__>(d->palette, OBJ_PALETTE) ? d->palette : M().defaultPalette;
    d->palette = palette;
    d->background = forceBackground != 0;
    return previous;
}

UINT RealizePalette(HDC dc) {
    Model& m = M();
    HDC__* d = D(dc);
    if (!d) return GDI_ERROR;
    HPALETTE__* p = PaletteOf(d);
    // Without a system palette there is nothing to realize. Clearing the flag makes MapOf compute
    // a fresh map, should the screen later switch to 8 bits.
    if (m.screen.depth != 8) {
        p->realized = false;
        return 0;
    }
    if (p->stock) return 0;
    HWND__* w = W(d->hwnd);
    // Foreground rights need a window or paint DC whose top-level window is the foreground window,
    // and a selection that was not forced into the background.
    bool foreground = !d->background && (d->dcKind == DC_WINDOW || d->dcKind == DC_PAINT) && w &&
                      TopLevelOf(w) == GetForegroundWindow();
    UINT changed = Realize(p, foreground);
    if (changed) {
        // Pixels are indices: every one of them may now look different.
        MarkScreenDirty(RECT{0, 0, m.screen.width, m.screen.height});
        // The message names the window that caused the change, so a handler can recognize its own
        // and avoid realizing in a loop. It is null for the screen and the desktop.
        PostToTopLevel(WM_PALETTECHANGED, reinterpret_cast<WPARAM>(w && w != m.desktop ? d->hwnd : nullptr), 0);
    }
    return changed;
}

UINT GetPaletteEntries(HPALETTE palette, UINT start, UINT count, PALETTEENTRY* entries) {
    auto* p = Live<HPALETTE__>(palette, OBJ_PALETTE);
    if (!p) return 0;
    // A null buffer asks for the number of entries.
    if (!entries) return static_cast<UINT>(p->entries.size());
    if (start >= p->entries.size()) return 0;
    // The count is cut to what remains: start 250 and count 20 on a palette of 256 give 6.
    // Subtracting from the size, not adding to start, avoids overflow with huge counts.
    UINT n = std::min<UINT>(count, static_cast<UINT>(p->entries.size()) - start);
    memcpy(entries, p->entries.data() + start, n * sizeof(PALETTEENTRY));
    return n;
}

// On screens without a palette the entries are still filled (the static colours and black) but the
// answer is 0, as such a device has no system palette.
UINT GetSystemPaletteEntries(HDC dc, UINT start, UINT count, PALETTEENTRY* entries) {
    Model& m = M();
    if (!D(dc)) return 0;
    if (!entries) return m.screen.depth == 8 ? 256 : 0;
    if (start >= 256) return 0;
    UINT n = std::min<UINT>(count, 256 - start);
    for (UINT i = 0; i < n; i++) entries[i] = PALETTEENTRY{m.system[start + i].peRed, m.system[start + i].peGreen, m.system[start + i].peBlue, 0};
    return m.screen.depth == 8 ? n : 0;
}

UINT SetSystemPaletteUse(HDC dc, UINT use) {
    Model& m = M();
    // The range test relies on the three modes being consecutive numbers.
    if (!D(dc) || m.screen.depth != 8 || use < SYSPAL_STATIC || use > SYSPAL_NOSTATIC256) return SYSPAL_ERROR;
    UINT previous = m.paletteUse;
    if (use != previous) {
        // Stored first because ApplyPaletteUse reads the mode from the model. The screen is then
        // marked whole, as the same indices may show other colours.
        m.paletteUse = use;
        ApplyPaletteUse();
        MarkScreenDirty(RECT{0, 0, m.screen.width, m.screen.height});
    }
    return previous;
}

UINT GetSystemPaletteUse(HDC dc) {
    Model& m = M();
    if (!D(dc)) return SYSPAL_ERROR;
    return m.paletteUse;
}

// ---- DIB sections ----
// 8-bit uncompressed only; widths and heights up to 32767 and at most 256 MiB of pixels.
HBITMAP CreateDIBSection(HDC dc, const BITMAPINFO* info, UINT usage, void** bits, HANDLE section, DWORD) {
    // Cleared before the checks, so the caller finds null after every failure.
    if (bits) *bits = nullptr;
    M();
    if (!info || section || info->bmiHeader.biSize < sizeof(BITMAPINFOHEADER)) return nullptr;
    const BITMAPINFOHEADER& h = info->bmiHeader;
    if (h.biPlanes != 1 || h.biBitCount != 8 || h.biCompression != BI_RGB) return nullptr;
    if (h.biWidth <= 0 || h.biWidth > 32767 || h.biHeight == 0 || h.biHeight < -32767 || h.biHeight > 32767) return nullptr;
    // A negative height means the rows are stored top-down. The limits checked above make the
    // negation free of overflow.
    int width = h.biWidth, height = h.biHeight < 0 ? -h.biHeight : h.biHeight;
    // Rows are padded to a multiple of 4 bytes: width 5 gives stride 8, and width 8 stays 8.
    int stride = (width + 3) & ~3;
    // The width and height limits alone would allow about 1 GiB, so the product is computed in 64
    // bits and checked separately.
    uint64_t size = static_cast<uint64_t>(stride) * static_cast<uint64_t>(height);
    if (size > (uint64_t{1} << 28)) return nullptr;
    HDC__* d = D(dc);
    if (usage == DIB_PAL_COLORS && !d) return nullptr;
    if (usage != DIB_PAL_COLORS && usage != DIB_RGB_COLORS) return nullptr;
    // Rounded up to whole 64-byte blocks: 100 bytes become 128.
    size_t bytes = (static_cast<size_t>(size) + 63) & ~static_cast<size_t>(63);
    auto* memory = static_cast<uint8_t*>(::operator new(bytes, kBitsAlignment, std::nothrow));
    if (!memory) return nullptr;
    memset(memory, 0, bytes);
    // The object is made only after the checks and the allocation have succeeded, so the failure
    // paths have nothing to undo. From here the bitmap owns the memory.
    auto* b = Track(new HBITMAP__);
    b->width = width;
    b->height = height;
    b->topDown = h.biHeight < 0;
    b->stride = stride;
    b->bits = memory;
    // Zero, or 256 and more, stands for a full table of 256 colours.
    int count = h.biClrUsed && h.biClrUsed < 256 ? static_cast<int>(h.biClrUsed) : 256;
    if (usage == DIB_RGB_COLORS) {
        for (int i = 0; i < count; i++) b->colours[i] = RGBQUAD{info->bmiColors[i].rgbBlue, info->bmiColors[i].rgbGreen, info->bmiColors[i].rgbRed, 0};
    } else {
        // The table holds 16-bit indices into the DC's palette. They are turned into colours now,
        // so later changes to the palette do not reach this bitmap.
        HPALETTE__* p = PaletteOf(d);
        auto* indices = reinterpret_cast<const WORD*>(info->bmiColors);
        for (int i = 0; i < count; i++) {
            size_t k = indices[i] < p->entries.size() ? indices[i] : 0;
            const PALETTEENTRY& e = p->entries[k];
            b->colours[i] = RGBQUAD{e.peBlue, e.peGreen, e.peRed, 0};
        }
    }
    // This is the bitmap's own memory, not a copy: what the caller writes there is what the blits
    // read. It must not be used once the bitmap is gone.
    if (bits) *bits = memory;
    return b;
}

UINT SetDIBColorTable(HDC dc, UINT start, UINT count, const RGBQUAD* colours) {
    HDC__* d = D(dc);
    HBITMAP__* b = d ? BitmapOf(d) : nullptr;
    if (!b || !colours || start >= 256) return 0;
    UINT n = std::min<UINT>(count, 256 - start);
    // Only the table changes; the stored indices stay and take on the new colours the next time
    // they are read.
    for (UINT i = 0; i < n; i++) b->colours[start + i] = RGBQUAD{colours[i].rgbBlue, colours[i].rgbGreen, colours[i].rgbRed, 0};
    return n;
}

UINT GetDIBColorTable(HDC dc, UINT start, UINT count, RGBQUAD* colours) {
    HDC__* d = D(dc);
    HBITMAP__* b = d ? BitmapOf(d) : nullptr;
    if (!b || !colours || start >= 256) return 0;
    UINT n = std::min<UINT>(count, 256 - start);
    memcpy(colours, b->colours + start, n * sizeof(RGBQUAD));
    return n;
}

// ---- Blits ----
// Every stretch mode stretches by the nearest-pixel rule (DeskStretchSource).
int SetStretchBltMode(HDC dc, int mode) {
    HDC__* d = D(dc);
    if (!d || mode < BLACKONWHITE || mode > HALFTONE) return 0;
    int previous = d->stretchMode;
    d->stretchMode = mode;
    return previous;
}

int GetStretchBltMode(HDC dc) {
    HDC__* d = D(dc);
    return d ? d->stretchMode : 0;
}

// The source rectangle's y is counted from the bottom row of the picture, for bottom-up and
// top-down bitmaps alike. Mirroring (negative sizes) is not drawn.
int StretchDIBits(HDC dc, int xDest, int yDest, int destWidth, int destHeight, int xSrc, int ySrc, int srcWidth,
                  int srcHeight, const void* bits, const BITMAPINFO* info, UINT usage, DWORD rop) {
    HDC__* d = D(dc);
    if (!d || !bits || !info || rop != SRCCOPY) return 0;
    const BITMAPINFOHEADER& h = info->bmiHeader;
    if (h.biSize < sizeof(BITMAPINFOHEADER) || h.biPlanes != 1 || h.biBitCount != 8 || h.biCompression != BI_RGB) return 0;
    if (h.biWidth <= 0 || h.biWidth > 32767 || h.biHeight == 0 || h.biHeight < -32767 || h.biHeight > 32767) return 0;
    if (destWidth <= 0 || destHeight <= 0 || srcWidth <= 0 || srcHeight <= 0) return 0;
    if (usage != DIB_RGB_COLORS && usage != DIB_PAL_COLORS) return 0;
    int width = h.biWidth, height = h.biHeight < 0 ? -h.biHeight : h.biHeight;
    ptrdiff_t stride = (width + 3) & ~3;
    auto* data = static_cast<const uint8_t*>(bits);
    // The blit wants the top row first. In a bottom-up picture that is the last row in memory, and
    // the pitch is negative.
    const uint8_t* top = h.biHeight < 0 ? data : data + (height - 1) * stride;
    ptrdiff_t pitch = h.biHeight < 0 ? stride : -stride;
    int count = h.biClrUsed && h.biClrUsed < 256 ? static_cast<int>(h.biClrUsed) : 256;
    Target t = TargetOf(d);
    uint32_t xlat[256];
    if (usage == DIB_PAL_COLORS) PaletteIndicesToTarget(t, reinterpret_cast<const WORD*>(info->bmiColors), count, xlat);
    else ColoursToTarget(t, info->bmiColors, count, xlat);
    // Converts a y counted from the bottom into one counted from the top. With height 100, ySrc 10
    // and srcHeight 20 the result is 70: rows 70 to 89 from the top are rows 10 to 29 from the
    // bottom.
    int64_t sy = static_cast<int64_t>(height) - ySrc - srcHeight;
    // Keeps the value small enough for the cast to int below; source rows that fall outside the
    // picture within this range are skipped by BlitIndices.
    if (sy < -32768 * 2 || sy > 32767 * 2) return 0;
    CursorOff off;
    BlitIndices(t, xDest, yDest, destWidth, destHeight, top, pitch, width, height, xSrc, static_cast<int>(sy), srcWidth,
                srcHeight, xlat);
    // The answer is the requested number of source rows, even if clipping hid some or all of them.
    return srcHeight;
}

BOOL StretchBlt(HDC dc, int xDest, int yDest, int destWidth, int destHeight, HDC src, int xSrc, int ySrc, int srcWidth,
                int srcHeight, DWORD rop) {
    // These operations need no source, so they are passed on before the source DC is checked and
    // src may be null.
    if (rop == BLACKNESS || rop == WHITENESS || rop == DSTINVERT) return PatBlt(dc, xDest, yDest, destWidth, destHeight, rop);
    HDC__* d = D(dc);
    HDC__* s = D(src);
    if (!d || !s || rop != SRCCOPY) return FALSE;
    // An empty destination is a success with nothing to do; other sizes that are zero or negative
    // fail.
    if (destWidth <= 0 || destHeight <= 0 || srcWidth <= 0 || srcHeight <= 0) return destWidth == 0 || destHeight == 0;
    HBITMAP__* b = BitmapOf(s);
    if (!b) return s->dcKind == DC_MEMORY;  // the empty stock bitmap copies nothing
    Target t = TargetOf(d);
    uint32_t xlat[256];
    // Source indices are translated by way of their RGB colours, so two bitmaps with different
    // colour tables still show the same picture as nearly as the target allows.
    ColoursToTarget(t, b->colours, 256, xlat);
    uint8_t* top;
    ptrdiff_t pitch;
    BitmapRows(b, &top, &pitch);
    std::vector<uint8_t> copy;
    if (t.bitmap == b) {  // overlapping source and destination: copy from a snapshot
        copy.assign(b->bits, b->bits + static_cast<size_t>(b->stride) * b->height);
        // Keeps the top row's offset within the pixel block, so the same pitch works on the
        // snapshot for both row orders.
        top = copy.data() + (top - b->bits);
    }
    CursorOff off;
    BlitIndices(t, xDest, yDest, destWidth, destHeight, top, pitch, b->width, b->height, xSrc, ySrc, srcWidth, srcHeight, xlat);
    return TRUE;
}

// Equal sizes make BlitIndices take its unstretched path.
BOOL BitBlt(HDC dc, int x, int y, int cx, int cy, HDC src, int x1, int y1, DWORD rop) {
    return StretchBlt(dc, x, y, cx, cy, src, x1, y1, cx, cy, rop);
}

BOOL PatBlt(HDC dc, int x, int y, int width, int height, DWORD rop) {
    HDC__* d = D(dc);
    if (!d || (rop != BLACKNESS && rop != WHITENESS && rop != DSTINVERT)) return FALSE;
    // Negative sizes extend to the left or upwards: x = 10 with width -4 covers 6 to 9.
    int64_t left = x, top = y, right = static_cast<int64_t>(x) + width, bottom = static_cast<int64_t>(y) + height;
    if (right < left) std::swap(left, right);
    if (bottom < top) std::swap(top, bottom);
    // Halving the range keeps the differences below inside an int: the widest is 1073741823 +
    // 1073741824 = 2147483647, exactly the largest value.
    left = std::clamp<int64_t>(left, INT32_MIN / 2, INT32_MAX / 2);
    top = std::clamp<int64_t>(top, INT32_MIN / 2, INT32_MAX / 2);
    right = std::clamp<int64_t>(right, INT32_MIN / 2, INT32_MAX / 2);
    bottom = std::clamp<int64_t>(bottom, INT32_MIN / 2, INT32_MAX / 2);
    Target t = TargetOf(d);
    CursorOff off;
    FillTarget(t, static_cast<int>(left), static_cast<int>(top), static_cast<int>(right - left), static_cast<int>(bottom - top), rop);
    return TRUE;
}

COLORREF GetPixel(HDC dc, int x, int y) {
    Model& m = M();
    HDC__* d = D(dc);
    if (!d) return CLR_INVALID;
    Target t = TargetOf(d);
    int64_t tx = static_cast<int64_t>(x) + t.ox, ty = static_cast<int64_t>(y) + t.oy;
    if (!t.base || !PointInClip(t, tx, ty)) return CLR_INVALID;
    const uint8_t* p = t.base + ty * t.pitch + tx * t.bytes;
    // A DIB section answers from its own colour table, and the screen cursor does not need to be
    // moved for it.
    if (t.bitmap) {
        const RGBQUAD& c = t.bitmap->colours[*p];
        return RGB(c.rgbRed, c.rgbGreen, c.rgbBlue);
    }
    // The pixel is read only after the cursor is off, so a point under the arrow gives the colour
    // beneath it.
    CursorOff off;
    BYTE r, g, b;
    ReadPixelColour(t.depth, p, m.system, &r, &g, &b);
    return RGB(r, g, b);
}

// On an 8-bit screen the colour becomes the nearest colour of the DC's logical palette.
COLORREF SetPixel(HDC dc, int x, int y, COLORREF colour) {
    HDC__* d = D(dc);
    if (!d) return CLR_INVALID;
    Target t = TargetOf(d);
    int64_t tx = static_cast<int64_t>(x) + t.ox, ty = static_cast<int64_t>(y) + t.oy;
    if (!t.base || !PointInClip(t, tx, ty)) return CLR_INVALID;
    RGBQUAD c{GetBValue(colour), GetGValue(colour), GetRValue(colour), 0};
    uint32_t xlat[256];
    // A table of one colour is enough, as only xlat[0] is used afterwards.
    ColoursToTarget(t, &c, 1, xlat);
    CursorOff off;
    uint8_t* p = t.base + ty * t.pitch + tx * t.bytes;
    for (int k = 0; k < t.bytes; k++) p[k] = static_cast<uint8_t>(xlat[0] >> (8 * k));
    if (t.screen) MarkScreenDirty(RECT{static_cast<LONG>(tx), static_cast<LONG>(ty), static_cast<LONG>(tx + 1), static_cast<LONG>(ty + 1)});
    // Reads the pixel back, so the caller learns the colour really stored, which can differ from
    // the one asked for when the target has fewer colours.
    return GetPixel(dc, x, y);
}

}  // namespace desk
