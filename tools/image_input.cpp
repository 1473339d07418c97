/*
 * Decodes picture files into Picture records or, with probe set, reports only their size and kind
 * in a PictureInfo. ReadPictures and ProbePictures both go through Read, which picks a decoder
 * from the file's first bytes and not its extension: PNG through libpng, GIF through giflib, BMP
 * by hand, the rest through ProbeMedia and MediaReader. The first three check the size before
 * allocating the output pixels, fill the info, and return before drawing when probing. They store
 * one palette index or three RGB bytes per pixel, with PNG and GIF transparency already shown over
 * black.
 */
#include "tools/image_input.h"

#include "tools/media_input.h"
#include "tools/tool_common.h"

#include <gif_lib.h>
#include <png.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

namespace {

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// Blends one 8-bit channel over black, rounded to nearest: 200 at alpha 128 gives (25600 + 127) /
// 255 = 100. Alpha 255 returns c unchanged and alpha 0 gives 0.
inline uint8_t OverBlack(uint32_t c, uint32_t alpha) { return uint8_t((c * alpha + 127) / 255); }

bool SizeOk(uint64_t w, uint64_t h, std::string& error) {
    if (w == 0 || h == 0) {
        error = "the picture is empty";
        return false;
    }
    if (w > kMaxPictureSide || h > kMaxPictureSide || w * h > kMaxPicturePixels) {
        error = "the picture is too large (" + std::to_string(w) + " x " + std::to_string(h) + ")";
        return false;
    }
    return true;
}

void GreyRamp(Picture& p) {
    for (uint32_t i = 0; i < 256; ++i) p.Palette[3 * i] = p.Palette[3 * i + 1] = p.Palette[3 * i + 2] = uint8_t(i);
}

// ---- PNG ----

// libpng's messages are for developers: the user hears what is wrong in words of our own.
std::string PngText(const char* message) {
    const std::string m = message ? message : "";
    auto has = [&](const char* w) { return m.find(w) != std::string::npos; };
    if (has("CRC")) return "damaged PNG (a checksum does not match)";
    if (has("Read Error") || has("EOF") || has("Not enough") || has("truncat")) return "the PNG is cut off";
    if (has("exceeds") || has("too large") || has("limit"))
        return "the picture is too large (at most 16384 x 16384 and 64 million pixels)";
    if (has("IHDR")) return "damaged PNG (its header is invalid)";
    return "damaged PNG";
}

// libpng requires that an error handler does not return, hence the jump to the setjmp in ReadPng.
// The text travels through the error pointer into PngRead::message, and the temporary string is
// gone before the jump, which would skip its destructor.
void PngError(png_structp png, png_const_charp message) {
    auto* text = static_cast<std::string*>(png_get_error_ptr(png));
    *text = PngText(message);
    png_longjmp(png, 1);
}
void PngWarning(png_structp, png_const_charp) {}

// Everything the decode touches lives in this record, made before the jump point, so that a
// libpng error (a longjmp back into ReadPng) leaves nothing half-built behind.
struct PngRead {
    png_structp png = nullptr;
    png_infop info = nullptr;
    std::string message;
    std::vector<uint8_t> data;
    std::vector<png_bytep> rows;
    // Runs before the members are destroyed, so libpng is torn down while message and the row
    // buffers still exist. It also covers a record whose info was never made.
    ~PngRead() { png_destroy_read_struct(&png, info ? &info : nullptr, nullptr); }
};

bool ReadPng(std::FILE* f, bool probe, Picture* picture, PictureInfo* infoOut, std::string& error) {
    PngRead r;
    r.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &r.message, PngError, PngWarning);
    if (!r.png || !(r.info = png_create_info_struct(r.png))) {
        error = "out of memory";
        return false;
    }
    // Has to come before the reading calls, because PngError jumps back to here. The jump would
    // skip the destructors of locals made further down, so buffers belong in r and not in the
    // scopes below.
    if (setjmp(png_jmpbuf(r.png))) {
        error = r.message.empty() ? "damaged PNG" : r.message;
        return false;
    }
    png_set_user_limits(r.png, kMaxPictureSide, kMaxPictureSide);
    png_init_io(r.png, f);
    png_read_info(r.png, r.info);
    const uint32_t w = png_get_image_width(r.png, r.info), h = png_get_image_height(r.png, r.info);
    const int colourType = png_get_color_type(r.png, r.info), depth = png_get_bit_depth(r.png, r.info);
    if (!SizeOk(w, h, error)) return false;
    const bool palette = colourType == PNG_COLOR_TYPE_PALETTE;
    const bool grey = !(colourType & PNG_COLOR_MASK_COLOR);
    if (infoOut) {
        infoOut->Width = w;
        infoOut->Height = h;
        infoOut->Indexed = palette || grey;
        infoOut->Count = 1;
    }
    if (probe) return true;

