// Palettes: the surface's colour table and logical palette, an identity palette on 256-colour
// screens (static colours at both ends, the movie's colours in the usable middle), the system
// palette, and the full-screen window's palette command.
#include "display/surface.h"

#include <cstring>
#include <utility>

#include "blit/blitter.h"
#include "display/logical_palette.h"
#include "movie/quap.h"
#include "video/target.h"

using namespace desk;

namespace {

// Offsets of red, green, blue and the entry size of a palette layout.
struct Layout {
    uint32_t Red = 0, Green = 1, Blue = 2, Size = 3;
};
Layout LayoutOf(uint32_t flags) {
    Layout l;
    // Four-byte entries come first because the leading pad counts only with them. Flags 4, 8 and 2
    // together give red 3, green 2, blue 1, size 4; adding 1 doubles these to 6, 4, 2 and 8.
    if (flags & kLayoutFourBytes) {
        l.Size = 4;
        if (flags & kLayoutLeadingPad) l = Layout{1, 2, 3, 4};
    }
    if (flags & kLayoutBlueFirst) std::swap(l.Red, l.Blue);
    if (flags & kLayoutWordComponents) l = Layout{2 * l.Red, 2 * l.Green, 2 * l.Blue, 2 * l.Size};
    return l;
}

bool InUsableRange(const DisplaySurface* s, uint32_t i) {
    return i >= s->FirstUsable && i < s->EndUsable;
}

// The colour table into a type 5 surface's bitmap.
void SetBitmapColours(DisplaySurface* s) {
    DisplayState& d = g_display;
    if (s->Type != kDisplayDibSection || !s->MemoryDC) return;
    if (d.SetDIBColorTable)
        d.SetDIBColorTable(s->MemoryDC, 0, s->PaletteSize, s->ColourTable);
    else if (d.WinGSetDIBColorTable)
        d.WinGSetDIBColorTable(s->MemoryDC, 0, s->PaletteSize, s->ColourTable);
}

void CreateLogicalPalette(DisplaySurface* s, LogicalPalette& entries) {
    // Overwrites the handle without deleting the old palette, so a caller that may already have
    // one must delete it first, as SetDisplayPalette does.
    s->Palette = CreatePalette(entries.Finish(s->PaletteSize));
}

}  // namespace

void SetDisplayPalette(DisplaySurface* s, const void* palette, uint32_t layout) {
    if (!s) return;
    // Set even when the palette is then refused; RealizeDisplayPalette repaints the window only
    // once this is set.
    s->Drawn = 1;
    if (s->PaletteSize < 256 || !palette) return;
    LogicalPalette entries{};
    if (s->FirstUsable != 0) {
        for (uint32_t i = 0; i < 256; ++i) {
            // Entries outside the usable range keep the colours already in the surface's table;
            // the caller's values there are ignored.
            if (InUsableRange(s, i)) continue;
            const RGBQUAD& c = s->ColourTable[i];
            entries[i] = PALETTEENTRY{c.rgbRed, c.rgbGreen, c.rgbBlue, 0};
        }
    }
    const Layout l = LayoutOf(layout);
    const auto* in = static_cast<const uint8_t*>(palette);
    for (uint32_t i = s->FirstUsable; i < s->EndUsable; ++i) {
        // Read at the same index i, so the caller's entries are not shifted down to start at
        // FirstUsable.
        const uint8_t* entry = in + size_t(i) * l.Size;
        uint8_t red = entry[l.Red], green = entry[l.Green], blue = entry[l.Blue];
        // Away from the upper static colours, so that the colour gets a system slot of its own.
        for (uint32_t j = s->EndUsable; j < 256; ++j) {
            const RGBQUAD& c = s->ColourTable[j];
            // Red moves by one step within its group of four: 100 becomes 101, 103 becomes 102. As
            // 255 goes down to 254, the byte never wraps.
            if (c.rgbRed == red && c.rgbGreen == green && c.rgbBlue == blue)
                red = (red & 3) == 3 ? uint8_t(red - 1) : uint8_t(red + 1);
        }
        // PC_NOCOLLAPSE asks for a separate system slot instead of a match with an existing
        // colour.
        entries[i] = PALETTEENTRY{red, green, blue, PC_NOCOLLAPSE};
        // Stores the adjusted red, so that the bitmap, the blitter and the remapping in
        // ApplyFramePalette work from the colours really requested.
        s->ColourTable[i] = RGBQUAD{blue, green, red, 0};
    }
    if (s->FullScreen) {
        SendFullScreenPalette(s);
    } else {
        if (s->Palette) DeleteObject(s->Palette);
        CreateLogicalPalette(s, entries);
        SetBitmapColours(s);
    }
    // With more than 256 screen colours, pixels already drawn do not follow a palette change, so
    // the next PresentRect that draws must redo the whole frame.
    if (s->ScreenColours > 256) s->RedrawAll = 1;
    // Must follow the loop that fills ColourTable. Blitter kinds without a palette copy ignore the
    // call.
    if (s->Blitter) SetBlitterPalette(s->Blitter, s->ColourTable, kColourTableLayout);
}

