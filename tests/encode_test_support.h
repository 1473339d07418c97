// Inputs for quap encode made by the tests themselves (PNG, GIF, BMP pictures and sound files),
// and running encode followed by export.
#pragma once

#include <gif_lib.h>
#include <png.h>
#include <sndfile.h>
#include <unistd.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "tests/media_files.h"
#include "tests/tool_test_support.h"

namespace encodetest {

// prefix, n and suffix as one string (built by appending, which keeps GCC's string warnings quiet).
inline std::string Numbered(const char* prefix, uint32_t n, const char* suffix) {
    std::string s = prefix;
    s += std::to_string(n);
    s += suffix;
    return s;
}

// Appends a space and the quoted path to a command line.
inline void AddArg(std::string& args, const std::string& path) {
    // The space comes first, so a list built by repeated calls can be joined directly onto the end
    // of a run of options.
    args += ' ';
    args += Quote(path);
}

// The 8-bit intensity a 6-bit component is shown as.
inline uint8_t Widen(uint8_t v) { return uint8_t(v * 4 | v / 16); }

// A folder that is removed again.
struct TempDir {
    std::string path;
    TempDir() {
        // The counter is shared by every TempDir in the process and the process id is part of the
        // name, so neither two objects alive at once nor two test programs running side by side
        // get the same folder.
        static int n = 0;
        path = ::testing::TempDir() + "quap_encode_" + std::to_string(::getpid()) + "_" + std::to_string(n++);
        std::filesystem::create_directories(path);
    }
    ~TempDir() { std::filesystem::remove_all(path); }
    // Only joins the names: nothing is created, and the path is good only while this object lives.
    std::string operator/(const std::string& name) const { return path + "/" + name; }
    std::vector<std::string> Files() const {
        std::vector<std::string> names;
        // Bare names, without the folder and without descending into subfolders. The order is
        // whatever the file system gives, so sort before comparing with a fixed list.
        for (const auto& e : std::filesystem::directory_iterator(path)) names.push_back(e.path().filename().string());
        return names;
    }
};

// An indexed picture (palette of 256 8-bit entries) or a truecolour one (3 bytes a pixel).
struct Image {
    uint32_t width = 0, height = 0;
    // Decides how pixels is laid out: one palette index a pixel when true, red, green, blue bytes
    // when false. Change it only together with the size of pixels.
    bool indexed = true;
    // Rows from the top down, each from left to right, with no padding between them.
    std::vector<uint8_t> pixels;
    // Entry i is the red, green, blue triple at 3 * i; entries nobody sets stay black.
    std::array<uint8_t, 768> palette{};
    // In a truecolour picture 8 wide, x 2, y 1, c 1 is byte (1 * 8 + 2) * 3 + 1 = 31. Indexed
    // pictures have a single channel, so there c must stay 0 or the next pixel is reached.
    uint8_t& At(uint32_t x, uint32_t y, uint32_t c = 0) { return pixels[(size_t(y) * width + x) * (indexed ? 1 : 3) + c]; }
    uint8_t At(uint32_t x, uint32_t y, uint32_t c = 0) const {
        return pixels[(size_t(y) * width + x) * (indexed ? 1 : 3) + c];
    }
    // The red, green, blue a pixel shows.
    std::array<uint8_t, 3> Rgb(uint32_t x, uint32_t y) const {
        if (!indexed) return {At(x, y, 0), At(x, y, 1), At(x, y, 2)};
        const uint8_t i = At(x, y);
        return {palette[3 * i], palette[3 * i + 1], palette[3 * i + 2]};
    }
};

inline Image Indexed(uint32_t w, uint32_t h) {
    Image im;
    im.width = w;
    im.height = h;
    im.pixels.assign(size_t(w) * h, 0);
    return im;
}
inline Image Truecolour(uint32_t w, uint32_t h) {
    // Borrowed for the dimensions only: the one-byte pixels made here are replaced below by three
    // bytes each.
    Image im = Indexed(w, h);
    im.indexed = false;
    im.pixels.assign(size_t(w) * h * 3, 0);
    return im;
}

// PNG writer: colour type from the image (palette, or RGB), or grey / RGBA / grey-alpha from
// explicit channel data; bit depth for palette images 1, 2, 4 or 8; Adam7 interlacing on request.
struct PngOptions {
    // Applies to indexed pictures; WritePng writes RGB with 8 bits a channel whatever stands here.
    int bitDepth = 8;
    bool adam7 = false;
    // PNG allows no more entries than the depth can index, so a lower bitDepth needs this lowered
    // too: at most 16 for 4 bits, 2 for 1 bit.
    int entries = 256;              // palette entries written
    // One byte for each entry, starting at entry 0; PNG takes entries past the end of the list as
    // opaque.
    std::vector<uint8_t> alpha;     // tRNS for palette images
};

inline bool WritePngRaw(const std::string& path, uint32_t w, uint32_t h, int colourType, int depth,
                        const std::vector<uint8_t>& rows, const Image* paletteFrom, const PngOptions& o) {
    // The rows must already be packed as colourType and depth demand, because they reach libpng
    // unchanged. Grey and alpha pictures are made by calling this function directly, with
    // paletteFrom null.
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // libpng reports an error by jumping back to this point, so this branch does the cleaning up
    // for the calls below it.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        std::fclose(f);
        return false;
    }
    png_init_io(png, f);
    png_set_IHDR(png, info, w, h, depth, colourType, o.adam7 ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    std::vector<png_color> entries;
    if (paletteFrom) {
        for (int i = 0; i < o.entries; ++i)
            entries.push_back({paletteFrom->palette[3 * i], paletteFrom->palette[3 * i + 1], paletteFrom->palette[3 * i + 2]});
        // The palette goes in before the transparency, whose bytes refer to its entries, and both
        // before png_write_info, which puts them in the file.
        png_set_PLTE(png, info, entries.data(), o.entries);
        if (!o.alpha.empty()) png_set_tRNS(png, info, o.alpha.data(), int(o.alpha.size()), nullptr);
    }
    png_write_info(png, info);
    // The row length is taken from the data and not from w, so h must not be 0 and rows must hold
    // h rows of equal length.
    const size_t rowBytes = rows.size() / h;
    // Adam7 takes seven passes. Every pass is handed all the full rows, and libpng picks out the
    // pixels that belong to it.
    const int passes = o.adam7 ? png_set_interlace_handling(png) : 1;
    for (int pass = 0; pass < passes; ++pass)
        for (uint32_t y = 0; y < h; ++y) png_write_row(png, rows.data() + rowBytes * y);
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return std::fclose(f) == 0;
}

inline bool WritePng(const std::string& path, const Image& im, const PngOptions& o = {}) {
    if (!im.indexed) return WritePngRaw(path, im.width, im.height, PNG_COLOR_TYPE_RGB, 8, im.pixels, nullptr, o);
    // Pack indices at the bit depth.
    const int d = o.bitDepth;
    // Rounded up to whole bytes: 5 pixels of 2 bits are 10 bits, (10 + 7) / 8 = 2 bytes.
    const size_t rowBytes = (size_t(im.width) * d + 7) / 8;
    std::vector<uint8_t> rows(rowBytes * im.height, 0);
    for (uint32_t y = 0; y < im.height; ++y)
        for (uint32_t x = 0; x < im.width; ++x) {
            // An index too large for the depth loses its high bits here, which would otherwise
            // spill into the neighbouring pixel.
            const uint32_t v = im.At(x, y) & ((1u << d) - 1);
            const size_t bit = size_t(x) * d;
            // The leftmost pixel takes the highest bits. At 4 bits, x 0 is shifted by 8 - 4 - 0 =
            // 4 and x 1 by 8 - 4 - 4 = 0, so the two share byte 0.
            rows[rowBytes * y + bit / 8] |= uint8_t(v << (8 - d - bit % 8));
        }
    return WritePngRaw(path, im.width, im.height, PNG_COLOR_TYPE_PALETTE, d, rows, &im, o);
}

// GIF writer (giflib): every image full size, with the global colour map or a local one.
struct GifImage {
    // Covers the image's own rectangle, not the screen: width * height indices, row by row.
    std::vector<uint8_t> indices;
    // A width or height of 0 stands for that of the whole screen.
    int left = 0, top = 0, width = 0, height = 0;
    // The palette index to be shown as transparent; -1 is giflib's value for none.
    int transparent = -1;
    int disposal = 0;
    // Not owned: the array must live until WriteGif returns. Null means the global map is used.
    const std::array<uint8_t, 768>* localMap = nullptr;
    int delay = 4;  // hundredths of a second
};

inline bool WriteGif(const std::string& path, uint32_t w, uint32_t h, const std::array<uint8_t, 768>& globalMap,
                     const std::vector<GifImage>& images, int background = 0) {
    int err = 0;
    GifFileType* gif = EGifOpenFileName(path.c_str(), false, &err);
    if (!gif) return false;
    // giflib copies the colour maps it is given.
    auto makeMap = [](const std::array<uint8_t, 768>& m) {
        GifColorType colours[256];
        for (int i = 0; i < 256; ++i) colours[i] = {m[3 * i], m[3 * i + 1], m[3 * i + 2]};
        return GifMakeMapObject(256, colours);
    };
    // Selects GIF89a, the version that has graphics control extensions. It has to come before the
    // screen descriptor, since the version stamp is written along with that.
    EGifSetGifVersion(gif, true);
    ColorMapObject* global = makeMap(globalMap);
    bool ok = EGifPutScreenDesc(gif, int(w), int(h), 8, background, global) == GIF_OK;
    GifFreeMapObject(global);
    for (const GifImage& g : images) {
        GraphicsControlBlock gcb{};
        gcb.DisposalMode = g.disposal;
        gcb.TransparentColor = g.transparent;
        gcb.DelayTime = g.delay;
        GifByteType extension[4];
        const size_t length = EGifGCBToExtension(&gcb, extension);
        // A graphics control extension applies to the image after it, so one is written ahead of
        // each descriptor. Once ok is false the remaining writes are skipped, while the maps are
        // still freed and the file still closed.
        ok = ok && EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, int(length), extension) == GIF_OK;
        const int iw = g.width ? g.width : int(w), ih = g.height ? g.height : int(h);
        ColorMapObject* local = g.localMap ? makeMap(*g.localMap) : nullptr;
        ok = ok && EGifPutImageDesc(gif, g.left, g.top, iw, ih, false, local) == GIF_OK;
        if (local) GifFreeMapObject(local);
        std::vector<GifByteType> line(static_cast<size_t>(iw));
        for (int y = 0; ok && y < ih; ++y) {
            // EGifPutLine wants a writable line, so each row is copied out of the const indices
            // first.
            std::memcpy(line.data(), g.indices.data() + size_t(y) * size_t(iw), size_t(iw));
            ok = EGifPutLine(gif, line.data(), iw) == GIF_OK;
        }
    }
    // The close stands before ok in the condition so that it runs after a failed write as well.
    return EGifCloseFile(gif, &err) == GIF_OK && ok;
}