    Picture& p = *picture;
    p.Width = w;
    p.Height = h;
    p.Indexed = palette || grey;
    if (palette) {
        png_colorp entries = nullptr;
        int count = 0;
        if (png_get_PLTE(r.png, r.info, &entries, &count) & PNG_INFO_PLTE) {
            png_bytep alpha = nullptr;
            int alphas = 0;
            if (!(png_get_tRNS(r.png, r.info, &alpha, &alphas, nullptr) & PNG_INFO_tRNS)) alphas = 0;
            for (int i = 0; i < std::min(count, 256); ++i) {
                // tRNS may list fewer entries than the palette has; the remaining ones are opaque.
                // Folding alpha into the colours here lets the pixels stay plain indices.
                const uint32_t a = i < alphas ? alpha[i] : 255;
                p.Palette[3 * i] = OverBlack(entries[i].red, a);
                p.Palette[3 * i + 1] = OverBlack(entries[i].green, a);
                p.Palette[3 * i + 2] = OverBlack(entries[i].blue, a);
            }
        }
        // Unpacks 1, 2 and 4-bit indices to one per byte without scaling them, as the copy below
        // takes w bytes a row. Grey samples are scaled instead, so a 4-bit 15 becomes 255 and fits
        // the ramp.
        if (depth < 8) png_set_packing(r.png);
    } else {
        if (grey) GreyRamp(p);
        if (depth == 16) png_set_strip_16(r.png);
        if (grey && depth < 8) png_set_expand_gray_1_2_4_to_8(r.png);
        if (png_get_valid(r.png, r.info, PNG_INFO_tRNS)) png_set_tRNS_to_alpha(r.png);
    }
    png_set_interlace_handling(r.png);
    // The transformations have to be set before this call. It brings info up to date, so the row
    // size and channel count read next describe the converted rows, including an alpha channel
    // made from tRNS.
    png_read_update_info(r.png, r.info);
    const size_t rowBytes = png_get_rowbytes(r.png, r.info);
    const uint32_t channels = png_get_channels(r.png, r.info);
    r.data.resize(rowBytes * h);
    r.rows.resize(h);
    for (uint32_t y = 0; y < h; ++y) r.rows[y] = r.data.data() + rowBytes * y;
    png_read_image(r.png, r.rows.data());
    // Reads on to the end chunk, so a file cut off after its last pixel still fails, through the
    // jump.
    png_read_end(r.png, nullptr);

    const size_t pixels = size_t(w) * h;
    p.Pixels.resize(p.Indexed ? pixels : pixels * 3);
    uint8_t* out = p.Pixels.data();
    for (uint32_t y = 0; y < h; ++y) {
        const uint8_t* in = r.rows[y];
        if (palette || (grey && channels == 1)) {
            std::memcpy(out, in, w);
            out += w;
        } else if (grey) {  // grey and alpha
            for (uint32_t x = 0; x < w; ++x, in += 2) *out++ = OverBlack(in[0], in[1]);
        } else if (channels == 3) {
            std::memcpy(out, in, size_t(w) * 3);
            out += size_t(w) * 3;
        } else {
            for (uint32_t x = 0; x < w; ++x, in += 4, out += 3) {
                out[0] = OverBlack(in[0], in[3]);
                out[1] = OverBlack(in[1], in[3]);
                out[2] = OverBlack(in[2], in[3]);
            }
        }
    }
    return true;
}

// ---- GIF ----

struct GifCloser {
    void operator()(GifFileType* g) const {
        int err = 0;
        DGifCloseFile(g, &err);
    }
};

size_t PixelCount(uint32_t w, uint32_t h) { return size_t(w) * h; }

