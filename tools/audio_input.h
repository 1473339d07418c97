// Reading a movie's sound tracks with libsndfile (WAV, FLAC, Ogg and whatever else it reads).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct AudioOptions {
    uint32_t Bits = 0;  // 8 or 16; 0 keeps the file's depth (8-bit stays 8-bit, others become 16-bit)
    bool Mono = false;  // mix all channels down to one
    uint32_t Rate = 0;  // resample to this rate; 0 keeps the file's rate
};

struct AudioTrack {
    uint32_t Rate = 0;
    bool Stereo = false;
    bool Bits16 = false;
    // Interleaved samples: 8-bit unsigned, or 16-bit signed little-endian.
    std::vector<uint8_t> Pcm;
    uint32_t FrameBytes() const { return (Stereo ? 2u : 1u) * (Bits16 ? 2u : 1u); }
    uint64_t Samples() const { return Pcm.size() / FrameBytes(); }
};

// Reads a whole sound file. Files with more than two channels are refused unless Mono mixes
// them down. Answers false with a one-line reason (without the file name).
bool ReadAudio(const std::string& path, const AudioOptions& options, AudioTrack& track, std::string& error);