// BMP writer for the kinds the tests need: 1, 4, 8 bits with a palette, 16 (5-5-5), 24 and 32
// bits, bottom-up or top-down; RLE8 from given coded bytes.
struct BmpOptions {
    // Ignored when rle8 is given, which is always 8 bits.
    int bits = 8;
    bool topDown = false;
    std::vector<uint8_t> rle8;  // when not empty: compression 1 with these pixel bytes
};

inline void Put16(std::vector<uint8_t>& v, uint32_t x) {
    // Low byte first, as BMP stores its numbers; bits above the sixteenth are dropped.
    v.push_back(uint8_t(x));
    v.push_back(uint8_t(x >> 8));
}
inline void Put32(std::vector<uint8_t>& v, uint32_t x) {
    // Low half first, which keeps the whole value little-endian: 0x11223344 becomes 44 33 22 11.
    Put16(v, x & 0xFFFF);
    Put16(v, x >> 16);
}

inline std::vector<uint8_t> MakeBmp(const Image& im, const BmpOptions& o) {
    // The result is the 14-byte file header, the 40-byte info header, the palette and the pixels,
    // built in memory so that a test can alter bytes before writing them.
    const int bits = o.rle8.empty() ? o.bits : 8;
    const uint32_t colours = bits <= 8 ? 1u << bits : 0;
    // BMP rows are padded to a multiple of 4 bytes: 5 pixels of 24 bits are 120 bits, (120 + 31) /
    // 32 * 4 = 16 bytes for 15 used.
    const size_t stride = (size_t(im.width) * bits + 31) / 32 * 4;
    std::vector<uint8_t> pixels;
    if (!o.rle8.empty()) {
        pixels = o.rle8;
    } else {
        pixels.assign(stride * im.height, 0);
        for (uint32_t row = 0; row < im.height; ++row) {
            // Bottom-up files start with the last picture row: with a height of 4, file row 0 is y
            // 3.
            const uint32_t y = o.topDown ? row : im.height - 1 - row;
            uint8_t* out = pixels.data() + stride * row;
            for (uint32_t x = 0; x < im.width; ++x) {
                if (bits <= 8) {
                    const uint32_t v = im.At(x, y) & ((1u << bits) - 1);
                    const size_t bit = size_t(x) * bits;
                    out[bit / 8] |= uint8_t(v << (8 - bits - bit % 8));
                    continue;
                }
                const auto c = im.Rgb(x, y);
                if (bits == 16) {
                    // Each component keeps its top five bits, red highest, and bit 15 stays clear:
                    // white becomes 0x7FFF.
                    const uint32_t v = (c[0] >> 3) << 10 | (c[1] >> 3) << 5 | (c[2] >> 3);
                    out[2 * x] = uint8_t(v);
                    out[2 * x + 1] = uint8_t(v >> 8);
                } else {
                    const size_t n = size_t(bits / 8);
                    out[n * x] = c[2];
                    out[n * x + 1] = c[1];
                    out[n * x + 2] = c[0];
                    if (n == 4) out[n * x + 3] = 0x55;  // unused byte
                }
            }
        }
    }
    std::vector<uint8_t> b = {'B', 'M'};
    // Where the pixels start: 54 without a palette, 14 + 40 + 4 * 256 = 1078 with 8 bits.
    const uint32_t offset = 14 + 40 + 4 * colours;
    Put32(b, offset + uint32_t(pixels.size()));
    Put32(b, 0);
    Put32(b, offset);
    Put32(b, 40);
    Put32(b, im.width);
    // A negative height is how BMP marks rows stored from the top down.
    Put32(b, o.topDown ? uint32_t(-int32_t(im.height)) : im.height);
    Put16(b, 1);
    Put16(b, uint32_t(bits));
    Put32(b, o.rle8.empty() ? 0 : 1);
    Put32(b, uint32_t(pixels.size()));
    Put32(b, 2835);
    Put32(b, 2835);
    Put32(b, colours);
    Put32(b, 0);
    // Palette entries are blue, green, red and a zero byte. Low depths write just the first 2 or
    // 16 entries of the picture's palette.
    for (uint32_t i = 0; i < colours; ++i) b.insert(b.end(), {im.palette[3 * i + 2], im.palette[3 * i + 1], im.palette[3 * i], 0});
    b.insert(b.end(), pixels.begin(), pixels.end());
    return b;
}