bool SameMap(const ColorMapObject* a, const ColorMapObject* b) {
    if (a == b) return true;
    if (!a || !b || a->ColorCount != b->ColorCount) return false;
    for (int i = 0; i < a->ColorCount; ++i)
        if (a->Colors[i].Red != b->Colors[i].Red || a->Colors[i].Green != b->Colors[i].Green ||
            a->Colors[i].Blue != b->Colors[i].Blue)
            return false;
    return true;
}

// giflib reports an error for an image without a graphics control extension. The zeroed block then
// stands with a delay of 0, but TransparentColor has to be set, since a 0 there would make index 0
// transparent.
GraphicsControlBlock ControlOf(GifFileType* gif, int i) {
    GraphicsControlBlock gcb{};
    if (DGifSavedExtensionToGCB(gif, i, &gcb) != GIF_OK) {
        gcb.DisposalMode = DISPOSAL_UNSPECIFIED;
        gcb.TransparentColor = NO_TRANSPARENT_COLOR;
    }
    return gcb;
}

// giflib's error codes in words of our own.
std::string GifText(int code) {
    switch (code) {
        case D_GIF_ERR_OPEN_FAILED:
        case D_GIF_ERR_NOT_READABLE: return "the GIF cannot be read";
        case D_GIF_ERR_NOT_GIF_FILE: return "not a GIF";
        case D_GIF_ERR_NOT_ENOUGH_MEM: return "out of memory";
        case D_GIF_ERR_READ_FAILED:  // the file opened: its data ends too soon
        case D_GIF_ERR_EOF_TOO_SOON: return "the GIF is cut off";
        case D_GIF_ERR_IMAGE_DEFECT: return "damaged GIF (an image is defective)";
        default: return "damaged GIF";
    }
}

