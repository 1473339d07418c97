// Reading back what the player records: RGB PNG pictures and WAV sound. On Linux through libpng
// and libsndfile (decoders independent of the writers); on Windows, where those are not built,
// through a small PNG decoder over zlib and a RIFF reader.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#ifdef _WIN32
#include <zlib.h>

#include <cstring>
#include <fstream>
#include <iterator>
#else
#include <png.h>

#include "tests/media_files.h"
#endif

// On failure the sizes stay 0 along with the empty Rgb, so comparing them with the expected
// picture also catches an unreadable file.
struct RgbPng {
    uint32_t Width = 0, Height = 0;
    std::vector<uint8_t> Rgb;  // 3 bytes per pixel, rows top first; empty when unreadable
};

#ifdef _WIN32

struct WavFile {
    // True only when a format chunk came before the data chunk.
    bool ok = false;
    int rate = 0, channels = 0;
    std::vector<uint8_t> bytes;  // the PCM as stored
};

namespace recorded {

// A file that cannot be opened gives an empty vector, which the readers' size checks turn down.
inline std::vector<uint8_t> FileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}
// The bytes are widened before shifting, since a plain uint8_t would be promoted to signed int and
// 0x80 << 24 does not fit there.
inline uint32_t Be32(const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }
inline uint32_t Le32(const uint8_t* p) { return uint32_t(p[3]) << 24 | uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0]; }
inline uint32_t Le16(const uint8_t* p) { return uint32_t(p[1]) << 8 | p[0]; }

}  // namespace recorded

// 8-bit RGB, not interlaced, any row filter.
inline RgbPng ReadRgbPng(const std::string& path) {
    using namespace recorded;
    const std::vector<uint8_t> file = FileBytes(path);
    static const uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    if (file.size() < 8 || std::memcmp(file.data(), kSignature, 8) != 0) return {};
    RgbPng out;
    std::vector<uint8_t> deflated;
    // A chunk is a 4-byte length, a 4-byte type, the data and a 4-byte CRC, so it takes 12 bytes
    // besides its data.
    for (size_t at = 8; at + 12 <= file.size();) {
        const uint32_t size = Be32(&file[at]);
        // Compared with what remains instead of adding size to at, so a huge length cannot wrap
        // around.
        if (size > file.size() - at - 12) return {};
        const std::string type(reinterpret_cast<const char*>(&file[at + 4]), 4);
        const uint8_t* data = &file[at + 8];
        // The CRC covers the type and the data but not the length, so the second call carries on
        // from the first.
        if (uint32_t(crc32(crc32(0L, &file[at + 4], 4), data, size)) != Be32(data + size)) return {};
        if (type == "IHDR") {
            if (size != 13 || data[8] != 8 || data[9] != 2 || data[12] != 0) return {};
            out.Width = Be32(data);
            out.Height = Be32(data + 4);
        } else if (type == "IDAT") {
            // The IDAT chunks are pieces of a single zlib stream and have to be joined before
            // inflating.
            deflated.insert(deflated.end(), data, data + size);
        } else if (type == "IEND") {
            break;
        }
        at += 12 + size;
    }
    const size_t stride = size_t(out.Width) * 3;
    // Each row is preceded by its filter byte: 3 x 5 pixels make (9 + 1) * 5 = 50 bytes.
    std::vector<uint8_t> raw((stride + 1) * out.Height);
    uLongf rawSize = uLongf(raw.size());
    if (raw.empty() || uncompress(raw.data(), &rawSize, deflated.data(), uLong(deflated.size())) != Z_OK ||
        rawSize != raw.size())
        return {};
    out.Rgb.resize(stride * out.Height);
    for (uint32_t y = 0; y < out.Height; ++y) {
        const uint8_t filter = raw[y * (stride + 1)];
        const uint8_t* in = &raw[y * (stride + 1) + 1];
        uint8_t* row = &out.Rgb[y * stride];
        const uint8_t* up = y ? row - stride : nullptr;
        for (size_t x = 0; x < stride; ++x) {
            // a is the same channel one pixel to the left, b the byte above and c the one above a.
            // All three are already decoded values, which is why rows run downwards and bytes from
            // left to right; outside the picture they count as 0.
            const int a = x >= 3 ? row[x - 3] : 0, b = up ? up[x] : 0, c = up && x >= 3 ? up[x - 3] : 0;
            int predicted = 0;
            switch (filter) {
            case 0: break;
            case 1: predicted = a; break;
            case 2: predicted = b; break;
            case 3: predicted = (a + b) / 2; break;
            case 4: {
                // Paeth picks the neighbour closest to a + b - c, with ties going to a, then b.
                // For a = 100, b = 50, c = 60 the target is 90, the distances are 10, 40 and 30,
                // and a is chosen.
                const int p = a + b - c, pa = p > a ? p - a : a - p, pb = p > b ? p - b : b - p,
                          pc = p > c ? p - c : c - p;
                predicted = pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
                break;
            }
            default: return {};
            }
            // The sum wraps modulo 256, as the filter requires: 200 + 100 is stored as 44.
            row[x] = uint8_t(in[x] + predicted);
        }
    }
    return out;
}

// A RIFF WAVE file's format and the bytes of its data chunk.
inline WavFile ReadWav(const std::string& path) {
    using namespace recorded;
    const std::vector<uint8_t> file = FileBytes(path);
    WavFile w;
    if (file.size() < 12 || std::memcmp(file.data(), "RIFF", 4) || std::memcmp(&file[8], "WAVE", 4)) return w;
    bool format = false;
    for (size_t at = 12; at + 8 <= file.size();) {
        const uint32_t size = Le32(&file[at + 4]);
        if (size > file.size() - at - 8) return w;
        const uint8_t* data = &file[at + 8];
        if (!std::memcmp(&file[at], "fmt ", 4) && size >= 16) {
            w.channels = int(Le16(data + 2));
            w.rate = int(Le32(data + 4));
            format = true;
        } else if (!std::memcmp(&file[at], "data", 4)) {
            w.bytes.assign(data, data + size);
            // Data ahead of any format chunk is still returned, but with ok false.
            w.ok = format;
            return w;
        }
        // Chunks are padded to an even length: 5 bytes of data advance by 8 + 5 + 1 = 14.
        at += 8 + size + (size & 1);
    }
    return w;
}

#else

inline RgbPng ReadRgbPng(const std::string& path) {
    RgbPng out;
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) return out;
    // Set after the header is read, which fills in the file's own format, and before
    // PNG_IMAGE_SIZE, which depends on it; libpng then converts to 3 bytes per pixel.
    image.format = PNG_FORMAT_RGB;
    out.Rgb.resize(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, out.Rgb.data(), 0, nullptr)) return RgbPng{};
    out.Width = image.width;
    out.Height = image.height;
    return out;
}

#endif