inline bool WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    const bool ok = bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    // Closing can fail too, when buffered bytes do not reach the disk, so its result counts; it
    // comes first so that the file is closed even after a short write.
    return std::fclose(f) == 0 && ok;
}

inline std::vector<uint8_t> ReadBytes(const std::string& path) {
    std::vector<uint8_t> out;
    FILE* f = std::fopen(path.c_str(), "rb");
    // A file that can't be opened gives the same empty result as an empty one; ReadLayout answers
    // either with ok false.
    if (!f) return out;
    uint8_t buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.insert(out.end(), buf, buf + n);
    std::fclose(f);
    return out;
}

// A sound file of interleaved 16-bit samples in the given libsndfile format (float formats at
// their own full scale).
inline bool WriteSound(const std::string& path, int format, int rate, int channels, const std::vector<short>& samples) {
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = channels;
    info.format = format;
    SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
    if (!f) return false;
    // libsndfile counts in frames, one sample for each channel, so a last incomplete frame is not
    // written.
    const sf_count_t frames = sf_count_t(samples.size() / size_t(channels));
    bool ok;
    const int subtype = format & SF_FORMAT_SUBMASK;
    if (subtype == SF_FORMAT_FLOAT || subtype == SF_FORMAT_DOUBLE) {
        // Float files hold full scale as +-1.0: sample s is s / 32768 exactly.
        std::vector<double> scaled(samples.begin(), samples.end());
        for (double& v : scaled) v /= 32768;
        ok = sf_writef_double(f, scaled.data(), frames) == frames;
    } else {
        // libsndfile scales the shorts to the width of an integer format, so the same samples
        // serve for 8, 16, 24 and 32 bits.
        ok = sf_writef_short(f, samples.data(), frames) == frames;
    }
    return sf_close(f) == 0 && ok;
}