// The images of a GIF drawn one after another on its canvas, with their transparency and
// disposal, as browsers show them. The pictures stay indexed as long as the canvas has one colour map at a time: every
// image uses the map of what it is drawn over, or covers the whole canvas with opaque pixels and
// so brings its own (palette animation). Otherwise they are drawn in truecolour.
bool ReadGif(const std::string& path, bool probe, std::vector<Picture>* out, PictureInfo* infoOut,
             std::string& error) {
    int err = 0;
    std::unique_ptr<GifFileType, GifCloser> gif(DGifOpenFileName(path.c_str(), &err));
    if (!gif) {
        error = GifText(err);
        return false;
    }
    // The whole file is decoded even for a probe, because the number of images and whether the
    // result can stay indexed depend on all the images.
    if (DGifSlurp(gif.get()) != GIF_OK) {
        error = GifText(gif->Error);
        return false;
    }
    const uint32_t w = uint32_t(std::max(0, int(gif->SWidth))), h = uint32_t(std::max(0, int(gif->SHeight)));
    if (!SizeOk(w, h, error)) return false;
    const int images = gif->ImageCount;
    if (images <= 0 || !gif->SavedImages) {
        error = "the GIF holds no image";
        return false;
    }
    auto mapOf = [&](int i) {
        const ColorMapObject* m = gif->SavedImages[i].ImageDesc.ColorMap;
        return m ? m : gif->SColorMap;
    };
    // The canvas's colour map after each image, while one map will do.
    std::vector<const ColorMapObject*> shown(size_t(images), nullptr);
    bool indexed = true;
    {
        // A dry run over the colour maps alone, with the same save and restore steps as the
        // drawing loop. canvasMap is the map that the canvas's indices refer to, savedMap the one
        // to go back to.
        const ColorMapObject *canvasMap = gif->SColorMap, *savedMap = nullptr;
        for (int i = 0; i < images && indexed; ++i) {
            const SavedImage& im = gif->SavedImages[i];
            const GifImageDesc& d = im.ImageDesc;
            const GraphicsControlBlock gcb = ControlOf(gif.get(), i);
            bool covers = d.Left == 0 && d.Top == 0 && uint32_t(d.Width) == w && uint32_t(d.Height) == h && im.RasterBits;
            // A full-size image replaces the canvas only if its transparent index occurs nowhere
            // in its raster; a single such pixel would let an old index show through under the new
            // map.
            if (covers && gcb.TransparentColor != NO_TRANSPARENT_COLOR)
                covers = std::find(im.RasterBits, im.RasterBits + PixelCount(w, h), GifByteType(gcb.TransparentColor)) ==
                         im.RasterBits + PixelCount(w, h);
            if (gcb.DisposalMode == DISPOSE_PREVIOUS) savedMap = canvasMap;
            // Full cover brings its own map, and a first image may supply one when there is no
            // global map. Otherwise the image has to match the current map, or indexing is given
            // up.
            if (covers) canvasMap = mapOf(i);
            else if (i == 0 && !canvasMap) canvasMap = mapOf(i);
            else if (!SameMap(mapOf(i), canvasMap)) indexed = false;
            shown[size_t(i)] = canvasMap;
            // Disposal to the previous picture brings the old indices back, so their map has to
            // come back with them.
            if (gcb.DisposalMode == DISPOSE_PREVIOUS) canvasMap = savedMap;
        }
    }
    // As browsers show a GIF, the canvas starts transparent and disposal to the background
    // clears to transparent (the background colour is not drawn), and transparency shows black.
    // Indexed pictures then need a black entry: one of the map's, or the first one past its
    // colours; else they are drawn in truecolour.
    bool clears = false;
    for (int i = 0; i < images; ++i) {
        const SavedImage& im = gif->SavedImages[i];
        const GifImageDesc& d = im.ImageDesc;
        const GraphicsControlBlock gcb = ControlOf(gif.get(), i);
        // The first image has no predecessor: restoring what was there before it returns to the
        // empty canvas, which is a clear as well.
        clears |= gcb.DisposalMode == DISPOSE_BACKGROUND || (i == 0 && gcb.DisposalMode == DISPOSE_PREVIOUS);
        if (i == 0) {
            bool covers = d.Left == 0 && d.Top == 0 && uint32_t(d.Width) == w && uint32_t(d.Height) == h && im.RasterBits;
            if (covers && gcb.TransparentColor != NO_TRANSPARENT_COLOR)
                covers = std::find(im.RasterBits, im.RasterBits + PixelCount(w, h), GifByteType(gcb.TransparentColor)) ==
                         im.RasterBits + PixelCount(w, h);
            clears |= !covers;
        }
    }
    uint8_t clearIndex = 0;
    if (indexed && clears) {
        const ColorMapObject* m = shown[0];
        // One index serves as the cleared colour throughout, so all pictures need the same map; a
        // palette that changes along the way forces truecolour.
        for (int i = 1; i < images && indexed; ++i) indexed = SameMap(shown[size_t(i)], m);
        int black = -1;
        for (int c = 0; m && c < std::min(m->ColorCount, 256) && black < 0; ++c)
            if (!m->Colors[c].Red && !m->Colors[c].Green && !m->Colors[c].Blue) black = c;
        // A map of 128 colours without black gives index 128. The drawing loop does not write that
        // palette entry, so this relies on the Palette of a new Picture starting as zeros.
        if (black < 0 && m && m->ColorCount < 256) black = m->ColorCount;
        if (black < 0 && !m) black = 0;
        if (black < 0) indexed = false;
        else clearIndex = uint8_t(black);
    }
    if (infoOut) {
        infoOut->Width = w;
        infoOut->Height = h;
        infoOut->Indexed = indexed;
        infoOut->Count = uint32_t(images);
        // An animation's delays, in hundredths of a second; as browsers do, a delay of 0 or 1
        // shows for a tenth of a second.
        infoOut->Durations.clear();
        if (images > 1)
            for (int i = 0; i < images; ++i) {
                const GraphicsControlBlock gcb = ControlOf(gif.get(), i);
                // A delay of 7 is stored as 7000 and a delay of 0 or 1 as 10000, so one second is
                // 100000 units. An image without a control block has delay 0 and gets 10000 too.
                const uint32_t delay = gcb.DelayTime <= 1 ? 10u : uint32_t(gcb.DelayTime);
                infoOut->Durations.push_back(delay * 1000);
            }
    }
    if (probe) return true;

    const size_t bpp = indexed ? 1 : 3;
    const uint8_t background = indexed ? clearIndex : 0;
    std::vector<uint8_t> canvas(PixelCount(w, h) * bpp, indexed ? background : 0), saved;
    Picture base;
    base.Width = w;
    base.Height = h;
    base.Indexed = indexed;
    for (int i = 0; i < images; ++i) {
        const SavedImage& im = gif->SavedImages[i];
        const GifImageDesc& d = im.ImageDesc;
        const ColorMapObject* map = mapOf(i);
        const GraphicsControlBlock gcb = ControlOf(gif.get(), i);
        if (gcb.DisposalMode == DISPOSE_PREVIOUS) saved = canvas;
        // The image's rectangle, clipped to the canvas.
        const int64_t left = d.Left, top = d.Top;
        const int64_t x0 = std::max<int64_t>(0, left), y0 = std::max<int64_t>(0, top);
        const int64_t x1 = std::min<int64_t>(w, left + std::max(0, d.Width));
        const int64_t y1 = std::min<int64_t>(h, top + std::max(0, d.Height));
        if (im.RasterBits && d.Width > 0 && d.Height > 0)
            for (int64_t y = y0; y < y1; ++y)
                for (int64_t x = x0; x < x1; ++x) {
                    // The raster is addressed from the image's own corner with its unclipped
                    // width: for an image 10 wide at left 4, top 3, canvas pixel (6, 5) is raster
                    // byte 2 * 10 + 2 = 22.
                    const int v = im.RasterBits[size_t(y - top) * size_t(d.Width) + size_t(x - left)];
                    if (v == gcb.TransparentColor) continue;
                    const size_t at = size_t(y) * w + size_t(x);
                    if (indexed) {
                        canvas[at] = uint8_t(v);
                    } else if (map && v < map->ColorCount) {
                        canvas[3 * at] = map->Colors[v].Red;
                        canvas[3 * at + 1] = map->Colors[v].Green;
                        canvas[3 * at + 2] = map->Colors[v].Blue;
                    } else {
                        canvas[3 * at] = canvas[3 * at + 1] = canvas[3 * at + 2] = 0;
                    }
                }
        out->push_back(base);
        Picture& p = out->back();
        // The copy is taken after the drawing and before the disposal, which affects only what
        // later images are drawn over.
        p.Pixels = canvas;
        if (const ColorMapObject* m = indexed ? shown[size_t(i)] : nullptr)
            for (int c = 0; c < std::min(m->ColorCount, 256); ++c) {
                p.Palette[3 * c] = m->Colors[c].Red;
                p.Palette[3 * c + 1] = m->Colors[c].Green;
                p.Palette[3 * c + 2] = m->Colors[c].Blue;
            }
        if (gcb.DisposalMode == DISPOSE_BACKGROUND) {
            for (int64_t y = y0; y < y1; ++y)
                std::fill(canvas.begin() + (size_t(y) * w + size_t(x0)) * bpp,
                          canvas.begin() + (size_t(y) * w + size_t(x1)) * bpp, indexed ? background : 0);
        } else if (gcb.DisposalMode == DISPOSE_PREVIOUS) {
            // The swap avoids a copy. saved is left with the drawn canvas, which nobody needs: the
            // next image with this disposal overwrites it before drawing.
            canvas.swap(saved);
        }
    }
    return true;
}

