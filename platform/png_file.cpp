// PNG writing: signature, IHDR, the rows (filter type 0) deflated into IDAT chunks, IEND.
#include "platform/png_file.h"

#include <zlib.h>

#include <cstdio>
#include <vector>

namespace {

// Most significant byte first, as PNG demands, whatever the machine's own order: 1024 becomes 00
// 00 04 00.
void PutBe32(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v >> 24);
    p[1] = static_cast<uint8_t>(v >> 16);
    p[2] = static_cast<uint8_t>(v >> 8);
    p[3] = static_cast<uint8_t>(v);
}

// One chunk: length, type, data, CRC of type and data.
bool WriteChunk(FILE* f, const char type[4], const uint8_t* data, uint32_t size) {
    uint8_t head[8], tail[4];
    PutBe32(head, size);
    for (int i = 0; i < 4; ++i) head[4 + i] = static_cast<uint8_t>(type[i]);
    uLong crc = crc32(0L, head + 4, 4);
    // Skipped for an empty chunk such as IEND: given a null buffer, crc32 answers its starting
    // value and the type's CRC would be lost.
    if (size) crc = crc32(crc, data, size);
    PutBe32(tail, static_cast<uint32_t>(crc));
    return std::fwrite(head, 1, 8, f) == 8 && (!size || std::fwrite(data, 1, size, f) == size) &&
           std::fwrite(tail, 1, 4, f) == 4;
}

bool WriteImage(FILE* f, const uint32_t* pixels, uint32_t width, uint32_t height) {
    static const uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    uint8_t header[13];
    PutBe32(header, width);
    PutBe32(header + 4, height);
    header[8] = 8;   // bits per sample
    header[9] = 2;   // RGB
    header[10] = 0;  // deflate
    header[11] = 0;  // adaptive filtering (each row says its filter)
    header[12] = 0;  // not interlaced
    if (std::fwrite(kSignature, 1, 8, f) != 8 || !WriteChunk(f, "IHDR", header, sizeof header)) return false;

    z_stream z{};
    if (deflateInit(&z, Z_BEST_SPEED) != Z_OK) return false;
    // One filter byte and three bytes a pixel. The output buffer limits each IDAT chunk to 65536
    // bytes.
    std::vector<uint8_t> row(1 + size_t{width} * 3), out(1 << 16);
    bool ok = true;
    // Runs once more than there are rows; the extra pass adds no input and only finishes the
    // stream. For height 2, passes 0 and 1 feed rows and pass 2 ends it.
    for (uint32_t y = 0; ok && y <= height; ++y) {
        const bool last = y == height;
        if (!last) {
            const uint32_t* src = pixels + size_t{y} * width;
            row[0] = 0;  // filter: none
            for (uint32_t x = 0; x < width; ++x) {
                row[1 + 3 * x] = static_cast<uint8_t>(src[x] >> 16);
                row[2 + 3 * x] = static_cast<uint8_t>(src[x] >> 8);
                row[3 + 3 * x] = static_cast<uint8_t>(src[x]);
            }
            z.next_in = row.data();
            z.avail_in = static_cast<uInt>(row.size());
        }
        int status = Z_OK;
        // A full output buffer may mean that more is waiting, so deflate is called again until it
        // leaves room, or on the last pass until the stream ends.
        do {
            z.next_out = out.data();
            z.avail_out = static_cast<uInt>(out.size());
            status = deflate(&z, last ? Z_FINISH : Z_NO_FLUSH);
            const uint32_t produced = static_cast<uint32_t>(out.size() - z.avail_out);
            // Only Z_STREAM_ERROR counts as failure. Z_BUF_ERROR merely says there was nothing
            // left to do, which happens when the previous call filled the buffer exactly.
            if (status == Z_STREAM_ERROR || (produced && !WriteChunk(f, "IDAT", out.data(), produced))) ok = false;
        } while (ok && (last ? status != Z_STREAM_END : z.avail_out == 0));
    }
    deflateEnd(&z);
    return ok && WriteChunk(f, "IEND", nullptr, 0);
}

}  // namespace

bool WritePngFile(const char* path, const uint32_t* pixels, uint32_t width, uint32_t height) {
    // A row's bytes (filter byte included) must fit zlib's 32-bit input count.
    if (!path || !pixels || width == 0 || height == 0 || width > 0x7FFFFFFFu / 3 || height > 0x7FFFFFFFu)
        return false;
    FILE* f = std::fopen(path, "wb");
    if (!f) return false;
    const bool ok = WriteImage(f, pixels, width, height);
    // fclose stands first so that the file is closed even after a failed write. Its own result
    // matters too, since buffered bytes may reach the disk only here.
    return std::fclose(f) == 0 && ok;
}