// What libsndfile gives for a file as 16-bit samples (how encode reads sound).
inline std::vector<short> ReadSoundShorts(const std::string& path, SF_INFO* infoOut = nullptr) {
    // libsndfile wants the format field zero when it opens a file for reading, unless the file is
    // headerless.
    SF_INFO info{};
    std::vector<short> out;
    SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
    // On failure the result is empty and infoOut is left as it was.
    if (!f) return out;
    // Makes samples beyond full scale stop at the end of the 16-bit range instead of wrapping
    // round to the opposite sign.
    sf_command(f, SFC_SET_CLIPPING, nullptr, SF_TRUE);
    std::vector<short> block(4096 * size_t(info.channels));
    sf_count_t n;
    while ((n = sf_readf_short(f, block.data(), 4096)) > 0)
        out.insert(out.end(), block.begin(), block.begin() + n * info.channels);
    sf_close(f);
    if (infoOut) *infoOut = info;
    return out;
}

// A little tune of interleaved 16-bit samples.
inline std::vector<short> Tone(size_t frames, int channels, double hz, int rate, double amplitude = 12000) {
    // Channel c sounds at (c + 1) * hz, 440 and 880 for stereo at 440, so swapped or merged
    // channels show up in a comparison. The amplitude must stay within the range of a short.
    std::vector<short> s;
    for (size_t i = 0; i < frames; ++i)
        for (int c = 0; c < channels; ++c)
            s.push_back(short(amplitude * std::sin(6.283185307179586 * hz * (c + 1) * double(i) / rate)));
    return s;
}