// ---- BMP ----

struct Bytes {
    const std::vector<uint8_t>& d;
    // U16 and U32 do not check their range, so a caller has to ask Has first. It compares n with
    // the bytes left instead of adding at and n, so huge values from the file cannot wrap around.
    bool Has(uint64_t at, uint64_t n) const { return at <= d.size() && n <= d.size() - at; }
    uint32_t U16(size_t at) const { return uint32_t(d[at]) | uint32_t(d[at + 1]) << 8; }
    uint32_t U32(size_t at) const { return U16(at) | U16(at + 2) << 16; }
};

// Takes one colour channel out of a 16 or 32-bit pixel and stretches it to 8 bits. For mask
// 0x7C00, shift is 10 and max is 31, so a field of 16 gives 16 * 255 / 31 = 131.
struct Mask {
    uint32_t mask = 0, shift = 0, max = 0;
    bool Set(uint32_t m) {
        mask = m;
        // An empty mask is accepted. max stays 0, which makes Get return 0 instead of dividing by
        // it, and the search for the lowest set bit, which would find none, is skipped.
        if (!m) return true;
        shift = 0;
        while (!((m >> shift) & 1)) ++shift;
        const uint32_t v = m >> shift;
        // Adding 1 to an unbroken run of ones clears it: 0x1F and 0x20 share no bit, while 0x1B
        // and 0x1C do.
        if (v & (v + 1)) return false;  // the bits must be contiguous
        max = v;
        return true;
    }
    uint8_t Get(uint32_t px) const { return max ? uint8_t(((px & mask) >> shift) * 255u / max) : 0; }
};

