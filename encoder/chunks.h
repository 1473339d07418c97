// Chunk coders of the movie writer: palette chunks and audio chunks. Each returns the whole
// chunk, its length a multiple of 4.
#pragma once

#include <cstdint>
#include <vector>

namespace quapenc {

// Palette chunk that turns the palette oldPalette into newPalette. Both are 256 entries of red,
// green, blue as 6-bit components (0 to 63). The commands (keep runs, copy runs from the old
// palette, new colours) are chosen for the fewest bytes. Ties prefer keep, then copy, then the
// longest run, so the bytes are deterministic.
std::vector<uint8_t> EncodePaletteChunk(const uint8_t* oldPalette, const uint8_t* newPalette);

// Audio sample layout of a track.
struct AudioFormat {
    bool Stereo = false;
    bool Bits16 = false;
    uint32_t FrameBytes() const { return (Stereo ? 2u : 1u) * (Bits16 ? 2u : 1u); }
};

// Raw audio chunk: the length word and the PCM bytes (their count must be a multiple of 4).
std::vector<uint8_t> EncodeRawAudioChunk(const uint8_t* pcm, uint32_t bytes);

// Compressed audio chunk of the PCM bytes (a whole number of sample frames; bytes past the last
// whole one are left out): the length word, the unpacked length and the DPCM bit stream with
// Huffman byte trees built from the chunk's own differences. maxCodeLength limits the byte
// trees' codes (8 to 32). Less than one sample frame gives the chunk without samples.
std::vector<uint8_t> EncodeCompressedAudioChunk(const uint8_t* pcm, uint32_t bytes, AudioFormat format,
                                                uint32_t maxCodeLength = 32);

// Compressed audio chunk without samples: unpacked length 0 and the data-present bit 0.
std::vector<uint8_t> EncodeEmptyAudioChunk();

}  // namespace quapenc