void BuildSurfacePalette(DisplaySurface* s) {
    if (!s) return;
    LogicalPalette entries{};
    for (uint32_t i = 0; i < s->PaletteSize && i < 256; ++i) {
        const RGBQUAD& c = s->ColourTable[i];
        // Flag 0 lets the static entries map to matching system colours, while the movie's entries
        // ask for their own slots.
        entries[i] = PALETTEENTRY{c.rgbRed, c.rgbGreen, c.rgbBlue,
                                  BYTE(InUsableRange(s, i) ? PC_NOCOLLAPSE : 0)};
    }
    CreateLogicalPalette(s, entries);
    SetBitmapColours(s);
}

void SendFullScreenPalette(DisplaySurface* s) {
    if (!s || !s->FullScreenWindow) return;
    DisplayState& d = g_display;
    // Borrows the header's colour area for the message. StretchDibPath passes the same structure
    // with DIB_PAL_COLORS, where that area is read as palette indexes, hence the SetBitmapIndexes
    // call after sending.
    std::memcpy(d.Bitmap.Colours, s->ColourTable, sizeof d.Bitmap.Colours);
    SendCopyData(s->FullScreenWindow, 0,
                 s->Type == kDisplayFullScreen240 ? kFullScreenPalette240 : kFullScreenPalette200,
                 sizeof(SharedBitmapHeader), &d.Bitmap);
    SetBitmapIndexes();
}

uint32_t RealizeDisplayPalette(DisplaySurface* s) {
    if (!s || s->FullScreen) return 0;
    if (!s->Palette) BuildSurfacePalette(s);
    HDC dc = GetDC(s->MainWindow);
    HPALETTE previous = SelectPalette(dc, s->Palette, FALSE);
    uint32_t changed = RealizePalette(dc);
    // The window test matters: InvalidateRect with a null window would invalidate every window on
    // the desktop.
    if (s->Drawn && s->MainWindow) InvalidateRect(s->MainWindow, nullptr, FALSE);
    // Takes the palette out of the context before its release, so that SetDisplayPalette can later
    // delete it.
    SelectPalette(dc, previous, FALSE);
    ReleaseDC(s->MainWindow, dc);
    return changed;
}

void ReadSystemPalette(uint8_t* palette) {
    // Zeroed first, so entries the system does not fill come out black.
    PALETTEENTRY entries[256]{};
    HDC screen = GetDC(nullptr);
    GetSystemPaletteEntries(screen, 0, 256, entries);
    ReleaseDC(nullptr, screen);
    for (uint32_t i = 0; i < 256; ++i) {
        palette[3 * i] = entries[i].peRed;
        palette[3 * i + 1] = entries[i].peGreen;
        palette[3 * i + 2] = entries[i].peBlue;
    }
}

void UseSystemPalette() {
    uint8_t palette[768];
    ReadSystemPalette(palette);
    // Layout 0 is the packed red, green, blue order that ReadSystemPalette writes.
    SetDisplayPalette(g_display.Surface, palette, 0);
}

void ApplyFramePalette(Quap* movie, uint32_t remapOption) {
    DisplaySurface* s = g_display.Surface;
    if (remapOption == kRemapSystemPalette)
        UseSystemPalette();
    else if (movie)
        SetDisplayPalette(s, movie->Palette, 0);
    // Comes after the palette step because it maps the movie onto ColourTable, which that step
    // updates. It is needed only when fewer than 256 entries are usable, since the movie's colours
    // at the static positions were then not taken over.
    if (s && movie && s->UsableColours < 256 && remapOption != kRemapNever)
        QuapRemapColours(movie, s->ColourTable, s->PaletteSize, kColourTableLayout, 1000);
}
