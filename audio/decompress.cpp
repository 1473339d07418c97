#include "audio/decompress.h"

#include <cstddef>
#include <cstring>

#include "video/bitreader.h"

namespace {

// Decodes one difference from a byte tree in its slot, one bit per level like DecodeByteTree,
// but stepping to the child without a branch on the bit: the bits of audio codes are close to
// random, and the mispredicted branch costs more than the rest of the step.
inline uint32_t DecodeDifference(BitReader& reader, const uint32_t* node) {
    uint32_t word = *node;
    while (!(word & kByteTreeLeaf)) {
        const uint32_t bit = reader.ReadBit();
        // 0: the first child, the next word; 1: the second child, word bytes further on.
        node += 1 + (((word >> 2) - 1) & (0u - bit));
        word = *node;
    }
    return word & 0xFF;
}

// Writes one sample frame at write and answers the position after it, wrapped to the ring
// start at the ring end. Ring sizes and write positions keep frames whole, so a frame crosses
// the ring end only when the stream's format disagrees with the track's; it is then split
// round the end rather than written past it.
template <uint32_t Size>
inline uint8_t* PutFrame(const uint8_t* bytes, uint8_t* write, uint8_t* ringStart,
                         uint8_t* ringEnd) {
    if (ringEnd - write >= static_cast<ptrdiff_t>(Size)) {
        std::memcpy(write, bytes, Size);
        write += Size;
    } else {
        for (uint32_t i = 0; i < Size; ++i) {
            *write++ = bytes[i];
            if (write == ringEnd) write = ringStart;
        }
    }
    return write == ringEnd ? ringStart : write;
}

// Reads the starting values, then writes frames sample frames: the first is the starting
// values themselves, each later one adds one difference per tree to the one before.
template <bool Stereo, bool Sixteen>
void DecodeFrames(BitReader& reader, const uint32_t* workspace, uint32_t frames,
                  uint8_t* ringStart, uint8_t* ringEnd, uint8_t* write) {
    constexpr uint32_t kFrameSize = (Stereo ? 2 : 1) * (Sixteen ? 2 : 1);
    const uint32_t* tree0 = workspace;
    const uint32_t* tree1 = workspace + kByteTreeSlotWords;
    const uint32_t* tree2 = workspace + 2 * kByteTreeSlotWords;
    const uint32_t* tree3 = workspace + 3 * kByteTreeSlotWords;

    // Starting values: the right channel before the left, the high byte before the low.
    uint32_t left = 0;
    uint32_t right = 0;
    if constexpr (Stereo) {
        right = reader.Read8();
        if constexpr (Sixteen) right = right << 8 | reader.Read8();
    }
    left = reader.Read8();
    if constexpr (Sixteen) left = left << 8 | reader.Read8();

    uint8_t bytes[4];
    for (;;) {
        if constexpr (Sixteen) {
            bytes[0] = static_cast<uint8_t>(left);
            bytes[1] = static_cast<uint8_t>(left >> 8);
            if constexpr (Stereo) {
                bytes[2] = static_cast<uint8_t>(right);
                bytes[3] = static_cast<uint8_t>(right >> 8);
            }
        } else {
            bytes[0] = static_cast<uint8_t>(left);
            if constexpr (Stereo) bytes[1] = static_cast<uint8_t>(right);
        }
        write = PutFrame<kFrameSize>(bytes, write, ringStart, ringEnd);
        if (--frames == 0) return;

        if constexpr (Sixteen) {
            // The low difference carries into the high byte: a plain 16-bit sum.
            uint32_t low = DecodeDifference(reader, tree0);
            uint32_t high = DecodeDifference(reader, tree1);
            left = (left + low + (high << 8)) & 0xFFFF;
            if constexpr (Stereo) {
                low = DecodeDifference(reader, tree2);
                high = DecodeDifference(reader, tree3);
                right = (right + low + (high << 8)) & 0xFFFF;
            }
        } else {
            left = (left + DecodeDifference(reader, tree0)) & 0xFF;
            if constexpr (Stereo) right = (right + DecodeDifference(reader, tree1)) & 0xFF;
        }
    }
}

}  // namespace

bool DecompressAudio(const uint8_t* stream, uint32_t count, uint32_t* workspace,
                     uint8_t* ringStart, uint8_t* ringEnd, uint8_t* write,
                     const uint8_t* streamEnd) {
    BitReader reader;
    reader.Start(stream, streamEnd);
    if (!reader.ReadBit()) return !reader.overrun;  // no samples in this chunk

    const bool stereo = reader.ReadBit() != 0;
    const bool sixteen = reader.ReadBit() != 0;
    const uint32_t trees = stereo && sixteen ? 4 : stereo || sixteen ? 2 : 1;
    for (uint32_t k = 0; k < trees; ++k) {
        reader.ReadBit();  // tree-present flag: a tree always follows
        if (!BuildByteTree(reader, workspace + k * kByteTreeSlotWords)) return false;
    }
    if (reader.overrun) return false;

    const uint32_t frameSize = (stereo ? 2u : 1u) * (sixteen ? 2u : 1u);
    const uint32_t frames = count / frameSize;
    if (frames != 0) {
        if (stereo && sixteen) {
            DecodeFrames<true, true>(reader, workspace, frames, ringStart, ringEnd, write);
        } else if (stereo) {
            DecodeFrames<true, false>(reader, workspace, frames, ringStart, ringEnd, write);
        } else if (sixteen) {
            DecodeFrames<false, true>(reader, workspace, frames, ringStart, ringEnd, write);
        } else {
            DecodeFrames<false, false>(reader, workspace, frames, ringStart, ringEnd, write);
        }
    }
    return count % frameSize == 0 && !reader.overrun;
}

void CopyRawAudio(const uint8_t* chunk, uint32_t count, uint8_t* ringStart, uint8_t* ringEnd,
                  uint8_t* write) {
    const uint8_t* from = chunk + 4;
    while (count != 0) {
        uint32_t part = static_cast<uint32_t>(ringEnd - write);
        if (part > count) part = count;
        std::memcpy(write, from, part);
        from += part;
        write += part;
        count -= part;
        if (write == ringEnd) write = ringStart;
    }
}