// 16-bit samples as the bytes a movie stores: 16-bit little-endian, or 8-bit unsigned.
inline std::vector<uint8_t> PcmBytes(const std::vector<short>& s, bool bits16) {
    std::vector<uint8_t> out;
    for (short v : s) {
        if (bits16) {
            out.push_back(uint8_t(uint16_t(v)));
            out.push_back(uint8_t(uint16_t(v) >> 8));
        } else {
            // Keeps the top byte, rounding down, and moves silence to 128: 0 gives 128, -1 gives
            // 127, 32767 gives 255.
            out.push_back(uint8_t((v >> 8) + 128));
        }
    }
    return out;
}

// Sample frames that frames 0 .. frame - 1 carry.
inline uint64_t SamplesBefore(uint64_t frame, uint64_t rate, uint64_t units) { return frame * rate * units / 100000; }

// The movie file's header words and per-frame chunk layout.
struct MovieLayout {
    bool ok = false;
    // frames is the count in the header; stored is the number of entries in the file's tables, one
    // more when bit 0 of flags is set.
    uint32_t width = 0, height = 0, frames = 0, flags = 0, stored = 0;
    int32_t period = 0;
    uint32_t audioSize[7] = {}, trackDesc[7] = {};
    // In each type, bit 0 announces a block ahead of the sound and bit k + 1 a sound chunk for
    // track k, so 2 means sound for track 0 alone.
    std::vector<uint8_t> types;
    std::vector<std::array<int64_t, 7>> unpacked;  // per stored frame: each track's PCM bytes, -1 for none
};