bool ReadBmp(const std::string& path, bool probe, Picture* picture, PictureInfo* infoOut, std::string& error) {
    std::vector<uint8_t> data;
    {
        File f(std::fopen(path.c_str(), "rb"));
        if (!f) {
            error = std::strerror(errno);
            return false;
        }
        uint8_t buf[65536];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, f.get())) > 0) {
            if (data.size() > (size_t(1) << 30)) {
                error = "the BMP file is too large";
                return false;
            }
            data.insert(data.end(), buf, buf + n);
        }
        if (std::ferror(f.get())) {
            error = "read error";
            return false;
        }
    }
    const Bytes b{data};
    if (!b.Has(0, 26)) {
        error = "truncated BMP header";
        return false;
    }
    const uint32_t offBits = b.U32(10), headerSize = b.U32(14);
    int64_t w, h;
    uint32_t bpp, compression = 0, used = 0, entryBytes = 4;
    size_t masksAt = 0;
    if (headerSize == 12) {
        w = b.U16(18);
        h = b.U16(20);
        bpp = b.U16(24);
        entryBytes = 3;
    } else if (headerSize >= 40 && b.Has(14, headerSize)) {
        // Read as signed, since a negative height marks rows stored from the top down. The 64-bit
        // variables let even the lowest 32-bit value be negated.
        w = int32_t(b.U32(18));
        h = int32_t(b.U32(22));
        bpp = b.U16(28);
        compression = b.U32(30);
        used = b.U32(46);
        masksAt = 54;
    } else {
        error = "unsupported BMP header";
        return false;
    }
    const bool topDown = h < 0;
    if (topDown) h = -h;
    if (w <= 0 || !SizeOk(uint64_t(w), uint64_t(h), error)) {
        if (w <= 0) error = "bad BMP size";
        return false;
    }
    const bool rle = compression == 1 || compression == 2;
    const bool fields = compression == 3 || compression == 6;
    const bool okDepth = (compression == 0 && (bpp == 1 || bpp == 4 || bpp == 8 || bpp == 16 || bpp == 24 || bpp == 32)) ||
                         (compression == 1 && bpp == 8) || (compression == 2 && bpp == 4) ||
                         (fields && (bpp == 16 || bpp == 32));
    if (!okDepth) {
        error = "unsupported BMP kind (" + std::to_string(bpp) + " bits, compression " + std::to_string(compression) + ")";
        return false;
    }
    const bool indexed = bpp <= 8;
    if (infoOut) {
        infoOut->Width = uint32_t(w);
        infoOut->Height = uint32_t(h);
        infoOut->Indexed = indexed;
        infoOut->Count = 1;
    }
    if (probe) return true;

    // Colour masks: in the header from version 2 on, else after a 40-byte header.
    size_t paletteAt = 14 + size_t(headerSize);
    Mask masks[3];
    if (bpp == 16 || bpp == 32) {
        uint32_t m[3] = {bpp == 16 ? 0x7C00u : 0xFF0000u, bpp == 16 ? 0x03E0u : 0xFF00u, bpp == 16 ? 0x001Fu : 0xFFu};
        if (fields) {
            if (headerSize == 40) {
                masksAt = paletteAt;
                paletteAt += compression == 6 ? 16 : 12;
            }
            if (!b.Has(masksAt, 12)) {
                error = "truncated BMP colour masks";
                return false;
            }
            for (int i = 0; i < 3; ++i) m[i] = b.U32(masksAt + 4 * i);
        }
        for (int i = 0; i < 3; ++i)
            if (!masks[i].Set(m[i])) {
                error = "unsupported BMP colour masks";
                return false;
            }
    }

    Picture& p = *picture;
    p.Width = uint32_t(w);
    p.Height = uint32_t(h);
    p.Indexed = indexed;
    if (indexed) {
        uint32_t count = used ? std::min<uint32_t>(used, 256) : 1u << bpp;
        // Entries stop at the pixel data when offBits lies behind the palette, else at the end of
        // the file. With a 40-byte header and offBits 1078, (1078 - 54) / 4 = 256 entries fit. A
        // smaller gap lowers count, and the entries beyond it are left as they were.
        const size_t end = std::min<size_t>(data.size(), offBits > paletteAt ? offBits : data.size());
        if (paletteAt >= end) count = 0;
        else count = std::min<uint32_t>(count, uint32_t((end - paletteAt) / entryBytes));
        for (uint32_t i = 0; i < count; ++i) {
            const uint8_t* e = data.data() + paletteAt + size_t(i) * entryBytes;
            p.Palette[3 * i] = e[2];
            p.Palette[3 * i + 1] = e[1];
            p.Palette[3 * i + 2] = e[0];
        }
    }
    const size_t W = size_t(w), H = size_t(h);
    p.Pixels.assign(indexed ? W * H : W * H * 3, 0);
    // Line y of the file (0 first stored) is picture row y for top-down files, else H - 1 - y.
    auto rowOf = [&](size_t y) { return topDown ? y : H - 1 - y; };

    if (rle) {
        // Run-length coded: missing pixels stay colour 0; runs past the right edge are dropped.
        size_t at = offBits, x = 0, y = 0;
        auto put = [&](uint8_t v) {
            // x keeps counting past the right edge and y can jump past the last row through a
            // skip, so both are tested at each write. For y >= H the subtraction in rowOf could
            // wrap.
            if (x < W && y < H) p.Pixels[rowOf(y) * W + x] = v;
            ++x;
        };
        while (y < H && b.Has(at, 2)) {
            const uint32_t count = data[at], value = data[at + 1];
            at += 2;
            if (count) {
                // In the 4-bit form the two nibbles alternate, the high one first: count 5 and
                // value 0x12 give 1, 2, 1, 2, 1. The loop ends early once x is past the right
                // edge.
                for (uint32_t i = 0; i < count && x <= W; ++i)
                    put(compression == 1 ? uint8_t(value) : uint8_t(i % 2 ? value & 15 : value >> 4));
            } else if (value == 0) {
                // A zero count makes value a command: 0 ends the row, 1 ends the picture, 2 moves
                // right and down by the next two bytes, and 3 or more announces that many literal
                // pixels.
                x = 0;
                ++y;
            } else if (value == 1) {
                break;
            } else if (value == 2) {
                if (!b.Has(at, 2)) break;
                x += data[at];
                y += data[at + 1];
                at += 2;
            } else {
                const size_t bytes = compression == 1 ? value : (value + 1) / 2;
                if (!b.Has(at, bytes)) break;
                for (uint32_t i = 0; i < value; ++i) {
                    const uint8_t v = data[at + (compression == 1 ? i : i / 2)];
                    put(compression == 1 ? v : uint8_t(i % 2 ? v & 15 : v >> 4));
                }
                // Literal runs are padded to an even number of bytes: 5 pixels of 4 bits take 3
                // bytes, and at moves on by 4.
                at += (bytes + 1) & ~size_t(1);
            }
        }
        return true;
    }

    // Rows are padded to 4 bytes: 5 pixels of 24 bits are 120 bits, so stride is 16 and lastRow
    // 15. The last row is checked without its padding, so a file that leaves it off is still read.
    const uint64_t stride = (uint64_t(W) * bpp + 31) / 32 * 4, lastRow = (uint64_t(W) * bpp + 7) / 8;
    if (!b.Has(offBits, stride * (H - 1) + lastRow)) {
        error = "truncated BMP pixel data";
        return false;
    }
    for (size_t y = 0; y < H; ++y) {
        const uint8_t* in = data.data() + offBits + stride * y;
        uint8_t* out = p.Pixels.data() + rowOf(y) * W * (indexed ? 1 : 3);
        for (size_t x = 0; x < W; ++x) {
            switch (bpp) {
                case 1: out[x] = (in[x / 8] >> (7 - x % 8)) & 1; break;
                case 4: out[x] = (in[x / 2] >> (x % 2 ? 0 : 4)) & 15; break;
                case 8: out[x] = in[x]; break;
                case 24:
                    out[3 * x] = in[3 * x + 2];
                    out[3 * x + 1] = in[3 * x + 1];
                    out[3 * x + 2] = in[3 * x];
                    break;
                default: {
                    const uint32_t px = bpp == 16 ? b.U16(size_t(in - data.data()) + 2 * x)
                                                  : b.U32(size_t(in - data.data()) + 4 * x);
                    for (int c = 0; c < 3; ++c) out[3 * x + c] = masks[c].Get(px);
                }
            }
        }
    }
    return true;
}

