/*
 * Turns PCM into a movie audio chunk that starts with its own length in bytes. The compressed form
 * stores the first sample frame as it is and codes every later frame as its difference from the
 * one before, with a separate Huffman tree for each byte position. The samples are turned into
 * differences first, because the trees go into the stream ahead of the codes and need complete
 * counts.
 */
#include <cstring>

#include "encoder/bitwriter.h"
#include "encoder/chunks.h"
#include "encoder/huffman.h"

namespace quapenc {

namespace {

void PutWord(std::vector<uint8_t>& out, size_t at, uint32_t v) {
    out[at] = uint8_t(v);
    out[at + 1] = uint8_t(v >> 8);
    out[at + 2] = uint8_t(v >> 16);
    out[at + 3] = uint8_t(v >> 24);
}

}  // namespace

std::vector<uint8_t> EncodeRawAudioChunk(const uint8_t* pcm, uint32_t bytes) {
    std::vector<uint8_t> chunk(4 + bytes);
    PutWord(chunk, 0, 4 + bytes);
    if (bytes) std::memcpy(chunk.data() + 4, pcm, bytes);
    return chunk;
}

// The third word is a bit stream whose first bit is 0, where EncodeCompressedAudioChunk writes a
// 1.
std::vector<uint8_t> EncodeEmptyAudioChunk() {
    std::vector<uint8_t> chunk(12, 0);
    PutWord(chunk, 0, 12);
    return chunk;
}

std::vector<uint8_t> EncodeCompressedAudioChunk(const uint8_t* pcm, uint32_t bytes, AudioFormat format,
                                                uint32_t maxCodeLength) {
    const uint32_t frameBytes = format.FrameBytes();
    const uint32_t frames = bytes / frameBytes;
    const uint32_t channels = format.Stereo ? 2 : 1;
    if (frames == 0) return EncodeEmptyAudioChunk();

    // Differences per tree: 8-bit channels have one tree each; a 16-bit channel has a low-byte
    // and a high-byte tree for the 16-bit difference. Trees go left channel first.
    const uint32_t trees = channels * (format.Bits16 ? 2 : 1);
    // The first frame has no predecessor, so there is one row fewer than frames. A single frame
    // leaves this empty, and Build then makes one-leaf trees.
    std::vector<uint8_t> diffs(size_t(frames > 0 ? frames - 1 : 0) * trees);
    for (uint32_t f = 1; f < frames; ++f) {
        const uint8_t* p = pcm + size_t(f) * frameBytes;
        const uint8_t* q = p - frameBytes;
        uint8_t* d = diffs.data() + size_t(f - 1) * trees;
        for (uint32_t ch = 0; ch < channels; ++ch) {
            if (format.Bits16) {
                uint32_t now = p[2 * ch] | uint32_t(p[2 * ch + 1]) << 8;
                uint32_t was = q[2 * ch] | uint32_t(q[2 * ch + 1]) << 8;
                // The difference wraps at 16 bits, so a step from 0xFFFF to 0x0001 is stored as 2
                // and adding it modulo 65536 restores the sample.
                uint32_t delta = (now - was) & 0xFFFF;
                d[2 * ch] = uint8_t(delta);
                d[2 * ch + 1] = uint8_t(delta >> 8);
            } else {
                d[ch] = uint8_t(p[ch] - q[ch]);
            }
        }
    }

    ByteCode codes[4];
    for (uint32_t t = 0; t < trees; ++t) {
        uint64_t counts[256] = {};
        for (size_t i = t; i < diffs.size(); i += trees) ++counts[diffs[i]];
        // Build refuses a limit below 8, since 256 different byte values can need codes of 8 bits.
        codes[t].Build(counts, maxCodeLength < 8 ? 8 : maxCodeLength);
    }

    // The writer appends to the vector, so both header words are reserved here and filled in once
    // the size is known.
    std::vector<uint8_t> chunk(8, 0);
    BitWriter bits(chunk);
    bits.Bit(1);
    bits.Bit(format.Stereo);
    bits.Bit(format.Bits16);
    for (uint32_t t = 0; t < trees; ++t) {
        bits.Bit(1);
        codes[t].Write(bits);
    }
    // Starting values: right channel before left, high byte before low byte.
    const uint8_t* first = pcm;
    for (uint32_t ch = channels; ch-- > 0;) {
        if (format.Bits16) {
            bits.Byte(first[2 * ch + 1]);
            bits.Byte(first[2 * ch]);
        } else {
            bits.Byte(first[ch]);
        }
    }
    for (size_t i = 0; i < diffs.size(); ++i) codes[i % trees].Put(bits, diffs[i]);
    bits.Finish();
    PutWord(chunk, 0, uint32_t(chunk.size()));
    // Counts whole frames only: 7 bytes of 16-bit stereo give 4.
    PutWord(chunk, 4, frames * frameBytes);
    return chunk;
}

}  // namespace quapenc