inline MovieLayout ReadLayout(const std::vector<uint8_t>& m) {
    MovieLayout l;
    auto u32 = [&](size_t at) {
        return uint32_t(m[at]) | uint32_t(m[at + 1]) << 8 | uint32_t(m[at + 2]) << 16 | uint32_t(m[at + 3]) << 24;
    };
    // Too short for the header or a different signature: ok stays false and the other fields keep
    // their defaults.
    if (m.size() < 104 || std::memcmp(m.data(), "QPX2", 4)) return l;
    l.width = u32(4);
    l.height = u32(8);
    l.frames = u32(12);
    l.period = int32_t(u32(16));
    l.flags = u32(20);
    for (int k = 0; k < 7; ++k) l.audioSize[k] = u32(24 + 4 * k), l.trackDesc[k] = u32(72 + 4 * k);
    l.stored = l.frames + (l.flags & 1);
    // Behind the 104 header bytes come a 4-byte size and then a type byte for every stored frame,
    // and a block whose length is at 52. With 10 stored frames and a block of 200 bytes, the first
    // frame is at 104 + 50 + 200 = 354.
    size_t frame = 104 + 5 * size_t(l.stored) + u32(52);
    for (uint32_t i = 0; i < l.stored; ++i) {
        const uint8_t type = m[104 + 4 * size_t(l.stored) + i];
        l.types.push_back(type);
        std::array<int64_t, 7> bytes;
        // Set beforehand so that a track without a chunk differs from one whose chunk holds no
        // bytes.
        bytes.fill(-1);
        size_t at = frame;
        // The first byte of this block gives its length in 4-byte units, that byte included.
        if (type & 1) at += 4 * size_t(m[at]);
        for (int k = 0; k < 7; ++k)
            if (type & (2 << k)) {
                const uint32_t length = u32(at);
                // The length word counts itself, so a raw chunk of length 1604 holds 1600 PCM
                // bytes. A compressed chunk gives its unpacked size in the second word.
                bytes[k] = (l.trackDesc[k] & (1u << 31)) ? int64_t(u32(at + 4)) : int64_t(length) - 4;
                at += length;
            }
        l.unpacked.push_back(bytes);
        // Steps by the size table and not by at, which stops after the sound chunks and says
        // nothing of the rest of the frame.
        frame += u32(104 + 4 * size_t(i));
    }
    l.ok = frame <= m.size();
    return l;
}

// Runs quap encode ARGS -o MOVIE, then quap export MOVIE OUTDIR (when the encode succeeded).
struct RoundTrip {
    // Must stay ahead of movie and exported: members are initialised in order of declaration, and
    // both paths are built from it.
    TempDir dir;
    std::string movie = dir / "out.qpx";
    std::string exported = dir / "export";
    ToolRun encode, exportRun;

    bool Run(const std::string& args, const std::string& exportArgs = "") {
        encode = RunQuap("encode -q " + args + " -o " + Quote(movie));
        // exportRun keeps its default values here, so after a failure look at encode first.
        if (encode.status != 0) return false;
        exportRun = RunQuap("export " + exportArgs + " " + Quote(movie) + " " + Quote(exported));
        return exportRun.status == 0;
    }
    PalettedPng Frame(uint32_t n) const {
        char name[32];
        // The number is padded to five digits: frame 7 is read from frame_00007.png.
        std::snprintf(name, sizeof name, "/frame_%05u.png", n);
        return ReadPalettedPng(exported + name);
    }
    size_t FrameCount() const {
        size_t n = 0;
        // Adds 1 for every PNG, leaving out the WAV tracks in the same folder. The folder must
        // exist, so call this after an export.
        for (const auto& e : std::filesystem::directory_iterator(exported)) n += e.path().extension() == ".png";
        return n;
    }
    WavFile Track(uint32_t k) const { return ReadWav(exported + "/track_" + std::to_string(k) + ".wav"); }
    // Reads the movie itself, so a successful encode is enough and no export is needed.
    MovieLayout Layout() const { return ReadLayout(ReadBytes(movie)); }
    nlohmann::json Info() const {
        ToolRun r = RunQuap("info --json " + Quote(movie));
        // A failed run gives a null JSON value, not an exception.
        return r.status == 0 ? nlohmann::json::parse(r.out) : nlohmann::json();
    }
};

// The red, green, blue an exported pixel shows.
inline std::array<uint8_t, 3> Shown(const PalettedPng& png, uint32_t x, uint32_t y) {
    const uint8_t i = png.pixels[size_t(y) * png.width + x];
    return {png.palette[3 * i], png.palette[3 * i + 1], png.palette[3 * i + 2]};
}

}  // namespace encodetest