enum class Kind { Png, Gif, Bmp, Media, Unknown };

// Sets error only together with Kind::Unknown. The file is closed again on return, so the decoders
// open it anew from its first byte; the PNG path needs that, because libpng reads the signature
// itself.
Kind Sniff(const std::string& path, std::string& error) {
    File f(std::fopen(path.c_str(), "rb"));
    if (!f) {
        error = FileProblem(path);
        if (error.empty()) error = std::strerror(errno);
        return Kind::Unknown;
    }
    uint8_t magic[8] = {};
    const size_t n = std::fread(magic, 1, sizeof magic, f.get());
    if (n >= 8 && !png_sig_cmp(magic, 0, 8)) return Kind::Png;
    if (n >= 6 && (!std::memcmp(magic, "GIF87a", 6) || !std::memcmp(magic, "GIF89a", 6))) return Kind::Gif;
    if (n >= 2 && magic[0] == 'B' && magic[1] == 'M') return Kind::Bmp;
    if (n == 0) {
        error = "the file is empty";
        return Kind::Unknown;
    }
    return Kind::Media;
}

bool Read(const std::string& path, bool probe, std::vector<Picture>* out, PictureInfo* info, std::string& error) {
    switch (Sniff(path, error)) {
        case Kind::Png: {
            File f(std::fopen(path.c_str(), "rb"));
            if (!f) {
                error = std::strerror(errno);
                return false;
            }
            Picture p;
            if (!ReadPng(f.get(), probe, &p, info, error)) return false;
            if (!probe) out->push_back(std::move(p));
            return true;
        }
        case Kind::Gif: return ReadGif(path, probe, out, info, error);
        case Kind::Media: {
            MediaInfo m;
            if (!ProbeMedia(path, m, error)) {
                // This comparison is word for word: if the text set by ProbeMedia changes, the
                // replacement without the word sound no longer happens.
                if (error == "not a picture, video or sound file that can be read")
                    error = "not a picture or video file that can be read";
                return false;
            }
            if (info) {
                info->Width = m.Width;
                info->Height = m.Height;
                info->Indexed = m.Indexed;
                info->Count = uint32_t(m.Durations.size());
                // More than one duration makes it a video. A still picture gets an empty list,
                // although its single duration is counted in Count.
                info->Video = m.Durations.size() > 1;
                info->Durations = info->Video ? m.Durations : std::vector<uint32_t>{};
                info->FrameRate = m.FrameRate;
                info->HasSound = m.HasSound;
            }
            if (probe) return true;
            // A still picture (a video's pictures come through MediaReader).
            MediaReader reader;
            Picture p;
            if (!reader.Open(path, 1, error)) return false;
            if (!reader.Next(p, error)) {
                if (error.empty()) error = "the file holds no picture that can be decoded";
                return false;
            }
            out->push_back(std::move(p));
            return true;
        }
        case Kind::Bmp: {
            Picture p;
            if (!ReadBmp(path, probe, &p, info, error)) return false;
            if (!probe) out->push_back(std::move(p));
            return true;
        }
        default: return false;
    }
}

}  // namespace

// Buffers are sized by what the file claims, so running out of memory is reported like any other
// failure. It can happen halfway through a GIF and leave the pictures drawn so far in out, so
// callers have to go by the return value.
bool ReadPictures(const std::string& path, std::vector<Picture>& out, std::string& error) {
    out.clear();
    try {
        return Read(path, false, &out, nullptr, error);
    } catch (const std::bad_alloc&) {
        error = "out of memory";
        return false;
    }
}

// Passes no picture list, which works because with probe set each branch of Read returns before it
// touches out.
bool ProbePictures(const std::string& path, PictureInfo& info, std::string& error) {
    try {
        return Read(path, true, nullptr, &info, error);
    } catch (const std::bad_alloc&) {
        error = "out of memory";
        return false;
    }
}
